// The reporter, the store and its enumerator, over a small object directory
// of the test's own class table.
#include <gtest/gtest.h>

#include <vector>

#include "engine/progress/progress.h"
#include "storage/com/classreg.h"

namespace {

// The one collection of the fake directory: it keeps the stores added to it
// and passes every update on to each of them.
class FakeCollection final : public IObjectCollection, public IProgressSink, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IObjectCollection, IProgressSink>(this, riid); }

  // Each call is counted and stored without a check for duplicates, so a store that added itself
  // twice would show up both in adds and in the size of members.
  HRESULT Add(IUnknown* member) override {
    ++adds;
    members.push_back(ComPtr<IUnknown>(member));
    return S_OK;
  }
  HRESULT Remove(IUnknown* member) override {
    // Counted before the search, so a call for an object that was not added shows up here too.
    ++removes;
    for (auto it = members.begin(); it != members.end(); ++it) {
      // Compares raw pointers, so the caller has to pass the same IUnknown pointer to Remove that
      // it passed to Add.
      if (it->Get() == member) {
        members.erase(it);
        // The erase has invalidated the iterator, so the loop must end here; one call takes out at
        // most one entry.
        return S_OK;
      }
    }
    return S_FALSE;
  }
  HRESULT UpdateEntry(IUnknown* entry) override {
    for (const ComPtr<IUnknown>& member : members) {
      ComPtr<IProgressSink> sink;
      // A member without IProgressSink is passed over, and a sink's own result is dropped: the
      // sender of an update gets S_OK whatever the stores answered.
      if (SUCCEEDED(member->QueryInterface(IID_IProgressSink, sink.PutVoid()))) sink->UpdateEntry(entry);
    }
    return S_OK;
  }

  // Holds a reference to each member until Remove, or until the collection itself goes.
  std::vector<ComPtr<IUnknown>> members;
  int adds = 0;
  int removes = 0;
};

// Owned by the fixture, which creates it in SetUp and clears it in TearDown. FakeDirectory uses it
// unchecked, so a directory may be asked for its collection only while a test runs.
FakeCollection* g_collection = nullptr;
// Counts the creations that got past g_directoryFails; a refused one leaves it as it was.
int g_directoriesMade = 0;
// Read anew at each creation, so a test can switch the directory off and on again between two
// calls.
bool g_directoryFails = false;
// SetUp does not reset this or g_lastKind, so read them only after a Register in the same test.
GUID g_lastKey{};
LONG g_lastKind = 0;

// Has no state of its own: whichever instance is asked, for whatever kind and key, the answer is
// the one g_collection, and the arguments are kept for the test to look at.
class FakeDirectory final : public IObjectDirectory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IObjectDirectory>(this, riid); }
  HRESULT GetCollection(LONG kind, REFGUID key, REFIID riid, void** ppv) override {
    g_lastKind = kind;
    g_lastKey = key;
    return g_collection->QueryInterface(riid, ppv);
  }
};

class FakeDirectoryFactory final : public IClassFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // Stands before the count and before the object is made, so a refusal leaves a null result and
    // g_directoriesMade unchanged.
    if (g_directoryFails) return REGDB_E_CLASSNOTREG;
    ++g_directoriesMade;
    auto* directory = new FakeDirectory;
    const HRESULT hr = directory->QueryInterface(riid, ppv);
    // The object starts with one reference and QueryInterface adds the caller's. Dropping the
    // first leaves the caller as sole owner, or destroys the object if the interface was refused.
    directory->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

HRESULT CreateFakeDirectoryFactory(REFIID riid, void** ppv) {
  auto* factory = new FakeDirectoryFactory;
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

class ProgressStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once for the whole suite, which is why the factory keeps no state and the tests steer
    // it through the globals.
    ASSERT_EQ(RegisterClassCreator(&CLSID_ObjectDirectory, &CreateFakeDirectoryFactory, "FakeObjectDirectory"), S_OK);
  }
  void SetUp() override {
    // A new collection for each test starts the counters adds and removes at 0.
    g_collection = new FakeCollection;
    g_directoriesMade = 0;
    g_directoryFails = false;
  }
  void TearDown() override {
    // Gives up the fixture's reference. The ComPtr locals of the test body are gone by now, so a
    // store left in members would lose its last owner along with the collection.
    g_collection->Release();
    g_collection = nullptr;
  }

  static ComPtr<IProgressStore> NewStore() {
    ComPtr<IProgressStore> store;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. After a failure the caller gets an empty pointer.
    EXPECT_EQ(CreateRegisteredInstance(CLSID_CProgressStore, IID_IProgressStore, store.PutVoid()), S_OK);
    return store;
  }
  static ComPtr<IProgress> NewReporter() {
    ComPtr<IProgress> reporter;
    // Creating a reporter already needs the directory: with g_directoryFails set it is refused,
    // before anything is reported.
    EXPECT_EQ(CreateRegisteredInstance(CLSID_CProgress, IID_IProgress, reporter.PutVoid()), S_OK);
    return reporter;
  }
  static ComPtr<IWProgressEntry> NewEntry(const GUID& id, DWORD position) {
    ComPtr<IWProgressEntry> entry;
    EXPECT_EQ(CreateRegisteredInstance(CLSID_CWProgressEntry, IID_IWProgressEntry, entry.PutVoid()), S_OK);
    entry->SetId(&id);
    entry->SetPosition(position, 2);
    entry->SetTotal(1000, 2);
    entry->SetStep(100, 3);
    // Set so that the test for absent texts has a text that could have been carried over.
    entry->SetLevelText("Opening library...", 2);
    return entry;
  }
  static ComPtr<IProgressEntryEnum> Enumerate(const ComPtr<IProgressStore>& store) {
    ComPtr<IProgressEntryEnum> entries;
    EXPECT_EQ(store->EnumEntries(IID_IProgressEntryEnum, entries.PutVoid()), S_OK);
    return entries;
  }
  // The identifier and level-2 position of the next entry; false at the end.
  static bool NextEntry(const ComPtr<IProgressEntryEnum>& entries, GUID* id, DWORD* position) {
    IRProgressEntry* entry = nullptr;
    // A value Next would not produce for one entry, so the checks below prove that it wrote the
    // count, at the end as well.
    ULONG fetched = 99;
    const HRESULT hr = entries->Next(1, &entry, &fetched);
    if (hr != S_OK) {
      // Any result but S_OK ends the walk, but one other than S_FALSE also fails the test, so an
      // error cannot pass for the end.
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(fetched, 0u);
      return false;
    }
    EXPECT_EQ(fetched, 1u);
    entry->GetId(id);
    entry->GetPosition(position, 2);
    // Next handed out a reference of its own, which has to be given back once the values are read.
    entry->Release();
    return true;
  }

  static constexpr GUID kFirst = MakeGuid("{11111111-0000-0000-0000-000000000001}");
  static constexpr GUID kSecond = MakeGuid("{22222222-0000-0000-0000-000000000002}");
  static constexpr GUID kThird = MakeGuid("{33333333-0000-0000-0000-000000000003}");
};

// After the first two reports the order is first (100), second (200). Reporting first again with
// 300 replaces its pair and moves it to the end: second (200), first (300).
TEST_F(ProgressStore, TwoReportsOfOneEntryLeaveOnePairTheNewestLast) {
  const ComPtr<IProgressStore> store = NewStore();
  ASSERT_EQ(store->Register(), S_OK);
  EXPECT_EQ(g_lastKind, kProgressCollectionKind);
  EXPECT_TRUE(IsEqualGUID(g_lastKey, ProgressStoreKey));
  const ComPtr<IProgress> reporter = NewReporter();
  const ComPtr<IWProgressEntry> first = NewEntry(kFirst, 100), second = NewEntry(kSecond, 200);
  ASSERT_EQ(reporter->Report(first.Get()), S_OK);
  ASSERT_EQ(reporter->Report(second.Get()), S_OK);
  first->SetPosition(300, 2);
  ASSERT_EQ(reporter->Report(first.Get()), S_OK);
  first->SetPosition(400, 2);  // not reported: the store keeps its snapshot

  const ComPtr<IProgressEntryEnum> entries = Enumerate(store);
  GUID id{};
  DWORD position = 0;
  ASSERT_TRUE(NextEntry(entries, &id, &position));
  EXPECT_TRUE(IsEqualGUID(id, kSecond));
  EXPECT_EQ(position, 200u);
  ASSERT_TRUE(NextEntry(entries, &id, &position));
  EXPECT_TRUE(IsEqualGUID(id, kFirst));
  EXPECT_EQ(position, 300u);
  // A third entry here would mean that the old pair of kFirst was still stored beside the new one.
  EXPECT_FALSE(NextEntry(entries, &id, &position));
  ASSERT_EQ(store->Unregister(), S_OK);
}

TEST_F(ProgressStore, EnumeratedEntriesCarryNumbersButNoTexts) {
  const ComPtr<IProgressStore> store = NewStore();
  ComPtr<IProgressSink> sink;
  // Feeds the store straight through its sink, so neither Register nor a reporter takes part.
  ASSERT_EQ(store->QueryInterface(IID_IProgressSink, sink.PutVoid()), S_OK);
  const ComPtr<IWProgressEntry> entry = NewEntry(kFirst, 150);
  ASSERT_EQ(sink->UpdateEntry(entry.Get()), S_OK);
  const ComPtr<IProgressEntryEnum> entries = Enumerate(store);
  IRProgressEntry* copies[2] = {};
  ULONG fetched = 0;
  // Asks for two where one is stored: S_FALSE says fewer came than asked for, and the one that did
  // come is still valid and must be released.
  EXPECT_EQ(entries->Next(2, copies, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  DWORD value = 0;
  copies[0]->GetPosition(&value, 2);
  EXPECT_EQ(value, 150u);
  copies[0]->GetTotal(&value, 2);
  EXPECT_EQ(value, 1000u);
  copies[0]->GetStep(&value, 3);
  EXPECT_EQ(value, 100u);
  char* text = nullptr;
  // An absent text is a success with a null pointer, not an error, so callers have to check the
  // pointer.
  EXPECT_EQ(copies[0]->GetLevelText(&text, 2), S_OK);
  EXPECT_EQ(text, nullptr);
  copies[0]->Release();
  // A stored object without IRProgressEntry is refused.
  EXPECT_EQ(sink->UpdateEntry(store.Get()), E_NOINTERFACE);
}

TEST_F(ProgressStore, AnEmptyStoreEnumeratesNothing) {
  const ComPtr<IProgressStore> store = NewStore();
  const ComPtr<IProgressEntryEnum> entries = Enumerate(store);
  IRProgressEntry* entry = nullptr;
  ULONG fetched = 7;
  EXPECT_EQ(entries->Next(1, &entry, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(entries->Skip(1), S_FALSE);
  // Creating and enumerating a store gets by without the directory; it takes Register to ask for
  // one.
  EXPECT_EQ(g_directoriesMade, 0);
}

TEST_F(ProgressStore, SkipMovesOnByItsCountAndCloneStartsAtTheFirst) {
  const ComPtr<IProgressStore> store = NewStore();
  ASSERT_EQ(store->Register(), S_OK);
  const ComPtr<IProgress> reporter = NewReporter();
  for (const auto& [id, position] : {std::pair{kFirst, 1u}, std::pair{kSecond, 2u}, std::pair{kThird, 3u}}) {
    // The entry is a temporary that dies with this statement, so what is enumerated below comes
    // from what the store kept.
    ASSERT_EQ(reporter->Report(NewEntry(id, position).Get()), S_OK);
  }
  const ComPtr<IProgressEntryEnum> entries = Enumerate(store);
  // Passes over kFirst and kSecond, so the next entry is kThird and after it the enumerator is at
  // its end.
  EXPECT_EQ(entries->Skip(2), S_OK);
  GUID id{};
  DWORD position = 0;
  ASSERT_TRUE(NextEntry(entries, &id, &position));
  EXPECT_TRUE(IsEqualGUID(id, kThird));

  // A clone of an enumerator at its end starts at the first entry.
  ComPtr<IProgressEntryEnum> clone;
  ASSERT_EQ(entries->Clone(clone.Put()), S_OK);
  ASSERT_TRUE(NextEntry(clone, &id, &position));
  EXPECT_TRUE(IsEqualGUID(id, kFirst));
  // Stepping the clone has not moved the enumerator it came from.
  EXPECT_FALSE(NextEntry(entries, &id, &position));

  // Fewer left than asked for.
  EXPECT_EQ(clone->Skip(5), S_FALSE);
  EXPECT_FALSE(NextEntry(clone, &id, &position));
  EXPECT_EQ(clone->Reset(), S_OK);
  // Skipping exactly as many as there are is a full success; the end shows at the next call.
  EXPECT_EQ(clone->Skip(3), S_OK);
  EXPECT_FALSE(NextEntry(clone, &id, &position));
  ASSERT_EQ(store->Unregister(), S_OK);
}

TEST_F(ProgressStore, RegisteringTwiceAddsOnceAndUnregisteringAnUnregisteredStoreMakesNoDirectory) {
  const ComPtr<IProgressStore> store = NewStore();
  EXPECT_EQ(store->Unregister(), S_OK);
  EXPECT_EQ(g_directoriesMade, 0);
  EXPECT_EQ(g_collection->removes, 0);

  EXPECT_EQ(store->Register(), S_OK);
  EXPECT_EQ(store->Register(), S_OK);
  EXPECT_EQ(g_collection->adds, 1);
  // The second Register returned before it asked for a directory.
  EXPECT_EQ(g_directoriesMade, 1);
  ASSERT_EQ(g_collection->members.size(), 1u);
  ComPtr<IProgressStore> member;
  ASSERT_EQ(g_collection->members[0]->QueryInterface(IID_IProgressStore, member.PutVoid()), S_OK);
  // What the store added to the collection is itself, not a stand-alone helper object.
  EXPECT_EQ(member.Get(), store.Get());

  EXPECT_EQ(store->Unregister(), S_OK);
  EXPECT_EQ(store->Unregister(), S_OK);
  EXPECT_EQ(g_collection->removes, 1);
  EXPECT_TRUE(g_collection->members.empty());
  // It may register again.
  EXPECT_EQ(store->Register(), S_OK);
  EXPECT_EQ(g_collection->adds, 2);
  EXPECT_EQ(store->Unregister(), S_OK);
}

TEST_F(ProgressStore, WithoutADirectoryNothingRegistersOrReports) {
  g_directoryFails = true;
  const ComPtr<IProgressStore> store = NewStore();
  EXPECT_EQ(store->Register(), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(store->Unregister(), S_OK);  // still unregistered
  ComPtr<IProgress> reporter;
  // The same error code comes through from the directory's factory to whoever creates the
  // reporter.
  EXPECT_EQ(CreateRegisteredInstance(CLSID_CProgress, IID_IProgress, reporter.PutVoid()), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(reporter.Get(), nullptr);

  g_directoryFails = false;
  ASSERT_EQ(store->Register(), S_OK);
  g_directoryFails = true;
  // Unregister creates a directory afresh instead of keeping the one from Register, so it can fail
  // although Register succeeded.
  EXPECT_EQ(store->Unregister(), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(g_collection->members.size(), 1u);  // the flag did not change
  g_directoryFails = false;
  // Since the failed attempt left the store registered, a second one can complete the removal.
  EXPECT_EQ(store->Unregister(), S_OK);
}

TEST_F(ProgressStore, ReportsRefuseWhatIsNoWritableEntry) {
  const ComPtr<IProgress> reporter = NewReporter();
  // Null gets the same code as an object without the writable interface.
  EXPECT_EQ(reporter->Report(nullptr), E_NOINTERFACE);
  ComPtr<IRProgressEntry> snapshot;
  ASSERT_EQ(NewEntry(kFirst, 1)->Snapshot(IID_IRProgressEntry, snapshot.PutVoid()), S_OK);
  // A snapshot offers the reading interface but not the writing one, so it cannot be reported
  // again.
  EXPECT_EQ(reporter->Report(snapshot.Get()), E_NOINTERFACE);

  ComPtr<IinStream> buffer;
  EXPECT_EQ(reporter->CreateMemoryBuffer(IID_IinStream, buffer.PutVoid()), S_OK);
  ComPtr<IoutStream> out;
  EXPECT_EQ(buffer->QueryInterface(IID_IoutStream, out.PutVoid()), S_OK);
}

TEST_F(ProgressStore, ClassObjectsRefuseLockServerAndIgnoreAnOuterObject) {
  for (const CLSID* clsid : {&CLSID_CProgressEntry, &CLSID_CWProgressEntry, &CLSID_CProgress, &CLSID_CProgressStore}) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(GetRegisteredClassObject(*clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
    EXPECT_EQ(factory->LockServer(FALSE), E_NOTIMPL);
    ComPtr<IUnknown> outer;
    // Any live object will do as the outer one, as the factories take no notice of it.
    ASSERT_EQ(CreateRegisteredInstance(CLSID_CProgressEntry, IID_IUnknown, outer.PutVoid()), S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, object.PutVoid()), S_OK);
    EXPECT_NE(object.Get(), nullptr);
    // The result is an independent object; the outer one is neither handed back nor refused with
    // an aggregation error.
    EXPECT_NE(object.Get(), outer.Get());
    // An interface the class lacks: nothing handed out.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, object.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(object.Get(), nullptr);
  }
}

}  // namespace
