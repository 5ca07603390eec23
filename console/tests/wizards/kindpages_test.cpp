// The pages of the schedule kinds: what each shows of an empty or a stored
// parameters node, which values it refuses, the node form its Apply writes
// and the summary it gives.
#include <gtest/gtest.h>

#include "console/dialogs/items/routines.h"
#include "console/tests/wizards/schedulefixture.h"
#include "mobrey/res/pageids.h"
#include "mobrey/schedulepages.h"

namespace schedtest {
namespace {

// A kind's page in a Properties sheet of its own over a parameters node.
class KindPages : public ScheduleTest {
 protected:
  // The page pointer belongs to the sheet and is valid only as long as it. Moving a Shown keeps it
  // valid, since the sheet itself stays in place on the heap. Members are destroyed from last to
  // first, so the sheet goes before the provider.
  struct Shown {
    ComPtr<IPageProvider> kind;
    std::unique_ptr<CExtensionWizardSheet> sheet;
    CExtensionPageHost* page = nullptr;
  };
  // Attaches the node before the pages are created, so the page can fill its controls from it. The
  // editable value travels as the sheet's context, which the host hands to the page object; 0
  // gives disabled controls.
  Shown Show(const CLSID& clsid, IWHSNode* node, DWORD editable = 1) {
    Shown shown;
    EXPECT_EQ(CreateLocalInstance(clsid, IID_IPageProvider, shown.kind.PutVoid()), S_OK);
    EXPECT_EQ(shown.kind->AttachNode(node), S_OK);
    shown.sheet = std::make_unique<CExtensionWizardSheet>(u"Kind", nullptr, editable, 0, 0, Strings());
    shown.sheet->AddProvider(shown.kind.Get());
    shown.sheet->AddProviderPages(0);
    EXPECT_TRUE(shown.sheet->Create());
    UiProcessEvents(10);
    // The ASSERT macros need a function that returns void, so this only records a failure. The
    // at() below then throws if there is no page, instead of reading past the end.
    EXPECT_EQ(shown.sheet->HostPages().size(), 1u);
    shown.page = shown.sheet->HostPages().at(0);
    return shown;
  }
  // The node form by hand: the class id at -2 to -5, the values at 1 on.
  static ComPtr<IWHSNode> HandBuilt(const CLSID& clsid, std::vector<DWORD> values) {
    // Writes the node without using the kinds' own code, so a test can compare what Apply stored
    // with an independent form. The values {8, 30, 0x41} go to paths 1, 2 and 3.
    ComPtr<IWHSNode> node = NewNode();
    EXPECT_EQ(WriteNodeClassId(node.Get(), &clsid), S_OK);
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(SetNodePathValue(node.Get(), HSSetU32(values[i]), {LONG(i + 1)}), S_OK);
    return node;
  }
};

// Reads both the controls and the summary, since they format the time differently: the hour
// control shows "0" without padding, while the summary has "00:00".
TEST_F(KindPages, AnEmptyNodeShowsEachKindsDefaults) {
  const struct {
    CLSID kind;
    UINT page;
    std::u16string summary;
  } table[] = {
      {CLSID_CSSDailySchedule, IDD_DAILY_PAGE, u"Daily at 00:00"},
      {CLSID_CSSWeeklySchedule, IDD_WEEKLY_PAGE, u"Weekly at 00:00 on Monday"},
      {CLSID_CSSMonthlySchedule, IDD_MONTHLY_PAGE, u"Monthly at 00:00 on day 1"},
      {CLSID_CSSDayOfWeekSchedule, IDD_DAY_OF_WEEK_PAGE, u"At 00:00 on the first Monday of every month"},
  };
  for (const auto& row : table) {
    Shown shown = Show(row.kind, NewNode().Get());
    const CDialogControls& controls = shown.page->Controls();
    EXPECT_EQ(shown.page->TemplateId(), row.page);
    // The kind's own resource table, not the console's.
    EXPECT_EQ(shown.page->Module(), SchedulePagesModule());
    EXPECT_EQ(controls.Text(IDC_HOUR), u"0");
    EXPECT_EQ(controls.Text(IDC_MINUTE), u"00");
    if (row.page == IDD_WEEKLY_PAGE) {
      // Relies on the seven check boxes having consecutive ids from Sunday on, so day 1 is Monday,
      // the only one set by default.
      for (int day = 0; day < 7; ++day) EXPECT_EQ(controls.Check(IDC_SUNDAY + day), day == 1 ? 1u : 0u) << day;
    }
    if (row.page == IDD_MONTHLY_PAGE) {
      EXPECT_EQ(controls.Text(IDC_DAY), u"1");
    }
    if (row.page == IDD_DAY_OF_WEEK_PAGE) {
      EXPECT_EQ(controls.CurSel(IDC_WEEKDAY), 1);
      // List positions start at 0, so the first week is position 0. The stored form counts weeks
      // from 1, as the values of the Apply test below show.
      EXPECT_EQ(controls.CurSel(IDC_WEEK), 0);
    }
    std::u16string summary;
    shown.page->GetSummary(&summary);
    EXPECT_EQ(summary, row.summary);
    shown.sheet->PressButton(IDCANCEL);
  }
}

// Every row starts from the defaults of an empty node and changes only the listed controls. The
// rows sit on the limits: 23:59 passes while hour 24 and minute 60 do not, day 31 passes while 0
// and 32 do not. A weekly page needs at least one day, and a choice of -1 means that nothing is
// selected.
TEST_F(KindPages, ValuesOutOfRangeAreRefused) {
  const struct {
    CLSID kind;
    std::vector<std::pair<int, std::u16string>> texts;
    std::vector<std::pair<int, UINT>> checks;
    std::vector<std::pair<int, int>> choices;
    bool valid;
  } table[] = {
      {CLSID_CSSDailySchedule, {{IDC_HOUR, u"23"}, {IDC_MINUTE, u"59"}}, {}, {}, true},
      {CLSID_CSSDailySchedule, {{IDC_HOUR, u"24"}}, {}, {}, false},
      {CLSID_CSSDailySchedule, {{IDC_MINUTE, u"60"}}, {}, {}, false},
      {CLSID_CSSDailySchedule, {{IDC_HOUR, u""}}, {}, {}, false},
      {CLSID_CSSDailySchedule, {{IDC_MINUTE, u"-1"}}, {}, {}, false},
      {CLSID_CSSWeeklySchedule, {}, {{IDC_MONDAY, BST_UNCHECKED}}, {}, false},
      {CLSID_CSSWeeklySchedule, {}, {{IDC_MONDAY, BST_UNCHECKED}, {IDC_SATURDAY, BST_CHECKED}}, {}, true},
      {CLSID_CSSMonthlySchedule, {{IDC_DAY, u"0"}}, {}, {}, false},
      {CLSID_CSSMonthlySchedule, {{IDC_DAY, u"32"}}, {}, {}, false},
      {CLSID_CSSMonthlySchedule, {{IDC_DAY, u"31"}}, {}, {}, true},
      {CLSID_CSSDayOfWeekSchedule, {}, {}, {{IDC_WEEK, -1}}, false},
      {CLSID_CSSDayOfWeekSchedule, {}, {}, {{IDC_WEEKDAY, -1}}, false},
      {CLSID_CSSDayOfWeekSchedule, {}, {}, {{IDC_WEEK, 4}, {IDC_WEEKDAY, 6}}, true},
  };
  // Names the row in a failure message, because several rows share a kind.
  int number = 0;
  for (const auto& row : table) {
    ComPtr<IWHSNode> node = NewNode();
    Shown shown = Show(row.kind, node.Get());
    CDialogControls& controls = shown.page->Controls();
    for (const auto& [id, text] : row.texts) controls.SetText(id, text);
    for (const auto& [id, check] : row.checks) controls.SetCheck(id, check);
    // The page fills its lists by handle: they are chosen by handle too.
    for (const auto& [id, choice] : row.choices)
      SendDlgItemMessageW(shown.page->GetSafeHwnd(), id, CB_SETCURSEL, WPARAM(choice), 0);
    EXPECT_EQ(shown.page->Validate(), row.valid ? TRUE : FALSE) << number;
    // A refused page is not stored.
    EXPECT_EQ(shown.page->Page()->Apply(shown.page->GetSafeHwnd()) == S_OK, row.valid) << number;
    if (!row.valid) {
      // Compares with a new node, so a refused Apply may leave nothing behind, not even the class
      // id.
      EXPECT_EQ(Hex(TreeForm(node.Get())), Hex(TreeForm(NewNode().Get()))) << number;
    }
    shown.sheet->PressButton(IDCANCEL);
    ++number;
  }
}

// Checks the stored form three ways: against a node built by hand, through the page's summary, and
// through the schedule object created from the node.
TEST_F(KindPages, ApplyWritesTheKindsNodeFormOverWhateverTheNodeHeld) {
  const struct {
    CLSID kind;
    std::vector<std::pair<int, std::u16string>> texts;
    // The hour and minute come first in every kind. The weekly kind adds a mask with one bit per
    // day, where 0x02 is Monday; the monthly kind adds the day of the month.
    std::vector<DWORD> values;
    std::u16string summary;
  } table[] = {
      {CLSID_CSSDailySchedule, {{IDC_HOUR, u"3"}, {IDC_MINUTE, u"0"}}, {3, 0}, u"Daily at 03:00"},
      {CLSID_CSSWeeklySchedule, {{IDC_HOUR, u"8"}, {IDC_MINUTE, u"30"}}, {8, 30, 0x02},
       u"Weekly at 08:30 on Monday"},
      {CLSID_CSSMonthlySchedule, {{IDC_HOUR, u"23"}, {IDC_DAY, u"31"}}, {23, 0, 31}, u"Monthly at 23:00 on day 31"},
      {CLSID_CSSDayOfWeekSchedule, {{IDC_MINUTE, u"5"}}, {0, 5, 1, 1}, u"At 00:05 on the first Monday of every month"},
  };
  for (const auto& row : table) {
    // The node held a day-of-week kind's four values: none of them stays.
    ComPtr<IWHSNode> node = HandBuilt(CLSID_CSSDayOfWeekSchedule, {7, 7, 3, 2});
    // On a node of its own kind the page would start from the stored 7, 7, 3, 2 and not from the
    // defaults that this row's expected values build on, so it gets an empty node.
    if (IsEqualGUID(row.kind, CLSID_CSSDayOfWeekSchedule)) node = NewNode();
    Shown shown = Show(row.kind, node.Get());
    for (const auto& [id, text] : row.texts) shown.page->Controls().SetText(id, text);
    ASSERT_EQ(shown.page->Page()->Apply(shown.page->GetSafeHwnd()), S_OK);
    // Compares the whole tree, so leftovers count. The daily kind writes two values, and the old
    // third and fourth must be gone for the forms to match.
    EXPECT_EQ(Hex(TreeForm(node.Get())), Hex(TreeForm(HandBuilt(row.kind, row.values).Get())));
    std::u16string summary;
    shown.page->GetSummary(&summary);
    EXPECT_EQ(summary, row.summary);
    // What the scheduler makes of it: the same kind and time.
    ComPtr<ISSSchedule> timing;
    // The object is created from the class id kept in the node, so this fails if Apply stored the
    // values without the right id.
    ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_ISSSchedule, timing.PutVoid()), S_OK);
    DWORD type = 0, hour = 0, minute = 0;
    ASSERT_EQ(timing->GetSummary(&type, &hour, &minute), S_OK);
    EXPECT_EQ(hour, row.values[0]);
    EXPECT_EQ(minute, row.values[1]);
    shown.sheet->PressButton(IDCANCEL);
  }
}

TEST_F(KindPages, AStoredNodeOfTheKindIsShownAndAnotherKindsIsNot) {
  // Saturday and Sunday at 08:30, as the weekly kind keeps it.
  ComPtr<IWHSNode> weekly = HandBuilt(CLSID_CSSWeeklySchedule, {8, 30, 0x41});
  // The mask 0x41 is 0x01 for Sunday and 0x40 for Saturday, so Monday, which is checked by
  // default, must be clear here.
  Shown own = Show(CLSID_CSSWeeklySchedule, weekly.Get());
  EXPECT_EQ(own.page->Controls().Text(IDC_HOUR), u"8");
  EXPECT_EQ(own.page->Controls().Check(IDC_SUNDAY), 1u);
  EXPECT_EQ(own.page->Controls().Check(IDC_SATURDAY), 1u);
  EXPECT_EQ(own.page->Controls().Check(IDC_MONDAY), 0u);
  // Cancelling must not write to the node, because the monthly page below needs it to hold the
  // weekly kind still.
  own.sheet->PressButton(IDCANCEL);
  // The monthly kind on the weekly kind's node starts from its defaults.
  Shown other = Show(CLSID_CSSMonthlySchedule, weekly.Get());
  // A stored 8 here would mean that the page read the values without comparing the class id first.
  EXPECT_EQ(other.page->Controls().Text(IDC_HOUR), u"0");
  EXPECT_EQ(other.page->Controls().Text(IDC_DAY), u"1");
  other.sheet->PressButton(IDCANCEL);
  // A page that cannot be edited keeps its controls disabled.
  Shown locked = Show(CLSID_CSSDailySchedule, NewNode().Get(), 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(locked.page->GetSafeHwnd(), IDC_HOUR)));
  locked.sheet->PressButton(IDCANCEL);
}

// Works on the provider alone, without a sheet or a node, so names, descriptions and Commit have
// to work before a node is attached.
TEST_F(KindPages, EachKindHasItsEnglishNameAndDescriptionAndCommits) {
  ComPtr<INativeStringFactory> factory;
  ASSERT_EQ(GetNativeStringFactory(CLSID_CWin32MBCSNativeStringStringFactory, factory.Put()), S_OK);
  const struct {
    CLSID kind;
    const char* name;
    const char* description;
  } table[] = {
      {CLSID_CSSDailySchedule, "Daily", "Runs every day at the given time."},
      {CLSID_CSSWeeklySchedule, "Weekly", "Runs on the chosen days of the week at the given time."},
      {CLSID_CSSMonthlySchedule, "Monthly", "Runs once a month on the given day at the given time."},
      {CLSID_CSSDayOfWeekSchedule, "Day of the week",
       "Runs on a weekday of a given week of every month at the given time."},
  };
  for (const auto& row : table) {
    ComPtr<IPageProvider> kind;
    ASSERT_EQ(CreateLocalInstance(row.kind, IID_IPageProvider, kind.PutVoid()), S_OK);
    ComPtr<IUnknown> name, description;
    ASSERT_EQ(kind->GetName(0x0409, IID_IUnknown, name.PutVoid()), S_OK);
    ASSERT_EQ(kind->GetDescription(0x0409, IID_IUnknown, description.PutVoid()), S_OK);
    std::string text;
    // The name arrives as a string object behind IUnknown, and the factory is needed to turn it
    // into narrow text for the comparison.
    EXPECT_EQ(GetStringObjectText(name.Get(), &text, factory.Get(), 0x0409), S_OK);
    EXPECT_EQ(text, row.name);
    EXPECT_EQ(GetStringObjectText(description.Get(), &text, factory.Get(), 0x0409), S_OK);
    EXPECT_EQ(text, row.description);
    EXPECT_EQ(kind->Commit(nullptr), S_OK);
    // A null node is refused with an error, so a caller has to check the result of AttachNode, as
    // Show does.
    EXPECT_EQ(kind->AttachNode(nullptr), E_INVALIDARG);
  }
}

}  // namespace
}  // namespace schedtest
