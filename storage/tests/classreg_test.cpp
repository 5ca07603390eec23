/*
 * Tests a binary search and the process-wide class registry that keeps its entries sorted. The
 * search is checked against a table and against std::lower_bound. The registry tests share a
 * fixture that saves the existing entries and restores them, because each test changes global
 * state. The creators and factories give their objects a tag, by which TagOf tells which
 * registration served a lookup, while the COM call log shows which lookups went on to COM, in what
 * order and with which context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "storage/com/classreg.h"
#include "storage/status.h"
#include "storage/tests/test_objects.h"

namespace {

// Compares instead of subtracting, since a difference of two ints can overflow and turn the sign
// around.
int CompareInts(const void* key, const void* element) {
  const int a = *static_cast<const int*>(key), b = *static_cast<const int*>(element);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The index matters on a miss too: key 2 in {1, 2, 2, 2, 3} is found at 1, the first of its run,
// while key 2 in {1, 3, 3} is not found and gets 1, the place where it would keep the order.
TEST(BinarySearch, FirstEqualOrInsertionPoint) {
  struct Case {
    std::vector<int> data;
    int key;
    int found;
    ULONG index;
  } cases[] = {
      {{}, 4, 0, 0},
      {{5}, 3, 0, 0},
      {{5}, 5, 1, 0},
      {{5}, 7, 0, 1},
      {{2, 2, 2, 2}, 2, 1, 0},
      {{1, 2, 2, 2, 3}, 2, 1, 1},
      {{1, 1, 2, 3, 3, 3, 3}, 3, 1, 3},
      {{1, 3, 3}, 2, 0, 1},
      {{10, 20, 30, 40, 50}, 5, 0, 0},
      {{10, 20, 30, 40, 50}, 15, 0, 1},
      {{10, 20, 30, 40, 50}, 25, 0, 2},
      {{10, 20, 30, 40, 50}, 35, 0, 3},
      {{10, 20, 30, 40, 50}, 45, 0, 4},
      {{10, 20, 30, 40, 50}, 55, 0, 5},
      {{10, 20, 30, 40, 50}, 50, 1, 4},
      {{10, 20, 30, 40, 50}, 10, 1, 0},
  };
  for (const auto& c : cases) {
    // No case expects 99, so a search that leaves the index unwritten fails, on the empty array as
    // well.
    ULONG index = 99;
    EXPECT_EQ(BinarySearch(&c.key, c.data.data(), sizeof(int), ULONG(c.data.size()), &index, CompareInts), c.found)
        << "key " << c.key << " in " << c.data.size();
    EXPECT_EQ(index, c.index) << "key " << c.key << " in " << c.data.size();
  }
  // index is optional
  const int one = 1;
  EXPECT_EQ(BinarySearch(&one, &one, sizeof(int), 1, nullptr, CompareInts), 1);
}

TEST(BinarySearch, AgreesWithLowerBoundOnArraysWithRuns) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<int> data(rng() % 40);
    for (auto& v : data) v = int(rng() % 12);
    std::sort(data.begin(), data.end());
    // The values lie between 0 and 11, so the keys also fall below and above the whole array. Up
    // to 39 elements share 12 values, which makes runs common, and a size of 0 can occur.
    for (int key = -1; key <= 13; ++key) {
      ULONG index = 0;
      const int found = BinarySearch(&key, data.data(), sizeof(int), ULONG(data.size()), &index, CompareInts);
      const auto lb = std::lower_bound(data.begin(), data.end(), key);
      EXPECT_EQ(found, lb != data.end() && *lb == key);
      EXPECT_EQ(index, ULONG(lb - data.begin())) << "size " << data.size() << " key " << key;
    }
  }
}

ULONG RegistryCount() {
  ULONG count = 0;
  GetClassRegistrySize(&count, nullptr);
  return count;
}

// Registrations live for the whole process, and the rest of the binary
// needs the module's own classes: each test here starts from the module's
// set and leaves it as it found it, whatever the test registered or
// revoked. The set holds no entry registered with COM, whose cookie could
// not be taken back.
class ClassRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ClassRegistryEntry entry{};
    for (ULONG i = 0; GetClassRegistryEntry(i, &entry); ++i) {
      ASSERT_FALSE(entry.registeredWithCom);
      // RevokeAllClasses drops the registry's own reference, so without this one the saved pointer
      // could outlive its object.
      if (entry.classObject) entry.classObject->AddRef();  // handed back to the registry at the end
      saved_.push_back(entry);
    }
    // The setter answers with the former value, which TearDown puts back; every test starts with
    // the preference off.
    preferOutOfProcess_ = SetPreferOutOfProcess(FALSE);
  }
  void TearDown() override {
    // The registry is emptied first, so the test's entries go and the saved ones meet no
    // duplicates of themselves.
    RevokeAllClasses();
    for (const ClassRegistryEntry& entry : saved_) EXPECT_EQ(InsertClassEntry(entry, nullptr), S_OK);
    SetPreferOutOfProcess(preferOutOfProcess_);
  }

 private:
  std::vector<ClassRegistryEntry> saved_;
  BOOL preferOutOfProcess_ = FALSE;
};

// The factory starts with one reference and QueryInterface adds the caller's. Releasing the first
// leaves the caller as sole owner, or destroys the factory if the interface was refused.
HRESULT CreatorOne(REFIID riid, void** ppv) {
  auto* f = new CTestThingFactory(1);
  HRESULT hr = f->QueryInterface(riid, ppv);
  f->Release();
  return hr;
}

HRESULT CreatorTwo(REFIID riid, void** ppv) {
  auto* f = new CTestThingFactory(2);
  HRESULT hr = f->QueryInterface(riid, ppv);
  f->Release();
  return hr;
}

// Creates an object by the general lookup, which may go on to COM, and gives its tag. The result
// is -1 if creation fails, a value no factory here uses as a tag.
int TagOf(REFCLSID clsid) {
  ITestThing* thing = nullptr;
  if (FAILED(CreateRegisteredInstance(clsid, IID_ITestThing, reinterpret_cast<void**>(&thing)))) return -1;
  const int tag = thing->Tag();
  thing->Release();
  return tag;
}

TEST_F(ClassRegistry, SortsByMemoryOrderOfTheBytes) {
  // Static, because the registry keeps the pointer it is given: the loop below finds the two
  // entries by address, not by value. As numbers 2 precedes 256, but with the low byte first in
  // memory the order is reversed.
  static const CLSID two = {2, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  static const CLSID big = {256, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  const ULONG before = RegistryCount();
  ASSERT_EQ(RegisterClassCreator(&two, CreatorOne, "Two"), S_OK);
  ASSERT_EQ(RegisterClassCreator(&big, CreatorTwo, "Big"), S_OK);
  ASSERT_EQ(RegistryCount(), before + 2);
  ULONG posTwo = 0, posBig = 0;
  for (ULONG i = 0; i < RegistryCount(); ++i) {
    if (GetClassRegistryClsid(i) == &two) posTwo = i;
    if (GetClassRegistryClsid(i) == &big) posBig = i;
  }
  EXPECT_LT(posBig, posTwo);  // 00 01 00 00 sorts before 02 00 00 00
}

TEST_F(ClassRegistry, GrowsByHundredKeepingOrder) {
  static CLSID ids[150];
  std::mt19937 rng(11);
  for (auto& id : ids) {
    id = {uint32_t(rng()), uint16_t(rng()), uint16_t(rng()), {}};
    for (auto& b : id.Data4) b = uint8_t(rng());
  }
  const ULONG base = RegistryCount();
  ULONG capacity = 0;
  for (ULONG i = 0; i < 150; ++i) {
    ASSERT_EQ(RegisterClassCreator(&ids[i], CreatorOne, "Many"), S_OK);
    GetClassRegistrySize(nullptr, &capacity);
    const ULONG count = base + i + 1;
    // Capacity is the count rounded up to a whole hundred: 100 entries give 199 / 100 = 1, so 100,
    // and 101 give 200 / 100 = 2, so 200.
    EXPECT_EQ(capacity, ((count + 99) / 100) * 100) << "after " << count;
  }
  // Strictly less, so this rules out equal neighbours as well as wrong order.
  for (ULONG i = 1; i < RegistryCount(); ++i)
    EXPECT_LT(std::memcmp(GetClassRegistryClsid(i - 1), GetClassRegistryClsid(i), 16), 0);
}

TEST_F(ClassRegistry, DuplicateKeepsTheFirstCreator) {
  static const CLSID id = MakeGuid("{0B0B0B0B-0000-4000-8000-000000000001}");
  ASSERT_EQ(RegisterClassCreator(&id, CreatorOne, "First"), S_OK);
  EXPECT_EQ(RegisterClassCreator(&id, CreatorTwo, "Second"), HS_E_ALREADY_PRESENT);
  EXPECT_EQ(TagOf(id), 1);
  ITestThing* thing = nullptr;
  ASSERT_EQ(CreateLocalInstance(id, IID_ITestThing, reinterpret_cast<void**>(&thing)), S_OK);
  EXPECT_EQ(thing->Tag(), 1);
  thing->Release();
}

TEST_F(ClassRegistry, NullResultPointer) {
  // This class is not registered, yet the answer is E_INVALIDARG and not REGDB_E_CLASSNOTREG: the
  // missing result pointer decides first.
  static const CLSID id = MakeGuid("{0B0B0B0B-0000-4000-8000-000000000002}");
  EXPECT_EQ(CreateRegisteredInstance(id, IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetRegisteredClassObject(id, IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetLocalClassObject(id, IID_IUnknown, nullptr), E_INVALIDARG);
}

std::vector<ComCallRecord> ReadLog() {
  std::vector<ComCallRecord> log;
  ComCallLogRead(&log);
  return log;
}

TEST_F(ClassRegistry, UnknownClassGoesToComOutOfProcessFirst) {
  static const CLSID unknown = MakeGuid("{0B0B0B0B-0000-4000-8000-0000000000FF}");
  ComCallLogEnable(TRUE);
  EXPECT_EQ(SetPreferOutOfProcess(TRUE), FALSE);

  void* p = nullptr;
  ComCallLogClear();
  EXPECT_EQ(CreateRegisteredInstance(unknown, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  auto log = ReadLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].function, "CoCreateInstance");
  // 20 is CLSCTX_LOCAL_SERVER (4) plus CLSCTX_REMOTE_SERVER (16), so only servers outside the
  // process. The second try, 23, adds the in-process server (1) and handler (2).
  EXPECT_EQ(log[0].context, 20u);
  EXPECT_EQ(log[1].function, "CoCreateInstance");
  EXPECT_EQ(log[1].context, 23u);

  ComCallLogClear();
  EXPECT_EQ(GetRegisteredClassObject(unknown, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  log = ReadLog();
  ASSERT_EQ(log.size(), 2u);
  // Even when a class object is wanted, the out-of-process try is a CoCreateInstance; only the
  // fallback asks for the class object.
  EXPECT_EQ(log[0].function, "CoCreateInstance");
  EXPECT_EQ(log[0].context, 20u);
  EXPECT_EQ(log[1].function, "CoGetClassObject");
  EXPECT_EQ(log[1].context, 23u);

  // Stored data never reaches COM.
  ComCallLogClear();
  EXPECT_EQ(GetLocalClassObject(unknown, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CreateLocalInstance(unknown, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(ReadLog().empty());

  // With the preference off, the first try falls away and one call with the full context remains.
  EXPECT_EQ(SetPreferOutOfProcess(FALSE), TRUE);
  ComCallLogClear();
  EXPECT_EQ(CreateRegisteredInstance(unknown, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  log = ReadLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].context, 23u);
  ComCallLogEnable(FALSE);
}

TEST_F(ClassRegistry, ComRegisteredEntryIsServedByComWithItsContext) {
  static const CLSID id = MakeGuid("{0B0B0B0B-0000-4000-8000-000000000003}");
  auto* factory = new CTestThingFactory(7);
  ASSERT_EQ(RegisterClassWithCOM(&id, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, "ViaCom"), S_OK);
  ComCallLogEnable(TRUE);
  ComCallLogClear();
  EXPECT_EQ(TagOf(id), 7);
  auto log = ReadLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].function, "CoCreateInstance");
  EXPECT_EQ(log[0].context, DWORD(CLSCTX_LOCAL_SERVER));
  // Not one of the registry's own entries.
  void* p = nullptr;
  EXPECT_EQ(GetLocalClassObject(id, IID_IClassFactory, &p), REGDB_E_CLASSNOTREG);
  ComCallLogEnable(FALSE);
  // Revoked while the test still holds its own reference, so the factory is alive when the
  // registration lets go of it.
  RevokeAllClasses();
  factory->Release();
}

TEST_F(ClassRegistry, RevokeAllReleasesHeldObjectsAndComRegistrations) {
  static const CLSID held = MakeGuid("{0B0B0B0B-0000-4000-8000-000000000004}");
  static const CLSID viaCom = MakeGuid("{0B0B0B0B-0000-4000-8000-000000000005}");
  auto* heldFactory = new CTestThingFactory(3);
  auto* comFactory = new CTestThingFactory(4);
  ASSERT_EQ(RegisterClassObjectLocal(&held, heldFactory, "Held"), S_OK);
  ASSERT_EQ(RegisterClassWithCOM(&viaCom, comFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, "ViaCom"), S_OK);
  // One reference is the test's own and one came with the registration; after the revoke only the
  // test's is left.
  EXPECT_EQ(heldFactory->Count(), 2u);
  EXPECT_EQ(comFactory->Count(), 2u);
  EXPECT_EQ(TagOf(held), 3);

  RevokeAllClasses();
  EXPECT_EQ(RegistryCount(), 0u);
  EXPECT_EQ(heldFactory->Count(), 1u);
  EXPECT_EQ(comFactory->Count(), 1u);
  void* p = nullptr;
  // Asks COM directly, past the registry, to show that the registration there is gone too and not
  // just the entry.
  EXPECT_EQ(CoCreateInstance(viaCom, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(TagOf(held), -1);  // now a lookup goes to COM, which knows nothing
  heldFactory->Release();
  comFactory->Release();

  // The registry takes entries again after being emptied.
  EXPECT_EQ(RegisterClassCreator(&held, CreatorTwo, "Again"), S_OK);
  EXPECT_EQ(TagOf(held), 2);
}

// What a caller that empties the registry needs to put it back.
TEST_F(ClassRegistry, EntriesCopiedOutGoBackAsTheyWere) {
  static const CLSID id = MakeGuid("{0B0B0B0B-0000-4000-8000-000000000006}");
  ASSERT_EQ(RegisterClassCreator(&id, CreatorTwo, "Copied"), S_OK);
  std::vector<ClassRegistryEntry> copies;
  ClassRegistryEntry entry{};
  for (ULONG i = 0; GetClassRegistryEntry(i, &entry); ++i) {
    EXPECT_EQ(entry.clsid, GetClassRegistryClsid(i));
    if (entry.classObject) entry.classObject->AddRef();
    copies.push_back(entry);
  }
  EXPECT_EQ(copies.size(), RegistryCount());
  EXPECT_FALSE(GetClassRegistryEntry(0, nullptr));

  RevokeAllClasses();
  // Shows the class is really gone, so the tag found at the end can come only from the copies put
  // back.
  EXPECT_EQ(TagOf(id), -1);
  for (const ClassRegistryEntry& copy : copies) ASSERT_EQ(InsertClassEntry(copy, nullptr), S_OK);
  EXPECT_EQ(RegistryCount(), copies.size());
  EXPECT_EQ(TagOf(id), 2);
}

}  // namespace
