#include "libfiles/librarylock.h"

#include <algorithm>
#include <vector>

#include "libfiles/tests/librarytest.h"
#include "platform/win32/win32.h"

using namespace librarytest;

namespace {

class LibraryLockTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    cid_ = Root() + "/drives/c/Cid";
    std::filesystem::create_directories(cid_);
  }
  std::string At(const char* name) const { return cid_ + "/" + name; }
  bool Present(const char* name) const { return std::filesystem::exists(At(name)); }
  // The names in the directory as they are on disk, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cid_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string cid_;
};

TEST_F(LibraryLockTest, NewSetupWrittenDuringTheLockSurvivesRelease) {
  Put(At("setup.exe"), "old");
  CLibraryLock lock;
  ASSERT_EQ(lock.Prepare("C:\\Cid", "setup.exe"), S_OK);
  EXPECT_TRUE(Present("write.lok"));
  ASSERT_EQ(lock.Acquire(), S_OK);
  EXPECT_EQ(lock.State(), 4);
  EXPECT_FALSE(Present("setup.exe"));
  EXPECT_EQ(Contents(At("sxrename.lok")), "old");
  Put(At("setup.exe"), "new");
  ASSERT_EQ(lock.Release(), S_OK);
  EXPECT_EQ(Contents(At("setup.exe")), "new");
  EXPECT_FALSE(Present("sxrename.lok"));
  EXPECT_TRUE(Present("write.lok"));
}

TEST_F(LibraryLockTest, UnchangedSetupIsPutBackWithItsReadOnlyAttribute) {
  Put(At("setup.exe"), "old");
  ASSERT_TRUE(SetFileAttributesA("C:\\Cid\\setup.exe", FILE_ATTRIBUTE_READONLY));
  CLibraryLock lock;
  ASSERT_EQ(lock.Prepare("C:\\Cid\\", "setup.exe"), S_OK);
  ASSERT_EQ(lock.Acquire(), S_OK);
  EXPECT_NE(GetFileAttributesA("C:\\Cid\\sxrename.lok") & FILE_ATTRIBUTE_READONLY, 0u);
  ASSERT_EQ(lock.Release(), S_OK);
  EXPECT_EQ(Contents(At("setup.exe")), "old");
  EXPECT_NE(GetFileAttributesA("C:\\Cid\\setup.exe") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(Present("sxrename.lok"));
}

// The guarded name is met in any case; the file goes back under the name it
// had on disk, and the note in "write.lok" is gone once it is back.
TEST_F(LibraryLockTest, TheGuardedFileGoesBackUnderItsOwnName) {
  for (const char* onDisk : {"setup.exe", "SETUP.exe", "Setup.EXE"}) {
    std::filesystem::remove_all(cid_);
    std::filesystem::create_directories(cid_);
    Put(At(onDisk), "old");
    CLibraryLock lock;
    ASSERT_EQ(lock.Prepare("C:\\Cid", "setup.exe"), S_OK) << onDisk;
    ASSERT_EQ(lock.Acquire(), S_OK) << onDisk;
    EXPECT_EQ(Names(), (std::vector<std::string>{"sxrename.lok", "write.lok"})) << onDisk;
    EXPECT_EQ(Contents(At("write.lok")), onDisk);
    ASSERT_EQ(lock.Release(), S_OK) << onDisk;
    EXPECT_EQ(Names(), (std::vector<std::string>{onDisk, "write.lok"})) << onDisk;
    EXPECT_EQ(Contents(At(onDisk)), "old");
    EXPECT_EQ(Contents(At("write.lok")), "");
  }
}

TEST_F(LibraryLockTest, WithoutAGuardedFileNothingMoves) {
  CLibraryLock lock;
  ASSERT_EQ(lock.Prepare("C:\\Cid", "setup.exe"), S_OK);
  ASSERT_EQ(lock.Acquire(), S_OK);
  EXPECT_FALSE(Present("sxrename.lok"));
  ASSERT_EQ(lock.Release(), S_OK);
  EXPECT_FALSE(Present("setup.exe"));
  EXPECT_FALSE(Present("sxrename.lok"));
}

TEST_F(LibraryLockTest, WrongStatesAndASecondPrepare) {
  CLibraryLock first, second;
  EXPECT_EQ(first.Acquire(), LOCK_E_WRONG_STATE);
  ASSERT_EQ(first.Prepare("C:\\Cid", "setup.exe"), S_OK);
  EXPECT_EQ(second.Prepare("C:\\Cid", "setup.exe"), LOCK_E_HELD);
  ASSERT_EQ(first.Acquire(), S_OK);
  EXPECT_EQ(first.Acquire(), LOCK_E_WRONG_STATE);
  EXPECT_EQ(first.Release(), S_OK);
  EXPECT_EQ(first.State(), 0);
  EXPECT_EQ(second.Prepare("C:\\Cid", "setup.exe"), S_OK);
}

TEST_F(LibraryLockTest, PrepareHeldByAnotherProcess) {
  Process holder = Process::Start([](int fd) {
    CLibraryLock lock;
    if (lock.Prepare("C:\\Cid", "setup.exe") != S_OK) return 1;
    Send(fd, 1);
    for (;;) pause();
  });
  ASSERT_EQ(holder.Receive(), 1);
  CLibraryLock lock;
  EXPECT_EQ(lock.Prepare("C:\\Cid", "setup.exe"), LOCK_E_HELD);
  holder.Kill();
  EXPECT_EQ(lock.Prepare("C:\\Cid", "setup.exe"), S_OK);
}

TEST_F(LibraryLockTest, SetupHeldOpenByAnotherProcessIsBusyAndStaysInPlace) {
  Put(At("setup.exe"), "old");
  Process reader = Process::Start([](int fd) {
    const HANDLE file =
        CreateFileA("C:\\Cid\\setup.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    Send(fd, 1);
    for (;;) pause();
  });
  ASSERT_EQ(reader.Receive(), 1);
  CLibraryLock lock;
  ASSERT_EQ(lock.Prepare("C:\\Cid", "setup.exe"), S_OK);
  EXPECT_EQ(lock.Acquire(), LOCK_E_BUSY);
  EXPECT_EQ(lock.State(), 2);
  EXPECT_EQ(Contents(At("setup.exe")), "old");
  EXPECT_FALSE(Present("sxrename.lok"));
  reader.Kill();
  EXPECT_EQ(lock.Acquire(), S_OK);
  EXPECT_FALSE(Present("setup.exe"));
  EXPECT_EQ(lock.Release(), S_OK);
  EXPECT_EQ(Contents(At("setup.exe")), "old");
}

// A crash between moving the file aside and putting it back: the next
// Prepare puts it back under the name it had (which the note keeps), or
// drops it for the new one that was written meanwhile.
TEST_F(LibraryLockTest, HolderKilledWhileTheSetupIsAsideLeavesOneSetupAfterTheNextPrepare) {
  for (const char* onDisk : {"setup.exe", "SETUP.exe"}) {
    for (const bool wroteNew : {false, true}) {
      std::filesystem::remove_all(cid_);
      std::filesystem::create_directories(cid_);
      Put(At(onDisk), "old");
      Process holder = Process::Start([wroteNew](int fd) {
        CLibraryLock lock;
        if (lock.Prepare("C:\\Cid", "setup.exe") != S_OK || lock.Acquire() != S_OK || lock.State() != 4) return 1;
        if (wroteNew) {
          const HANDLE file = CreateFileA("C:\\Cid\\setup.exe", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
          DWORD written = 0;
          if (file == INVALID_HANDLE_VALUE || !WriteFile(file, "new", 3, &written, nullptr)) return 1;
          CloseHandle(file);
        }
        Send(fd, 1);
        for (;;) pause();
      });
      ASSERT_EQ(holder.Receive(), 1);
      holder.Kill();
      EXPECT_TRUE(Present("sxrename.lok"));
      CLibraryLock lock;
      ASSERT_EQ(lock.Prepare("C:\\Cid", "setup.exe"), S_OK);
      const char* kept = wroteNew ? "setup.exe" : onDisk;
      EXPECT_EQ(Names(), (std::vector<std::string>{kept, "write.lok"})) << onDisk << " " << wroteNew;
      EXPECT_EQ(Contents(At(kept)), wroteNew ? "new" : "old");
      EXPECT_EQ(lock.Release(), S_OK);
    }
  }
}

// A note that is not the guarded name (another writer's file, or a path)
// is not followed: the file goes back under the guarded name.
TEST_F(LibraryLockTest, ANoteThatIsNotTheGuardedNameIsNotFollowed) {
  for (const char* note : {"other.exe", "..\\setup.exe", "sub/setup.exe", "C:setup.exe"}) {
    std::filesystem::remove_all(cid_);
    std::filesystem::create_directories(cid_);
    Put(At("sxrename.lok"), "old");
    Put(At("write.lok"), note);
    CLibraryLock lock;
    ASSERT_EQ(lock.Prepare("C:\\Cid", "setup.exe"), S_OK) << note;
    EXPECT_EQ(Names(), (std::vector<std::string>{"setup.exe", "write.lok"})) << note;
    EXPECT_EQ(Contents(At("setup.exe")), "old");
    EXPECT_EQ(lock.Release(), S_OK);
  }
}

TEST_F(LibraryLockTest, FileStreamOpensThePathAfterItsPrefix) {
  Put(At("a.xml"), "<a/>");
  for (const char* prefix : {"", "FILE://", "file://", "File:", "fIlE:"}) {
    const std::string path = std::string(prefix) + "C:\\Cid\\a.xml";
    IStream* stream = OpenFileStream(path.c_str(), TRUE);
    ASSERT_NE(stream, nullptr) << path;
    char buffer[16] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "<a/>");
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(stream->Read(buffer, 0, &read), S_OK);
    stream->Release();
  }
  EXPECT_EQ(OpenFileStream("file://C:\\Cid\\missing.xml", TRUE), nullptr);
}

TEST_F(LibraryLockTest, FileStreamWritesAndRefusesTheRest) {
  IStream* stream = OpenFileStream("C:\\Cid\\out.txt", FALSE);
  ASSERT_NE(stream, nullptr);
  ULONG count = 9;
  EXPECT_EQ(stream->Write("abc", 3, &count), S_OK);
  EXPECT_EQ(count, 3u);
  char buffer[4];
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &count), S_FALSE);
  LARGE_INTEGER move{};
  EXPECT_EQ(stream->Seek(move, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Stat(nullptr, 0), E_NOTIMPL);
  IStream* copy = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&copy)), S_OK);
  copy->Release();
  stream->Release();
  EXPECT_EQ(Contents(At("out.txt")), "abc");
}

}  // namespace
