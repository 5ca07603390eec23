// Saves killed by SIGKILL at each of their mutating calls, locks held by
// other processes, and readers beside a writer.
#include <cstdlib>
#include <set>

#include "libfiles/tests/librarytest.h"

using namespace librarytest;

namespace {

class CrashTest : public LibraryTest {
 protected:
  // Copies of the library directory.
  void Keep(const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(lib_, to, std::filesystem::copy_options::recursive);
  }
  void Restore(const std::string& from) {
    std::filesystem::remove_all(lib_);
    std::filesystem::copy(from, lib_, std::filesystem::copy_options::recursive);
  }
  // A save of the marker in a child stopped at its Nth mutating call: true
  // when it was killed there, false when the save completed first.
  static bool KilledSave(int n, DWORD marker) {
    Process child = Process::Start([n, marker](int fd) {
      FaultPlan::calls = 0;
      FaultPlan::stopAt = n;
      FaultPlan::pipeFd = fd;
      auto faulty = ComPtr<CFaultVFS>::Adopt(new CFaultVFS(Connected().Get()));
      const HRESULT hr = Save(static_cast<IWVFS*>(faulty.Get()), marker);
      Send(fd, 0);
      return hr == S_OK ? 0 : 1;
    });
    const int reached = child.Receive();
    if (reached == n) {
      child.Kill();
      return true;
    }
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(child.Wait(), 0);
    return false;
  }
  // The library opens under the lock at one of the trees; its current
  // generation file's bzip2 stream tests whole. Gives the marker.
  DWORD Opens(const std::set<DWORD>& allowed, bool zeroAllowed, const std::string& where) {
    auto vfs = Library();
    ComPtr<IUnknown> lock;
    ComPtr<IRHSNode> root;
    EXPECT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, root.PutVoid(), lock.Put()), S_OK) << where;
    const DWORD marker = MarkerOf(root.Get());
    EXPECT_TRUE(allowed.count(marker)) << where << ": marker " << marker;
    const std::string name = NameText(lock.Get());
    if (!zeroAllowed) {
      EXPECT_NE(name, "/index/00000000.db") << where;
    }
    const std::string check = "tail -c +16 '" + lib_ + name + "' | bzip2 -t 2>/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << where << ": " << name;
    return marker;
  }
  // A new library saved `saves` times (marker i at save i), kept aside.
  std::string StartAfter(DWORD saves) {
    auto vfs = Library();
    Create(vfs.Get(), 0);
    for (DWORD i = 1; i <= saves; ++i) EXPECT_EQ(Save(vfs.Get(), i), S_OK);
    const std::string start = Root() + "/start";
    Keep(start);
    return start;
  }
  // Kills a save at every call in turn, from the state in `start`.
  void EveryCall(const std::string& start, DWORD oldMarker, bool oldIsZero, bool twice) {
    const std::string killed = Root() + "/killed";
    for (int n = 1;; ++n) {
      Restore(start);
      const bool wasKilled = KilledSave(n, 500);
      const std::string where = "killed at " + std::to_string(n);
      Opens({oldMarker, 500}, oldIsZero, where);
      if (!wasKilled) {
        EXPECT_GT(n, 10);
        break;
      }
      if (twice) {
        Keep(killed);
        for (int m = 1;; ++m) {
          Restore(killed);
          const bool again = KilledSave(m, 600);
          Opens({oldMarker, 500, 600}, oldIsZero, where + ", then at " + std::to_string(m));
          if (!again) break;
        }
        Restore(killed);
      }
      // One more save, then a load, gives that save's tree.
      auto vfs = Library();
      ASSERT_EQ(Save(vfs.Get(), 700), S_OK) << where;
      EXPECT_EQ(Read(vfs.Get()), 700u) << where;
    }
  }
};

// A save killed between its two pointers leaves them naming the new
// generation (the one written first) and the one before. When the current
// generation is then damaged, in each way a disk or a stopped copy damages
// a file, the library opens at the other one with the damage reported, and
// the next save writes a generation past both.
TEST_F(CrashTest, ADamagedCurrentGenerationOpensAtTheAdjacentOneAndTheNextSaveGoesPastBoth) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> damage;
  } damages[] = {
      {"cut to half", [](const std::string& f) { Put(f, Contents(f).substr(0, Contents(f).size() / 2)); }},
      {"a byte flipped", [](const std::string& f) {
         std::string bytes = Contents(f);
         bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0xFF);
         Put(f, bytes);
       }},
      {"emptied", [](const std::string& f) { Put(f, ""); }},
      {"removed", [](const std::string& f) { std::filesystem::remove(f); }},
      {"its header overwritten", [](const std::string& f) { Put(f, std::string(15, 'x') + Contents(f).substr(15)); }},
  };
  // Relying on db.inf, a save writes db2.inf first: killed between them,
  // db.inf names the old generation (current) and db2.inf the new one.
  // Relying on db2.inf (db.inf was damaged), db.inf is written first.
  for (const bool reliesOnSecondary : {false, true}) {
    std::filesystem::remove_all(lib_);
    std::filesystem::create_directories(lib_);
    const std::string start = StartAfter(2);
    if (reliesOnSecondary) Put(Index("db.inf"), "not a pointer");
    const std::string killed = Root() + "/between";
    bool found = false;
    for (int n = 1; !found && KilledSave(n, 500); ++n) {
      auto vfs = Library();
      const PointerFileState primary = ReadPointerFile(vfs.Get(), "/index/db.inf");
      const PointerFileState secondary = ReadPointerFile(vfs.Get(), "/index/db2.inf");
      found = primary.valid && secondary.valid && primary.generation != secondary.generation;
      if (found) {
        Keep(killed);
      } else {
        Restore(start);
        if (reliesOnSecondary) Put(Index("db.inf"), "not a pointer");
      }
    }
    ASSERT_TRUE(found) << reliesOnSecondary;
    // db.inf is read first: its generation is current, the other adjacent.
    const DWORD current = reliesOnSecondary ? 3 : 2, adjacent = reliesOnSecondary ? 2 : 3;
    const DWORD adjacentMarker = reliesOnSecondary ? 2 : 500;
    for (const auto& d : damages) {
      const std::string where = std::string(d.name) + (reliesOnSecondary ? ", relying on db2.inf" : "");
      Restore(killed);
      d.damage(Index("0000000" + std::to_string(current) + ".db"));
      LibraryErrorStack().PopToMarker();
      {
        auto vfs = Library();
        DatabaseVersionRecord version;
        ComPtr<IUnknown> lock;
        ComPtr<IRHSNode> root;
        ASSERT_EQ(LoadLibraryDatabase(&version, vfs.Get(), IID_IRHSNode, root.PutVoid(), lock.Put()), S_OK) << where;
        EXPECT_EQ(MarkerOf(root.Get()), adjacentMarker) << where;
        EXPECT_EQ(NameText(lock.Get()), "/index/0000000" + std::to_string(adjacent) + ".db") << where;
        ASSERT_NE(DatabaseNamesOf(lock.Get()), nullptr);
        const HRESULT damage = DatabaseNamesOf(lock.Get())->damage;
        EXPECT_TRUE(FAILED(damage)) << where;
        EXPECT_TRUE(HasRecord(EV_DB_CANNOT_LOCK_READ, damage)) << where;
        IUnknown* handle = lock.Detach();
        ASSERT_EQ(SaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, Tree(700).Get(), &handle), S_OK) << where;
      }
      // Generation 4 is past both; both pointers name it and it opens clean.
      auto vfs = Library();
      std::string name;
      EXPECT_EQ(Read(vfs.Get(), &name), 700u) << where;
      EXPECT_EQ(name, "/index/00000004.db") << where;
      EXPECT_EQ(ReadPointerFile(vfs.Get(), "/index/db.inf").generation, 4u) << where;
      EXPECT_EQ(ReadPointerFile(vfs.Get(), "/index/db2.inf").generation, 4u) << where;
      ComPtr<IUnknown> lock;
      ASSERT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), S_OK) << where;
    }
  }
}

// A damaged current generation with no adjacent one to open fails as ever:
// both pointers naming it, or the other naming one that does not read.
TEST_F(CrashTest, ADamagedCurrentGenerationWithoutAnAdjacentOneFails) {
  std::filesystem::remove_all(lib_);
  std::filesystem::create_directories(lib_);
  auto vfs = Library();
  Create(vfs.Get(), 0);
  for (DWORD i = 1; i <= 3; ++i) ASSERT_EQ(Save(vfs.Get(), i), S_OK);
  Put(Index("00000003.db"), "damaged");
  ComPtr<IUnknown> lock;
  ComPtr<IRHSNode> root;
  EXPECT_TRUE(FAILED(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, root.PutVoid(), lock.Put())));
  lock.Reset();
  // The other pointer names generation 1, which is no neighbour of 3.
  const std::string pointer = Contents(Index("db2.inf"));
  Put(Index("db2.inf"), "00000001" + pointer.substr(8));
  EXPECT_TRUE(FAILED(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, root.PutVoid(), lock.Put())));
}

TEST_F(CrashTest, FirstSaveOfANewLibraryKilledAtEveryCall) { EveryCall(StartAfter(0), 0, true, false); }

TEST_F(CrashTest, WrapFromTenToOneKilledAtEveryCall) { EveryCall(StartAfter(10), 10, false, false); }

TEST_F(CrashTest, TwoCrashesInARowFromANewLibraryLeaveALibraryThatOpens) { EveryCall(StartAfter(0), 0, true, true); }

TEST_F(CrashTest, TwoCrashesInARowFromASavedLibraryLeaveALibraryThatOpens) {
  EveryCall(StartAfter(1), 1, false, true);
}

TEST_F(CrashTest, LockHeldByAnotherProcessUntilItEndsOrIsKilled) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  for (const bool killIt : {false, true}) {
    Process holder = Process::Start([killIt](int fd) {
      auto library = Connected();
      ComPtr<IUnknown> lock;
      if (LoadLibraryDatabase(nullptr, library.Get(), IID_IRHSNode, nullptr, lock.Put()) != S_OK) return 1;
      Send(fd, 1);
      sleep(killIt ? 100 : 1);
      return 0;
    });
    ASSERT_EQ(holder.Receive(), 1);
    LibraryErrorStack().PopToMarker();
    ComPtr<IUnknown> lock;
    EXPECT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), DB_E_LOCKED);
    EXPECT_TRUE(HasRecord(EV_DB_CANNOT_LOCK_READ, DB_E_LOCKED));
    if (killIt) {
      holder.Kill();
    } else {
      EXPECT_EQ(holder.Wait(), 0);
    }
    EXPECT_EQ(LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, lock.Put()), S_OK);
  }
}

TEST_F(CrashTest, ReadersBesideAWriterAlwaysReadASavedTree) {
  auto vfs = Library();
  Create(vfs.Get(), 0);
  Process writer = Process::Start([](int) {
    auto library = Connected();
    for (DWORD i = 1; i <= 30; ++i) {
      // A save meets a reader's open pointer or generation now and then.
      int tries = 0;
      while (Save(library.Get(), i) != S_OK)
        if (++tries > 200) return 1;
    }
    return 0;
  });
  int reads = 0;
  bool done = false;
  while (!done) {
    int status = 0;
    done = waitpid(writer.pid, &status, WNOHANG) == writer.pid;
    if (done) {
      writer.pid = -1;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const DWORD marker = Read(vfs.Get());
    ASSERT_LE(marker, 30u) << "read " << reads;
    ++reads;
  }
  writer.Wait();
  EXPECT_EQ(Read(vfs.Get()), 30u);
  EXPECT_GT(reads, 1);
}

}  // namespace
