// Pictures of the console's windows, for a person to look at:
// build/test/console/screenshots/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/dialogs/progressdlg.h"
#include "console/tests/hostfixture.h"
#include "console/tests/wizard_demo/demowizard.h"
#include "platform/root/testing/run_tool.h"
#include "platform/ui/choosers.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/services.h"
#include "platform/ui/testing/input.h"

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

TEST_F(Screenshots, HostWithTheConfigStartPage) {
  ASSERT_EQ(RunTool("TARNHOLD_ROOT=" + Root() + " " + REGSVR_PATH + " " + CORRIN_OCX_PATH).exitCode, 0);
  UiRegisterHostedWidget(u"Corrin.Config", nullptr, nullptr);
  auto setStartPage = Entry<void (*)(const char16_t*)>(DEMO_SNAPIN_PATH, "DemoSetStartPage");
  setStartPage(u"Corrin.Config");
  const HSCOPEITEM root = AddDemo();
  ConsoleWindow* window = host_->Window();
  window->SetGeometry(0, 0, 960, 620);
  host_->SelectScope(root);
  UiProcessEvents(50);
  ASSERT_TRUE(window->SavePicture(Picture("host-config-start-page.png")));
  EXPECT_GT(std::filesystem::file_size(Picture("host-config-start-page.png")), 2000u);
  setStartPage(nullptr);
}

// The console module in the host before a library is chosen: the library
// session's root, with its start page pane.
TEST_F(Screenshots, HostWithTheLibrarySnapin) {
  ASSERT_EQ(RegisterModule(CORRIN_PATH), S_OK);
  ASSERT_EQ(host_->AddSnapin(kCorrinClsid), S_OK);
  ConsoleWindow* window = host_->Window();
  window->SetGeometry(0, 0, 960, 560);
  const HSCOPEITEM root = host_->FindScope({u"Vesk Library"});
  ASSERT_NE(root, 0u);
  host_->SelectScope(root);
  UiProcessEvents(50);
  ASSERT_TRUE(window->SavePicture(Picture("host-library-snapin.png")));
  EXPECT_GT(std::filesystem::file_size(Picture("host-library-snapin.png")), 2000u);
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

TEST_F(Screenshots, DemoWizardOnePicturePerPage) {
  ConnectionSettings settings;
  CDemoWizard wizard(&settings);
  ASSERT_TRUE(wizard.Create());
  const char* const names[] = {"wizard-1-welcome.png", "wizard-2-server.png", "wizard-3-schedule.png",
                               "wizard-4-completion.png"};
  for (int page = 0; page < 4; ++page) {
    UiProcessEvents(30);
    ASSERT_EQ(wizard.GetActiveIndex(), page);
    ASSERT_TRUE(UiSaveWindowPicture(wizard.GetSafeHwnd(), Picture(names[page])));
    EXPECT_GT(std::filesystem::file_size(Picture(names[page])), 3000u) << names[page];
    if (page < 3) {
      ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
    }
  }
  wizard.PressButton(IDCANCEL);
}

TEST_F(Screenshots, DemoSheetWithApplyEnabled) {
  ConnectionSettings settings;
  CDemoSheet sheet(&settings);
  ASSERT_TRUE(sheet.Create());
  SetDlgItemTextW(sheet.general.GetSafeHwnd(), IDC_NAME, u"mirror.example.net");
  UiProcessEvents(30);
  ASSERT_TRUE(sheet.ButtonEnabled(ID_APPLY_NOW));
  ASSERT_TRUE(UiSaveWindowPicture(sheet.GetSafeHwnd(), Picture("demo-sheet.png")));
  sheet.PressButton(IDCANCEL);
}

// The progress dialog of an operation without a thread, with a task text
// and 40 % in its bar, closed with Escape once pictured.
class PictureOfProgress final : public CProgressDlg::Observer {
 public:
  void OnShown(CProgressDlg* dialog) override {
    UiPostDelayed(100, [this, dialog] {
      dialog->ShowProgress("Updating packages from the parent ...", 40.0f);
      UiProcessEvents(30);
      pictured = UiSaveWindowPicture(dialog->GetSafeHwnd(), std::string(CONSOLE_SCREENSHOTS) + "/progress-dialog.png");
      UiTestKeyClick(dialog->GetSafeHwnd(), VK_ESCAPE);
    });
  }
  void OnIconFrame(CProgressDlg*, UINT) override {}
  void OnClosing(CProgressDlg*) override {}
  bool pictured = false;
};

TEST_F(Screenshots, ProgressDialogWithATaskAndItsBar) {
  class Busy final : public CWorkerThread {
   public:
    Busy() : CWorkerThread(false) {}
    bool IsBusy() override { return true; }
  } operation;
  PictureOfProgress observer;
  CProgressDlg::SetObserver(&observer);
  LONG cancelled = 0;
  EXPECT_EQ(RunLongOperation(nullptr, &operation, "Updating your central installation ...", 0, nullptr, "", nullptr,
                             &cancelled),
            kThreadStillActive);
  CProgressDlg::SetObserver(nullptr);
  EXPECT_TRUE(observer.pictured);
  EXPECT_EQ(cancelled, 1);
}

}  // namespace
