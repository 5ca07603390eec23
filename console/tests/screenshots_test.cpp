// Pictures of the console's windows, for a person to look at:
// build/test/console/screenshots/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/tests/hostfixture.h"
#include "platform/ui/choosers.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/services.h"

namespace {

std::string Picture(const char* name) { return std::string(CONSOLE_SCREENSHOTS) + "/" + name; }

class Screenshots : public HostFixture {};

TEST_F(Screenshots, HostDemo) {
  AddDemo();
  ConsoleWindow* window = host_->Window();
  window->SetGeometry(0, 0, 960, 560);
  const HSCOPEITEM packages = Folder(u"Packages");
  host_->SelectScope(packages);
  host_->SelectRow(host_->FindRow(u"Mail scanner"));
  window->SetStatusText(u"Packages", u"4 items", u"Demo library");
  UiProcessEvents(50);
  ASSERT_TRUE(window->SavePicture(Picture("host-demo.png")));
  EXPECT_GT(std::filesystem::file_size(Picture("host-demo.png")), 2000u);
  // The root's start page, a hosted widget.
  host_->SelectScope(host_->FindScope({u"Demo library"}));
  UiProcessEvents(50);
  ASSERT_TRUE(window->SavePicture(Picture("host-start-page.png")));
}

TEST_F(Screenshots, PropertySheetOfAPackage) {
  AddDemo();
  host_->SelectScope(Folder(u"Packages"));
  const HRESULTITEM row = host_->FindRow(u"Virus definitions");
  host_->SelectRow(row);
  host_->OnResultActivated(row);
  const HWND sheet = host_->LastSheet();
  ASSERT_NE(sheet, nullptr);
  UiProcessEvents(50);
  ASSERT_TRUE(UiSaveWindowPicture(sheet, Picture("property-sheet.png")));
  UiPressSheetButton(sheet, IDCANCEL);
}

TEST_F(Screenshots, AddSnapinChooserAndSavePrompt) {
  bool pictured = false;
  UiPostDelayed(50, [&] {
    pictured = UiSaveWindowPicture(UiOpenQuestion(), Picture("add-snapin.png"));
    UiAnswerChoice(0);
  });
  int chosen = -1;
  ASSERT_TRUE(UiChooseFromList(host_->MainWindow(), u"Add snap-in", u"Choose the snap-in to add to the console:",
                               {u"Demo library", u"Vesk Library"}, &chosen));
  EXPECT_TRUE(pictured);
  EXPECT_EQ(chosen, 0);
  // The host's save prompt as the platform's window shows it.
  MessageBoxService* scripted = UiSetMessageBoxService(nullptr);
  pictured = false;
  UiPostDelayed(50, [&] {
    pictured = UiSaveWindowPicture(UiOpenMessageBox(), Picture("save-prompt.png"));
    UiAnswerMessageBox(IDCANCEL);
  });
  AddDemo();
  EXPECT_FALSE(host_->PromptToSave());  // Cancel keeps the console open
  EXPECT_TRUE(pictured);
  UiSetMessageBoxService(scripted);
}

}  // namespace
