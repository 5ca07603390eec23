// The schedule kinds: their next run times, their stored forms, the node a
// console builds for a schedule, the job store's block copies and the
// registered types.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "mobrey/schedules.h"
#include "mobrey/types.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "storage/arrays/arrays.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/streams.h"

namespace {

// Written as a number, so a changed value of HS_E_DAMAGED makes the load tests fail.
constexpr HRESULT kDamaged = MakeHr(0x80040503u);

using Bytes = std::vector<BYTE>;

// Wall-clock seconds of a civil time, through the C library's own
// conversion of a UTC calendar time.
LONGLONG At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so March 2023 is stored as 123 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm applies no time zone, so the expected values do not depend on the machine's settings.
  // It also keeps them independent of the calendar code under test.
  return LONGLONG(timegm(&tm));
}

// Turns seconds into text such as "2023-03-10 06:30:00 Fri", so a failed comparison shows the date
// and weekday instead of two large numbers.
std::string Civil(LONGLONG t) {
  const time_t at = time_t(t);
  std::tm tm{};
  gmtime_r(&at, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %a", &tm);
  return text;
}

// Makes a schedule through the class registry and sets its values through the second interface.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
ComPtr<ISSSchedule> NewSchedule(const CLSID& clsid, std::vector<DWORD> values) {
  ComPtr<ISSSchedule> schedule;
  EXPECT_EQ(CreateLocalInstance(clsid, IID_ISSSchedule, schedule.PutVoid()), S_OK);
  ComPtr<ISSScheduleValues> setup;
  EXPECT_EQ(schedule->QueryInterface(IID_ISSScheduleValues, setup.PutVoid()), S_OK);
  EXPECT_EQ(setup->SetValues(ULONG(values.size()), values.data()), S_OK);
  return schedule;
}

std::vector<DWORD> ValuesOf(IUnknown* schedule) {
  ComPtr<ISSScheduleValues> values;
  EXPECT_EQ(schedule->QueryInterface(IID_ISSScheduleValues, values.PutVoid()), S_OK);
  DWORD v[4] = {};
  ULONG count = 0;
  EXPECT_EQ(values->GetValues(4, v, &count), S_OK);
  // Cut to the reported count, so comparing two results also compares how many values the kinds
  // hold.
  return std::vector<DWORD>(v, v + count);
}

struct NextRunCase {
  const char* name;
  const CLSID* clsid;
  std::vector<DWORD> values;
  LONGLONG from;
  LONGLONG expected;
};

// Runs each case through the public interface and compares civil times. The cases sit on the edges
// of the search: just before, at and after the time of day, month and year ends, short months, and
// times past the range of 32-bit seconds, which ends at 2038-01-19 03:14:07.
TEST(ScheduleKinds, NextRunTimes) {
  // In the weekly cases 0x41 is Sunday and Saturday: Saturday 11 March 09:00 is past 08:00, so
  // Sunday the 12th is next. 0x08 is Wednesday alone, asked an hour late on the 15th, so the
  // answer is a full week on. In the last case but one, the first Sunday of December 2023 was the
  // 3rd, so from the 4th the search runs 34 days to 7 January.
  const NextRunCase cases[] = {
      {"daily, before its time", &CLSID_CSSDailySchedule, {6, 30}, At(2023, 3, 10, 6, 29, 59), At(2023, 3, 10, 6, 30)},
      {"daily, at its time", &CLSID_CSSDailySchedule, {6, 30}, At(2023, 3, 10, 6, 30), At(2023, 3, 11, 6, 30)},
      {"daily, after its time", &CLSID_CSSDailySchedule, {6, 30}, At(2023, 3, 10, 6, 30, 1), At(2023, 3, 11, 6, 30)},
      {"daily, across a year end", &CLSID_CSSDailySchedule, {23, 0}, At(2023, 12, 31, 23, 30), At(2024, 1, 1, 23, 0)},
      {"daily, after 2038-01-19", &CLSID_CSSDailySchedule, {4, 0}, At(2038, 1, 19, 3, 14, 8), At(2038, 1, 19, 4, 0)},
      {"weekly, Saturday to Sunday", &CLSID_CSSWeeklySchedule, {8, 0, 0x41}, At(2023, 3, 11, 9, 0),
       At(2023, 3, 12, 8, 0)},
      {"weekly, Sunday only from Saturday", &CLSID_CSSWeeklySchedule, {8, 0, 0x01}, At(2023, 3, 11, 7, 0),
       At(2023, 3, 12, 8, 0)},
      {"weekly, one weekday a week on", &CLSID_CSSWeeklySchedule, {9, 0, 0x08}, At(2023, 3, 15, 10, 0),
       At(2023, 3, 22, 9, 0)},
      {"weekly, across a year end", &CLSID_CSSWeeklySchedule, {0, 5, 0x02}, At(2024, 12, 31, 12, 0),
       At(2025, 1, 6, 0, 5)},
      {"monthly day 31, February 2023", &CLSID_CSSMonthlySchedule, {12, 0, 31}, At(2023, 2, 1), At(2023, 2, 28, 12, 0)},
      {"monthly day 31, February 2024", &CLSID_CSSMonthlySchedule, {12, 0, 31}, At(2024, 2, 1), At(2024, 2, 29, 12, 0)},
      {"monthly day 31, April", &CLSID_CSSMonthlySchedule, {12, 0, 31}, At(2023, 4, 1), At(2023, 4, 30, 12, 0)},
      {"monthly day 31, after January's", &CLSID_CSSMonthlySchedule, {12, 0, 31}, At(2023, 1, 31, 12, 0),
       At(2023, 2, 28, 12, 0)},
      {"monthly day 29, February 2100", &CLSID_CSSMonthlySchedule, {1, 0, 29}, At(2100, 2, 1), At(2100, 2, 28, 1, 0)},
      {"monthly, across a year end", &CLSID_CSSMonthlySchedule, {7, 45, 15}, At(2023, 12, 20), At(2024, 1, 15, 7, 45)},
      {"fourth Monday", &CLSID_CSSDayOfWeekSchedule, {10, 0, 1, 4}, At(2023, 3, 1), At(2023, 3, 27, 10, 0)},
      {"last Friday of a month with five", &CLSID_CSSDayOfWeekSchedule, {18, 0, 5, 5}, At(2023, 3, 25),
       At(2023, 3, 31, 18, 0)},
      {"last Friday of a month with four", &CLSID_CSSDayOfWeekSchedule, {18, 0, 5, 5}, At(2023, 2, 1),
       At(2023, 2, 24, 18, 0)},
      {"first Sunday, across a year end", &CLSID_CSSDayOfWeekSchedule, {3, 0, 0, 1}, At(2023, 12, 4),
       At(2024, 1, 7, 3, 0)},
      {"second Tuesday after 2038", &CLSID_CSSDayOfWeekSchedule, {3, 0, 2, 2}, At(2038, 1, 19, 3, 14, 8),
       At(2038, 2, 9, 3, 0)},
  };
  for (const NextRunCase& c : cases) {
    // Names the case in a failure message, since all cases fail on the same lines.
    SCOPED_TRACE(c.name);
    auto schedule = NewSchedule(*c.clsid, c.values);
    LONGLONG next = 0;
    // The second argument is the previous run, which these kinds do not use; passing from again
    // has no effect on the answer.
    ASSERT_EQ(schedule->GetNextRunTime(c.from, c.from, &next), S_OK);
    EXPECT_EQ(Civil(next), Civil(c.expected));
  }
}

// The schedules here are freshly made and never set, so the kinds' defaults apply, with midnight
// as the time of day.
TEST(ScheduleKinds, SummaryAndRefusedTimes) {
  const struct {
    const CLSID* clsid;
    DWORD type;
  } kinds[] = {{&CLSID_CSSDailySchedule, 1},
               {&CLSID_CSSWeeklySchedule, 2},
               {&CLSID_CSSMonthlySchedule, 3},
               {&CLSID_CSSDayOfWeekSchedule, 4}};
  for (const auto& kind : kinds) {
    ComPtr<ISSSchedule> schedule;
    ASSERT_EQ(CreateLocalInstance(*kind.clsid, IID_ISSSchedule, schedule.PutVoid()), S_OK);
    // Hour and minute start at 9 because the expected answer is 0: an output left unwritten would
    // show.
    DWORD type = 0, hour = 9, minute = 9;
    ASSERT_EQ(schedule->GetSummary(&type, &hour, &minute), S_OK);
    EXPECT_EQ(type, kind.type);
    EXPECT_EQ(hour, 0u);
    EXPECT_EQ(minute, 0u);
    LONGLONG next = 0;
    // The time is a valid one, so the refusal can come only from the null pointer.
    EXPECT_EQ(schedule->GetNextRunTime(At(2023, 1, 1), 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(schedule->GetNextRunTime(-70000000000LL, 0, &next), E_INVALIDARG);  // before year 1
    EXPECT_EQ(schedule->GetNextRunTime(300000000000LL, 0, &next), E_INVALIDARG);  // after 9999
    // The first day of the calendar and a time far before 1970 work.
    EXPECT_EQ(schedule->GetNextRunTime(At(1, 1, 1), 0, &next), S_OK);
    EXPECT_EQ(schedule->GetNextRunTime(At(1601, 1, 1), 0, &next), S_OK);
    // 1601-01-01 was a Monday and the first of its month, so with the defaults all four kinds fire
    // at this very midnight. The answer must still be later, which shows that a time equal to from
    // is not accepted.
    EXPECT_GT(next, At(1601, 1, 1));
  }
}

// The stored forms: the values in the node at keys 1 to 4, in the stream
// after the form version.
struct FormCase {
  const char* name;
  const CLSID* clsid;
  std::vector<DWORD> values;
};

// One valid set for each kind, with two to four values, mostly at the upper limits. Three tests
// share the table, so a new kind added here is covered by all of them.
const FormCase kForms[] = {
    {"daily", &CLSID_CSSDailySchedule, {23, 59}},
    {"weekly", &CLSID_CSSWeeklySchedule, {0, 1, 0x7F}},
    {"monthly", &CLSID_CSSMonthlySchedule, {12, 30, 31}},
    {"day of week", &CLSID_CSSDayOfWeekSchedule, {6, 15, 6, 5}},
};

// A new node has no children and so no class id; tests write that themselves or through
// SaveWithClassId.
ComPtr<IWHSNode> NewNode() {
  ComPtr<IWHSNode> node;
  EXPECT_EQ(CreateLocalInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid()), S_OK);
  return node;
}

ComPtr<CMemBuff> NewBuffer() { return ComPtr<CMemBuff>::Adopt(new CMemBuff); }

// A copy, so the bytes remain usable whatever happens to the buffer afterwards.
Bytes Contents(CMemBuff* buffer) { return Bytes(buffer->Data(), buffer->Data() + buffer->Length()); }

// Low byte first by shifting, whatever the byte order of the machine: 59 becomes 3B 00 00 00.
Bytes Le32(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// Builds the expected bytes by hand: 16 for the class id, 4 for the version and 4 for each value.
// The daily form is 28 bytes, the day-of-week form 36. Taking the version as an argument lets a
// test make a form that the writer would not produce.
Bytes StreamFormOf(const CLSID& clsid, DWORD version, const std::vector<DWORD>& values) {
  const auto id = GuidToBytes(clsid);
  Bytes bytes(id.begin(), id.end());
  for (DWORD v : std::vector<DWORD>{version}) {
    const Bytes b = Le32(v);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  for (DWORD v : values) {
    const Bytes b = Le32(v);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

// Saves each kind to a node and to a stream, checks what was stored, and then reads an equal
// schedule back from both.
TEST(ScheduleKinds, NodeAndStreamFormsRoundTrip) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    auto schedule = NewSchedule(*c.clsid, c.values);
    ComPtr<IHSStorable> storable;
    ASSERT_EQ(schedule->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
    auto node = NewNode();
    ASSERT_EQ(storable->SaveWithClassId(node.Get()), S_OK);
    CLSID stored{};
    ASSERT_EQ(ReadNodeClassId(node.Get(), &stored), S_OK);
    EXPECT_TRUE(IsEqualGUID(stored, *c.clsid));
    // Reads the single keys, since a round trip alone would also pass if saving and loading shared
    // the same wrong keys.
    for (size_t i = 0; i < c.values.size(); ++i) {
      DWORD value = 0;
      EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&value), {LONG(i + 1)}), S_OK);
      EXPECT_EQ(value, c.values[i]);
    }
    ComPtr<IUnknown> fromNode;
    // No class is passed: the object is chosen by the class id stored in the node.
    ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_ISSSchedule, fromNode.PutVoid()), S_OK);
    EXPECT_EQ(ValuesOf(fromNode.Get()), c.values);

    auto buffer = NewBuffer();
    ASSERT_EQ(buffer->WriteObject(schedule.Get()), S_OK);
    // Compares the exact bytes, which pins the layout for streams that have already been stored.
    EXPECT_EQ(Contents(buffer.Get()), StreamFormOf(*c.clsid, 1, c.values));
    ComPtr<IUnknown> fromStream;
    ASSERT_EQ(buffer->ReadObject(IID_ISSSchedule, fromStream.PutVoid()), S_OK);
    EXPECT_EQ(ValuesOf(fromStream.Get()), c.values);
  }
}

TEST(ScheduleKinds, OutOfRangeValuesAreRefusedWhenSetAndWhenLoaded) {
  // Each case puts a single value one step outside its range and leaves the others valid, so a
  // refusal points to that one limit. The mask 0x80 is one above 0x7F, the highest allowed.
  const FormCase cases[] = {
      {"hour 24", &CLSID_CSSDailySchedule, {24, 0}},
      {"minute 60", &CLSID_CSSWeeklySchedule, {1, 60, 1}},
      {"an empty weekday mask", &CLSID_CSSWeeklySchedule, {8, 0, 0}},
      {"a weekday mask past Saturday", &CLSID_CSSWeeklySchedule, {8, 0, 0x80}},
      {"day 0", &CLSID_CSSMonthlySchedule, {8, 0, 0}},
      {"day 32", &CLSID_CSSMonthlySchedule, {8, 0, 32}},
      {"weekday 7", &CLSID_CSSDayOfWeekSchedule, {8, 0, 7, 1}},
      {"week 6", &CLSID_CSSDayOfWeekSchedule, {8, 0, 1, 6}},
      {"week 0", &CLSID_CSSDayOfWeekSchedule, {8, 0, 1, 0}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ISSScheduleValues> setup;
    ASSERT_EQ(CreateLocalInstance(*c.clsid, IID_ISSScheduleValues, setup.PutVoid()), S_OK);
    // Taken before the refused call, so the comparison after it proves that no value was changed,
    // not even the valid ones in the set.
    const std::vector<DWORD> before = ValuesOf(setup.Get());
    EXPECT_EQ(setup->SetValues(ULONG(c.values.size()), c.values.data()), E_INVALIDARG);
    EXPECT_EQ(ValuesOf(setup.Get()), before);

    auto node = NewNode();
    // The node is filled key by key, because a schedule refuses these values and so could never
    // save them.
    ASSERT_EQ(WriteNodeClassId(node.Get(), c.clsid), S_OK);
    for (size_t i = 0; i < c.values.size(); ++i)
      ASSERT_EQ(SetNodePathValue(node.Get(), HSSetU32(c.values[i]), {LONG(i + 1)}), S_OK);
    ComPtr<IUnknown> made;
    // The object exists by class id but its Load refuses the values; that status must come through
    // unchanged.
    EXPECT_EQ(CreateObjectFromNode(node.Get(), IID_ISSSchedule, made.PutVoid()), kDamaged);

    const Bytes form = StreamFormOf(*c.clsid, 1, c.values);
    auto buffer = NewBuffer();
    buffer->Write(form.data(), ULONG(form.size()), nullptr);
    EXPECT_EQ(buffer->ReadObject(IID_ISSSchedule, made.PutVoid()), kDamaged);
    // The same pointer served the node and the stream attempt, so this shows that neither left an
    // object behind.
    EXPECT_EQ(made.Get(), nullptr);
  }
  // A wrong count of values, another form version and a cut stream.
  ComPtr<ISSScheduleValues> setup;
  ASSERT_EQ(CreateLocalInstance(CLSID_CSSDailySchedule, IID_ISSScheduleValues, setup.PutVoid()), S_OK);
  const DWORD three[3] = {1, 2, 3};
  // The first two numbers would be a valid time, so only the count of three is wrong for a daily
  // schedule.
  EXPECT_EQ(setup->SetValues(3, three), E_INVALIDARG);
  Bytes cut = StreamFormOf(CLSID_CSSDailySchedule, 1, {1, 2});
  // Removes the last byte of the minute: 27 of 28 bytes remain, with class id, version and hour
  // intact.
  cut.pop_back();
  // The first form is complete but has version 2, the second has the right version but ends early.
  // Both must answer damage.
  for (const Bytes& form : {StreamFormOf(CLSID_CSSDailySchedule, 2, {1, 2}), cut}) {
    auto buffer = NewBuffer();
    buffer->Write(form.data(), ULONG(form.size()), nullptr);
    ComPtr<IUnknown> made;
    EXPECT_EQ(buffer->ReadObject(IID_ISSSchedule, made.PutVoid()), kDamaged);
  }
}

// The console's node of a schedule: child 1 the kind's class id, child 2
// the kind's parameters saved with its class id.
TEST(ScheduleKinds, TheConsolesNodeGivesASchedule) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    // Put together by hand and not with MakeScheduleDefinition, so the layout of child 1 and child
    // 2 is checked independently of that function.
    auto definition = NewNode();
    ComPtr<IWHSNode> kind, parameters;
    ASSERT_EQ(definition->CreateChild(1, IID_IWHSNode, kind.PutVoid()), S_OK);
    ASSERT_EQ(WriteNodeClassId(kind.Get(), c.clsid), S_OK);
    ASSERT_EQ(definition->CreateChild(2, IID_IWHSNode, parameters.PutVoid()), S_OK);
    ComPtr<IHSStorable> storable;
    // The temporary schedule is released at the end of this statement; storable keeps the object
    // alive with its own reference.
    ASSERT_EQ(NewSchedule(*c.clsid, c.values)->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
    ASSERT_EQ(storable->SaveWithClassId(parameters.Get()), S_OK);

    CLSID named{};
    ASSERT_EQ(ReadNodeClassId(kind.Get(), &named), S_OK);
    EXPECT_TRUE(IsEqualGUID(named, *c.clsid));
    ComPtr<ISSSchedule> schedule;
    // The second child is enough to make the schedule, as it carries the class id next to the
    // values.
    ASSERT_EQ(CreateObjectFromNode(parameters.Get(), IID_ISSSchedule, schedule.PutVoid()), S_OK);
    EXPECT_EQ(ValuesOf(schedule.Get()), c.values);
  }
  // An empty child 2 names no class.
  auto definition = NewNode();
  ComPtr<IWHSNode> empty;
  ASSERT_EQ(definition->CreateChild(2, IID_IWHSNode, empty.PutVoid()), S_OK);
  ComPtr<ISSSchedule> none;
  const HRESULT hr = CreateObjectFromNode(empty.Get(), IID_ISSSchedule, none.PutVoid());
  // Any failure will do here; the exact status is printed but not fixed by the test.
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(none.Get(), nullptr);
}

// The job store keeps a schedule as its object form copied out of a
// memory buffer in 4096-byte blocks: the reader takes one object and the
// filler after it is left alone.
TEST(ScheduleKinds, BlockCopiesReadBackAsOneObject) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    auto written = NewBuffer();
    ASSERT_EQ(written->WriteObject(NewSchedule(*c.clsid, c.values).Get()), S_OK);
    // The filler is not zero, so a reader that ran on into it would get 0xA5A5A5A5, a number
    // outside every value's range.
    Bytes blocks(4096, 0xA5);
    const Bytes form = Contents(written.Get());
    // Guards the copy below, which would write past the block if the form did not fit.
    ASSERT_LT(form.size(), blocks.size());
    std::copy(form.begin(), form.end(), blocks.begin());
    auto copy = NewBuffer();
    copy->Write(blocks.data(), ULONG(blocks.size()), nullptr);
    ComPtr<ISSSchedule> schedule;
    ASSERT_EQ(copy->ReadObject(IID_ISSSchedule, schedule.PutVoid()), S_OK);
    EXPECT_EQ(ValuesOf(schedule.Get()), c.values);
    ULONGLONG left = 0;
    ASSERT_EQ(copy->GetRemaining(&left), S_OK);
    // The reader must stop right after its object: for the 28-byte daily form 4068 bytes are left.
    EXPECT_EQ(left, blocks.size() - form.size());
  }
}

TEST(ScheduleKinds, ADefinitionHoldsTheKindAtItsTimeWithTheKindsDefaults) {
  // The first two values are the time that is asked for. The rest are the kinds' defaults: Monday
  // (0x02), day 1, and the first Monday (1, 1).
  const struct {
    const CLSID* kind;
    DWORD type;
    std::vector<DWORD> values;
  } cases[] = {
      {&CLSID_CSSDailySchedule, 1, {6, 45}},
      {&CLSID_CSSWeeklySchedule, 2, {6, 45, 0x02}},
      {&CLSID_CSSMonthlySchedule, 3, {6, 45, 1}},
      {&CLSID_CSSDayOfWeekSchedule, 4, {6, 45, 1, 1}},
  };
  for (const auto& c : cases) {
    ComPtr<IWHSNode> definition;
    ASSERT_EQ(MakeScheduleDefinition(*c.kind, 6, 45, definition.Put()), S_OK);
    ComPtr<IRHSNode> kindNode;
    // Child 1 is read directly, because ScheduleOfDefinition does not look at it and would not
    // notice a wrong class id there.
    ASSERT_EQ(definition->GetChild(1, IID_IRHSNode, kindNode.PutVoid()), S_OK);
    CLSID kind{};
    ASSERT_EQ(ReadNodeClassId(kindNode.Get(), &kind), S_OK);
    EXPECT_TRUE(IsEqualGUID(kind, *c.kind));
    ComPtr<ISSSchedule> schedule;
    ASSERT_EQ(ScheduleOfDefinition(definition.Get(), schedule.Put()), S_OK);
    DWORD type = 0, hour = 0, minute = 0;
    ASSERT_EQ(schedule->GetSummary(&type, &hour, &minute), S_OK);
    EXPECT_EQ(type, c.type);
    ComPtr<ISSScheduleValues> values;
    ASSERT_EQ(schedule->QueryInterface(IID_ISSScheduleValues, values.PutVoid()), S_OK);
    DWORD held[4] = {};
    ULONG count = 0;
    ASSERT_EQ(values->GetValues(4, held, &count), S_OK);
    // The length is compared too, so a kind that reports one value too many or too few fails.
    EXPECT_EQ(std::vector<DWORD>(held, held + count), c.values) << c.type;
  }
  ComPtr<IWHSNode> definition;
  EXPECT_EQ(MakeScheduleDefinition(CLSID_CSSDailySchedule, 24, 0, definition.Put()), E_INVALIDARG);
  EXPECT_EQ(MakeScheduleDefinition(CLSID_CSSDailySchedule, 23, 60, definition.Put()), E_INVALIDARG);
  // Both refused calls must leave the pointer null, although the function has already made a
  // schedule object by the time the hour or minute is rejected.
  EXPECT_EQ(definition.Get(), nullptr);
  ComPtr<ISSSchedule> none;
  // An empty node has no values child, and the status of that lookup reaches the caller as it is.
  EXPECT_EQ(ScheduleOfDefinition(NewNode().Get(), none.Put()), HS_E_NO_CHILD);
}

// The tests of this fixture count on starting with no registered types, which the first one checks
// before it registers the kinds.
class ScheduleTypes : public FreshRootTest {};

// The registered kinds as the console and the configuration tool list them.
std::set<std::string> RegisteredTypes() {
  // Kept as text in a set: the order of enumeration does not matter, and a mismatch prints
  // readable class ids.
  std::set<std::string> found;
  for (const CLSID& clsid : EnumRegisteredTypes()) found.insert(GuidToString(clsid));
  return found;
}

TEST_F(ScheduleTypes, RegistrationWritesAndRemovesTheFourKinds) {
  EXPECT_TRUE(RegisteredTypes().empty());
  ASSERT_EQ(RegisterScheduleTypes(), S_OK);
  ASSERT_EQ(RegisterScheduleTypes(), S_OK);  // again: nothing doubles
  const std::set<std::string> four = {GuidToString(CLSID_CSSDailySchedule), GuidToString(CLSID_CSSWeeklySchedule),
                                      GuidToString(CLSID_CSSMonthlySchedule),
                                      GuidToString(CLSID_CSSDayOfWeekSchedule)};
  EXPECT_EQ(RegisteredTypes(), four);
  // Each of them is a class this module can make.
  for (const std::string& text : four) {
    // The text of a class id is plain ASCII, so widening it character by character is exact.
    std::u16string wide(text.begin(), text.end());
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(wide.c_str(), &clsid), S_OK);
    ComPtr<ISSSchedule> schedule;
    // Ties the two lists together: a type listed in the registry must also be known to the
    // module's own class registry.
    EXPECT_EQ(CreateLocalInstance(clsid, IID_ISSSchedule, schedule.PutVoid()), S_OK);
  }
  ASSERT_EQ(UnregisterScheduleTypes(), S_OK);
  EXPECT_TRUE(RegisteredTypes().empty());
  // Removal may be repeated: with no types left it still answers S_OK, just as registering twice
  // does.
  EXPECT_EQ(UnregisterScheduleTypes(), S_OK);  // nothing left to remove
}

TEST_F(ScheduleTypes, OnlySubkeysNamedByAClassIdAreKinds) {
  ASSERT_EQ(RegisterScheduleTypes(), S_OK);
  // Three names that are not class ids: a plain word, one far longer than the 38 characters of a
  // class id, and one that starts like a real id but breaks off.
  const std::u16string others[] = {u"Daily", std::u16string(200, u'x'), u"{3748DE47-ED7F-4E51}"};
  for (const std::u16string& other : others) {
    HKEY key = nullptr;
    const std::u16string path = std::u16string(kScheduleTypesKey) + u"\\" + other;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The three extra subkeys exist beside the real ones, so a count of four shows that they were
  // passed over and did not end the enumeration early.
  EXPECT_EQ(RegisteredTypes().size(), 4u);
}

}  // namespace
