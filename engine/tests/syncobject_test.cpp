// The synchronisation object: its states, the parents and their cache
// files, commits, the generation ring and the busy database lock.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "engine/cid/cidwalk.h"
#include "engine/tests/synctest.h"
#include "storage/com/classreg.h"

using namespace synctest;

namespace {

using SyncObjectTest = SyncTest;

// ---- States ----------------------------------------------------------------------

enum class Start { New, Open, OpenChanged, Closed };

// One row holds what Reload, Commit, Rollback and Open must do from one starting state. Each call
// is tried on its own object, so no column depends on the outcome of another.
struct StateRow {
  const char* name;
  Start start;
  HRESULT reload;           // Reload from that state
  bool reloadOpens;
  HRESULT commit;           // Commit from that state (after a fresh start)
  bool commitCloses;        // Commit leaves the closed state
  int rollbackRecords;      // 0xc0000d08 records of Rollback from that state
  bool openWritesGeneration;  // Open from that state saves first
};

class SyncObjectStates : public SyncTest, public ::testing::WithParamInterface<StateRow> {
 protected:
  // Brings a new object into the wanted state through its public calls, without reading parents.
  // The records are cleared last, so that later counts cover only the call under test and not the
  // Open or Commit that led there.
  ComPtr<CSyncMCIDDB> Reach(Start start) {
    auto sync = NewSync();
    if (start == Start::New) return sync;
    EXPECT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    if (start == Start::OpenChanged) sync->SetChanged();
    if (start == Start::Closed) {
      EXPECT_EQ(sync->Commit(), S_OK);
    }
    ClearRecords();
    return sync;
  }
};

// Four blocks share one library on disk, each with its own object. The braces matter: an object
// left open is released at the end of its block, which gives up the database lock before the next
// block opens the library. A released object with changes also saves, so the generation may move
// on between blocks.
TEST_P(SyncObjectStates, FollowTheStateTable) {
  const StateRow& row = GetParam();
  BuildAll();
  {
    auto sync = Reach(row.start);
    EXPECT_EQ(sync->Reload(), row.reload);
    // A refused Reload must leave an open object open, so the two open starting states expect true
    // here although their Reload fails.
    EXPECT_EQ(sync->IsOpen(), row.reloadOpens || row.start == Start::Open || row.start == Start::OpenChanged);
  }
  {
    auto sync = Reach(row.start);
    // Taken before Commit because the closed state is kept, not set, when the object was closed
    // already. A new object stays neither open nor closed.
    const bool wasClosed = sync->IsClosed();
    EXPECT_EQ(sync->Commit(), row.commit);
    EXPECT_FALSE(sync->IsOpen());
    // Commit of an object that is not open calls no Rollback.
    EXPECT_EQ(sync->IsClosed(), row.commitCloses || wasClosed);
    EXPECT_FALSE(sync->HoldsDatabaseLock());
  }
  {
    auto sync = Reach(row.start);
    EXPECT_EQ(sync->Rollback(), S_OK);
    // Only the row with unsaved changes expects a record, since only there does Rollback drop
    // something. The other rows also end closed, but silently.
    EXPECT_EQ(Events(EV_LIBRARY_ROLLED_BACK), row.rollbackRecords);
    if (row.rollbackRecords) {
      EXPECT_EQ(Record(EV_LIBRARY_ROLLED_BACK)->type, 4u);
      EXPECT_EQ(Record(EV_LIBRARY_ROLLED_BACK)->hr, S_OK);
    }
    EXPECT_TRUE(sync->IsClosed());
    EXPECT_FALSE(sync->IsOpen());
    EXPECT_FALSE(sync->IsChanged());
    EXPECT_FALSE(sync->HoldsDatabaseLock());
  }
  {
    auto sync = Reach(row.start);
    // Read after the starting state is reached, so only a save made by Open itself can alter the
    // set. Comparing names works because these few saves stay far below the ten numbers of the
    // ring, where each save still brings a new file name.
    const std::set<std::string> before = Generations(lib_);
    EXPECT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    EXPECT_TRUE(sync->IsOpen());
    EXPECT_FALSE(sync->IsClosed());
    EXPECT_TRUE(sync->HoldsDatabaseLock());
    EXPECT_EQ(Generations(lib_) != before, row.openWritesGeneration);
    EXPECT_TRUE(HasPackage(sync->LibraryIndex(), kLibraryPackage));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncObjectStates,
    ::testing::Values(StateRow{"New", Start::New, E_UNEXPECTED, false, S_OK, false, 0, false},
                      StateRow{"Open", Start::Open, E_UNEXPECTED, false, S_OK, true, 0, false},
                      StateRow{"OpenChanged", Start::OpenChanged, E_UNEXPECTED, false, S_OK, true, 1, true},
                      StateRow{"Closed", Start::Closed, S_OK, true, S_OK, false, 0, false}),
    [](const ::testing::TestParamInfo<StateRow>& info) { return std::string(info.param.name); });

// Reload takes no arguments, so the library path and the wish for a parent must survive the
// closing. Both ways of closing are tried, each followed by a second Commit that must succeed
// without disturbing what Reload needs.
TEST_F(SyncObjectTest, ReloadAfterCommitOrRollbackKeepsTheParentIndexAndCommitTwiceIsQuiet) {
  BuildAll();
  for (const bool viaCommit : {true, false}) {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
    ASSERT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
    EXPECT_EQ(viaCommit ? sync->Commit() : sync->Rollback(), S_OK);
    EXPECT_EQ(sync->Commit(), S_OK);
    EXPECT_EQ(sync->Reload(), S_OK);
    EXPECT_TRUE(sync->IsOpen());
    EXPECT_TRUE(sync->HoldsDatabaseLock());
    EXPECT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
    EXPECT_TRUE(HasPackage(sync->LibraryIndex(), kLibraryPackage));
  }
}

TEST_F(SyncObjectTest, ReloadWithoutASuccessfulOpenChangesNothing) {
  BuildAll();
  auto sync = NewSync();
  // Rollback closes even a new object, so being closed is not enough for Reload: it also needs an
  // earlier Open that succeeded.
  EXPECT_EQ(sync->Rollback(), S_OK);  // closed, but no library was ever opened
  EXPECT_EQ(sync->Reload(), E_UNEXPECTED);
  EXPECT_TRUE(sync->IsClosed());
  EXPECT_FALSE(sync->IsOpen());
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
}

TEST_F(SyncObjectTest, OpenOfAMissingLibraryFailsWithItsRecordAndHoldsNoLock) {
  auto sync = NewSync();
  std::filesystem::create_directories(lib_);  // a directory without a database
  const HRESULT hr = OpenLib(sync.Get(), FALSE);
  EXPECT_EQ(hr, DB_E_NOT_A_LIBRARY);
  EXPECT_EQ(Records(EV_LIBRARY_NOT_ACCESSIBLE, DB_E_NOT_A_LIBRARY), 1);
  EXPECT_FALSE(sync->IsOpen());
  // A failed Open leaves the object neither open nor closed, the same pair of answers a new object
  // gives.
  EXPECT_FALSE(sync->IsClosed());
  EXPECT_FALSE(sync->HoldsDatabaseLock());
  EXPECT_EQ(sync->LibraryFiles(), nullptr);
}

TEST_F(SyncObjectTest, RegisteredFactoryCreatesAndOpens) {
  BuildAll();
  ComPtr<ISyncMCIDDBFactory> factory;
  ASSERT_EQ(GetRegisteredClassObject(CLSID_CSyncMCIDDB, IID_ISyncMCIDDBFactory, factory.PutVoid()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
  ComPtr<ISyncMCIDDB2> sync;
  ASSERT_EQ(factory->CreateAndOpen(StringObject(lib_).Get(), nullptr, IID_ISyncMCIDDB2, sync.PutVoid()), S_OK);
  ComPtr<IUnknown> unknown;
  ComPtr<ISyncMCIDDB> first;
  ASSERT_EQ(sync->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  ASSERT_EQ(sync->QueryInterface(IID_ISyncMCIDDB, first.PutVoid()), S_OK);
  // COM identity requires one IUnknown address per object. The two versions of the interface are
  // also expected at that address, so a pointer to the newer one serves as the older.
  EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(sync.Get()));
  EXPECT_EQ(static_cast<void*>(first.Get()), static_cast<void*>(sync.Get()));
  ComPtr<IClassFactory> none;
  EXPECT_EQ(sync->QueryInterface(IID_IClassFactory, none.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(sync->Reload(), E_UNEXPECTED);  // open already
  EXPECT_EQ(sync->UpdateAllCIDs(), SYNC_S_NO_CIDS);  // the fixture library has none
  EXPECT_EQ(sync->Reserved(), E_NOTIMPL);
  // The notification slot runs the notifications: nothing new to send here.
  EXPECT_EQ(sync->SendNotifications(), S_FALSE);
  EXPECT_EQ(sync->Commit(), S_OK);

  ComPtr<ISyncMCIDDB> failed;
  const std::string nowhere = Root() + "/nowhere";
  // A failed open must not hand out a half-built object, so the result pointer is checked as well
  // as the code.
  EXPECT_TRUE(
      FAILED(factory->CreateAndOpen(StringObject(nowhere).Get(), nullptr, IID_ISyncMCIDDB, failed.PutVoid())));
  EXPECT_EQ(failed.Get(), nullptr);
}

// ---- Parents and their cache files -------------------------------------------------

TEST_F(SyncObjectTest, WithoutParentNothingIsRead) {
  BuildAll();
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
  // The library does name parents here; the FALSE passed to Open is what keeps them unread, and so
  // no cache file appears either.
  EXPECT_EQ(sync->ParentIndex(), nullptr);
  EXPECT_EQ(sync->ParentFiles(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/index/cache1.dat"));
}

// The first Open copies the parent's current generation to the cache and stores the id from the
// parent's pointer file. The second finds that id unchanged and reads the copy.
TEST_F(SyncObjectTest, ACurrentCacheIsReadInsteadOfTheParentsGeneration) {
  BuildAll();
  {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
    EXPECT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
    EXPECT_TRUE(IsEqualGUID(StoredIdentity(sync.Get(), 1), PointerId(parent_)));
    EXPECT_TRUE(sync->IsChanged());  // a first identity
    // Commit puts the stored identity on disk. Without it the second object would have no id to
    // compare and could not tell that the cache is current.
    EXPECT_EQ(sync->Commit(), S_OK);
  }
  EXPECT_EQ(Contents(lib_ + "/index/cache1.dat"), Contents(parent_ + "/index/" + Current(parent_)));
  // Without the parent's generation file only the cache can give its index.
  ASSERT_TRUE(std::filesystem::remove(parent_ + "/index/" + Current(parent_)));
  // The pointer file of the parent is still there, so its id can be compared even though the
  // generation it names is gone. The names are noted to show that an unchanged Commit writes
  // nothing.
  const std::set<std::string> before = Generations(lib_);
  const std::string current = Current(lib_);
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
  EXPECT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
  EXPECT_FALSE(sync->IsChanged());
  EXPECT_EQ(Events(EV_SECONDARY_PARENT_USED), 0);
  EXPECT_EQ(sync->Commit(), S_OK);
  EXPECT_EQ(Generations(lib_), before);
  EXPECT_EQ(Current(lib_), current);
}

// No package changes here. Saving the parent again gives its pointer a new id, and recording that
// id in the library is by itself a change that Commit has to write.
TEST_F(SyncObjectTest, AChangedIdentityAloneWritesAGeneration) {
  BuildAll();
  {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  const GUID first = PointerId(parent_);
  ASSERT_EQ(SaveGenerations(parent_, 1), S_OK);
  // Guards the setup: if the id had stayed the same, the rest of the test would have nothing to
  // detect.
  ASSERT_FALSE(IsEqualGUID(PointerId(parent_), first));
  const std::string current = Current(lib_);
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
  EXPECT_TRUE(sync->IsChanged());
  EXPECT_TRUE(IsEqualGUID(StoredIdentity(sync.Get(), 1), PointerId(parent_)));
  EXPECT_EQ(sync->Commit(), S_OK);
  EXPECT_NE(Current(lib_), current);
  // The saved store keeps the new identity.
  auto again = NewSync();
  // Opened without the parent, so the id can only come from the saved library store and not from a
  // new look at the parent.
  ASSERT_EQ(OpenLib(again.Get(), FALSE), S_OK);
  EXPECT_TRUE(IsEqualGUID(StoredIdentity(again.Get(), 1), PointerId(parent_)));
}

TEST_F(SyncObjectTest, AMissingPrimaryFallsBackToTheSecondaryWithAWarning) {
  BuildParents();
  BuildLib(Root() + "/missing", secondary_);
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
  EXPECT_TRUE(HasPackage(sync->ParentIndex(), kSecondaryPackage));
  const ErrorRecord* warning = Record(EV_SECONDARY_PARENT_USED);
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->type, 2u);
  // The fallback worked, so the warning carries a success code; a count by a failing HRESULT would
  // miss it.
  EXPECT_TRUE(SUCCEEDED(warning->hr));
  // The secondary keeps its own slot: identity 2 and cache2.dat. Nothing is written under number 1
  // for a primary that could not be read.
  EXPECT_TRUE(IsEqualGUID(StoredIdentity(sync.Get(), 2), PointerId(secondary_)));
  const std::string cmp =
      "cmp -s '" + lib_ + "/index/cache2.dat' '" + secondary_ + "/index/" + Current(secondary_) + "'";
  EXPECT_EQ(std::system(cmp.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/index/cache1.dat"));
}

TEST_F(SyncObjectTest, BothParentsRefusingAccessLeaveNoParentIndex) {
  BuildAll();
  auto sync = NewSync();
  // Must be set before Open, which connects the parents. The double is held by one reference here;
  // QueryInterface gives the caller its own, so the object survives when the local pointer goes.
  sync->SetParentConnectorForTesting([](IUnknown*, REFIID riid, void** out) {
    auto refusing = ComPtr<CRefusingVFS>::Adopt(new CRefusingVFS(MakeHr(0x80040416u)));
    return refusing->QueryInterface(riid, out);
  });
  // Parents are optional for opening: the library itself is usable, and the refusals show only as
  // one error record for each parent and a null parent index.
  EXPECT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
  EXPECT_TRUE(sync->IsOpen());
  EXPECT_EQ(sync->ParentIndex(), nullptr);
  EXPECT_EQ(Records(EV_PRIMARY_PARENT_DENIED, MakeHr(0x80040416u)), 1);
  EXPECT_EQ(Records(EV_SECONDARY_PARENT_DENIED, MakeHr(0x80040416u)), 1);
  EXPECT_EQ(Record(EV_PRIMARY_PARENT_DENIED)->type, 1u);
  EXPECT_EQ(Events(EV_SECONDARY_PARENT_USED), 0);
  EXPECT_FALSE(sync->IsChanged());
}

// Both configured parents point nowhere, so any attempt to read them would show up as a record. An
// override also leaves the library untouched: no cache file, no stored identity, no change to
// save.
TEST_F(SyncObjectTest, AnOverrideIsTheOnlyParentRead) {
  BuildParents();
  BuildLib(Root() + "/no-primary", Root() + "/no-secondary");
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), TRUE, parent_), S_OK);
  EXPECT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
  EXPECT_TRUE(sync->WithParent());
  EXPECT_FALSE(sync->IsChanged());
  EXPECT_EQ(Events(EV_SECONDARY_PARENT_USED), 0);
  EXPECT_EQ(Events(EV_PRIMARY_PARENT_DENIED), 0);
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/index/cache1.dat"));
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/index/cache2.dat"));
  EXPECT_TRUE(IsEqualGUID(StoredIdentity(sync.Get(), 1), UNSET_GUID));
}

// The stored identity still matches the parent, so comparing ids alone would accept the damaged
// cache. The copy has to be found unreadable and made again; since the identity stays the same,
// the library does not count as changed.
TEST_F(SyncObjectTest, ATruncatedCacheIsCopiedAgain) {
  BuildAll();
  {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  const std::string cache = lib_ + "/index/cache1.dat";
  const std::string whole = Contents(cache);
  // Makes sure that half of the file is a real truncation and not an almost empty file cut to
  // nothing.
  ASSERT_GT(whole.size(), 20u);
  std::filesystem::resize_file(cache, whole.size() / 2);
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
  EXPECT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
  EXPECT_EQ(Contents(cache), Contents(parent_ + "/index/" + Current(parent_)));
  EXPECT_TRUE(IsEqualGUID(StoredIdentity(sync.Get(), 1), PointerId(parent_)));
  EXPECT_FALSE(sync->IsChanged());
  EXPECT_EQ(Events(EV_SECONDARY_PARENT_USED), 0);
}

// Three opens follow one parent: readable, then with a new id but a damaged generation, then
// repaired. The stored id may move only in the first and the last.
TEST_F(SyncObjectTest, AnIdentityIsStoredOnlyOnceItsDatabaseWasRead) {
  BuildAll();
  GUID first = UNSET_GUID;
  {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
    first = StoredIdentity(sync.Get(), 1);
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  // The parent's next generation does not read: its identity is not kept.
  ASSERT_EQ(SaveGenerations(parent_, 1), S_OK);
  const std::string generation = parent_ + "/index/" + Current(parent_);
  const std::string good = Contents(generation);
  // The pointer file is left alone, so it announces the new id while the generation it names is
  // cut in half.
  std::filesystem::resize_file(generation, good.size() / 2);
  {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
    // Had the new id been stored now, the library would claim to have read a generation it never
    // could, and the last Open would see no difference and report no change.
    EXPECT_TRUE(IsEqualGUID(StoredIdentity(sync.Get(), 1), first));
    EXPECT_TRUE(HasPackage(sync->ParentIndex(), kSecondaryPackage));  // the fallback
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  // Once it reads, the new identity is stored.
  std::ofstream(generation, std::ios::binary | std::ios::trunc) << good;
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
  EXPECT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
  EXPECT_TRUE(IsEqualGUID(StoredIdentity(sync.Get(), 1), PointerId(parent_)));
  EXPECT_FALSE(IsEqualGUID(PointerId(parent_), first));
  EXPECT_TRUE(sync->IsChanged());
}

// ---- Saving --------------------------------------------------------------------------

TEST_F(SyncObjectTest, ReleasingAnOpenChangedObjectSavesIt) {
  BuildAll();
  const std::string current = Current(lib_);
  {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    sync->SetLastNotificationNumber(42);
    sync->SetChanged();
  }
  EXPECT_NE(Current(lib_), current);
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
  // The number comes back through a second object, which shows that the new generation holds the
  // data and not just a new name.
  EXPECT_EQ(sync->LastNotificationNumber(), 42u);
  EXPECT_TRUE(HasPackage(sync->LibraryIndex(), kLibraryPackage));
}

TEST_F(SyncObjectTest, TenCommitsWrapTheGenerationRing) {
  BuildAll();
  // One round past the ring's ten numbers: round 10 gives 0000000a and round 11 starts again at
  // 00000001. Number 0 is not used again.
  for (unsigned n = 1; n <= 11; ++n) {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    sync->SetChanged();
    ASSERT_EQ(sync->Commit(), S_OK);
    char expected[64];
    std::snprintf(expected, sizeof expected, "current generation: /index/%08x.db", n == 11 ? 1u : n);
    // The dump tool runs as its own process while the object still exists. Its "lock: free"
    // therefore shows that Commit gives up the lock, not the later release of the object.
    const std::string command = std::string(HSDUMP_PATH) + " --library '" + lib_ + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string shown;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) shown += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    EXPECT_NE(shown.find("lock: free"), std::string::npos) << shown;
  }
  // The wrap reuses number 1 and leaves the file of number 10 in place.
  EXPECT_TRUE(Generations(lib_).count("0000000a.db"));
}

// A save stopped between its pointers left db.inf naming the new
// generation and db2.inf the one before; the new one is then damaged. Open
// reports the damage, opens the one before with the damaged-database
// warning, and its Commit writes a generation past both, without a change
// of its own: the library converges.
TEST_F(SyncObjectTest, ADamagedCurrentGenerationOpensTheOneBeforeAndTheCommitConverges) {
  BuildAll();
  // Two saves with the numbers 40 and 41, so the value read later tells which of the two
  // generations was opened.
  for (int n = 0; n < 2; ++n) {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    sync->SetLastNotificationNumber(DWORD(40 + n));
    sync->SetChanged();
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  const std::string current = Current(lib_);  // "0000000N.db"
  unsigned number = 0;
  ASSERT_EQ(std::sscanf(current.c_str(), "%8x.db", &number), 1);
  // The generation before is number - 1, which must be a real saved one and not 0.
  ASSERT_GT(number, 1u);
  // The stopped save: db2.inf still names the generation before.
  std::string pointer = Contents(lib_ + "/index/db2.inf");
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", number - 1);
  // The pointer begins with the generation as eight hex digits. Replacing exactly eight characters
  // keeps the length and leaves the rest as it was; with generation 2 current, db2.inf now names
  // 00000001.
  pointer.replace(0, 8, digits);
  std::ofstream(lib_ + "/index/db2.inf", std::ios::binary | std::ios::trunc) << pointer;
  const std::string damaged = lib_ + "/index/" + current;
  const std::string bytes = Contents(damaged);
  std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);

  {
    auto sync = NewSync();
    ClearRecords();
    ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    EXPECT_EQ(sync->LastNotificationNumber(), 40u);  // the tree of the generation before
    const ErrorRecord* warning = Record(EV_LIBRARY_INDEX_UNREADABLE);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->type, 2u);
    EXPECT_TRUE(FAILED(warning->hr));
    // The failed read leaves its own record with the same code as the warning, so both the cause
    // and the fallback can be seen.
    EXPECT_EQ(Records(EV_DB_CANNOT_LOCK_READ, warning->hr), 1);
    // There was no SetChanged here. Opening the older generation is enough to make Commit write,
    // otherwise db.inf would go on naming the damaged file.
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  char next[32];
  // The successor in the ring: 2 % 10 + 1 gives 3, and 10 % 10 + 1 gives 1. Counting from the
  // damaged generation, not from the one opened, avoids writing over either.
  std::snprintf(next, sizeof next, "%08x.db", number % 10 + 1);
  EXPECT_EQ(Current(lib_), next);
  auto sync = NewSync();
  ClearRecords();
  ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
  EXPECT_EQ(Record(EV_LIBRARY_INDEX_UNREADABLE), nullptr);
  EXPECT_EQ(sync->LastNotificationNumber(), 40u);
  EXPECT_TRUE(HasPackage(sync->LibraryIndex(), kLibraryPackage));
}

// ---- The busy database lock ------------------------------------------------------------

// A helper process that holds the library's lock until it is told to end.
struct LockHolder {
  pid_t pid = -1;
  int release = -1;
  // Returns after the child has reported over the first pipe whether it holds the lock, so a test
  // can rely on the lock from the next statement on. The second pipe carries no data: closing its
  // write end is the signal to stop.
  explicit LockHolder(const std::string& library) {
    int ready[2], stop[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(stop), 0);
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end. While any copy stays open, its read
      // below would never see the end of the pipe and the child would not stop.
      close(stop[1]);
      auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(library.c_str()));
      IUnknown* lock = nullptr;
      char byte = 0;
      const bool held = SUCCEEDED(vfs->Connect()) &&
                        SUCCEEDED(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, &lock));
      byte = held ? 1 : 0;
      // _exit is used on each path so that the forked copy neither returns into the test nor runs
      // the parent's exit handlers and flushes its buffers twice.
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      // Blocks until the parent closes its end. The expected result is 0 for end of file, so only
      // a negative value is an error.
      if (read(stop[0], &byte, 1) < 0) _exit(2);
      _exit(held ? 0 : 1);
    }
    // With the parent's copy closed, a child that dies early makes the read below return 0 and
    // fail the check instead of waiting forever.
    close(ready[1]);
    close(stop[0]);
    release = stop[1];
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1);
    close(ready[0]);
  }
  // Waits for the child to be gone, so the lock is free when this returns. Resetting pid makes a
  // second call harmless, which the destructor needs after an explicit End.
  void End() {
    if (pid < 0) return;
    close(release);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
  ~LockHolder() { End(); }
};

TEST_F(SyncObjectTest, AReloadWaitsForALockHeldForThreeAttempts) {
  BuildAll();
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
  ASSERT_EQ(sync->Commit(), S_OK);
  // Started only after Commit has freed the lock; the child could not take it while the object was
  // open.
  LockHolder holder(lib_);
  int waits = 0;
  sync->SetLockWaitForTesting([&](DWORD ms) {
    EXPECT_EQ(ms, kDatabaseLockWait);
    // The hook stands in for the sleep between attempts. Three attempts fail, the third wait ends
    // the holder, and the fourth attempt succeeds, so no real time has to pass.
    if (++waits == 3) holder.End();
  });
  ClearRecords();
  EXPECT_EQ(sync->Reload(), S_OK);
  EXPECT_EQ(waits, 3);
  EXPECT_TRUE(sync->IsOpen());
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);  // the failed attempts left nothing
  EXPECT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
}

TEST_F(SyncObjectTest, ALockHeldThroughoutFailsOpenAndReloadAndIsNotKept) {
  BuildAll();
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
  ASSERT_EQ(sync->Commit(), S_OK);
  LockHolder holder(lib_);
  int waits = 0;
  sync->SetLockWaitForTesting([&](DWORD) { ++waits; });
  // Reload goes first because it needs the closed state that Commit left. After its failure the
  // object is neither open nor closed.
  for (const bool reload : {true, false}) {
    ClearRecords();
    waits = 0;
    EXPECT_EQ(reload ? sync->Reload() : OpenLib(sync.Get(), FALSE), DB_E_LOCKED);
    EXPECT_EQ(waits, kDatabaseLockRetries);
    EXPECT_EQ(Records(EV_LIBRARY_NOT_ACCESSIBLE, DB_E_LOCKED), 1);
    EXPECT_EQ(Records(EV_DB_CANNOT_LOCK_READ, DB_E_LOCKED), 1);  // the last attempt's only
    EXPECT_FALSE(sync->IsOpen());
    EXPECT_FALSE(sync->IsClosed());
    EXPECT_FALSE(sync->HoldsDatabaseLock());
    EXPECT_EQ(sync->Reload(), E_UNEXPECTED);
    // Brings the object back to closed, so that the Open pass begins in the same state as the
    // Reload pass did.
    sync->Rollback();
  }
  holder.End();
  // Nothing of ours holds the lock afterwards.
  auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(lib_.c_str()));
  ASSERT_EQ(vfs->Connect(), S_OK);
  IUnknown* lock = nullptr;
  // The object under test still exists here, so a lock it had kept by mistake would make this load
  // fail.
  EXPECT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, &lock), S_OK);
  ReleaseLibraryDatabaseLock(&lock);
}

}  // namespace
