// The update schedules page on a library session: one tick at most, the
// ticks after a new schedule, what applying writes into the set, and the
// page of a library that is not locked for editing.
#include <gtest/gtest.h>

#include <set>

#include "console/tests/wizards/schedulefixture.h"
#include "console/wizards/schedule/updateschedulespage.h"

namespace schedtest {
namespace {

class UpdateSchedules : public ScheduleTest {
 protected:
  void SetUp() override {
    ScheduleTest::SetUp();
    RegisterKinds({CLSID_CSSDailySchedule});
    a = AddSchedule("A", "first", Definition(CLSID_CSSDailySchedule, 1, 0).Get());
    b = AddSchedule("B", "second", Definition(CLSID_CSSDailySchedule, 2, 0).Get());
  }
  // The page over the set, shown in a Properties sheet without a view.
  std::unique_ptr<CUpdateSchedulesPage> Page(CLibrarySession* session, IIndexSchedulesSet* set, BOOL editable) {
    auto page = std::make_unique<CUpdateSchedulesPage>(&sheet_, IDD_UPDATE_SCHEDULES, editable, session, set);
    sheet_.AddPage(page.get());
    sheet_.Start();
    return page;
  }
  static int Entry(const CUpdateSchedulesPage& page, const std::u16string& text) {
    return page.Controls().FindStringExact(IDC_SCHEDULE_LIST, text);
  }
  // A person's click on an entry's box: the tick changes and it is selected.
  static void Click(CUpdateSchedulesPage& page, const std::u16string& text, int check) {
    const int entry = Entry(page, text);
    ASSERT_GE(entry, 0) << WideToNarrow(text);
    page.Controls().SetItemCheck(IDC_SCHEDULE_LIST, entry, check);
    page.Controls().SetCurSel(IDC_SCHEDULE_LIST, entry);
    page.Notify(IDC_SCHEDULE_LIST, LBN_SELCHANGE);
  }
  static std::set<std::u16string> Ticked(const CUpdateSchedulesPage& page) {
    std::set<std::u16string> ticked;
    for (int i = 0; i < page.Controls().Count(IDC_SCHEDULE_LIST); ++i)
      if (page.Controls().ItemCheck(IDC_SCHEDULE_LIST, i)) ticked.insert(page.Controls().ItemText(IDC_SCHEDULE_LIST, i));
    return ticked;
  }
  std::set<std::string> InSet(IIndexSchedulesSet* set) {
    std::set<std::string> names;
    ComPtr<IIndexScheduleEnum> all;
    EXPECT_EQ(set->EnumSchedules(IID_IIndexScheduleEnum, all.PutVoid()), S_OK);
    for (;;) {
      ComPtr<IIndexSchedule> schedule;
      if (all->NextTyped(1, schedule.Put(), nullptr) != S_OK) break;
      CScheduleItem item(schedule.Get(), nullptr, fixture.factory.Get(), nullptr);
      std::string name;
      item.GetName(&name);
      names.insert(name);
    }
    return names;
  }
  // The library's set in the session's open index.
  ComPtr<IIndexSchedulesSet> OpenSet(CLibrarySession* session) {
    ComPtr<IIndexSchedulesSet> set;
    EXPECT_EQ(session->Index()->FindObject(&kLibrarySchedulesSetId, IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
    return set;
  }

  CWizardSheet sheet_{u"Library Properties", 0, 0, nullptr, 0, Strings()};
  ComPtr<IIndexSchedule> a, b;
};

TEST_F(UpdateSchedules, ASecondTickIsRefusedAndTakenOff) {
  librarySet->AddSchedule(a.Get());
  CLibrarySession* session = Open();
  auto page = Page(session, OpenSet(session).Get(), TRUE);
  EXPECT_EQ(Ticked(*page), (std::set<std::u16string>{u"A (first)"}));
  EXPECT_EQ(page->Controls().Count(IDC_SCHEDULE_LIST), 2);
  Click(*page, u"B (second)", 1);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_SELECT_ONLY_ONE_SCHEDULE)}));
  EXPECT_EQ(Ticked(*page), (std::set<std::u16string>{u"A (first)"}));
  EXPECT_TRUE(page->Controls().Enabled(IDC_EDIT_SCHEDULE));
  // Moving the one tick is no refusal, and the page changed.
  host->messages.clear();
  Click(*page, u"A (first)", 0);
  Click(*page, u"B (second)", 1);
  EXPECT_TRUE(host->messages.empty());
  EXPECT_TRUE(page->IsModified());
  EXPECT_EQ(page->CountChecked(), 1);
}

TEST_F(UpdateSchedules, ANewScheduleIsTickedOnlyWhenNothingWasAndUnappliedTicksGo) {
  const struct {
    bool aInSet;
    bool tickA;  // before New, not applied
    std::set<std::u16string> after;
  } table[] = {
      {false, false, {u"N (new)"}},
      {true, true, {u"A (first)"}},
      {false, true, {}},
  };
  for (const auto& row : table) {
    librarySet->RemoveSchedule(a.Get());
    if (row.aInSet) librarySet->AddSchedule(a.Get());
    database.Store(fixture.index.Get());
    CLibrarySession* session = Open();
    {
      CWizardSheet sheet(u"Library Properties", 0, 0, nullptr, 0, Strings());
      CUpdateSchedulesPage page(&sheet, IDD_UPDATE_SCHEDULES, TRUE, session, OpenSet(session).Get());
      sheet.AddPage(&page);
      sheet.Start();
      if (row.tickA && !row.aInSet) Click(page, u"A (first)", 1);
      FinishNextWizard(u"N", u"new");
      page.Notify(IDC_NEW_SCHEDULE, BN_CLICKED);
      EXPECT_EQ(page.Controls().Count(IDC_SCHEDULE_LIST), 3);
      EXPECT_EQ(Ticked(page), row.after) << row.aInSet << row.tickA;
      EXPECT_EQ(page.Schedules().size(), 3u);
    }
    // The next row starts from the test's index again, without N.
    Close();
  }
}

TEST_F(UpdateSchedules, ApplyingEmptiesTheSetAndAddsTheTickedSchedule) {
  librarySet->AddSchedule(a.Get());
  librarySet->AddSchedule(b.Get());
  CLibrarySession* session = Open();
  ComPtr<IIndexSchedulesSet> set = OpenSet(session);
  auto page = Page(session, set.Get(), TRUE);
  // Two schedules in the set: both are ticked as loaded.
  EXPECT_EQ(page->CountChecked(), 2);
  page->Controls().SetItemCheck(IDC_SCHEDULE_LIST, Entry(*page, u"A (first)"), 0);
  // Nothing is written before the page applies.
  EXPECT_EQ(InSet(set.Get()), (std::set<std::string>{"A", "B"}));
  EXPECT_TRUE(page->ApplyChanges());
  EXPECT_EQ(InSet(set.Get()), (std::set<std::string>{"B"}));
  std::u16string summary;
  page->GetSummary(&summary);
  EXPECT_EQ(summary, u"Schedule type(s):\r\n  B (second)\r\n");
}

TEST_F(UpdateSchedules, APageWithoutASetAppliesNothingAndSucceeds) {
  librarySet->AddSchedule(a.Get());
  CLibrarySession* session = Open();
  auto page = Page(session, nullptr, TRUE);
  EXPECT_EQ(page->CountChecked(), 0);
  Click(*page, u"B (second)", 1);
  EXPECT_TRUE(page->ApplyChanges());
  EXPECT_EQ(InSet(OpenSet(session).Get()), (std::set<std::string>{"A"}));
}

TEST_F(UpdateSchedules, WhileTheLibraryIsNotLockedTheListAndNewAreDisabled) {
  for (const BOOL editable : {FALSE, TRUE}) {
    CLibrarySession* session = Open(editable != FALSE);
    auto page = Page(session, OpenSet(session).Get(), session->IsEditing());
    EXPECT_EQ(page->Controls().Enabled(IDC_SCHEDULE_LIST), editable != FALSE);
    EXPECT_EQ(page->Controls().Enabled(IDC_NEW_SCHEDULE), editable != FALSE);
    // Edit follows the selection only.
    EXPECT_FALSE(page->Controls().Enabled(IDC_EDIT_SCHEDULE));
    sheet_.RemovePage(page.get());
    page.reset();
    Close();
  }
}

}  // namespace
}  // namespace schedtest
