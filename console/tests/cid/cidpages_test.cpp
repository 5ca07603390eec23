// The integrity page's levels, the location page's modes, refusals and
// questions, and the CID sheet's OK, against the fake services computer.
#include <gtest/gtest.h>

#include "console/tests/cid/cidfixture.h"
#include "console/wizards/cid/cidwizard.h"
#include "platform/ui/app.h"
#include "storage/com/objectbase.h"

namespace {

// A CID record that holds any level and can fail to read it; the rest
// of the record is not there.
class LevelRecord final : public IDistribution2, public CObjectBase {
 public:
  LevelRecord(WORD level, bool failRead) : level(level), failRead(failRead) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<IDistribution2, IDistribution, IIndexObject>(this, riid);
  }
  HRESULT GetMode(WORD* mode) override {
    if (failRead) return E_FAIL;
    *mode = level;
    return S_OK;
  }
  HRESULT SetMode(WORD mode) override {
    level = mode;
    ++writes;
    return S_OK;
  }
#define ABSENT(name, ...) \
  HRESULT name(__VA_ARGS__) override { return E_NOTIMPL; }
  ABSENT(AttachRecord, IUnknown*)
  ABSENT(QueryRecord, REFIID, void**)
  ABSENT(GetId, DWORD*)
  ABSENT(GetMCIDID, const GUID**)
  ABSENT(SetMCIDID, const GUID*)
  ABSENT(CopyFrom, BOOL, IUnknown*)
  ABSENT(GetClassID, const CLSID**)
  ABSENT(TestFlag0)
  ABSENT(SetFlag0, BOOL)
  ABSENT(TestFlag1)
  ABSENT(SetFlag1, BOOL)
  ABSENT(SetRolloutNumber, DWORD)
  ABSENT(NextRolloutNumber, DWORD*)
  ABSENT(GetRolloutNumber, DWORD*)
  ABSENT(GetName, REFIID, void**)
  ABSENT(SetName, IUnknown*)
  ABSENT(GetDescription, REFIID, void**)
  ABSENT(SetDescription, IUnknown*)
  ABSENT(GetUTCDateTime, REFIID, void**)
  ABSENT(SetUTCDateTime, IUnknown*)
  ABSENT(GetKind, DWORD*)
  ABSENT(GetIndex, REFIID, void**)
  ABSENT(SetIndex, IUnknown*)
  ABSENT(GetExtraObject, REFIID, void**)
  ABSENT(SetExtraObject, IUnknown*)
  ABSENT(SetPackage, IUnknown*)
  ABSENT(SetSchedulesSet, IUnknown*)
  ABSENT(SetObject, IUnknown*)
  ABSENT(GetPackage, REFIID, void**)
  ABSENT(GetSchedulesSet, REFIID, void**)
  ABSENT(GetObject, REFIID, void**)
  ABSENT(Deploy, DWORD, IUnknown*, WORD)
  ABSENT(IsPackageCurrent)
  ABSENT(SetFlag01, DWORD)
  ABSENT(GetFlag01)
  ABSENT(HasSchedules, BOOL*)
  ABSENT(GetChecksum1, const BYTE**)
  ABSENT(SetChecksum1, const BYTE*)
  ABSENT(GetChecksum2, const BYTE**)
  ABSENT(SetChecksum2, const BYTE*)
  ABSENT(SetValue, DWORD)
  ABSENT(GetValue, DWORD*)
  ABSENT(RecordLockFailure, HRESULT)
  ABSENT(ResetLockFailures)
#undef ABSENT
  WORD level;
  bool failRead;
  int writes = 0;
};

using CidPagesTest = CidFixture;

// ---- Integrity ---------------------------------------------------------------------------------

TEST_F(CidPagesTest, CidIntegrityEachStoredLevelChecksItsRadioAndStoresItsLevel) {
  Open();
  const struct {
    WORD stored;
    bool failRead;
    int radio;
    WORD written;
  } table[] = {
      {0, false, IDC_CID_LEVEL_NONE, 0},     {1, false, IDC_CID_LEVEL_STANDARD, 1},
      {2, false, IDC_CID_LEVEL_HIGH, 2},     {3, false, IDC_CID_LEVEL_STANDARD, 1},
      {2, true, IDC_CID_LEVEL_STANDARD, 1},
  };
  for (const auto& row : table) {
    auto record = ComPtr<LevelRecord>::Adopt(new LevelRecord(row.stored, row.failRead));
    auto cid = Item(record.Get());
    CWizardSheet sheet(u"Levels", 0, 0, nullptr, 0, CidTestStrings());
    CCIDIntegrityPage page(&sheet, IDD_CID_INTEGRITY_SHEET, TRUE, 0, cid.get(), session());
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    Pump();
    for (int id : {IDC_CID_LEVEL_NONE, IDC_CID_LEVEL_STANDARD, IDC_CID_LEVEL_HIGH})
      EXPECT_EQ(page.Controls().Check(id), id == row.radio ? BST_CHECKED : BST_UNCHECKED) << row.stored;
    ASSERT_TRUE(sheet.PressButton(IDOK));
    EXPECT_TRUE(sheet.Ended());
    EXPECT_EQ(record->writes, 1) << row.stored;
    EXPECT_EQ(record->level, row.written) << row.stored;
  }
}

// A click on one level's radio, as the button takes it, clears the other
// two on both forms of the page: the texts between them do not split the
// group.
TEST_F(CidPagesTest, CidIntegrityAClickedLevelClearsTheOthers) {
  Open();
  for (const UINT form : {UINT(IDD_CID_INTEGRITY_SHEET), UINT(IDD_CID_INTEGRITY_WIZARD)}) {
    auto record = ComPtr<LevelRecord>::Adopt(new LevelRecord(1, false));
    auto cid = Item(record.Get());
    CWizardSheet sheet(u"Levels", 0, 0, nullptr, 0, CidTestStrings());
    CCIDIntegrityPage page(&sheet, form, TRUE, 0, cid.get(), session());
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    Pump();
    for (const int clicked : {IDC_CID_LEVEL_HIGH, IDC_CID_LEVEL_NONE, IDC_CID_LEVEL_STANDARD}) {
      SendMessageW(GetDlgItem(page.GetSafeHwnd(), clicked), BM_CLICK, 0, 0);
      Pump();
      for (int id : {IDC_CID_LEVEL_NONE, IDC_CID_LEVEL_STANDARD, IDC_CID_LEVEL_HIGH})
        EXPECT_EQ(page.Controls().Check(id), id == clicked ? BST_CHECKED : BST_UNCHECKED) << form << " " << clicked;
    }
    sheet.PressButton(IDCANCEL);
  }
}

TEST_F(CidPagesTest, CidIntegrityOkWithoutVisitingTheTabKeepsTheLevel) {
  Open();
  ComPtr<IDistribution> one = CidNamed("One");
  ASSERT_EQ(one->SetMode(2), S_OK);
  auto cid = Item(one.Get());
  CCidSettingsSheet sheet(u"One Properties", nullptr, TRUE, session(), nullptr, cid.get());
  ASSERT_TRUE(sheet.Create());
  Pump();
  ASSERT_TRUE(sheet.PressButton(IDOK));
  EXPECT_TRUE(sheet.Ended());
  WORD level = 9;
  ASSERT_EQ(one->GetMode(&level), S_OK);
  EXPECT_EQ(level, 2);
  EXPECT_FALSE(sheet.integrity.HasWindow());
}

TEST_F(CidPagesTest, CidIntegritySummaryIndentsTheLevelOnTheNextLine) {
  Open();
  auto cid = Item(fixture.cid1.Get());
  CCidSettingsSheet sheet(u"One Properties", nullptr, TRUE, session(), nullptr, cid.get());
  std::u16string text;
  sheet.integrity.GetSummary(&text);
  EXPECT_EQ(text, u"Integrity Check:\r\n   \r\n");  // no view, no level
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(sheet.ChooseTab(4));
  Pump();
  ClickRadio(sheet.integrity, IDC_CID_LEVEL_NONE, {IDC_CID_LEVEL_NONE, IDC_CID_LEVEL_STANDARD, IDC_CID_LEVEL_HIGH});
  sheet.integrity.GetSummary(&text);
  EXPECT_EQ(text, u"Integrity Check:\r\n   None\r\n");
  sheet.PressButton(IDCANCEL);
}

// ---- Location ----------------------------------------------------------------------------------

TEST_F(CidPagesTest, CidLocationOpensInTheModeOfItsLocation) {
  Open();
  const struct {
    const char* location;
    bool packageHasPath;
    int mode;
    const char16_t* custom;
  } table[] = {
      {"\\\\srv\\Lib\\CIDRoot\\Vesk", true, 0, u"\\\\srv\\Lib\\CIDRoot\\Vesk"},
      {"\\\\SRV\\lib\\cidroot\\VESK\\", true, 0, u"\\\\srv\\Lib\\CIDRoot\\Vesk"},
      {"\\\\srv\\Other\\Place", true, 1, u"\\\\srv\\Other\\Place"},
      {"", true, 0, u"\\\\srv\\Lib\\CIDRoot\\Vesk"},
      {"\\\\srv\\Lib\\CIDRoot\\Vesk", false, 1, u"\\\\srv\\Lib\\CIDRoot\\Vesk"},
  };
  for (const auto& row : table) {
    fixture.p->SetDefCIDPath(row.packageHasPath ? LocationObject("\\Vesk").Get() : nullptr);
    auto cid = Item(fixture.cid1.Get());
    ASSERT_EQ(cid->SetLocation(row.location), S_OK);
    CCidSettingsSheet sheet(u"One Properties", nullptr, TRUE, session(), nullptr, cid.get());
    EXPECT_EQ(sheet.location.Mode(), row.mode) << row.location;
    EXPECT_EQ(sheet.location.CustomLocation(), row.custom) << row.location;
  }
}

TEST_F(CidPagesTest, CidLocationTheDefaultRadioOverwritesTheCustomText) {
  Open();
  auto cid = Item(fixture.cid1.Get());
  CCidSettingsSheet sheet(u"One Properties", nullptr, TRUE, session(), nullptr, cid.get());
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(sheet.ChooseTab(3));
  Pump();
  CDialogControls& c = sheet.location.Controls();
  EXPECT_EQ(c.Check(IDC_CID_CUSTOM_LOCATION), UINT(BST_CHECKED));
  EXPECT_TRUE(c.Enabled(IDC_CID_LOCATION));
  EXPECT_EQ(c.Text(IDC_CID_LOCATION), u"\\\\srv\\Cids\\One");
  ClickRadio(sheet.location, IDC_CID_DEFAULT_LOCATION, {IDC_CID_DEFAULT_LOCATION, IDC_CID_CUSTOM_LOCATION});
  EXPECT_EQ(c.Text(IDC_CID_LOCATION), u"\\\\srv\\Lib\\CIDRoot\\Vesk");
  EXPECT_FALSE(c.Enabled(IDC_CID_LOCATION));
  EXPECT_FALSE(c.Enabled(IDC_CID_BROWSE));
  EXPECT_EQ(sheet.location.Mode(), 0);
  sheet.PressButton(IDCANCEL);
}

TEST_F(CidPagesTest, CidLocationUsedByAnotherCidInAnotherCaseIsRefusedBeforeAnyCheck) {
  Open();
  auto cid = Item(fixture.cid2.Get());
  CCidSettingsSheet sheet(u"Two Properties", nullptr, TRUE, session(), nullptr, cid.get());
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(sheet.ChooseTab(3));
  Pump();
  sheet.location.Controls().SetText(IDC_CID_LOCATION, u"\\\\SRV\\CIDS\\one\\");
  Pump();
  ASSERT_TRUE(sheet.PressButton(IDOK));
  EXPECT_FALSE(sheet.Ended());
  EXPECT_EQ(BoxIds(), (std::vector<UINT>{IDS_CID_LOCATION_USED}));
  EXPECT_EQ(Checks(), 0u);
  std::string location;
  cid->GetLocation(&location);
  EXPECT_EQ(location, "\\\\srv\\Cids\\Two");
  sheet.PressButton(IDCANCEL);
}

TEST_F(CidPagesTest, CidLocationEachCheckResultAsksItsQuestion) {
  const struct {
    HRESULT result;
    bool cidAccount;
    bool globalAccount;
    UINT question;  // 0: none
    const char16_t* user;
  } table[] = {
      {CHECKCONN_S_WRITTEN, true, true, 0, nullptr},
      {CHECKCONN_S_WRITTEN_ACCOUNT_FAILED, true, true, IDS_CID_OWN_RIGHTS_ASK, u"cidwriter"},
      {CHECKCONN_S_WRITTEN_ACCOUNT_FAILED, false, true, IDS_CID_OWN_RIGHTS_ASK, u"everycid"},
      {CHECKCONN_S_WRITTEN_ACCOUNT_FAILED, false, false, IDS_CID_OWN_RIGHTS_ASK, u"<unknown user>"},
      {E_ACCESSDENIED, true, false, IDS_CID_FAILED_USING_ASK, u"cidwriter"},
      {E_FAIL, false, true, IDS_CID_FAILED_USING_ASK, u"everycid"},
      {E_FAIL, false, false, IDS_CID_FAILED_ASK, nullptr},
  };
  const LONG global = AddAccount("everycid", "g");
  const LONG own = AddAccount("cidwriter", "c");
  Open(DWORD(global));
  for (const auto& row : table) {
    boxes.shown.clear();
    setters.clear();
    state.jobResult = row.result;
    // The session's index is its own copy: the CID there.
    ComPtr<IDistribution> one = CidNamed("One");
    ComPtr<IDistribution2> mine;
    ASSERT_EQ(one.As(&mine), S_OK);
    mine->SetValue(row.cidAccount ? DWORD(own) : 0);
    auto cid = Item(one.Get());
    ComPtr<IWHSNode> settings;
    ASSERT_EQ(session()->GetLibrarySettings(settings.Put()), S_OK);
    ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU32(row.globalAccount ? DWORD(global) : 0), {kGlobalCidAccountKey}),
              S_OK);
    CCidSettingsSheet sheet(u"One Properties", nullptr, TRUE, session(), nullptr, cid.get());
    const BOOL accepted = sheet.location.CheckLocation("\\\\srv\\Cids\\One", 1);
    EXPECT_TRUE(accepted);  // the scripted boxes answer Yes
    if (row.question == 0) {
      EXPECT_TRUE(boxes.shown.empty());
    } else {
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].textId, row.question);
      EXPECT_EQ(boxes.shown[0].type, UINT(MB_YESNO | MB_ICONEXCLAMATION));
      if (row.user) {
        EXPECT_NE(boxes.shown[0].text.find(row.user), std::u16string::npos) << WideToNarrow(boxes.shown[0].text);
      }
    }
    const auto checks = CheckSettings();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].kind, GuidToString(kCheckVerifyCidFolder));
    EXPECT_EQ(checks[0].account, row.cidAccount ? own : 0);
    EXPECT_EQ(checks[0].fallback, row.globalAccount ? global : 0);
  }
}

TEST_F(CidPagesTest, CidLocationNoAnswerRefusesTheLocation) {
  Open();
  state.jobResult = E_FAIL;
  boxes.Answer(IDNO);
  auto cid = Item(CidNamed("One").Get());
  CCidSettingsSheet sheet(u"One Properties", nullptr, TRUE, session(), nullptr, cid.get());
  EXPECT_FALSE(sheet.location.CheckLocation("\\\\srv\\Cids\\One", 1));
}

TEST_F(CidPagesTest, CidLocationNextBackNextChecksAgain) {
  Open();
  ComPtr<IDistribution> record;
  ASSERT_EQ(PackageItem(fixture.p.Get())->CreateDistribution(IID_IDistribution, record.PutVoid()), S_OK);
  auto cid = Item(record.Get());
  cid->SetName("C1");
  cid->SetDescription("D");
  CAddCidWizard wizard(nullptr, session(), nullptr, cid.get());
  ASSERT_TRUE(wizard.Create());
  ASSERT_TRUE(wizard.SetActivePage(&wizard.location));
  Pump();
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  Pump();
  EXPECT_EQ(wizard.GetActivePage(), &wizard.schedule);
  EXPECT_EQ(Checks(), 1u);
  ASSERT_TRUE(wizard.PressButton(ID_WIZBACK));
  Pump();
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  Pump();
  EXPECT_EQ(Checks(), 2u);
  wizard.PressButton(IDCANCEL);
}

TEST_F(CidPagesTest, CidLocationSheetOkWithoutVisitingTheTabStillChecksAndMakesTheFolder) {
  Open();
  auto cid = Item(CidNamed("One").Get());
  {
    CCidSettingsSheet sheet(u"One Properties", nullptr, TRUE, session(), nullptr, cid.get());
    ASSERT_TRUE(sheet.Create());
    Pump();
    ASSERT_TRUE(sheet.PressButton(IDOK));
    EXPECT_TRUE(sheet.Ended());
    EXPECT_TRUE(sheet.IsApplied());
    EXPECT_FALSE(sheet.location.HasWindow());
  }
  const auto checks = CheckSettings();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].kind, GuidToString(kCheckVerifyCidFolder));
  EXPECT_EQ(checks[1].kind, GuidToString(kCheckCreateCidFolder));
  EXPECT_EQ(checks[1].location, "\\\\srv\\Cids\\One");
  // No temporary account was made, and none is left.
  EXPECT_EQ(StoredAccounts(), 0u);
  EXPECT_TRUE(state.CallsOf("AddAccount").empty());
}

TEST_F(CidPagesTest, CidSheetNotBeingEditedShows104AfterApply) {
  Open();
  ComPtr<IDistribution> one = CidNamed("One");
  auto cid = Item(one.Get());
  SetCidSheetShownHook([&](CWizardSheet* sheet) {
    auto& cidSheet = *static_cast<CCidSettingsSheet*>(sheet);
    cidSheet.name.Controls().SetText(IDC_CID_NAME, u"Renamed");
    ASSERT_TRUE(sheet->PressButton(IDOK));
  });
  EXPECT_EQ(session()->ShowCidProperties(cid.get(), FALSE), S_OK);
  SetCidSheetShownHook(nullptr);
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0], CidText(IDS_NOT_LOCKED_CHANGES_LOST));
}

}  // namespace
