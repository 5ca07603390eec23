// The update status of store node 6 and the download windows of packages.
#include <cstdlib>
#include <ctime>

#include "engine/tests/synctest.h"
#include "storage/com/classreg.h"
#include "storage/util/datetime.h"

using namespace synctest;

namespace {

// Attributes of the window set (A1...) and of the state set (A2...), and a
// package (F0...) for each case.
constexpr char kWindowsPdl[] = R"(
w_ok = new Attribute().SetMCIDID({A1000001-0000-4000-8000-000000000001})
    .SetDescription("01/02/2002:10:00-01/02/2002:12:00").SetRolloutNumber(5);
w_nine = new Attribute().SetMCIDID({A1000002-0000-4000-8000-000000000002})
    .SetDescription("01/02/2002:10:00-01/02/2002:12").SetRolloutNumber(5);
w_1969 = new Attribute().SetMCIDID({A1000003-0000-4000-8000-000000000003})
    .SetDescription("31/12/1969:23:00-01/01/2107:00:00").SetRolloutNumber(6);
w_other = new Attribute().SetMCIDID({A1000004-0000-4000-8000-000000000004})
    .SetDescription("02/02/2002:10:00-02/02/2002:12:00").SetRolloutNumber(7);
s_ok = new Attribute().SetMCIDID({A2000001-0000-4000-8000-000000000001})
    .SetDescription("3/4/5").SetRolloutNumber(1);
s_none = new Attribute().SetMCIDID({A2000002-0000-4000-8000-000000000002}).SetRolloutNumber(2);
s_empty = new Attribute().SetMCIDID({A2000003-0000-4000-8000-000000000003})
    .SetDescription("").SetRolloutNumber(1);
s_two = new Attribute().SetMCIDID({A2000004-0000-4000-8000-000000000004})
    .SetDescription("3/4").SetRolloutNumber(1);
s_write = new Attribute().SetMCIDID({A2000005-0000-4000-8000-000000000005})
    .SetDescription("0/0/0").SetRolloutNumber(1);
windows = new AttributesSet().SetMCIDID({3A355723-61A1-49A7-8824-8868DA0A4958}).SetName("Download windows")
    .AddAttribute(w_ok, w_nine, w_1969, w_other);
states = new AttributesSet().SetMCIDID({16930CA1-1E3F-409E-933A-AFF4E10A6297}).SetName("Download states")
    .AddAttribute(s_ok, s_none, s_empty, s_two, s_write);
p_window = new Package().SetMCIDID({F0000001-0000-4000-8000-000000000001}).SetName("1").AddAttribute(w_ok, s_ok);
p_nine = new Package().SetMCIDID({F0000002-0000-4000-8000-000000000002}).SetName("2").AddAttribute(w_nine, s_ok);
p_neither = new Package().SetMCIDID({F0000003-0000-4000-8000-000000000003}).SetName("3");
p_nostate = new Package().SetMCIDID({F0000004-0000-4000-8000-000000000004}).SetName("4").AddAttribute(w_ok);
p_1969 = new Package().SetMCIDID({F0000005-0000-4000-8000-000000000005}).SetName("5").AddAttribute(w_1969, s_ok);
p_nodesc = new Package().SetMCIDID({F0000006-0000-4000-8000-000000000006}).SetName("6").AddAttribute(w_ok, s_none);
p_empty = new Package().SetMCIDID({F0000007-0000-4000-8000-000000000007}).SetName("7").AddAttribute(w_ok, s_empty);
p_twowin = new Package().SetMCIDID({F0000008-0000-4000-8000-000000000008}).SetName("8")
    .AddAttribute(w_ok, w_other, s_ok);
p_twostate = new Package().SetMCIDID({F0000009-0000-4000-8000-000000000009}).SetName("9")
    .AddAttribute(w_ok, s_ok, s_none);
p_short = new Package().SetMCIDID({F000000A-0000-4000-8000-00000000000A}).SetName("10").AddAttribute(w_ok, s_two);
p_write = new Package().SetMCIDID({F000000B-0000-4000-8000-00000000000B}).SetName("11").AddAttribute(w_ok, s_write);
p_stateonly = new Package().SetMCIDID({F000000C-0000-4000-8000-00000000000C}).SetName("12").AddAttribute(s_ok);
)";

// The packages in the text above carry their number twice, in the first group and in the last
// byte: 11 gives F000000B at the front and 0B at the end.
GUID PackageId(unsigned n) {
  GUID id = MakeGuid("{F0000000-0000-4000-8000-000000000000}");
  id.Data1 += n;
  id.Data4[7] = BYTE(n);
  return id;
}

// Marks a number that is not known. A window's end that is too late for 32 bits is clamped to the
// same value, so in that field it is a time.
constexpr DWORD kNone = 0xFFFFFFFFu;
constexpr DWORD kStart = 1012557600;  // 1 February 2002 10:00 UTC
constexpr DWORD kEnd = 1012564800;    // 12:00

class UpdateStatusTest : public SyncTest {
 protected:
  // Opens the library without its parent. The tests share sync_, and a test that opens it again
  // replaces what it had loaded.
  void SetUp() override {
    SyncTest::SetUp();
    LibraryPlan plan;
    plan.pdl = kWindowsPdl;
    ASSERT_EQ(BuildLibrary(lib_, plan), S_OK);
    sync_ = NewSync();
    ASSERT_EQ(OpenLib(sync_.Get(), FALSE), S_OK);
  }
  ComPtr<IPackage> Package(unsigned n) {
    ComPtr<IPackage> package;
    const GUID id = PackageId(n);
    EXPECT_EQ(sync_->LibraryIndex()->FindObject(&id, IID_IPackage, package.PutVoid()), S_OK) << n;
    return package;
  }
  // Only the year tells these times apart; the month and day are fixed. The reference taken by
  // QueryInterface keeps the object alive after the local pointer has gone.
  static ComPtr<IUnknown> Time(LONG year, LONG hour) {
    ComPtr<IWDateTime> time;
    EXPECT_EQ(CreateLocalInstance(CLSID_CDateTime, IID_IWDateTime, time.PutVoid()), S_OK);
    time->SetDate(year, 3, 4);
    time->SetTime(hour, 0, 0);
    ComPtr<IUnknown> unknown;
    time->QueryInterface(IID_IUnknown, unknown.PutVoid());
    return unknown;
  }
  // The year of the time object at node 6 -> key, 0 when there is none.
  LONG YearAt(LONG key) {
    // Builds a new object from what is stored, so it shows what the store holds and not the object
    // that was passed in.
    ComPtr<IRDateTime> time;
    if (FAILED(CreateObjectAtPath(sync_->LibraryRoot(), IID_IRDateTime, time.PutVoid(), {6, key}))) return 0;
    LONG year = 0, month = 0, day = 0;
    time->GetDate(&year, &month, &day);
    return year;
  }
  ComPtr<CSyncMCIDDB> sync_;
};

TEST_F(UpdateStatusTest, SuccessAndFailureEachKeepTheirOwnTime) {
  struct Row {
    HRESULT result;
    LONG year;
    LONG success, failure;  // years expected at 6 -> 1 and 6 -> 2 afterwards
  };
  // The sign of the result decides which time moves. S_FALSE and 0x00040D16 have the top bit clear
  // and count as success, so they set 6 -> 1 and leave 6 -> 2 alone; 0x80040701 has it set and
  // does the reverse. Thus after the third row the success year is 2003 and the failure year still
  // 2002.
  const Row rows[] = {
      {S_OK, 2001, 2001, 0},
      {E_FAIL, 2002, 2001, 2002},
      {S_FALSE, 2003, 2003, 2002},
      {MakeHr(0x80040701u), 2004, 2003, 2004},
      {MakeHr(0x00040D16u), 2005, 2005, 2004},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(sync_->SetLastUpdateStatus(Time(row.year, 10).Get(), row.result), S_OK);
    EXPECT_TRUE(sync_->IsChanged());
    EXPECT_EQ(YearAt(1), row.success) << row.year;
    EXPECT_EQ(YearAt(2), row.failure) << row.year;
    LONG stored = 0;
    // The result itself is kept unchanged at 6 -> 3, so a success code other than S_OK is not
    // lost.
    EXPECT_EQ(GetNodePathValue(sync_->LibraryRoot(), HSGetS32(&stored), {6, 3}), S_OK);
    EXPECT_EQ(stored, row.result);
  }
  // The status reaches the database with the commit.
  ASSERT_EQ(sync_->Commit(), S_OK);
  // Opening again loads the saved database, so the years below come from there and not from
  // memory.
  ASSERT_EQ(OpenLib(sync_.Get(), FALSE), S_OK);
  EXPECT_EQ(YearAt(1), 2005);
  EXPECT_EQ(YearAt(2), 2004);

  // Before Open there is no store to write to: the call is refused and must not leave the object
  // marked as changed.
  auto unopened = NewSync();
  EXPECT_EQ(unopened->SetLastUpdateStatus(Time(2006, 1).Get(), S_OK), E_UNEXPECTED);
  EXPECT_FALSE(unopened->IsChanged());
}

TEST_F(UpdateStatusTest, DownloadWindowsReadAsTheirAttributesSay) {
  struct Row {
    const char* name;
    unsigned package;
    HRESULT result;
    DownloadWindow expected;  // checked when the result is S_OK
  };
  const DWORD before = 77;  // start and end are left alone without a window
  // After start and end, the expected values are download time, scheduled window, window number,
  // spare and state. A state text "3/4/5" gives scheduled window 3, spare 4 and download time 5;
  // the window number and the state are the rollout numbers of the two attributes. A window needs
  // ten numbers in its text and a state beside it, while a state may stand without a window. A
  // missing or empty state text gives download time 0 and the unknown mark for the other two.
  const Row rows[] = {
      {"window and state", 1, S_OK, {kStart, kEnd, 5, 3, 5, 4, 1}},
      {"nine numbers", 2, E_UNEXPECTED, {}},
      {"neither attribute", 3, S_OK, {before, before, 0, kNone, kNone, kNone, kNone}},
      {"window without state", 4, E_UNEXPECTED, {}},
      {"start in 1969, end past 2106", 5, S_OK, {0, 0xFFFFFFFFu, 5, 3, 6, 4, 1}},
      {"state without description", 6, S_OK, {kStart, kEnd, 0, kNone, 5, kNone, 2}},
      {"state with an empty description", 7, S_OK, {kStart, kEnd, 0, kNone, 5, kNone, 1}},
      {"two windows", 8, E_UNEXPECTED, {}},
      {"two states", 9, E_UNEXPECTED, {}},
      {"state of two numbers", 10, E_UNEXPECTED, {}},
      {"state without a window", 12, S_OK, {before, before, 5, 3, kNone, 4, 1}},
  };
  // The texts are read as UTC, so both zones must give the same seconds; a reading in local time
  // would differ between them.
  for (const char* zone : {"America/New_York", "Asia/Kolkata"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (const Row& row : rows) {
      DownloadWindow window;
      // Set beforehand so that a package without a window shows whether the call left both fields
      // alone.
      window.start = before;
      window.end = before;
      EXPECT_EQ(sync_->ReadDownloadWindow(Package(row.package).Get(), &window), row.result) << row.name;
      // After a failure the contents of the window are not part of what is tested.
      if (row.result != S_OK) continue;
      const DownloadWindow& e = row.expected;
      EXPECT_EQ(window.start, e.start) << row.name << " " << zone;
      EXPECT_EQ(window.end, e.end) << row.name << " " << zone;
      EXPECT_EQ(window.downloadTime, e.downloadTime) << row.name;
      EXPECT_EQ(window.scheduledWindow, e.scheduledWindow) << row.name;
      EXPECT_EQ(window.windowNumber, e.windowNumber) << row.name;
      EXPECT_EQ(window.spare, e.spare) << row.name;
      EXPECT_EQ(window.state, e.state) << row.name;
    }
  }
  // TZ belongs to the whole process, so later tests must not inherit it; tzset makes the C library
  // take the change up.
  unsetenv("TZ");
  tzset();
  EXPECT_FALSE(sync_->IsChanged());
}

TEST_F(UpdateStatusTest, DownloadWindowWritesItsStateAttribute) {
  // The window number is not set, as it comes from the window attribute and not from the state;
  // the last check below finds it still 5.
  DownloadWindow window;
  window.scheduledWindow = 7;
  window.spare = 0xFFFFFFFFu;
  window.downloadTime = 1;
  window.state = 2;
  // Without exactly one state attribute nothing is written.
  EXPECT_EQ(sync_->WriteDownloadWindow(Package(4).Get(), &window), E_UNEXPECTED);
  // Package 4 has no state attribute and package 9 has two, so there is no single place to write
  // to.
  EXPECT_EQ(sync_->WriteDownloadWindow(Package(9).Get(), &window), E_UNEXPECTED);
  EXPECT_FALSE(sync_->IsChanged());

  ASSERT_EQ(sync_->WriteDownloadWindow(Package(11).Get(), &window), S_OK);
  EXPECT_TRUE(sync_->IsChanged());
  // The attribute is looked up by its own identifier, which shows that the write went to the
  // object in the index.
  const GUID id = MakeGuid("{A2000005-0000-4000-8000-000000000005}");
  ComPtr<IAttribute> state;
  ASSERT_EQ(sync_->LibraryIndex()->FindObject(&id, IID_IAttribute, state.PutVoid()), S_OK);
  ComPtr<IUnknown> description;
  ASSERT_EQ(state->GetDescription(IID_IUnknown, description.PutVoid()), S_OK);
  std::string text;
  ASSERT_EQ(LocatorTextOf(description.Get(), &text), S_OK);
  // The order is scheduled window, spare, download time. The state is not in the text: it becomes
  // the rollout number, which goes from 1 to 2.
  EXPECT_EQ(text, "7/4294967295/1");
  DWORD rollout = 0;
  EXPECT_EQ(state->GetRolloutNumber(&rollout), S_OK);
  EXPECT_EQ(rollout, 2u);

  // What was written reads back, and survives a commit.
  ASSERT_EQ(sync_->Commit(), S_OK);
  ASSERT_EQ(OpenLib(sync_.Get(), FALSE), S_OK);
  DownloadWindow read;
  ASSERT_EQ(sync_->ReadDownloadWindow(Package(11).Get(), &read), S_OK);
  EXPECT_EQ(read.scheduledWindow, 7u);
  EXPECT_EQ(read.spare, 0xFFFFFFFFu);
  EXPECT_EQ(read.downloadTime, 1u);
  EXPECT_EQ(read.state, 2u);
  EXPECT_EQ(read.windowNumber, 5u);
}

TEST(DownloadWindowTime, UtcSecondsAreClampedAndIndependentOfTheZone) {
  struct Row {
    LONG year, month, day, hour, minute;
    DWORD seconds;
  };
  // Times before 1970 give 0 and times too late for 32 bits give the largest value. 2106-02-07
  // 06:28 is 4294967280, which is 15 below the limit; one minute later would be 4294967340 and is
  // clamped.
  const Row rows[] = {
      {1970, 1, 1, 0, 0, 0},
      {2002, 2, 1, 10, 0, 1012557600},
      {2002, 2, 1, 12, 0, 1012564800},
      {2000, 2, 29, 0, 0, 951782400},
      {1969, 12, 31, 23, 59, 0},
      {2106, 2, 7, 6, 28, 4294967280u},
      {2106, 2, 7, 6, 29, 0xFFFFFFFFu},
      {9999, 12, 31, 23, 59, 0xFFFFFFFFu},
      {2002, 13, 1, 0, 0, 1041379200},  // month 13 is January of the next year
      {0, 0, 0, 0, 0, 0},
  };
  // Kolkata is five and a half hours ahead of UTC, so a conversion through local time would be
  // 19800 seconds too low: 1012537800 for the second row.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  for (const Row& r : rows)
    EXPECT_EQ(UtcSecondsOf(r.year, r.month, r.day, r.hour, r.minute, 0), r.seconds) << r.year << "-" << r.month;
  unsetenv("TZ");
  tzset();
}

}  // namespace
