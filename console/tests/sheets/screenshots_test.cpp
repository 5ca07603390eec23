// Pictures of the library sheet's pages and of the start page's sheets,
// for a person to look at, in the build's console/screenshots/.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/dialogs/startpage/startpages.h"
#include "console/res/strings.h"
#include "console/tests/items/itemsindex.h"
#include "console/wizards/library/librarysheet.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringbuffers.h"
#include "storage/tests/fixtures.h"

namespace {

const int kAnchor = 0;
HINSTANCE Module() { return UiModuleOf(&kAnchor); }
std::string Picture(const std::string& name) { return std::string(CONSOLE_SCREENSHOTS) + "/" + name; }

void Save(HWND window, const std::string& name) {
  UiProcessEvents(30);
  ASSERT_TRUE(UiSaveWindowPicture(window, Picture(name))) << name;
  EXPECT_GT(std::filesystem::file_size(Picture(name)), 3000u) << name;
}

class SheetScreenshots : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    std::filesystem::create_directories(CONSOLE_SCREENSHOTS);
  }
  ScriptedMessageBoxes boxes;
};

TEST_F(SheetScreenshots, LibrarySheetPages) {
  ComPtr<IWHSNode> console = NewNode(), library = NewNode();
  SetNodePathValue(console.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"\\\\srv\\Lib")), {1});
  SetNodePathValue(console.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"SRV")), {2});
  ComPtr<IWHSNode> primary, secondary;
  ASSERT_EQ(OpenNodePath(TRUE, library.Get(), IID_IWHSNode, primary.PutVoid(), {kParentSettingsNode, 1}), S_OK);
  ASSERT_EQ(OpenNodePath(TRUE, library.Get(), IID_IWHSNode, secondary.PutVoid(), {kParentSettingsNode, 2}), S_OK);
  SetNodePathValue(primary.Get(), HSSetU08(kParentWebsite), {1});
  SetMBCSStringAt(primary.Get(), 3, CMBCSString("http://updates.example.net/library"));
  SetNodePathValue(secondary.Get(), HSSetU08(kParentUnc), {1});
  SetMBCSStringAt(secondary.Get(), 2, CMBCSString("\\\\mirror\\Library\\"));
  LibrarySheetContext context;
  context.caption = u"Vesk Library on SRV Properties";
  context.editing = TRUE;
  context.consoleSettings = console.Get();
  context.librarySettings = library.Get();
  context.suggestions = {u"http://updates.example.net/library", u"http://mirror.example.net/library"};
  context.libraryOpen = TRUE;
  context.oldFormat = TRUE;
  context.module = Module();
  CLibrarySettingsSheet sheet(context, [](const ParentConnection&, const std::u16string&) { return S_OK; });
  ASSERT_TRUE(sheet.Create());
  const char* const names[] = {"library-sheet-107-general.png", "library-sheet-4020-primary.png",
                               "library-sheet-4020-secondary.png", "library-sheet-606-integrity.png"};
  for (int page = 0; page < sheet.GetPageCount(); ++page) {
    ASSERT_TRUE(sheet.SetActivePage(page));
    Save(sheet.GetSafeHwnd(), names[page]);
  }
  sheet.PressButton(IDCANCEL);
}

TEST_F(SheetScreenshots, StartPageSheets) {
  ItemsIndex fixture;
  fixture.cid1->SetName(TextObject("Workstations").Get());
  fixture.p->SetDescription(TextObject("The scanner of every workstation").Get());
  fixture.p->SetSubscribed(1);
  fixture.p->SetComplete(1);
  ComPtr<IHashable> hashable;
  ASSERT_EQ(fixture.p->QueryInterface(IID_IHashable, hashable.PutVoid()), S_OK);
  BYTE digest[16];
  ASSERT_EQ(hashable->GetHash(digest), S_OK);
  fixture.cid1->SetChecksum1(digest);
  {
    CCidPropertySheet sheet(fixture.index.Get(), nullptr, fixture.factory.Get(), Module(),
                            IDS_CENTRAL_INSTALLATIONS_CAPTION);
    ASSERT_TRUE(sheet.Create());
    Save(sheet.GetSafeHwnd(), "start-page-483-central-installations.png");
    sheet.PressButton(IDCANCEL);
  }
  {
    CPackagePropertySheet sheet(fixture.index.Get(), nullptr, fixture.factory.Get(), Module(), IDS_PACKAGES_CAPTION);
    sheet.Packages()->Controls().SetCheck(IDC_PACKAGES_RECENT_ONLY, BST_UNCHECKED);
    sheet.Packages()->Notify(IDC_PACKAGES_RECENT_ONLY, BN_CLICKED);
    sheet.Packages()->OnListClick(0, true);
    ASSERT_TRUE(sheet.Create());
    Save(sheet.GetSafeHwnd(), "start-page-482-packages.png");
    sheet.PressButton(IDCANCEL);
  }
  {
    auto item = fixture.Item(fixture.p.Get());
    CPackagePropertySheet sheet(item.get(), nullptr, Module(), IDS_PACKAGES_CAPTION);
    ASSERT_TRUE(sheet.Create());
    Save(sheet.GetSafeHwnd(), "start-page-4047-package-general.png");
    sheet.PressButton(IDCANCEL);
  }
  CDownloadPromptDlg prompt(u"\\\\SRV\\Tolvarn", Module());
  UiPostToUiThread([&prompt] {
    Save(prompt.GetSafeHwnd(), "start-page-490-download-prompt.png");
    prompt.Notify(IDNO, BN_CLICKED);
  });
  EXPECT_EQ(prompt.DoModal(), CDownloadPromptDlg::kLater);
}

}  // namespace
