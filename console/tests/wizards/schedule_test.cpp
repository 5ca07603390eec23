// The schedule wizard and the schedule sheets on a library session, with
// the schedule component's real kinds and their pages, driven off screen.
#include <gtest/gtest.h>

#include "console/tests/wizards/schedulefixture.h"
#include "mobrey/res/pageids.h"

namespace schedtest {
namespace {

// Drives the schedule wizard, the properties sheet and the parameters sheet by pressing buttons
// and setting control texts, then checks the page lists, the messages and the stored node trees.
// Schedules that a test needs go into the index before the first Open, which stores that index in
// the fake database. A wizard or sheet is then built over a row from NewRow or RowNamed. Where a
// call runs a sheet modally, DriveNextSheet queues the driver before that call. The static helpers
// here serve the sheet tests too, which inherit them.
class ScheduleWizard : public ScheduleTest {
 protected:
  // Events are processed before the press, so that pending control changes are handled first, and
  // again after it, so that the page change has settled. A failed ASSERT leaves only this helper
  // and the calling test goes on, so the tests check the active page themselves.
  static void Next(CPropertySheetEx& sheet) {
    UiProcessEvents(10);
    ASSERT_TRUE(sheet.PressButton(ID_WIZNEXT));
    UiProcessEvents(10);
  }
  static void Back(CPropertySheetEx& sheet) {
    UiProcessEvents(10);
    ASSERT_TRUE(sheet.PressButton(ID_WIZBACK));
    UiProcessEvents(10);
  }
  // To the name page, which gets the texts.
  static void Name(CScheduleWizard& wizard, const std::u16string& name, const std::u16string& description) {
    ASSERT_TRUE(wizard.Create());
    Next(wizard);
    // The page is checked before its controls are used; a wizard still on the welcome page ends
    // the helper here.
    ASSERT_EQ(wizard.GetActivePage(), &wizard.NamePage());
    wizard.NamePage().Controls().SetText(IDC_SCHEDULE_NAME, name);
    wizard.NamePage().Controls().SetText(IDC_SCHEDULE_DESCRIPTION, description);
    // The state of Next depends on both texts, and callers may read it straight after this helper
    // returns.
    UiProcessEvents(10);
  }
  static UINT ActiveTemplate(const CPropertySheetEx& sheet) {
    // Without an active page the result is 0, so a comparison with a template id fails instead of
    // reading through a null pointer.
    return sheet.GetActivePage() ? sheet.GetActivePage()->TemplateId() : 0;
  }
  static std::vector<UINT> Templates(const CPropertySheetEx& sheet) {
    std::vector<UINT> ids;
    for (int i = 0; i < sheet.GetPageCount(); ++i) ids.push_back(sheet.GetPage(i)->TemplateId());
    return ids;
  }
};

TEST_F(ScheduleWizard, WithOneKindTheWizardGoesFromTheNameStraightToTheKindsPage) {
  RegisterKinds({CLSID_CSSDailySchedule});
  CLibrarySession* session = Open();
  // The last argument asks for the window to be moved off its usual place; FALSE leaves it there.
  CScheduleWizard wizard(nullptr, NewRow(session), session->StringFactory(), session->LocaleId(), session, FALSE);
  Name(wizard, u"Night", u"Every night");
  Next(wizard);
  EXPECT_EQ(ActiveTemplate(wizard), UINT(IDD_DAILY_PAGE));
  // The type page is passed over but stays in the list: welcome 0, name 1, type 2, daily 3,
  // completion 4.
  EXPECT_EQ(Templates(wizard), (std::vector<UINT>{IDD_SCHEDULE_WIZARD_WELCOME, IDD_SCHEDULE_WIZARD_NAME,
                                                  IDD_SCHEDULE_WIZARD_TYPE, IDD_DAILY_PAGE,
                                                  IDD_SCHEDULE_WIZARD_DONE}));
  // Back passes over the type page as well, from the daily page straight to the name page.
  Back(wizard);
  EXPECT_EQ(wizard.GetActivePage(), &wizard.NamePage());
  Next(wizard);
  EXPECT_EQ(ActiveTemplate(wizard), UINT(IDD_DAILY_PAGE));
  // Going through again kept the one page of the kind.
  EXPECT_EQ(wizard.HostPages().size(), 1u);
  wizard.PressButton(IDCANCEL);
}

TEST_F(ScheduleWizard, WithTwoKindsTheKindsPageStandsBeforeTheCompletionAndFollowsTheChoice) {
  RegisterKinds({CLSID_CSSDailySchedule, CLSID_CSSWeeklySchedule});
  CLibrarySession* session = Open();
  CScheduleWizard wizard(nullptr, NewRow(session), session->StringFactory(), session->LocaleId(), session, FALSE);
  Name(wizard, u"Night", u"Every night");
  Next(wizard);
  ASSERT_EQ(wizard.GetActivePage(), &wizard.TypePage());
  const CDialogControls& type = wizard.TypePage().Controls();
  ASSERT_EQ(type.Count(IDC_SCHEDULE_KIND), 2);
  // The new schedule has no kind: the first is offered, with its text.
  EXPECT_EQ(type.CurSel(IDC_SCHEDULE_KIND), 0);
  // The order of the list is not fixed by this test, so both kinds are looked up by text and the
  // expected description follows from where Daily was found.
  const int weekly = type.FindStringExact(IDC_SCHEDULE_KIND, u"Weekly");
  ASSERT_GE(weekly, 0);
  const int daily = type.FindStringExact(IDC_SCHEDULE_KIND, u"Daily");
  EXPECT_EQ(type.Text(IDC_SCHEDULE_DESCRIPTION), daily == 0 ? u"Runs every day at the given time."
                                                            : u"Runs on the chosen days of the week at the given time.");
  wizard.TypePage().Controls().SetCurSel(IDC_SCHEDULE_KIND, daily);
  // Win32 sends no CBN_SELCHANGE for a selection set by code, so the test reports the change
  // itself.
  wizard.TypePage().Notify(IDC_SCHEDULE_KIND, CBN_SELCHANGE);
  Next(wizard);
  EXPECT_EQ(ActiveTemplate(wizard), UINT(IDD_DAILY_PAGE));
  EXPECT_EQ(wizard.GetPageCount(), 5);
  // With the kind's page at index 3, the completion page must come last, at index 4.
  EXPECT_EQ(wizard.GetPage(4), &wizard.CompletionPage());
  // Back, the other kind: its page replaces the first kind's.
  Back(wizard);
  wizard.TypePage().Controls().SetCurSel(IDC_SCHEDULE_KIND, weekly);
  wizard.TypePage().Notify(IDC_SCHEDULE_KIND, CBN_SELCHANGE);
  EXPECT_EQ(type.Text(IDC_SCHEDULE_DESCRIPTION), u"Runs on the chosen days of the week at the given time.");
  Next(wizard);
  EXPECT_EQ(ActiveTemplate(wizard), UINT(IDD_WEEKLY_PAGE));
  EXPECT_EQ(Templates(wizard), (std::vector<UINT>{IDD_SCHEDULE_WIZARD_WELCOME, IDD_SCHEDULE_WIZARD_NAME,
                                                  IDD_SCHEDULE_WIZARD_TYPE, IDD_WEEKLY_PAGE,
                                                  IDD_SCHEDULE_WIZARD_DONE}));
  // The first kind's provider must go together with its page; a leftover Daily would make this 2.
  EXPECT_EQ(wizard.Providers().size(), 1u);
  Next(wizard);
  ASSERT_EQ(wizard.GetActivePage(), &wizard.CompletionPage());
  // Nothing was entered on the weekly page, so the last line of the summary shows the kind's
  // defaults.
  EXPECT_EQ(wizard.CompletionPage().Controls().Text(IDC_WIZARD_SUMMARY),
            u"New Schedule:\r\n   Night\r\n   Every night\r\n\r\n"
            u"Schedule type(s):\r\n  Weekly\r\n\r\n"
            u"Weekly at 00:00 on Monday");
  wizard.PressButton(IDCANCEL);
}

// With "Nightly" stored, the same name is refused with a message when Next is pressed, while
// "nightly" passes. An empty name or description is stopped earlier, by a disabled Next, so the
// message column plays no part in those two rows.
TEST_F(ScheduleWizard, NamesAreUniqueInTheirExactCaseAndBothTextsAreNeeded) {
  RegisterKinds({CLSID_CSSDailySchedule});
  AddSchedule("Nightly", "Every night", Definition(CLSID_CSSDailySchedule, 2, 0).Get());
  CLibrarySession* session = Open();
  const struct {
    const char16_t* name;
    const char16_t* description;
    bool nextEnabled;
    UINT message;  // 0: goes on
  } table[] = {
      {u"Nightly", u"Again", true, IDS_SCHEDULE_NAME_TAKEN},
      {u"nightly", u"Again", true, 0},
      {u"", u"Again", false, 0},
      {u"Weekend", u"", false, 0},
  };
  for (const auto& row : table) {
    // The host is shared by all rows of the table; the message from the first row would otherwise
    // still be there when the second expects none.
    host->messages.clear();
    CScheduleWizard wizard(nullptr, NewRow(session), session->StringFactory(), session->LocaleId(), session, FALSE);
    Name(wizard, row.name, row.description);
    EXPECT_EQ(wizard.ButtonEnabled(ID_WIZNEXT), row.nextEnabled) << WideToNarrow(row.name);
    if (row.nextEnabled) {
      ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
      UiProcessEvents(10);
      if (row.message) {
        // The refusal is one message, and the wizard stays on the name page where the text can be
        // changed.
        EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(row.message)}));
        EXPECT_EQ(wizard.GetActivePage(), &wizard.NamePage());
      } else {
        EXPECT_TRUE(host->messages.empty());
        EXPECT_NE(wizard.GetActivePage(), &wizard.NamePage());
      }
    }
    wizard.PressButton(IDCANCEL);
  }
}

TEST_F(ScheduleWizard, WithoutARegisteredKindFinishCannotBeReached) {
  CLibrarySession* session = Open();
  // No kind at all, or one whose class this program does not hold.
  for (const std::vector<CLSID>& kinds : {std::vector<CLSID>{}, std::vector<CLSID>{kUnknownKind}}) {
    // RegisterKinds deletes the types key before adding its own entries. The first pass therefore
    // leaves no kind at all, and the second leaves only the unknown one. It must run before the
    // wizard of the pass is built.
    RegisterKinds(kinds);
    CScheduleWizard wizard(nullptr, NewRow(session), session->StringFactory(), session->LocaleId(), session, FALSE);
    Name(wizard, u"Night", u"Every night");
    Next(wizard);
    // Only a single usable kind lets the wizard pass over this page. With none it stops here,
    // showing an empty list.
    ASSERT_EQ(wizard.GetActivePage(), &wizard.TypePage());
    EXPECT_EQ(wizard.TypePage().Controls().Count(IDC_SCHEDULE_KIND), 0);
    EXPECT_FALSE(wizard.ButtonEnabled(ID_WIZNEXT));
    EXPECT_FALSE(wizard.ButtonEnabled(ID_WIZFINISH));
    // The press itself must report failure, and the page must stay; a disabled look alone would
    // not prove that the wizard is held here.
    EXPECT_FALSE(wizard.PressButton(ID_WIZNEXT));
    EXPECT_EQ(wizard.GetActivePage(), &wizard.TypePage());
    wizard.PressButton(IDCANCEL);
  }
}

TEST_F(ScheduleWizard, ADailyScheduleAtThreeHoldsItsKindAndItsTime) {
  RegisterKinds({CLSID_CSSDailySchedule, CLSID_CSSWeeklySchedule});
  CLibrarySession* session = Open();
  CScheduleResultItem* row = NewRow(session);
  CScheduleWizard wizard(nullptr, row, session->StringFactory(), session->LocaleId(), session, FALSE);
  Name(wizard, u"Night", u"Every night");
  Next(wizard);
  const int daily = wizard.TypePage().Controls().FindStringExact(IDC_SCHEDULE_KIND, u"Daily");
  wizard.TypePage().Controls().SetCurSel(IDC_SCHEDULE_KIND, daily);
  wizard.TypePage().Notify(IDC_SCHEDULE_KIND, CBN_SELCHANGE);
  Next(wizard);
  // One kind was chosen, so its single page is at index 0; at() throws if no page was made.
  CExtensionPageHost* page = wizard.HostPages().at(0);
  page->Controls().SetText(IDC_HOUR, u"3");
  page->Controls().SetText(IDC_MINUTE, u"00");
  Next(wizard);
  ASSERT_TRUE(wizard.PressButton(ID_WIZFINISH));
  EXPECT_EQ(wizard.Result(), ID_WIZFINISH);
  // After Finish the values are read from the row's own schedule object, not from the wizard's
  // controls.
  ComPtr<IWHSNode> object = ObjectOf(row);
  CLSID kind{};
  ASSERT_EQ(ReadNodeClassId(ChildOf(object.Get(), 1).Get(), &kind), S_OK);
  EXPECT_TRUE(IsEqualGUID(kind, CLSID_CSSDailySchedule));
  // Child 2 in the kind's node form: its class id, hour 3 and minute 0.
  EXPECT_EQ(Hex(TreeForm(ChildOf(object.Get(), 2).Get())),
            Hex(TreeForm(ChildOf(Definition(CLSID_CSSDailySchedule, 3, 0).Get(), 2).Get())));
  // Both start at 99, a value that neither check accepts, so a read that writes nothing cannot
  // pass. The path {2, 1} means child 1 of child 2, the hour, and {2, 2} the minute.
  DWORD hour = 99, minute = 99;
  EXPECT_EQ(GetNodePathValue(object.Get(), HSGetU32(&hour), {2, 1}), S_OK);
  EXPECT_EQ(GetNodePathValue(object.Get(), HSGetU32(&minute), {2, 2}), S_OK);
  EXPECT_EQ(hour, 3u);
  EXPECT_EQ(minute, 0u);
  std::string name;
  row->Schedule()->GetName(&name);
  EXPECT_EQ(name, "Night");
}


// Adds the properties sheet to the wizard helpers. The returned sheet belongs to the test body, so
// it is destroyed before TearDown closes the session it was built on.
class ScheduleSheets : public ScheduleWizard {
 protected:
  // The properties sheet of the row, shown off screen.
  std::unique_ptr<CSchedulePropertySheet> Sheet(CLibrarySession* session, CScheduleResultItem* row, BOOL editable) {
    auto sheet = std::make_unique<CSchedulePropertySheet>(u"Night Properties", nullptr, editable, row,
                                                          session->StringFactory(), session->LocaleId(), session);
    // This is an EXPECT because gtest's ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(sheet->Create());
    UiProcessEvents(10);
    return sheet;
  }
  // The Schedule tab of a daily schedule at 05:30, with the daily and the
  // weekly kinds registered.
  std::unique_ptr<CSchedulePropertySheet> DailyScheduleTab(CScheduleResultItem** row) {
    // Two kinds are needed here: with one registered, choosing tab 1 would put the kind's own page
    // in place of the type page that the callers work with.
    RegisterKinds({CLSID_CSSDailySchedule, CLSID_CSSWeeklySchedule});
    AddSchedule("Night", "Every night", Definition(CLSID_CSSDailySchedule, 5, 30).Get());
    CLibrarySession* session = Open();
    *row = RowNamed("Night");
    auto sheet = Sheet(session, *row, TRUE);
    EXPECT_TRUE(sheet->ChooseTab(1));
    return sheet;
  }
};

TEST_F(ScheduleSheets, WithOneKindTheKindsPageTakesThePlaceOfTheScheduleTab) {
  RegisterKinds({CLSID_CSSDailySchedule});
  AddSchedule("Night", "Every night", Definition(CLSID_CSSDailySchedule, 4, 15).Get());
  CLibrarySession* session = Open();
  auto sheet = Sheet(session, RowNamed("Night"), TRUE);
  // Nothing changed yet: Apply is not offered.
  EXPECT_FALSE(sheet->ButtonEnabled(ID_APPLY_NOW));
  EXPECT_FALSE(sheet->IsChanged());
  // The exchange happens when the tab is chosen, not when the sheet is created: the list still
  // holds the type page here and the daily page after ChooseTab.
  EXPECT_EQ(Templates(*sheet), (std::vector<UINT>{IDD_SCHEDULE_GENERAL, IDD_SCHEDULE_TYPE}));
  sheet->ChooseTab(1);
  EXPECT_EQ(Templates(*sheet), (std::vector<UINT>{IDD_SCHEDULE_GENERAL, IDD_DAILY_PAGE}));
  EXPECT_EQ(ActiveTemplate(*sheet), UINT(IDD_DAILY_PAGE));
  // The kind's page shows the stored time.
  EXPECT_EQ(sheet->GetActivePage()->Controls().Text(IDC_HOUR), u"4");
  EXPECT_EQ(sheet->GetActivePage()->Controls().Text(IDC_MINUTE), u"15");
  sheet->PressButton(IDCANCEL);
}

TEST_F(ScheduleSheets, AStoredKindThatIsNotRegisteredIsNotReplacedAndOkKeepsTheSchedule) {
  RegisterKinds({CLSID_CSSDailySchedule, CLSID_CSSWeeklySchedule});
  AddSchedule("Night", "Every night", Definition(CLSID_CSSMonthlySchedule, 1, 30).Get());
  CLibrarySession* session = Open();
  CScheduleResultItem* row = RowNamed("Night");
  // The whole object is saved as bytes before the sheet exists, so that any change made by opening
  // it, showing the tab or pressing OK is seen in the last comparison.
  const Bytes before = TreeForm(ObjectOf(row).Get());
  auto sheet = Sheet(session, row, TRUE);
  ASSERT_TRUE(sheet->ChooseTab(1));
  const CDialogControls& type = sheet->TypePage().Controls();
  EXPECT_EQ(type.Count(IDC_SCHEDULE_KIND), 2);
  // The stored monthly kind is not among the two listed, so nothing is selected (-1) and there is
  // no kind whose pages could be edited.
  EXPECT_EQ(type.CurSel(IDC_SCHEDULE_KIND), -1);
  EXPECT_FALSE(type.Enabled(IDC_EDIT_SCHEDULE));
  ASSERT_TRUE(sheet->PressButton(IDOK));
  EXPECT_EQ(sheet->Result(), IDOK);
  EXPECT_EQ(Hex(TreeForm(ObjectOf(row).Get())), Hex(before));
}

TEST_F(ScheduleSheets, AKindChangedWithoutEditStartsFromItsDefaults) {
  CScheduleResultItem* row = nullptr;
  auto sheet = DailyScheduleTab(&row);
  CDialogControls& type = sheet->TypePage().Controls();
  EXPECT_EQ(type.ItemText(IDC_SCHEDULE_KIND, type.CurSel(IDC_SCHEDULE_KIND)), u"Daily");
  type.SetCurSel(IDC_SCHEDULE_KIND, type.FindStringExact(IDC_SCHEDULE_KIND, u"Weekly"));
  sheet->TypePage().Notify(IDC_SCHEDULE_KIND, CBN_SELCHANGE);
  EXPECT_TRUE(sheet->TypePage().IsModified());
  // OK is pressed without opening the kind's pages, so only the change of selection can have
  // altered the object.
  ASSERT_TRUE(sheet->PressButton(IDOK));
  ComPtr<IWHSNode> object = ObjectOf(row);
  CLSID kind{};
  ASSERT_EQ(ReadNodeClassId(ChildOf(object.Get(), 1).Get(), &kind), S_OK);
  EXPECT_TRUE(IsEqualGUID(kind, CLSID_CSSWeeklySchedule));
  // No daily values stay under the weekly kind: child 2 is empty.
  EXPECT_EQ(Hex(TreeForm(ChildOf(object.Get(), 2).Get())), Hex(TreeForm(Child(NewNode().Get(), 2).Get())));
  // The weekly kind attached to it starts from its defaults.
  ComPtr<IPageProvider> weekly;
  ASSERT_EQ(CreateLocalInstance(CLSID_CSSWeeklySchedule, IID_IPageProvider, weekly.PutVoid()), S_OK);
  ASSERT_EQ(weekly->AttachNode(ChildOf(object.Get(), 2).Get()), S_OK);
  ComPtr<ISSSchedule> timing;
  ASSERT_EQ(weekly->QueryInterface(IID_ISSSchedule, timing.PutVoid()), S_OK);
  // The starting values 0, 9 and 9 differ from the expected 2, 0 and 0, so each result must really
  // be written by GetSummary.
  DWORD type2 = 0, hour = 9, minute = 9;
  ASSERT_EQ(timing->GetSummary(&type2, &hour, &minute), S_OK);
  EXPECT_EQ(type2, 2u);
  EXPECT_EQ(hour, 0u);
  EXPECT_EQ(minute, 0u);
}

TEST_F(ScheduleSheets, EditScheduleOpensTheKindsPagesAndMarksTheTab) {
  CScheduleResultItem* row = nullptr;
  auto sheet = DailyScheduleTab(&row);
  std::u16string caption;
  std::vector<UINT> templates;
  // The driver runs while Notify below is showing the parameters sheet modally. It can therefore
  // fill these locals by reference, and they are ready once Notify returns.
  DriveNextSheet([&](CExtensionWizardSheet* parameters) {
    caption = parameters->Caption();
    templates = Templates(*parameters);
    CPropertyPageEx* page = parameters->GetActivePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Controls().Text(IDC_HOUR), u"5");
    page->Controls().SetText(IDC_HOUR, u"22");
    UiProcessEvents(10);
    parameters->PressButton(IDOK);
  });
  sheet->TypePage().Notify(IDC_EDIT_SCHEDULE, BN_CLICKED);
  EXPECT_EQ(caption, u"Properties for Daily");
  EXPECT_EQ(templates, (std::vector<UINT>{IDD_DAILY_PAGE}));
  EXPECT_TRUE(sheet->TypePage().IsModified());
  DWORD hour = 0;
  // The properties sheet is still open here: OK on the parameters sheet alone has already put 22
  // in the row's object.
  EXPECT_EQ(GetNodePathValue(ObjectOf(row).Get(), HSGetU32(&hour), {2, 1}), S_OK);
  EXPECT_EQ(hour, 22u);
  sheet->PressButton(IDCANCEL);
}

TEST_F(ScheduleSheets, ThePropertiesCommandCommitsWhileEditingAndWarnsOtherwise) {
  RegisterKinds({CLSID_CSSDailySchedule});
  AddSchedule("Night", "Every night", Definition(CLSID_CSSDailySchedule, 5, 30).Get());
  for (const bool editing : {true, false}) {
    CLibrarySession* session = Open(editing);
    // Taken after Open, so that only what ShowProperties does is counted.
    const int generation = database.Generation();
    CScheduleResultItem* row = RowNamed("Night");
    ASSERT_NE(row, nullptr);
    DriveNextSheet([](CExtensionWizardSheet* properties) {
      properties->GetActivePage()->Controls().SetText(IDC_SCHEDULE_DESCRIPTION, u"Late");
      UiProcessEvents(10);
      properties->PressButton(IDOK);
    });
    BOOL changed = FALSE;
    // The result is IDOK in both passes; it is the changed flag that tells whether the new text
    // was taken.
    EXPECT_EQ(row->ShowProperties(session->IsEditing(), nullptr, &changed), IDOK);
    // Without editing the texts cannot be changed; OK still applies.
    EXPECT_EQ(changed != FALSE, editing);
    if (editing) {
      // One OK makes exactly one commit, for example from generation 4 to 5.
      EXPECT_EQ(database.Generation(), generation + 1);
      EXPECT_TRUE(host->messages.empty());
    } else {
      EXPECT_EQ(database.Generation(), generation);
      EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_NOT_LOCKED_CHANGES_LOST)}));
    }
    // The next pass needs a session of its own in the other mode. Open does not store the
    // fixture's index a second time.
    Close();
  }
}

TEST_F(ScheduleSheets, NewScheduleKeepsAFinishedScheduleAndDropsACancelledOne) {
  RegisterKinds({CLSID_CSSDailySchedule});
  CLibrarySession* session = Open();
  const int generation = database.Generation();
  DriveNextSheet([](CExtensionWizardSheet* wizard) { wizard->PressButton(IDCANCEL); });
  ComPtr<IIndexSchedule> made;
  // A cancelled wizard must leave no trace: no returned schedule, no row, no schedule in the index
  // and no commit.
  EXPECT_FALSE(session->NewSchedule(made.Put(), FALSE, nullptr, FALSE));
  EXPECT_FALSE(made);
  EXPECT_TRUE(Rows().empty());
  ComPtr<IIndexScheduleEnum> all;
  ASSERT_EQ(session->Index()->EnumSchedules(IID_IIndexScheduleEnum, all.PutVoid()), S_OK);
  ULONG count = 9;
  all->GetCount(&count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(database.Generation(), generation);

  DriveNextSheet([](CExtensionWizardSheet* wizard) {
    // The hook hands over the base class; the cast holds because NewSchedule runs a
    // CScheduleWizard.
    auto* schedule = static_cast<CScheduleWizard*>(wizard);
    wizard->PressButton(ID_WIZNEXT);
    UiProcessEvents(10);
    schedule->NamePage().Controls().SetText(IDC_SCHEDULE_NAME, u"Night");
    schedule->NamePage().Controls().SetText(IDC_SCHEDULE_DESCRIPTION, u"Every night");
    UiProcessEvents(10);
    wizard->PressButton(ID_WIZNEXT);
    UiProcessEvents(10);
    // Three presses are enough with one kind: welcome to name, name to the daily page, daily page
    // to completion.
    wizard->PressButton(ID_WIZNEXT);
    UiProcessEvents(10);
    // If Finish is refused, Cancel ends the modal wizard, so that NewSchedule returns and the
    // checks below fail instead of waiting.
    if (!wizard->PressButton(ID_WIZFINISH)) wizard->PressButton(IDCANCEL);
  });
  EXPECT_TRUE(session->NewSchedule(made.Put(), TRUE, nullptr, FALSE));
  ASSERT_TRUE(made);
  EXPECT_EQ(database.Generation(), generation + 1);
  ASSERT_NE(RowNamed("Night"), nullptr);
  // The pointers are compared: the row must hold the very schedule that was returned, not one with
  // equal values.
  EXPECT_TRUE(RowNamed("Night")->Schedule()->GetSchedule() == made.Get());
}

TEST_F(ScheduleSheets, TheWizardAndTheParametersSheetMoveOffTheirPlaceWhenAsked) {
  RegisterKinds({CLSID_CSSDailySchedule});
  CLibrarySession* session = Open();
  // Shows a sheet, reads its window rectangle in screen coordinates and cancels it. Each sheet
  // below lives in its own block, so the plain one is gone before the moved one is built.
  const auto place = [](CPropertySheetEx& sheet) {
    EXPECT_TRUE(sheet.Create());
    UiProcessEvents(30);
    RECT rect{};
    GetWindowRect(sheet.GetSafeHwnd(), &rect);
    sheet.PressButton(IDCANCEL);
    UiProcessEvents(10);
    return rect;
  };
  RECT plain{}, moved{};
  {
    CScheduleWizard wizard(nullptr, NewRow(session), session->StringFactory(), session->LocaleId(), session, FALSE);
    plain = place(wizard);
  }
  {
    CScheduleWizard wizard(nullptr, NewRow(session), session->StringFactory(), session->LocaleId(), session, TRUE);
    moved = place(wizard);
  }
  // Only the offset is checked, since the plain place depends on the screen: a plain left of 200
  // requires a moved left of 300.
  EXPECT_EQ(moved.left - plain.left, 100);
  EXPECT_EQ(moved.top - plain.top, 50);
  {
    CScheduleParametersSheet sheet(u"Plain", nullptr, TRUE, session->StringFactory(), session->LocaleId(), FALSE,
                                   Strings());
    plain = place(sheet);
  }
  {
    // Here the flag is the last argument but one, before the string module.
    CScheduleParametersSheet sheet(u"Moved", nullptr, TRUE, session->StringFactory(), session->LocaleId(), TRUE,
                                   Strings());
    moved = place(sheet);
  }
  EXPECT_EQ(moved.left - plain.left, 100);
  EXPECT_EQ(moved.top - plain.top, 50);
}

}  // namespace
}  // namespace schedtest
