// Pictures of the schedule wizard's pages, each kind's page, the schedule
// properties sheet with both tabs, the parameters sheet and the update
// schedules page, off screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/tests/wizards/schedulefixture.h"
#include "console/wizards/schedule/updateschedulespage.h"
#include "mobrey/res/pageids.h"

namespace schedtest {
namespace {

// Saves pictures of the wizard's pages, the properties and parameters sheets and the update
// schedules page as PNG files. Each test brings a sheet to the wanted state by presses and texts,
// then Take processes events and writes the window to the screenshot directory. The pictures are
// not compared with earlier ones; a test fails when a picture cannot be saved or, for those made
// by Take, is too small.
class ScheduleScreenshots : public ScheduleTest {
 protected:
  void SetUp() override {
    ScheduleTest::SetUp();
    // An existing directory is no error here, so the tests can run repeatedly and in any order.
    std::filesystem::create_directories(CONSOLE_SCREENSHOTS);
    // With four kinds the wizard stops at its type page, which needs a picture of its own.
    RegisterKinds({CLSID_CSSDailySchedule, CLSID_CSSWeeklySchedule, CLSID_CSSMonthlySchedule,
                   CLSID_CSSDayOfWeekSchedule});
  }
  static std::string Picture(const std::string& name) { return std::string(CONSOLE_SCREENSHOTS) + "/" + name; }
  static void Take(HWND window, const std::string& name) {
    UiProcessEvents(30);
    ASSERT_TRUE(UiSaveWindowPicture(window, Picture(name)));
    // A file of 3000 bytes or fewer fails. The ASSERT above comes first because file_size throws
    // when the file is missing.
    EXPECT_GT(std::filesystem::file_size(Picture(name)), 3000u) << name;
  }
  static void Press(CPropertySheetEx& sheet, int button) {
    UiProcessEvents(10);
    ASSERT_TRUE(sheet.PressButton(button));
    UiProcessEvents(10);
  }
};

TEST_F(ScheduleScreenshots, TheWizardOnePicturePerPageAndEachKindsPage) {
  CLibrarySession* session = Open();
  CScheduleWizard wizard(nullptr, NewRow(session), session->StringFactory(), session->LocaleId(), session, FALSE);
  ASSERT_TRUE(wizard.Create());
  Take(wizard.GetSafeHwnd(), "schedule-wizard-409-welcome.png");
  Press(wizard, ID_WIZNEXT);
  wizard.NamePage().Controls().SetText(IDC_SCHEDULE_NAME, u"Nightly");
  wizard.NamePage().Controls().SetText(IDC_SCHEDULE_DESCRIPTION, u"Every night at three");
  Take(wizard.GetSafeHwnd(), "schedule-wizard-410-name.png");
  Press(wizard, ID_WIZNEXT);
  // Daily must stay last: the loop goes back to the type page after every other kind, but stays on
  // the daily page, from which Next leads to the summary.
  const struct {
    const char16_t* kind;
    const char* picture;
  } kinds[] = {{u"Weekly", "schedule-kind-weekly.png"},
               {u"Monthly", "schedule-kind-monthly.png"},
               {u"Day of the week", "schedule-kind-day-of-week.png"},
               {u"Daily", "schedule-kind-daily.png"}};
  CDialogControls& type = wizard.TypePage().Controls();
  for (const auto& kind : kinds) {
    // Each round must start on the type page; this catches a Back that did not lead there.
    ASSERT_EQ(wizard.GetActivePage(), &wizard.TypePage());
    type.SetCurSel(IDC_SCHEDULE_KIND, type.FindStringExact(IDC_SCHEDULE_KIND, kind.kind));
    wizard.TypePage().Notify(IDC_SCHEDULE_KIND, CBN_SELCHANGE);
    // The u16string makes this a comparison of the texts; two plain char16_t pointers would be
    // compared by address.
    if (kind.kind == std::u16string(u"Daily")) Take(wizard.GetSafeHwnd(), "schedule-wizard-427-type.png");
    Press(wizard, ID_WIZNEXT);
    if (kind.kind == std::u16string(u"Daily")) wizard.HostPages().at(0)->Controls().SetText(IDC_HOUR, u"3");
    Take(wizard.GetSafeHwnd(), kind.picture);
    if (kind.kind != std::u16string(u"Daily")) Press(wizard, ID_WIZBACK);
  }
  Press(wizard, ID_WIZNEXT);
  ASSERT_EQ(wizard.GetActivePage(), &wizard.CompletionPage());
  Take(wizard.GetSafeHwnd(), "schedule-wizard-408-summary.png");
  wizard.PressButton(IDCANCEL);
}

TEST_F(ScheduleScreenshots, ThePropertiesSheetItsTabsAndTheParametersSheet) {
  AddSchedule("Nightly", "Every night at three", Definition(CLSID_CSSDailySchedule, 3, 0).Get());
  CLibrarySession* session = Open();
  CSchedulePropertySheet sheet(u"Nightly Properties", nullptr, TRUE, RowNamed("Nightly"), session->StringFactory(),
                               session->LocaleId(), session);
  ASSERT_TRUE(sheet.Create());
  Take(sheet.GetSafeHwnd(), "schedule-sheet-406-general.png");
  ASSERT_TRUE(sheet.ChooseTab(1));
  Take(sheet.GetSafeHwnd(), "schedule-sheet-426-schedule.png");
  // Stays false if the driver never runs, so the check after Notify also covers a sheet that did
  // not open.
  bool pictured = false;
  DriveNextSheet([&pictured](CExtensionWizardSheet* parameters) {
    UiProcessEvents(30);
    pictured = UiSaveWindowPicture(parameters->GetSafeHwnd(), Picture("schedule-parameters-sheet.png"));
    parameters->PressButton(IDCANCEL);
  });
  // Runs the parameters sheet modally; the driver queued above takes the picture and cancels it
  // before this call returns.
  sheet.TypePage().Notify(IDC_EDIT_SCHEDULE, BN_CLICKED);
  EXPECT_TRUE(pictured);
  sheet.PressButton(IDCANCEL);
}

TEST_F(ScheduleScreenshots, TheUpdateSchedulesPage) {
  // The final true puts this schedule in the library's set. The other two are only in the index,
  // so the page has both sorts to show.
  ComPtr<IIndexSchedule> nightly =
      AddSchedule("Nightly", "Every night at three", Definition(CLSID_CSSDailySchedule, 3, 0).Get(), true);
  AddSchedule("Weekend", "Saturday morning", Definition(CLSID_CSSWeeklySchedule, 8, 30).Get());
  AddSchedule("Month end", "The last day of the month", Definition(CLSID_CSSMonthlySchedule, 23, 0).Get());
  CLibrarySession* session = Open();
  ComPtr<IIndexSchedulesSet> set;
  // The set is looked up by its id in the session's own index, because the page works on that
  // index and not on the fixture's.
  ASSERT_EQ(session->Index()->FindObject(&kLibrarySchedulesSetId, IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
  CWizardSheet sheet(u"Library Properties", 0, 0, nullptr, 0, Strings());
  // Declared after the sheet it points to, the page is destroyed before it.
  CUpdateSchedulesPage page(&sheet, IDD_UPDATE_SCHEDULES, TRUE, session, set.Get());
  sheet.AddPage(&page);
  ASSERT_TRUE(sheet.Create());
  Take(sheet.GetSafeHwnd(), "update-schedules-4021.png");
  sheet.PressButton(IDCANCEL);
}

}  // namespace
}  // namespace schedtest
