// The dialog and sheet framework: the model of a page's controls, the data
// exchange, the lazy views of pages, the navigation of a wizard, the
// Properties sheet's Apply and OK, nested modal sheets and the open-sheet
// count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/framework/opensheets.h"
#include "console/tests/wizard_demo/demowizard.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/scriptedmessages.h"

namespace {

// A page of the demo's templates, driven without a view.
class ModelPage : public CPropertyPageEx {
 public:
  explicit ModelPage(UINT templateId) : CPropertyPageEx(templateId, 0, 0, 0, DemoWizardModule()) {}
  BOOL OnCommand(int id, WORD code) override {
    heard.emplace_back(id, code);
    return TRUE;
  }
  std::vector<std::pair<int, WORD>> heard;
};

class SheetFramework : public ::testing::Test {
 protected:
  void TearDown() override { UiProcessEvents(0); }
  ScriptedMessageBoxes boxes_;
  ConnectionSettings settings_;
};

TEST_F(SheetFramework, TheModelHoldsEveryControlOfItsTemplateByItsId) {
  ModelPage page(IDD_DEMO_OPTIONS);
  CDialogControls& controls = page.Controls();
  EXPECT_FALSE(page.HasWindow());
  // Every control with an id, in template order, with the template's state.
  EXPECT_EQ(controls.Ids(), (std::vector<int>{IDC_ENABLED, IDC_DAILY, IDC_WEEKLY, IDC_MONTHLY, IDC_KIND, IDC_SERVERS}));
  EXPECT_EQ(controls.TypeOf(IDC_ENABLED), UI_TYPE_CHECK);
  EXPECT_EQ(controls.TypeOf(IDC_KIND), UI_TYPE_COMBO);
  EXPECT_EQ(controls.Text(IDC_ENABLED), u"&Look for new packages");
  EXPECT_TRUE(controls.Enabled(IDC_KIND));
  EXPECT_TRUE(controls.Shown(IDC_KIND));
  EXPECT_FALSE(controls.Has(4999));
  EXPECT_FALSE(controls.SetText(4999, u"x"));
  // Texts, checks, enabling, showing, read-only and the text limit.
  controls.SetCheck(IDC_ENABLED, BST_CHECKED);
  controls.CheckRadio(IDC_DAILY, IDC_MONTHLY, IDC_WEEKLY);
  controls.Enable(IDC_KIND, false);
  controls.Show(IDC_SERVERS, false);
  EXPECT_EQ(controls.Check(IDC_ENABLED), BST_CHECKED);
  EXPECT_EQ(controls.Check(IDC_DAILY), BST_UNCHECKED);
  EXPECT_EQ(controls.Check(IDC_WEEKLY), BST_CHECKED);
  EXPECT_FALSE(controls.Enabled(IDC_KIND));
  EXPECT_FALSE(controls.Shown(IDC_SERVERS));
  // List entries with their data, and the selection.
  EXPECT_EQ(controls.AddString(IDC_SERVERS, u"b"), 0);
  EXPECT_EQ(controls.AddString(IDC_SERVERS, u"a"), 1);
  EXPECT_EQ(controls.InsertString(IDC_SERVERS, 0, u"first"), 0);
  EXPECT_TRUE(controls.SetItemData(IDC_SERVERS, 2, 42));
  EXPECT_TRUE(controls.SetCurSel(IDC_SERVERS, 2));
  EXPECT_TRUE(controls.DeleteString(IDC_SERVERS, 0));
  EXPECT_EQ(controls.Count(IDC_SERVERS), 2);
  EXPECT_EQ(controls.ItemText(IDC_SERVERS, 1), u"a");
  EXPECT_EQ(controls.ItemData(IDC_SERVERS, 1), 42);
  EXPECT_EQ(controls.CurSel(IDC_SERVERS), 1);
  EXPECT_FALSE(controls.SetCurSel(IDC_SERVERS, 5));
  EXPECT_EQ(controls.CurSel(IDC_SERVERS), -1);
  EXPECT_EQ(controls.FindStringExact(IDC_SERVERS, u"b"), 0);
  // The pairs a test feeds reach the page's handler as a view's would.
  page.Notify(IDC_KIND, CBN_SELCHANGE);
  page.Notify(IDC_DAILY, BN_CLICKED);
  EXPECT_EQ(page.heard, (std::vector<std::pair<int, WORD>>{{IDC_KIND, CBN_SELCHANGE}, {IDC_DAILY, BN_CLICKED}}));
}

TEST_F(SheetFramework, AnEditsChangeTellsEnChangeWithAndWithoutItsView) {
  ModelPage page(IDD_DEMO_NAME);
  page.Controls().SetText(IDC_NAME, u"one");
  page.Controls().SetText(IDC_NAME, u"one");  // the same text: no change
  page.Controls().SetReadOnly(IDC_PORT, true);
  page.Controls().LimitText(IDC_PORT, 5);
  EXPECT_EQ(page.heard, (std::vector<std::pair<int, WORD>>{{IDC_NAME, EN_CHANGE}}));
  // In a sheet's view the widget tells it; the view shows the model's state.
  CWizardSheet sheet(u"Sheet", 0, 0);
  sheet.CPropertySheetEx::AddPage(&page);
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(page.HasWindow());
  page.heard.clear();
  EXPECT_NE(GetDlgItem(page.GetSafeHwnd(), IDC_NAME), nullptr);
  char16_t text[16] = {};
  GetDlgItemTextW(page.GetSafeHwnd(), IDC_NAME, text, 16);
  EXPECT_EQ(std::u16string(text), u"one");
  EXPECT_EQ(SendDlgItemMessageW(page.GetSafeHwnd(), IDC_PORT, EM_GETLIMITTEXT, 0, 0), 5);
  page.Controls().SetText(IDC_NAME, u"two");
  EXPECT_EQ(page.heard, (std::vector<std::pair<int, WORD>>{{IDC_NAME, EN_CHANGE}}));
  // What another caller writes through the dialog-item calls is the model's.
  SetDlgItemTextW(page.GetSafeHwnd(), IDC_PORT, u"8080");
  EXPECT_EQ(page.Controls().Text(IDC_PORT), u"8080");
  sheet.PressButton(IDCANCEL);
}

TEST_F(SheetFramework, DataExchangeMovesEachKindOfValueBothWays) {
  CDemoOptionsPage page(nullptr, &settings_);
  page.enabled = BST_CHECKED;
  page.schedule = 2;
  page.kind = 1;
  ASSERT_TRUE(page.UpdateData(FALSE));
  EXPECT_EQ(page.Controls().Check(IDC_ENABLED), BST_CHECKED);
  EXPECT_EQ(page.Controls().Check(IDC_MONTHLY), BST_CHECKED);
  EXPECT_EQ(page.Controls().Check(IDC_DAILY), BST_UNCHECKED);
  EXPECT_EQ(page.Controls().CurSel(IDC_KIND), 1);
  page.Controls().SetCheck(IDC_ENABLED, BST_UNCHECKED);
  page.Controls().CheckRadio(IDC_DAILY, IDC_MONTHLY, IDC_DAILY);
  page.Controls().SetCurSel(IDC_KIND, 2);
  ASSERT_TRUE(page.UpdateData(TRUE));
  EXPECT_EQ(page.enabled, BST_UNCHECKED);
  EXPECT_EQ(page.schedule, 0);
  EXPECT_EQ(page.kind, 2);
  // No radio button checked is -1; the list's contents both ways.
  page.Controls().CheckRadio(IDC_DAILY, IDC_MONTHLY, 0);
  ASSERT_TRUE(page.UpdateData(TRUE));
  EXPECT_EQ(page.schedule, -1);
  std::vector<std::u16string> entries{u"x", u"y"};
  CDataExchange load(&page, false);
  DDX_ListContents(&load, IDC_SERVERS, entries);
  EXPECT_EQ(page.Controls().Count(IDC_SERVERS), 2);
  page.Controls().AddString(IDC_SERVERS, u"z");
  CDataExchange save(&page, true);
  DDX_ListContents(&save, IDC_SERVERS, entries);
  EXPECT_EQ(entries, (std::vector<std::u16string>{u"x", u"y", u"z"}));
}

TEST_F(SheetFramework, NumbersAreCheckedWithThePlatformsTexts) {
  struct Case {
    const char16_t* port;
    const char16_t* timeout;
    bool ok;
    const char16_t* message;
    int focus;
  } cases[] = {
      {u"80", u"30", true, nullptr, 0},
      {u" 600 ", u"0", true, nullptr, 0},
      {u"abc", u"30", false, kParseUIntText, IDC_PORT},
      {u"", u"30", false, kParseUIntText, IDC_PORT},
      {u"-5", u"30", false, kParseUIntText, IDC_PORT},
      {u"8 0", u"30", false, kParseUIntText, IDC_PORT},
      {u"9", u"30", false, u"Please enter an integer between 10 and 600.", IDC_PORT},
      {u"601", u"30", false, u"Please enter an integer between 10 and 600.", IDC_PORT},
      {u"80", u"4294967296", false, kParseUIntText, IDC_TIMEOUT},
      {u"80", u"4294967295", true, nullptr, 0},
  };
  for (const Case& c : cases) {
    CDemoNamePage page(nullptr, &settings_);
    page.Controls().SetText(IDC_NAME, u"server");
    page.Controls().SetText(IDC_PORT, c.port);
    page.Controls().SetText(IDC_TIMEOUT, c.timeout);
    boxes_.shown.clear();
    EXPECT_EQ(page.UpdateData(TRUE) != FALSE, c.ok) << std::u16string(c.port).size();
    if (c.ok) {
      EXPECT_TRUE(boxes_.shown.empty());
      continue;
    }
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, c.message);
    EXPECT_EQ(page.Controls().Focus(), c.focus);
  }
  // The signed form: its own text, and a sign is allowed.
  ModelPage page(IDD_DEMO_NAME);
  int value = 0;
  page.Controls().SetText(IDC_PORT, u"-12");
  CDataExchange dx(&page, true);
  DDX_Text(&dx, IDC_PORT, value);
  EXPECT_EQ(value, -12);
  page.Controls().SetText(IDC_PORT, u"x");
  DDX_Text(&dx, IDC_PORT, value);
  EXPECT_TRUE(dx.Failed());
  EXPECT_EQ(boxes_.shown.back().text, kParseIntText);
}

TEST_F(SheetFramework, AFailedExchangeFocusesItsControlAndKeepsThePage) {
  CDemoWizard wizard(&settings_);
  ASSERT_TRUE(wizard.Create());
  UiProcessEvents(20);
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  UiProcessEvents(20);
  ASSERT_EQ(wizard.GetActivePage(), &wizard.name);
  const struct {
    const char16_t* port;
    const char16_t* message;
  } refusals[] = {{u"abc", kParseUIntText}, {u"9", u"Please enter an integer between 10 and 600."}};
  for (const auto& refusal : refusals) {
    boxes_.shown.clear();
    SetDlgItemTextW(wizard.name.GetSafeHwnd(), IDC_PORT, refusal.port);
    UiProcessEvents(10);
    ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, refusal.message);
    EXPECT_EQ(boxes_.shown[0].owner, wizard.name.GetSafeHwnd());
    // The widget itself has the focus, and the wizard stays on the page.
    EXPECT_EQ(GetFocus(), GetDlgItem(wizard.name.GetSafeHwnd(), IDC_PORT));
    EXPECT_EQ(wizard.GetActivePage(), &wizard.name);
    EXPECT_EQ(UiSheetCurrentPage(wizard.GetSafeHwnd()), 1);
  }
  SetDlgItemTextW(wizard.name.GetSafeHwnd(), IDC_PORT, u"10");
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  EXPECT_EQ(wizard.GetActivePage(), &wizard.options);
  EXPECT_EQ(wizard.name.port, 10u);
  wizard.PressButton(IDCANCEL);
}

TEST_F(SheetFramework, APagesViewIsMadeTheFirstTimeItIsShown) {
  CDemoWizard wizard(&settings_);
  // No view at all before the sheet is shown.
  for (int i = 0; i < wizard.GetPageCount(); ++i) EXPECT_FALSE(wizard.GetPage(i)->HasWindow()) << i;
  ASSERT_TRUE(wizard.Create());
  EXPECT_TRUE(wizard.welcome.HasWindow());
  EXPECT_FALSE(wizard.name.HasWindow());
  EXPECT_EQ(UiSheetPageWindow(wizard.GetSafeHwnd(), 1), nullptr);
  EXPECT_FALSE(wizard.done.HasWindow());
  UiProcessEvents(20);
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  EXPECT_TRUE(wizard.name.HasWindow());
  EXPECT_EQ(UiSheetPageWindow(wizard.GetSafeHwnd(), 1), wizard.name.GetSafeHwnd());
  // The view shows the fields the page was made with.
  EXPECT_EQ(wizard.name.Controls().Text(IDC_NAME), u"parent.example.net");
  EXPECT_FALSE(wizard.options.HasWindow());
  // Finish from here: the pages never shown apply their constructors' values.
  settings_.kind = 99;
  wizard.PressButton(IDCANCEL);
  EXPECT_TRUE(wizard.Ended());
  EXPECT_EQ(wizard.Result(), IDCANCEL);
}

TEST_F(SheetFramework, AWizardPassesOverRefusingPagesBothWaysAndObeysItsNextAnswers) {
  CWizardSheet wizard(u"Wizard", IDB_DEMO_WATERMARK, IDB_DEMO_HEADER, nullptr, 0, DemoWizardModule());
  wizard.SetWizardMode();
  CScriptedPage first(&wizard, CWizardPage::kFirst), second(&wizard, CWizardPage::kMiddle);
  CScriptedPage third(&wizard, CWizardPage::kMiddle, IDD_DEMO_NAME), last(&wizard, CWizardPage::kLast, IDD_DEMO_DONE);
  for (CScriptedPage* page : {&first, &second, &third, &last}) wizard.AddPage(page);
  ASSERT_TRUE(wizard.Create());
  UiProcessEvents(10);
  // Forwards: the refusing second page is passed over.
  second.showAnswer = FALSE;
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  EXPECT_EQ(wizard.GetActivePage(), &third);
  EXPECT_EQ(second.activations, 1);
  UiProcessEvents(10);
  // Backwards too.
  ASSERT_TRUE(wizard.PressButton(ID_WIZBACK));
  EXPECT_EQ(wizard.GetActivePage(), &first);
  EXPECT_EQ(second.activations, 2);
  UiProcessEvents(10);
  // -1 stays; a template id jumps over the pages between.
  first.nextAnswer = -1;
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  EXPECT_EQ(wizard.GetActivePage(), &first);
  first.nextAnswer = IDD_DEMO_DONE;
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  EXPECT_EQ(wizard.GetActivePage(), &last);
  EXPECT_EQ(third.activations, 1);
  UiProcessEvents(10);
  // Back with a jump, and a page that refuses in the direction of travel.
  last.backAnswer = IDD_DEMO_NAME;
  third.showAnswer = FALSE;
  second.showAnswer = TRUE;
  ASSERT_TRUE(wizard.PressButton(ID_WIZBACK));
  EXPECT_EQ(wizard.GetActivePage(), &second);
  wizard.PressButton(IDCANCEL);
}

TEST_F(SheetFramework, TheButtonsChangeOnlyThroughPostedFlags) {
  CWizardSheet wizard(u"Wizard", IDB_DEMO_WATERMARK, IDB_DEMO_HEADER, nullptr, 0, DemoWizardModule());
  wizard.SetWizardMode();
  CScriptedPage first(&wizard, CWizardPage::kFirst), middle(&wizard, CWizardPage::kMiddle);
  wizard.AddPage(&first);
  wizard.AddPage(&middle);
  ASSERT_TRUE(wizard.Create());
  // The first page asked for Next; it arrives only when the call is delivered.
  EXPECT_FALSE(wizard.ButtonEnabled(ID_WIZNEXT));
  UiProcessEvents(10);
  EXPECT_TRUE(wizard.ButtonEnabled(ID_WIZNEXT));
  EXPECT_FALSE(wizard.ButtonEnabled(ID_WIZBACK));
  EXPECT_FALSE(wizard.ButtonShown(ID_WIZFINISH));
  // Finish in place of Next, on a middle page too.
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  wizard.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  UiProcessEvents(10);
  EXPECT_TRUE(wizard.ButtonShown(ID_WIZFINISH));
  EXPECT_FALSE(wizard.ButtonShown(ID_WIZNEXT));
  EXPECT_TRUE(wizard.ButtonEnabled(ID_WIZBACK));
  // Texts and hidden buttons, and the close box.
  wizard.SetButtonText(ID_WIZFINISH, u"&Connect");
  wizard.ShowButton(ID_WIZBACK, false);
  wizard.SetCloseBox(false);
  std::u16string text;
  BOOL shown = TRUE;
  UiSheetButtonState(wizard.GetSafeHwnd(), ID_WIZFINISH, nullptr, nullptr, &text);
  UiSheetButtonState(wizard.GetSafeHwnd(), ID_WIZBACK, &shown, nullptr, nullptr);
  EXPECT_EQ(text, u"&Connect");
  EXPECT_FALSE(shown);
  EXPECT_FALSE(UiHasCloseBox(wizard.GetSafeHwnd()));
  EXPECT_FALSE(wizard.PressButton(ID_WIZBACK));
  // Finish ends the wizard with ID_WIZFINISH.
  ASSERT_TRUE(wizard.PressButton(ID_WIZFINISH));
  EXPECT_EQ(wizard.Result(), ID_WIZFINISH);
}

TEST_F(SheetFramework, PagesComeAndGoWhileTheSheetIsShown) {
  CWizardSheet sheet(u"Sheet", 0, 0, nullptr, 0, DemoWizardModule());
  CScriptedPage a(&sheet, -1), b(&sheet, -1, IDD_DEMO_NAME);
  sheet.AddPage(&a);
  ASSERT_TRUE(sheet.Create());
  sheet.AddPage(&b);
  EXPECT_EQ(UiSheetPageCount(sheet.GetSafeHwnd()), 2);
  ASSERT_TRUE(sheet.SetActivePage(1));
  EXPECT_TRUE(b.HasWindow());
  sheet.RemovePage(&b);
  EXPECT_FALSE(b.HasWindow());
  EXPECT_EQ(sheet.GetPageCount(), 1);
  EXPECT_EQ(sheet.Pages().size(), 1u);
  EXPECT_EQ(sheet.GetActivePage(), &a);
  // A page that is destroyed leaves without another being shown for it.
  {
    CScriptedPage gone(&sheet, -1, IDD_DEMO_NAME);
    sheet.AddPage(&gone);
    ASSERT_TRUE(sheet.SetActivePage(&gone));
  }
  EXPECT_EQ(sheet.GetPageCount(), 1);
  EXPECT_EQ(sheet.GetActivePage(), nullptr);
  EXPECT_EQ(a.activations, 2);
  sheet.PressButton(IDCANCEL);
}

TEST_F(SheetFramework, ApplyFollowsTheModifiedPagesAndRunsTheCurrentOne) {
  CDemoSheet sheet(&settings_);
  ASSERT_TRUE(sheet.Create());
  EXPECT_FALSE(sheet.ButtonEnabled(ID_APPLY_NOW));
  SetDlgItemTextW(sheet.general.GetSafeHwnd(), IDC_NAME, u"mirror.example.net");
  UiProcessEvents(10);
  EXPECT_TRUE(sheet.general.IsModified());
  EXPECT_TRUE(sheet.ButtonEnabled(ID_APPLY_NOW));
  ASSERT_TRUE(sheet.PressButton(ID_APPLY_NOW));
  EXPECT_EQ(sheet.general.applies, 1);
  EXPECT_EQ(settings_.server, u"mirror.example.net");
  EXPECT_TRUE(sheet.IsApplied());
  EXPECT_FALSE(sheet.ButtonEnabled(ID_APPLY_NOW));
  // A change on the other tab: Apply runs that tab's page only.
  ASSERT_TRUE(sheet.ChooseTab(1));
  sheet.advanced.Controls().SetCurSel(IDC_KIND, 2);
  sheet.advanced.Notify(IDC_KIND, CBN_SELCHANGE);
  EXPECT_TRUE(sheet.ButtonEnabled(ID_APPLY_NOW));
  ASSERT_TRUE(sheet.PressButton(ID_APPLY_NOW));
  EXPECT_EQ(sheet.advanced.applies, 1);
  EXPECT_EQ(sheet.general.applies, 1);
  EXPECT_EQ(settings_.kind, 2);
  sheet.PressButton(IDCANCEL);
  EXPECT_EQ(sheet.Result(), IDCANCEL);
}

// Runs the sheets one inside the other: each level's page opens the next
// level modally, the deepest presses its buttons from a posted call.
class NestingPage : public CScriptedPage {
 public:
  NestingPage(CWizardSheet* owner, int depth, std::vector<INT_PTR>* results, std::vector<LONG>* counts)
      : CScriptedPage(owner, -1), depth_(depth), results_(results), counts_(counts) {}
  BOOL OnInitDialog() override {
    CScriptedPage::OnInitDialog();
    const HWND self = GetSafeHwnd();
    UiPostToUiThread([this, self] {
      if (IsWindow(self)) Open();
    });
    return TRUE;
  }
  void Open() {
    counts_->push_back(OpenSheetCount::Count());
    if (depth_ == 4) {
      Sheet()->PressButton(IDOK);
      return;
    }
    CWizardSheet inner(u"Level", 0, 0, GetSafeHwnd(), 0, DemoWizardModule());
    NestingPage page(&inner, depth_ + 1, results_, counts_);
    inner.AddPage(&page);
    results_->push_back(inner.DoModal());
    Sheet()->PressButton(depth_ == 1 ? IDCANCEL : IDOK);
  }

 private:
  int depth_;
  std::vector<INT_PTR>* results_;
  std::vector<LONG>* counts_;
};

TEST_F(SheetFramework, ModalSheetsNestFourDeepAndKeepTheOpenSheetFlag) {
  ASSERT_TRUE(OpenSheetCount::NoneOpen());
  std::vector<INT_PTR> results;
  std::vector<LONG> counts;
  INT_PTR outer = 0;
  {
    CWizardSheet sheet(u"Level", 0, 0, nullptr, 0, DemoWizardModule());
    // 0 -> 1: the flag is reset.
    EXPECT_EQ(OpenSheetCount::Count(), 1);
    EXPECT_FALSE(OpenSheetCount::NoneOpen());
    NestingPage page(&sheet, 1, &results, &counts);
    sheet.AddPage(&page);
    outer = sheet.DoModal();
    EXPECT_FALSE(OpenSheetCount::NoneOpen());
  }
  // 1 -> 0: set again, after every nested sheet came and went.
  EXPECT_TRUE(OpenSheetCount::NoneOpen());
  EXPECT_EQ(OpenSheetCount::Count(), 0);
  EXPECT_EQ(counts, (std::vector<LONG>{1, 2, 3, 4}));
  EXPECT_EQ(results, (std::vector<INT_PTR>{IDOK, IDOK, IDOK}));
  EXPECT_EQ(outer, IDCANCEL);
}

TEST_F(SheetFramework, TheWindowOffsetIsAppliedOnceAtTheFirstShowing) {
  RECT before{}, after{};
  // Where the platform puts it: the same sheet without an offset.
  {
    CDemoSheet plain(&settings_);
    ASSERT_TRUE(plain.Create());
    UiProcessEvents(20);
    GetWindowRect(plain.GetSafeHwnd(), &before);
    plain.PressButton(IDCANCEL);
  }
  CDemoSheet sheet(&settings_);
  sheet.SetWindowOffset(100, 50);
  bool measured = false;
  UiPostDelayed(30, [&] {
    GetWindowRect(sheet.GetSafeHwnd(), &after);
    measured = true;
    sheet.PressButton(IDOK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  ASSERT_TRUE(measured);
  EXPECT_EQ(after.left - before.left, 100);
  EXPECT_EQ(after.top - before.top, 50);
}

}  // namespace
