/*
 * Runs a library's create, save, read and lock calls against a real directory and checks which
 * generation file a read ends up with. A created library holds 00000000.db; each save writes the
 * next numbered file and names it in the pointers db.inf and db2.inf, which later reads follow.
 * The tests tell the saves apart by the small number stored in each tree, and they damage, rename
 * or remove index files on disk between calls, so the order of steps within a test matters. The
 * last part loads a parent library through a cache file in a second library and counts how often
 * the parent's generation file is opened.
 */
#include <cstdio>
#include <set>

#include "platform/com/com.h"

#include "libfiles/librarydump.h"
#include "libfiles/tests/librarytest.h"
#include "platform/win32/testing/without_random.h"
#include "platform/win32/win32.h"
#include "storage/strings/nativestring.h"

using namespace librarytest;

namespace {

class GenerationsTest : public LibraryTest {};

// A sorted set, so the order in which the directory lists its files does not matter, and a
// leftover temporary file would show up in a comparison.
std::set<std::string> IndexFiles(const std::string& lib) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(lib + "/index")) names.insert(e.path().filename().string());
  return names;
}

TEST_F(GenerationsTest, CreatedLibraryReadsAtGenerationZeroAndFirstSaveWritesBothPointers) {
  auto vfs = Library();
  Create(vfs.Get(), 7);
  EXPECT_EQ(IndexFiles(lib_), (std::set<std::string>{"00000000.db"}));
  EXPECT_TRUE(std::filesystem::exists(lib_ + "/mcid.lok"));
  std::string name;
  EXPECT_EQ(Read(vfs.Get(), &name), 7u);
  EXPECT_EQ(name, "/index/00000000.db");

  ASSERT_EQ(Save(vfs.Get(), 8), S_OK);
  EXPECT_EQ(Read(vfs.Get(), &name), 8u);
  EXPECT_EQ(name, "/index/00000001.db");
  const std::string primary = Contents(Index("db.inf")), secondary = Contents(Index("db2.inf"));
  // A pointer is 8 hex digits for the generation followed by the 16 raw bytes of its id, hence 24
  // bytes and the offset of 8 below.
  ASSERT_EQ(primary.size(), 24u);
  EXPECT_EQ(primary.substr(0, 8), "00000001");
  EXPECT_EQ(primary, secondary);
  GUID id;
  std::memcpy(&id, primary.data() + 8, 16);
  EXPECT_FALSE(IsEqualGUID(id, UNSET_GUID));
  // A second save draws a new id.
  ASSERT_EQ(Save(vfs.Get(), 9), S_OK);
  EXPECT_NE(Contents(Index("db.inf")).substr(8), primary.substr(8));
}

// The second tree holds a different number, so an overwritten index would show in the file's
// bytes.
TEST_F(GenerationsTest, CreateOnAnExistingLibraryChangesNothing) {
  auto vfs = Library();
  Create(vfs.Get(), 1);
  const std::string before = Contents(Index("00000000.db"));
  EXPECT_EQ(CreateLibraryDatabase(vfs.Get(), IID_IWHSNode, Tree(2).Get()), DB_E_EXISTS);
  EXPECT_EQ(Contents(Index("00000000.db")), before);
  // An index directory without a lock file is refused as well.
  std::filesystem::remove(lib_ + "/mcid.lok");
  EXPECT_EQ(CreateLibraryDatabase(vfs.Get(), IID_IWHSNode, Tree(2).Get()), DB_E_EXISTS);
}

// Saves 1 to 10 write 1 to a, the 11th writes 1 again and the 12th writes 2, so the newest
// content, 112, lies in 00000002.db. Number 0 is not used again, and 00000000.db stays beside the
// ten others.
TEST_F(GenerationsTest, DepartureTwelveSavesCycleThroughTenNumbersWithLowerCaseNames) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  for (DWORD i = 1; i <= 12; ++i) ASSERT_EQ(Save(vfs.Get(), 100 + i), S_OK) << i;
  EXPECT_EQ(IndexFiles(lib_),
            (std::set<std::string>{"00000000.db", "00000001.db", "00000002.db", "00000003.db", "00000004.db",
                                   "00000005.db", "00000006.db", "00000007.db", "00000008.db", "00000009.db",
                                   "0000000a.db", "db.inf", "db2.inf"}));
  std::string name;
  EXPECT_EQ(Read(vfs.Get(), &name), 112u);
  EXPECT_EQ(name, "/index/00000002.db");
}

TEST_F(GenerationsTest, DepartureUpperCaseGenerationFileWithAnEightBytePointerLoads) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  for (DWORD i = 1; i <= 10; ++i) ASSERT_EQ(Save(vfs.Get(), i), S_OK);
  // The file on disk is now upper case while the pointer is lower case, so it is found only if
  // case is ignored. The name reported stays lower case.
  std::filesystem::rename(Index("0000000a.db"), Index("0000000A.db"));
  // The short form of the pointer, the digits without an id. With db2.inf removed below, it is the
  // only one left.
  Put(Index("db.inf"), "0000000a");
  std::filesystem::remove(Index("db2.inf"));
  std::string name;
  EXPECT_EQ(Read(vfs.Get(), &name), 10u);
  EXPECT_EQ(name, "/index/0000000a.db");
  // The next save goes on from there.
  ASSERT_EQ(Save(vfs.Get(), 11), S_OK);
  EXPECT_EQ(Read(vfs.Get(), &name), 11u);
  // After a the count returns to 1, not to b or 0.
  EXPECT_EQ(name, "/index/00000001.db");
}

TEST_F(GenerationsTest, MissingPrimaryPointerFallsBackToTheSecondary) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  ASSERT_EQ(Save(vfs.Get(), 1), S_OK);
  ASSERT_EQ(Save(vfs.Get(), 2), S_OK);
  // Names the older of two generations that both exist, so reading 1 shows that the pointer
  // decides and not the highest number on disk.
  Put(Index("db2.inf"), "00000001");
  std::filesystem::remove(Index("db.inf"));
  EXPECT_EQ(Read(vfs.Get()), 1u);
}

// Each row: the primary pointer's content; the secondary names generation 1.
struct PointerCase {
  std::string content;
  bool accepted;
};

// Length and digits are tested apart: some rows have a wrong length, others the right length with
// a character that is not a hex digit. An accepted primary leads to generation 2, a refused one to
// the secondary's generation 1.
TEST_F(GenerationsTest, OnlyPointersOfEightOrTwentyFourBytesWithHexDigitsAreAccepted) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  ASSERT_EQ(Save(vfs.Get(), 1), S_OK);
  ASSERT_EQ(Save(vfs.Get(), 2), S_OK);
  std::string id16(16, '\x11');
  const PointerCase cases[] = {
      {"", false},
      {"0000000", false},
      {"00000002", true},
      {"000000020", false},
      {"00000002" + std::string(15, '\x11'), false},
      {"00000002" + id16, true},
      {"00000002" + id16 + "x", false},
      {"0000000g" + id16, false},
      {"0000 002", false},
  };
  for (const PointerCase& c : cases) {
    Put(Index("db.inf"), c.content);
    Put(Index("db2.inf"), "00000001");
    EXPECT_EQ(Read(vfs.Get()), c.accepted ? 2u : 1u) << c.content.size();
    // Both damaged: no generation is guessed.
    if (!c.accepted) {
      Put(Index("db2.inf"), c.content);
      // Drops the records of earlier calls, so the one looked for below comes from this read.
      LibraryErrorStack().PopToMarker();
      ComPtr<IUnknown> handle;
      EXPECT_EQ(ReadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, handle.Put()), DB_E_NOT_A_LIBRARY);
      EXPECT_TRUE(HasRecord(EV_DB_CANNOT_READ, DB_E_NOT_A_LIBRARY));
      ComPtr<IUnknown> lock;
      LibraryErrorStack().PopToMarker();
      // Loading with the lock fails with the same code as reading, but it records an event of its
      // own.
      EXPECT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), DB_E_NOT_A_LIBRARY);
      EXPECT_TRUE(HasRecord(EV_DB_CANNOT_LOCK_READ, DB_E_NOT_A_LIBRARY));
    }
  }
}

// Pointers lost while 00000001.db is still there must not bring back the content of generation 0,
// which would hide a save. Once that file is gone too, the library counts as newly created and
// reads as 5.
TEST_F(GenerationsTest, GenerationZeroOnlyWhenNoSavedGenerationExists) {
  auto vfs = Library();
  Create(vfs.Get(), 5);
  ASSERT_EQ(Save(vfs.Get(), 6), S_OK);
  std::filesystem::remove(Index("db.inf"));
  std::filesystem::remove(Index("db2.inf"));
  ComPtr<IUnknown> handle;
  EXPECT_EQ(ReadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, handle.Put()), DB_E_NOT_A_LIBRARY);
  std::filesystem::remove(Index("00000001.db"));
  EXPECT_EQ(Read(vfs.Get()), 5u);
}

// The index is intact here; the missing lock file alone is enough to refuse the load, and no
// handle is given out.
TEST_F(GenerationsTest, NotALibraryWithoutTheLockFile) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  std::filesystem::remove(lib_ + "/mcid.lok");
  ComPtr<IUnknown> lock;
  EXPECT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), DB_E_NOT_A_LIBRARY);
  EXPECT_TRUE(HasRecord(EV_DB_CANNOT_LOCK_READ, DB_E_NOT_A_LIBRARY));
  EXPECT_EQ(lock.Get(), nullptr);
}

TEST_F(GenerationsTest, SecondLoadInTheProcessIsLockedUntilRelease) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, first.Put()), S_OK);
  EXPECT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, second.Put()), DB_E_LOCKED);
  // The release takes the address of a raw pointer and sets it to null, so the reference is first
  // detached from the ComPtr, which would otherwise release it a second time.
  IUnknown* handle = first.Detach();
  EXPECT_EQ(ReleaseLibraryDatabaseLock(&handle), S_OK);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, second.Put()), S_OK);
}

TEST_F(GenerationsTest, HandlesGiveTheirNames) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  ASSERT_EQ(Save(vfs.Get(), 1), S_OK);
  ComPtr<IUnknown> lock;
  ASSERT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), S_OK);
  ComPtr<IDatabaseFileInfo> info;
  ASSERT_EQ(lock.As(&info), S_OK);
  ComPtr<IRNativeString08> current, next;
  ASSERT_EQ(info->GetCurrentName(IID_IRNativeString08, current.PutVoid()), S_OK);
  ASSERT_EQ(info->GetNextName(IID_IRNativeString08, next.PutVoid()), S_OK);
  char text[64];
  ULONG needed = 0;
  current->GetString(text, sizeof text, &needed);
  EXPECT_STREQ(text, "/index/00000001.db");
  next->GetString(text, sizeof text, &needed);
  // The next name carries the .tmp ending, unlike the .db of the current one.
  EXPECT_STREQ(text, "/index/00000002.tmp");
  ComPtr<IWDatabaseFileInfo> writable;
  // A lock handle shows its names but does not let them be set; the sync handle below does.
  EXPECT_EQ(lock.As(&writable), E_NOINTERFACE);

  // A sync handle before its first read has no names.
  ComPtr<IUnknown> sync;
  ASSERT_EQ(SyncReadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, sync.Put()), S_OK);
  ComPtr<IWDatabaseFileInfo> syncInfo;
  ASSERT_EQ(sync.As(&syncInfo), S_OK);
  // Setting both names to null puts the handle into the state without names, in which the getters
  // answer E_UNEXPECTED instead of an empty string.
  ASSERT_EQ(syncInfo->SetNames(nullptr, nullptr), S_OK);
  EXPECT_EQ(syncInfo->GetCurrentName(IID_IRNativeString08, current.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(syncInfo->GetNextName(IID_IRNativeString08, next.PutVoid()), E_UNEXPECTED);
}

TEST_F(GenerationsTest, TooLittleFreeSpaceWritesNothingAndEndsTheLock) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  // One byte under the limit: a save needs at least 512000 free bytes, and that exact figure is
  // accepted further down.
  SetDiskFreeSpaceForTests(511999);
  DatabaseVersionRecord version;
  ComPtr<IUnknown> lock;
  ASSERT_EQ(LoadLibraryDatabase(&version, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), S_OK);
  IUnknown* handle = lock.Detach();
  // The handle is cleared although the save fails, so the caller must not release it again.
  EXPECT_EQ(SaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, Tree(1).Get(), &handle), DB_E_DISK_FULL);
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(HasRecord(EV_DB_DISK_ALMOST_FULL, DB_E_DISK_FULL));
  EXPECT_EQ(InsertOf(EV_DB_DISK_ALMOST_FULL), "C:\\Lib\\");
  // The lack of space is reported by its own event alone, without the general write error on top.
  EXPECT_FALSE(HasRecord(EV_DB_CANNOT_WRITE, DB_E_DISK_FULL));
  EXPECT_EQ(IndexFiles(lib_), (std::set<std::string>{"00000000.db"}));
  // This load would answer DB_E_LOCKED if the refused save had kept the lock.
  ASSERT_EQ(LoadLibraryDatabase(&version, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), S_OK);
  lock.Reset();

  SetDiskFreeSpaceForTests(512000);
  EXPECT_EQ(Save(vfs.Get(), 1), S_OK);
  SetDiskFreeSpaceForTests(~0ull);
  EXPECT_EQ(Read(vfs.Get()), 1u);
}

// A save that cannot draw the new generation's id fails before it writes a
// byte; it never names the generation with an id of zeros.
TEST_F(GenerationsTest, SaveWithoutRandomBytesFailsAndWritesNothing) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  ASSERT_EQ(Save(vfs.Get(), 1), S_OK);
  const std::set<std::string> files = IndexFiles(lib_);
  const std::string primary = Contents(Index("db.inf")), secondary = Contents(Index("db2.inf"));
  // The callback turns the one expected error into 0 and anything else into 1, because only a
  // status number comes back. Where the random source cannot be cut off, the test is skipped and
  // not passed.
  const int status = RunWithoutRandom([&] { return Save(vfs.Get(), 2) == HRESULT_FROM_WIN32(ERROR_GEN_FAILURE) ? 0 : 1; });
  if (status == kWithoutRandomUnavailable) GTEST_SKIP() << "no system call filter here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(IndexFiles(lib_), files);
  EXPECT_EQ(Contents(Index("db.inf")), primary);
  EXPECT_EQ(Contents(Index("db2.inf")), secondary);
  EXPECT_EQ(Read(vfs.Get()), 1u);
  // A normal save works straight afterwards, so the failed one left no lock behind.
  EXPECT_EQ(Save(vfs.Get(), 3), S_OK);
  EXPECT_EQ(Read(vfs.Get()), 3u);
}

TEST_F(GenerationsTest, FreeSpaceComesFromTheVolume) {
  ULARGE_INTEGER caller{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\Lib\\", &caller, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // The caller's share may be smaller than the free space of the volume, through quotas or
  // reserved blocks, but not larger.
  EXPECT_LE(caller.QuadPart, free.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\Missing\\", &caller, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(GenerationsTest, AccessAndRenameFollowWindows) {
  Put(lib_ + "/a.txt", "a");
  Put(lib_ + "/b.txt", "b");
  // The file was written as a.txt, so this also checks that case is ignored. Mode 0 asks whether
  // the file exists, 2 whether it can be written and 4 whether it can be read.
  EXPECT_EQ(_access("C:\\Lib\\A.TXT", 0), 0);
  EXPECT_EQ(_access("C:\\Lib\\missing", 0), -1);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_TRUE(SetFileAttributesA("C:\\Lib\\a.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(_access("C:\\Lib\\a.txt", 2), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_access("C:\\Lib\\a.txt", 4), 0);
  // An existing target is never replaced.
  EXPECT_EQ(crt::rename("C:\\Lib\\b.txt", "C:\\Lib\\a.txt"), -1);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Contents(lib_ + "/a.txt"), "a");
  EXPECT_EQ(crt::rename("C:\\Lib\\b.txt", "C:\\Lib\\c.txt"), 0);
  EXPECT_EQ(Contents(lib_ + "/c.txt"), "b");
  // The source went away with the rename before, so this one fails for lack of a file and not
  // because of its target.
  EXPECT_EQ(crt::rename("C:\\Lib\\b.txt", "C:\\Lib\\d.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Ten is the number of saves after which the names repeat: from generation 1, nine saves lead to a
// and the tenth writes 00000001.db again. A check by name alone would miss the change and
// overwrite the other process's work.
TEST_F(GenerationsTest, ToolSaveRefusesAfterTenSavesByAnotherProcess) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  ASSERT_EQ(Save(vfs.Get(), 1), S_OK);
  DatabaseVersionRecord version;
  ComPtr<IUnknown> sync;
  ComPtr<IRHSNode> root;
  ASSERT_EQ(SyncReadLibraryDatabase(&version, vfs.Get(), IID_IRHSNode, root.PutVoid(), sync.Put()), S_OK);
  ComPtr<IUnknown> readHandle;
  ASSERT_EQ(ReadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, readHandle.Put()), S_OK);

  // The other process connects to the library itself and returns 1 on the first save that fails.
  // Its last save stores 200 + 9 = 209.
  Process other = Process::Start([](int) {
    auto library = Connected();
    for (DWORD i = 0; i < 10; ++i)
      if (Save(library.Get(), 200 + i) != S_OK) return 1;
    return 0;
  });
  ASSERT_EQ(other.Wait(), 0);
  // The names are the same again; the id tells the saves apart.
  EXPECT_EQ(NameText(sync.Get()), "/index/00000001.db");
  const std::string written = Contents(Index("00000001.db"));
  // Both flags start out as the opposite of what is expected, so a call that did not set them
  // would be caught.
  BOOL lockFailed = TRUE, changed = FALSE;
  EXPECT_EQ(SyncSaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, Tree(999).Get(), sync.Get(), &lockFailed,
                                    &changed),
            E_UNEXPECTED);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(lockFailed);
  EXPECT_EQ(Contents(Index("00000001.db")), written);
  EXPECT_EQ(Read(vfs.Get()), 209u);
  BOOL same = TRUE, failed = TRUE;
  EXPECT_EQ(IsSameLibraryDatabase(vfs.Get(), readHandle.Get(), &same, &failed), S_OK);
  EXPECT_FALSE(same);
  EXPECT_FALSE(failed);
  // The lock ended with the refusal.
  ComPtr<IUnknown> lock;
  // This load succeeds only if the refused save gave up its lock.
  EXPECT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), S_OK);
}

TEST_F(GenerationsTest, ToolSaveTakesTheNewNamesAndIdAndSavesAgain) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  DatabaseVersionRecord version;
  ComPtr<IUnknown> sync;
  ComPtr<IRHSNode> root;
  ASSERT_EQ(SyncReadLibraryDatabase(&version, vfs.Get(), IID_IRHSNode, root.PutVoid(), sync.Put()), S_OK);
  BOOL lockFailed = TRUE, changed = TRUE;
  ASSERT_EQ(SyncSaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, Tree(1).Get(), sync.Get(), &lockFailed,
                                    &changed),
            S_OK);
  EXPECT_FALSE(changed);
  EXPECT_EQ(NameText(sync.Get()), "/index/00000001.db");
  // Works with the same handle because the first save stored its new names and id there. If it had
  // not, the handle would look out of date and this save would be refused as changed.
  ASSERT_EQ(SyncSaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, Tree(2).Get(), sync.Get(), &lockFailed,
                                    &changed),
            S_OK);
  EXPECT_EQ(Read(vfs.Get()), 2u);
  BOOL same = FALSE, failed = TRUE;
  EXPECT_EQ(IsSameLibraryDatabase(vfs.Get(), sync.Get(), &same, &failed), S_OK);
  EXPECT_TRUE(same);
  // A held lock is reported as such.
  ComPtr<IUnknown> lock;
  ASSERT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), S_OK);
  EXPECT_EQ(SyncSaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, Tree(3).Get(), sync.Get(), &lockFailed,
                                    &changed),
            DB_E_LOCKED);
  // lockFailed separates a lock held by someone else from a library that has changed, so the
  // caller can tell which of the two stopped the save.
  EXPECT_TRUE(lockFailed);
  EXPECT_TRUE(HasRecord(EV_DB_CANNOT_LOCK_WRITE, DB_E_LOCKED));
}

// The status is appended to the printed text, so one comparison covers both. c is an int so that
// EOF stays distinct from a byte of 0xFF.
std::string Dump(const char* root) {
  std::FILE* out = std::tmpfile();
  const int status = PrintLibraryState(root, out);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
  std::fclose(out);
  return text + "status " + std::to_string(status) + "\n";
}

TEST_F(GenerationsTest, DumpShowsPointersGenerationsAndTheLock) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  ASSERT_EQ(Save(vfs.Get(), 1), S_OK);
  // Seven digits, one too few, so the secondary counts as damaged. The primary is valid, and the
  // dump still ends with status 0.
  Put(Index("db2.inf"), "0000000");
  ComPtr<IUnknown> lock;
  ASSERT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), S_OK);
  std::string id = Contents(Index("db.inf")).substr(8);
  GUID guid;
  std::memcpy(&guid, id.data(), 16);
  EXPECT_EQ(Dump("C:\\Lib"), "library C:\\Lib\n"
                               "db.inf: generation 1, id " + GuidToString(guid) + ", valid\n"
                               "db2.inf: damaged\n"
                               "current generation: /index/00000001.db\n"
                               "generation files: 00000000.db 00000001.db\n"
                               "lock: held\n"
                               "status 0\n");
  lock.Reset();
  // Releasing the lock leaves the lock file in place and empty; the file is needed, since a
  // library without it cannot be loaded.
  EXPECT_EQ(Contents(lib_ + "/mcid.lok"), "");
  // A pointer without an id is still valid and is shown with id none.
  Put(Index("db.inf"), "00000001");
  std::filesystem::remove(Index("db2.inf"));
  EXPECT_EQ(Dump("C:\\Lib"), "library C:\\Lib\n"
                               "db.inf: generation 1, id none, valid\n"
                               "db2.inf: missing\n"
                               "current generation: /index/00000001.db\n"
                               "generation files: 00000000.db 00000001.db\n"
                               "lock: free\n"
                               "status 0\n");
}

// ---- Parent cache ------------------------------------------------------------

class ParentCacheTest : public LibraryTest {
 protected:
  // The parent is a full library whose generation 1 holds 41. counting_ wraps only the parent, so
  // reads of the cache are not counted. The cache side gets a bare index directory and no
  // database, since it only has to hold the cache file.
  void SetUp() override {
    LibraryTest::SetUp();
    std::filesystem::create_directories(Root() + "/drives/c/Parent");
    parent_ = Connected("C:\\Parent");
    Create(parent_.Get(), 0);
    ASSERT_EQ(Save(parent_.Get(), 41), S_OK);
    counting_ = ComPtr<CFaultVFS>::Adopt(new CFaultVFS(parent_.Get()));
    cache_ = Library();
    std::filesystem::create_directories(lib_ + "/index");
    cacheName_ = Loc("/index/cache1.dat");
  }
  // id goes in as the id the cache is believed to hold and comes out as the parent's current one
  // when the load succeeds, so a test passes the same variable from call to call.
  HRESULT LoadParent(GUID* id, DWORD* marker) {
    ComPtr<IRHSNode> root;
    HRESULT hr = LoadParentIndexFile(nullptr, static_cast<IWVFS*>(counting_.Get()), IID_IRHSNode, root.PutVoid(), id,
                                     cache_.Get(), cacheName_.Get());
    *marker = MarkerOf(root.Get());
    return hr;
  }
  // Counts opens of the parent's generation file alone. Reading the parent's pointers does not add
  // to it, so the count says how often the content was fetched.
  int GenerationOpens() { return counting_->opened["/index/00000001.db"]; }
  GUID ParentId() {
    GUID id;
    std::memcpy(&id, Contents(Root() + "/drives/c/Parent/index/db.inf").data() + 8, 16);
    return id;
  }

  ComPtr<IWVFS> parent_, cache_;
  ComPtr<CFaultVFS> counting_;
  ComPtr<IUnknown> cacheName_;
};

// The unset id matches no saved generation, so the first load copies the parent's file byte for
// byte. The second brings the matching id, and the count stays at 1.
TEST_F(ParentCacheTest, NewIdRefreshesTheCacheAndSameIdReadsOnlyTheCache) {
  GUID id = UNSET_GUID;
  DWORD marker = 0;
  ASSERT_EQ(LoadParent(&id, &marker), S_OK);
  EXPECT_EQ(marker, 41u);
  EXPECT_EQ(GenerationOpens(), 1);
  EXPECT_TRUE(IsEqualGUID(id, ParentId()));
  EXPECT_EQ(Contents(lib_ + "/index/cache1.dat"), Contents(Root() + "/drives/c/Parent/index/00000001.db"));

  ASSERT_EQ(LoadParent(&id, &marker), S_OK);
  EXPECT_EQ(marker, 41u);
  EXPECT_EQ(GenerationOpens(), 1);
}

// The id must stay as it was on failure. If it were moved on, the next load would take the cache
// for current and not fetch the mended file.
TEST_F(ParentCacheTest, ParentFileCutShortKeepsTheIdAndCopiesAgainNextTime) {
  const std::string file = Root() + "/drives/c/Parent/index/00000001.db";
  const std::string whole = Contents(file);
  Put(file, whole.substr(0, whole.size() - 5));
  const GUID before = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  GUID id = before;
  DWORD marker = 0;
  EXPECT_TRUE(FAILED(LoadParent(&id, &marker)));
  EXPECT_TRUE(IsEqualGUID(id, before));
  EXPECT_TRUE(HasEvent(EV_DB_CANNOT_READ));
  // The copy that did not read is not left in the cache.
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/index/cache1.dat"));
  Put(file, whole);
  ASSERT_EQ(LoadParent(&id, &marker), S_OK);
  EXPECT_EQ(marker, 41u);
  // One open for the load that failed and one for the load that worked.
  EXPECT_EQ(GenerationOpens(), 2);
  EXPECT_TRUE(IsEqualGUID(id, ParentId()));
}

// The id matches, so the cache is tried first. Its content does not read, and the load then
// fetches the parent's file again instead of failing, which makes two opens in all.
TEST_F(ParentCacheTest, DamagedCacheMarkedCurrentIsCopiedAgain) {
  GUID id = UNSET_GUID;
  DWORD marker = 0;
  ASSERT_EQ(LoadParent(&id, &marker), S_OK);
  Put(lib_ + "/index/cache1.dat", "DOVODEVI V1.0 ");
  ASSERT_EQ(LoadParent(&id, &marker), S_OK);
  EXPECT_EQ(marker, 41u);
  EXPECT_EQ(GenerationOpens(), 2);
  EXPECT_EQ(Contents(lib_ + "/index/cache1.dat"), Contents(Root() + "/drives/c/Parent/index/00000001.db"));
}

}  // namespace
