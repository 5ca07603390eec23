// Progress entries: levels, percentages, copies, texts and text objects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/progress/progress.h"
#include "storage/com/classreg.h"
#include "storage/streams/streams.h"
#include "storage/util/datetime.h"

namespace {

// Checks a progress entry through its two interfaces: values go in by IWProgressEntry and are read
// back by IRProgressEntry, queried from the same object. An entry has ten levels, 0 to 9, each
// with a position, a total, a step, a text and a text object with a flag that decides whether the
// object can be saved. The tests follow these values through the percentages, resets, streams and
// copies. Many outputs are filled beforehand with a value the entry would not give, so a getter
// that reports success without writing, or writes on failure, is noticed.
ComPtr<IWProgressEntry> NewEntry() {
  ComPtr<IWProgressEntry> entry;
  EXPECT_EQ(CreateRegisteredInstance(CLSID_CWProgressEntry, IID_IWProgressEntry, entry.PutVoid()), S_OK);
  return entry;
}

// This is a second interface on the same object and not a copy, so a reader fetched once shows
// later writes as well.
ComPtr<IRProgressEntry> ReaderOf(const ComPtr<IWProgressEntry>& entry) {
  ComPtr<IRProgressEntry> reader;
  EXPECT_EQ(entry->QueryInterface(IID_IRProgressEntry, reader.PutVoid()), S_OK);
  return reader;
}

// A level's position, total and step, as the entry reads them.
std::vector<DWORD> NumbersOf(const ComPtr<IRProgressEntry>& entry, BYTE level) {
  // The filler makes a getter that returns S_OK without writing differ from one that gives 0.
  std::vector<DWORD> numbers(3, 0xDEADu);
  EXPECT_EQ(entry->GetPosition(&numbers[0], level), S_OK);
  EXPECT_EQ(entry->GetTotal(&numbers[1], level), S_OK);
  EXPECT_EQ(entry->GetStep(&numbers[2], level), S_OK);
  return numbers;
}

struct LevelSetting {
  BYTE level;
  DWORD position;
  DWORD total;
  DWORD step;
};

struct PercentCase {
  const char* name;
  // Levels that are not listed keep the zeros of a new entry and add nothing.
  std::vector<LevelSetting> levels;
  float percent;
};

TEST(ProgressEntry, TotalPercentOfLevelConfigurations) {
  // The first case adds up as 15 + 2.5 + 0.125. Level 2 is at 150 / 1000 = 15 %, and its step of
  // 100 gives level 1 a weight of 10 %. Level 1 is at 25 %, which adds 2.5, and its step of 1 in 4
  // sets a weight of 25 % for level 0. Level 0 is at 50 %, and 50 * 25 divided by 100 twice is
  // 0.125.
  const PercentCase cases[] = {
      {"the three-level example", {{2, 150, 1000, 100}, {1, 1, 4, 1}, {0, 2048, 4096, 4096}}, 17.625f},
      {"level 2 alone", {{2, 500, 1000, 0}}, 50.0f},
      // Level 2 has a step but no total: levels 1 and 0 weigh nothing.
      {"a step with total 0", {{2, 0, 0, 100}, {1, 2, 4, 0}, {0, 2048, 4096, 0}}, 0.0f},
      // Level 1's own step sets a new weight for level 0 (25 %), scaled
      // down by 100 for each of the two higher levels with a step.
      {"a lower step sets a new weight", {{2, 0, 0, 100}, {1, 0, 4, 1}, {0, 4096, 4096, 0}}, 0.25f},
      {"position equal to the total", {{1, 4, 4, 0}}, 100.0f},
      {"position above the total", {{2, 1001, 1000, 0}}, 0.0f},
      {"a file of 4 GB at three quarters", {{0, 3221225471u, 4294967295u, 0}}, 75.0f},
      {"no level in use", {}, 0.0f},
  };
  for (const PercentCase& c : cases) {
    // A new entry for each case, since levels set by the case before would still count.
    const ComPtr<IWProgressEntry> entry = NewEntry();
    for (const LevelSetting& l : c.levels) {
      // The position is set while the total is still 0, so the setter must accept a position
      // beyond the total. The relation is judged when a percentage is read.
      ASSERT_EQ(entry->SetPosition(l.position, l.level), S_OK);
      ASSERT_EQ(entry->SetTotal(l.total, l.level), S_OK);
      ASSERT_EQ(entry->SetStep(l.step, l.level), S_OK);
    }
    float percent = -1;
    EXPECT_EQ(ReaderOf(entry)->GetTotalPercent(&percent), S_OK) << c.name;
    EXPECT_FLOAT_EQ(percent, c.percent) << c.name;
  }
}

TEST(ProgressEntry, LevelPercentRefusesNoTotalAndOvershoot) {
  const ComPtr<IWProgressEntry> entry = NewEntry();
  const ComPtr<IRProgressEntry> reader = ReaderOf(entry);
  float percent = -1;
  // The level is refused instead of divided by 0, and the output keeps its old value.
  EXPECT_EQ(reader->GetLevelPercent(&percent, 3), E_UNEXPECTED);  // total 0
  EXPECT_EQ(percent, -1);
  entry->SetTotal(200, 3);
  entry->SetPosition(201, 3);
  // Unlike GetTotalPercent, which succeeds and counts such a level as 0, this call reports 201 of
  // 200 as an error.
  EXPECT_EQ(reader->GetLevelPercent(&percent, 3), E_UNEXPECTED);
  EXPECT_EQ(percent, -1);
  entry->SetPosition(50, 3);
  EXPECT_EQ(reader->GetLevelPercent(&percent, 3), S_OK);
  EXPECT_FLOAT_EQ(percent, 25.0f);
}

TEST(ProgressEntry, LevelsOfTenOrMoreChangeNothing) {
  const ComPtr<IWProgressEntry> entry = NewEntry();
  const ComPtr<IRProgressEntry> reader = ReaderOf(entry);
  DWORD value = 7;
  float percent = 0;
  char* text = nullptr;
  ComPtr<IUnknown> object;
  // The first level past the end and the largest value a BYTE can hold.
  for (const BYTE level : {BYTE(10), BYTE(255)}) {
    EXPECT_EQ(entry->SetPosition(1, level), E_UNEXPECTED);
    EXPECT_EQ(entry->SetTotal(1, level), E_UNEXPECTED);
    EXPECT_EQ(entry->SetStep(1, level), E_UNEXPECTED);
    EXPECT_EQ(entry->StepIt(level), E_UNEXPECTED);
    EXPECT_EQ(entry->AdvancePosition(1, level), E_UNEXPECTED);
    EXPECT_EQ(entry->ResetLevel(level), E_UNEXPECTED);
    EXPECT_EQ(entry->SetLevelText("x", level), E_UNEXPECTED);
    EXPECT_EQ(entry->SetTextObject(entry.Get(), level), E_UNEXPECTED);
    EXPECT_EQ(reader->GetPosition(&value, level), E_UNEXPECTED);
    EXPECT_EQ(reader->GetTotal(&value, level), E_UNEXPECTED);
    EXPECT_EQ(reader->GetStep(&value, level), E_UNEXPECTED);
    EXPECT_EQ(reader->GetLevelPercent(&percent, level), E_UNEXPECTED);
    EXPECT_EQ(reader->GetLevelText(&text, level), E_UNEXPECTED);
    EXPECT_EQ(reader->GetText(IID_IUnknown, object.PutVoid(), level), E_UNEXPECTED);
  }
  // None of the refused getters wrote to the shared output.
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(reader->Reserved(1, 2), E_NOTIMPL);
  EXPECT_EQ(entry->Reserved(1), E_NOTIMPL);
}

TEST(ProgressEntry, StepsAdvanceAndWrap) {
  const ComPtr<IWProgressEntry> entry = NewEntry();
  const ComPtr<IRProgressEntry> reader = ReaderOf(entry);
  DWORD position = 0;
  // Level 9 is the last valid one. Its total stays 0 in this test, so stepping is not limited by
  // the total.
  entry->SetPosition(5, 9);
  EXPECT_EQ(entry->StepIt(9), S_OK);  // a step of 0 leaves it
  reader->GetPosition(&position, 9);
  EXPECT_EQ(position, 5u);
  entry->SetStep(10, 9);
  EXPECT_EQ(entry->StepIt(9), S_OK);
  reader->GetPosition(&position, 9);
  EXPECT_EQ(position, 15u);
  entry->SetPosition(0xFFFFFFF0u, 9);
  EXPECT_EQ(entry->AdvancePosition(0x20, 9), S_OK);
  reader->GetPosition(&position, 9);
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10. The position wraps and is not
  // held at the maximum.
  EXPECT_EQ(position, 0x10u);
}

TEST(ProgressEntry, ResetLevelKeepsTextAndFlag) {
  const ComPtr<IWProgressEntry> entry = NewEntry();
  const ComPtr<IRProgressEntry> reader = ReaderOf(entry);
  entry->SetPosition(3, 1);
  entry->SetTotal(4, 1);
  entry->SetStep(1, 1);
  entry->SetLevelText("Looking for updates...", 1);
  ComPtr<IUnknown> object;
  // Just some registered object that the level can hold; its date plays no part here.
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IUnknown, object.PutVoid()), S_OK);
  ASSERT_EQ(entry->SetTextObject(object.Get(), 1), S_OK);
  EXPECT_EQ(entry->ResetLevel(1), S_OK);
  EXPECT_EQ(NumbersOf(reader, 1), (std::vector<DWORD>{0, 0, 0}));
  char* text = nullptr;
  ASSERT_EQ(reader->GetLevelText(&text, 1), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Looking for updates...");
  // The text is a copy that belongs to the caller and must be freed with CoTaskMemFree.
  CoTaskMemFree(text);
  ComPtr<IUnknown> held;
  EXPECT_EQ(reader->GetText(IID_IUnknown, held.PutVoid(), 1), HS_E_ABSENT);  // the object went

  // The text flag stayed: the level writes the null marker.
  ComPtr<IoutStream> stream;
  // The test keeps the reference from new beside the one in stream, so it can look at the data
  // directly, and gives it up with Release below.
  auto* buffer = new CMemBuff;
  ASSERT_EQ(buffer->QueryInterface(IID_IoutStream, stream.PutVoid()), S_OK);
  // With the flag set and the object gone, saving succeeds and writes a marker. With the flag
  // clear it would fail with E_UNEXPECTED and write nothing.
  EXPECT_EQ(reader->SaveLevelObject(stream.Get(), 1), HS_S_NULL_OBJECT);
  // The null marker: the unset GUID {427F5651-C80D-11D3-B0EB-00105A305A2B}.
  const BYTE marker[16] = {0x51, 0x56, 0x7F, 0x42, 0x0D, 0xC8, 0xD3, 0x11,
                           0xB0, 0xEB, 0x00, 0x10, 0x5A, 0x30, 0x5A, 0x2B};
  // The marker is all that was written; no length or level number goes with it.
  ASSERT_EQ(buffer->Length(), 16u);
  EXPECT_EQ(std::memcmp(buffer->Data(), marker, 16), 0);
  buffer->Release();

  // ResetAll clears every level's numbers.
  entry->SetTotal(5, 0);
  // The first and the last level, so a loop that misses either end is caught.
  entry->SetTotal(5, 9);
  EXPECT_EQ(entry->ResetAll(), S_OK);
  EXPECT_EQ(NumbersOf(reader, 0), (std::vector<DWORD>{0, 0, 0}));
  EXPECT_EQ(NumbersOf(reader, 9), (std::vector<DWORD>{0, 0, 0}));
}

TEST(ProgressEntry, NullTextObjectClearsTheFlagAndKeepsTheObject) {
  const ComPtr<IWProgressEntry> entry = NewEntry();
  const ComPtr<IRProgressEntry> reader = ReaderOf(entry);
  ComPtr<IWDateTime> object;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, object.PutVoid()), S_OK);
  object->SetDate(2026, 12, 30);
  ASSERT_EQ(entry->SetTextObject(object.Get(), 4), S_OK);
  // The call returns a failure code and still has an effect: the flag is cleared while the object
  // set before stays readable.
  EXPECT_EQ(entry->SetTextObject(nullptr, 4), HS_E_ABSENT);
  ComPtr<IRDateTime> held;
  ASSERT_EQ(reader->GetText(IID_IRDateTime, held.PutVoid(), 4), S_OK);
  // The same object comes back, not a copy. Both sides are brought to IRDateTime before the
  // addresses are compared, since two interfaces of one object may have different addresses.
  EXPECT_EQ(static_cast<void*>(held.Get()), static_cast<void*>(static_cast<IRDateTime*>(object.Get())));
  ComPtr<IoutStream> stream;
  auto* buffer = new CMemBuff;
  buffer->QueryInterface(IID_IoutStream, stream.PutVoid());
  EXPECT_EQ(reader->SaveLevelObject(stream.Get(), 4), E_UNEXPECTED);  // flag 0
  EXPECT_EQ(reader->SaveLevelObject(stream.Get(), 5), E_UNEXPECTED);  // never set
  // The refused saves left no partial output in the stream.
  EXPECT_EQ(buffer->Length(), 0u);
  buffer->Release();
}

TEST(ProgressEntry, LevelObjectsRoundTripThroughAStream) {
  const ComPtr<IWProgressEntry> entry = NewEntry();
  ComPtr<IWDateTime> object;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, object.PutVoid()), S_OK);
  object->SetDate(2026, 12, 30);
  ASSERT_EQ(entry->SetTextObject(object.Get(), 2), S_OK);
  auto* buffer = new CMemBuff;
  // CMemBuff converts to both IinStream and IoutStream, so the cast names one of them. The entry
  // asks the object it gets for the stream interface it needs, so the input side will do for
  // saving too.
  EXPECT_EQ(ReaderOf(entry)->SaveLevelObject(static_cast<IinStream*>(buffer), 2), S_OK);

  const ComPtr<IWProgressEntry> other = NewEntry();
  // Loaded into level 7 although it was saved from level 2: the stream holds the object and not
  // its level.
  EXPECT_EQ(other->LoadLevelObject(static_cast<IinStream*>(buffer), 7), S_OK);
  ComPtr<IRDateTime> read;
  ASSERT_EQ(ReaderOf(other)->GetText(IID_IRDateTime, read.PutVoid(), 7), S_OK);
  LONG year = 0, month = 0, day = 0;
  read->GetDate(&year, &month, &day);
  EXPECT_EQ(year, 2026);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 30);
  // The flag is 1 again: the level can be saved.
  buffer->Clear();
  // Loading sets the flag along with the object; without it this save would be refused.
  EXPECT_EQ(ReaderOf(other)->SaveLevelObject(static_cast<IinStream*>(buffer), 7), S_OK);

  // A stream that reads the null marker leaves the level without object and flag.
  buffer->Clear();
  static_cast<IoutStream*>(buffer)->WriteObject(nullptr);
  // A success code, although the level loses the object it had. A caller that needs an object must
  // check for this value.
  EXPECT_EQ(other->LoadLevelObject(static_cast<IinStream*>(buffer), 7), HS_S_NULL_OBJECT);
  EXPECT_EQ(ReaderOf(other)->GetText(IID_IRDateTime, read.PutVoid(), 7), HS_E_ABSENT);
  EXPECT_EQ(ReaderOf(other)->SaveLevelObject(static_cast<IinStream*>(buffer), 7), E_UNEXPECTED);
  // Something that is no stream.
  EXPECT_EQ(other->LoadLevelObject(object.Get(), 7), E_NOINTERFACE);
  buffer->Release();
}

TEST(ProgressEntry, LevelTextsAndTheirBuffers) {
  const ComPtr<IWProgressEntry> entry = NewEntry();
  const ComPtr<IRProgressEntry> reader = ReaderOf(entry);
  // An empty text frees the caller's buffer and hands out null.
  char* text = static_cast<char*>(CoTaskMemAlloc(8));
  // The pointer is both input and output. It must be null or come from CoTaskMemAlloc, because the
  // call frees what it finds there.
  EXPECT_EQ(reader->GetLevelText(&text, 0), S_OK);
  EXPECT_EQ(text, nullptr);
  entry->SetLevelText("Closing library...", 0);
  EXPECT_EQ(reader->GetLevelText(&text, 0), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Closing library...");
  // A null text is stored as an empty one, and the getter then hands out null, not an empty
  // string.
  entry->SetLevelText(nullptr, 0);
  EXPECT_EQ(reader->GetLevelText(&text, 0), S_OK);  // frees the previous buffer
  EXPECT_EQ(text, nullptr);
}

TEST(ProgressEntry, ClonesAndSnapshotsAreIndependentCopies) {
  const ComPtr<IWProgressEntry> entry = NewEntry();
  const GUID id = MakeGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  entry->SetId(&id);
  entry->SetPosition(150, 2);
  entry->SetTotal(1000, 2);
  entry->SetStep(100, 2);
  entry->SetLevelText("Updating library...", 2);
  ComPtr<IUnknown> object;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IUnknown, object.PutVoid()), S_OK);
  entry->SetTextObject(object.Get(), 2);

  ComPtr<IRProgressEntry> snapshot;
  ASSERT_EQ(entry->Snapshot(IID_IRProgressEntry, snapshot.PutVoid()), S_OK);
  ComPtr<IRProgressEntry> clone;
  // Cloned from the snapshot and not from the entry, so the copy of a copy must be complete as
  // well.
  ASSERT_EQ(snapshot->Clone(IID_IRProgressEntry, clone.PutVoid()), S_OK);
  // The copies are read-only views.
  ComPtr<IWProgressEntry> writable;
  EXPECT_EQ(snapshot->QueryInterface(IID_IWProgressEntry, writable.PutVoid()), E_NOINTERFACE);

  // Changed after both copies were taken; neither the number nor the text may reach them.
  entry->SetPosition(999, 2);
  entry->SetLevelText("changed", 2);
  for (const ComPtr<IRProgressEntry>& copy : {snapshot, clone}) {
    GUID read{};
    copy->GetId(&read);
    EXPECT_TRUE(IsEqualGUID(read, id));
    EXPECT_EQ(NumbersOf(copy, 2), (std::vector<DWORD>{150, 1000, 100}));
    char* text = nullptr;
    copy->GetLevelText(&text, 2);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Updating library...");
    CoTaskMemFree(text);
    ComPtr<IUnknown> held;
    // Numbers and texts are copied, but the text object is shared by reference, so a change made
    // to the object itself would show in every copy.
    ASSERT_EQ(copy->GetText(IID_IUnknown, held.PutVoid(), 2), S_OK);  // the same object
    // Comparing IUnknown pointers is the COM test for identity; pointers to other interfaces would
    // not prove it.
    EXPECT_EQ(held.Get(), object.Get());
  }
}

}  // namespace
