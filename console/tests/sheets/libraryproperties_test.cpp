// The root node's steps after the library sheet, on a library session with
// the session tests' fakes.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/core/librarysession.h"
#include "console/tests/items/itemsindex.h"
#include "console/tests/recordinghost.h"
#include "console/tests/session/sessionfakes.h"
#include "console/wizards/library/libraryproperties.h"
#include "console/wizards/library/librarysheet.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "storage/nodes/nodehelpers.h"

namespace {

constexpr CLSID kPropertiesSnapin = MakeGuid("{0B1C2D3E-4F50-4617-8283-94A5B6C7D8F3}");
// UiModuleOf needs an address inside this module, so the value of the constant plays no part.
const int kAnchor = 0;

// The fixture drives a CLibrarySession whose database, scheduler and clock are fakes. The database
// and the scheduler share one log, so a test measures a step by the difference between two counts,
// not by a total that would include the opening of the library.
class LibrarySheetSessionTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    SetTaskMonitoring(false);
    session = new CLibrarySession(kPropertiesSnapin, UiModuleOf(&kAnchor), {&database, &scheduler, &clock});
    ASSERT_EQ(session->Initialize(host.Get()), S_OK);
    ASSERT_EQ(session->CreateComponent(&component), S_OK);
    ASSERT_EQ(component->Initialize(host.Get()), S_OK);
    session->SetLibrary(u"\\\\srv\\Lib", u"SRV");
  }
  void TearDown() override {
    // Both objects are destroyed before either reference is released, and the base teardown comes
    // last. session and component are bare pointers, so the references have to be given up by
    // hand.
    session->Destroy();
    component->Destroy();
    component->Release();
    static_cast<ISnapinComponentData*>(session)->Release();
    FreshRootTest::TearDown();
  }
  // The format and the stored index must be in place before OpenLibrary looks at them. A failed
  // ASSERT leaves this helper but not the test that called it.
  void Open(bool oldFormat) {
    if (oldFormat) database.SetOldFormat();
    database.Store(fixture.index.Get());
    ASSERT_EQ(session->OpenLibrary(false), S_OK);
  }

  ItemsIndex fixture;
  // Declared ahead of the fakes that are given its address, so it is built before them and
  // destroyed after them.
  CallLog log;
  FakeDatabase database{&log};
  FakeScheduler scheduler{&log};
  FakeClock clock;
  ComPtr<RecordingHost> host = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  CLibrarySession* session = nullptr;
  ISnapinComponent* component = nullptr;
};

TEST_F(LibrarySheetSessionTest, LibrarySheetStepsAfterTheSheet) {
  // A write needs both applied and editing. The cancelled row asks for the upgrade and still
  // writes nothing, while the last row takes the library out of the old format with a single
  // write.
  const struct {
    const char* name;
    bool editing, applied, upgrade;
    size_t writes;
    bool oldAfter;
  } kCases[] = {
      {"cancelled", true, false, true, 0, true},
      {"applied, not editing", false, true, false, 0, true},
      {"applied while editing", true, true, false, 1, true},
      {"applied with the upgrade", true, true, true, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Open(true);
    if (c.editing) {
      ASSERT_EQ(session->EnterEditMode(false), S_OK);
    }
    // Counted after Open and EnterEditMode, so that whatever those two write is left out of the
    // difference.
    const size_t writes = log.Count("Write");
    LibrarySheetOutcome outcome;
    outcome.applied = c.applied;
    outcome.oldFormat = true;
    outcome.upgrade = c.upgrade;
    FinishLibraryProperties(session, outcome);
    EXPECT_EQ(log.Count("Write") - writes, c.writes);
    EXPECT_EQ(session->Format().IsOld(), c.oldAfter);
    // A case that is still in edit mode is rolled back here, so that the next pass opens the
    // library without a pending edit.
    if (session->IsEditing()) session->Rollback();
  }
}

TEST_F(LibrarySheetSessionTest, LibrarySheetGeneralChangeReopensAtTheNewPath) {
  Open(false);
  ComPtr<IWHSNode> settings;
  ASSERT_EQ(session->GetConsoleLibrarySettings(settings.Put()), S_OK);
  // Keys 1 and 2 are the library path and the services computer, the same keys the General page
  // stores on OK, so the test needs no sheet.
  ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"\\\\other\\Lib")), {1}),
            S_OK);
  ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"OTHER")), {2}), S_OK);
  const size_t reads = log.Count("Read");
  LibrarySheetOutcome outcome;
  outcome.generalChanged = true;
  FinishLibraryProperties(session, outcome);
  // Exactly one further read shows that the library was opened again at the new path.
  EXPECT_EQ(log.Count("Read"), reads + 1);
  std::u16string path, computer;
  ASSERT_EQ(session->GetLibraryPath(&path), S_OK);
  ASSERT_EQ(session->GetServicesComputer(&computer), S_OK);
  EXPECT_EQ(path, u"\\\\other\\Lib");
  EXPECT_EQ(computer, u"OTHER");
}

TEST_F(LibrarySheetSessionTest, LibrarySheetOfTheSessionPageSets) {
  // The closed case has to stay first: the loop opens the library once and never closes it.
  // Template 4020 appears twice because both parent pages are built from it.
  const struct {
    bool open;
    int pageNumber;
    std::vector<UINT> templates;
  } kCases[] = {
      {false, -1, {107}},  // before the library is opened
      {true, -1, {107, 4020, 4020, 4021, 606, 4110}},
      {true, 1, {107, 4020, 4020}},
      {true, 3, {107, 4021}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pageNumber);
    if (c.open && !session->IsOpen()) Open(false);
    // Declared before the sheet, so the nodes and schedules behind the context outlive it.
    ComPtr<IWHSNode> consoleSettings, librarySettings;
    ComPtr<IIndexSchedulesSet> schedules;
    LibrarySheetContext context;
    ASSERT_EQ(LibrarySheetContextOf(session, u"Vesk Library", c.pageNumber, {}, &consoleSettings, &librarySettings,
                                    &schedules, &context),
              S_OK);
    EXPECT_EQ(context.caption, u"Vesk Library Properties");
    EXPECT_EQ(context.libraryOpen, c.open ? TRUE : FALSE);
    CLibrarySettingsSheet sheet(context);
    std::vector<UINT> templates;
    for (int i = 0; i < sheet.GetPageCount(); ++i) templates.push_back(sheet.GetPage(i)->TemplateId());
    EXPECT_EQ(templates, c.templates);
    // The static list must agree with the pages really built, so a page added to one of them alone
    // fails here.
    EXPECT_EQ(CLibrarySettingsSheet::PageTemplates(context), c.templates);
  }
}

// Pictures of the update schedules and credentials tabs of the library
// sheet, in the build's
// console/screenshots/.
TEST_F(LibrarySheetSessionTest, ScreenshotsOfTheSchedulesAndCredentialsTabs) {
  std::filesystem::create_directories(CONSOLE_SCREENSHOTS);
  Open(false);
  ComPtr<IWHSNode> consoleSettings, librarySettings;
  ComPtr<IIndexSchedulesSet> schedules;
  LibrarySheetContext context;
  ASSERT_EQ(LibrarySheetContextOf(session, u"Vesk Library", -1, {}, &consoleSettings, &librarySettings, &schedules,
                                  &context),
            S_OK);
  CLibrarySettingsSheet sheet(context);
  ASSERT_TRUE(sheet.Create());
  // Page indexes count from 0 in the full set 107, 4020, 4020, 4021, 606, 4110: index 3 is 4021
  // and index 5 is 4110.
  const struct {
    int page;
    const char* name;
  } kPictures[] = {{3, "library-sheet-4021-update-schedules.png"}, {5, "library-sheet-4110-credentials.png"}};
  for (const auto& picture : kPictures) {
    ASSERT_TRUE(sheet.SetActivePage(picture.page));
    // Pending events are handled first, so that the page just activated is drawn before its
    // picture is taken.
    UiProcessEvents(30);
    const std::string path = std::string(CONSOLE_SCREENSHOTS) + "/" + picture.name;
    ASSERT_TRUE(UiSaveWindowPicture(sheet.GetSafeHwnd(), path));
    // The lower limit catches a file that was written but holds next to nothing.
    EXPECT_GT(std::filesystem::file_size(path), 3000u);
  }
  sheet.PressButton(IDCANCEL);
}

}  // namespace
