#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/testing/processes.h"
#include "platform/win32/tests/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A child process that opens the mutex, takes it, says so on a pipe and
// then does what `then` says: 'r' waits for a byte and releases it, 'k'
// waits to be killed.
class Holder {
 public:
  Holder(const char16_t* name, char then) {
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      const HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
      const DWORD taken = mutex ? WaitForSingleObject(mutex, 5000) : WAIT_FAILED;
      const char said = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED ? 'y' : 'n';
      (void)!write(ready[1], &said, 1);
      char byte = 0;
      (void)!read(go[0], &byte, 1);
      if (then == 'r') ReleaseMutex(mutex);
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char said = 0;
    EXPECT_EQ(read(ready[0], &said, 1), 1);
    EXPECT_EQ(said, 'y');
    close(ready[0]);
  }
  ~Holder() {
    if (pid_ > 0) Finish();
  }
  // Lets it release (or just end) and waits for its end.
  void Finish() {
    (void)!write(go_, "x", 1);
    Reap();
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Reap();
  }

 private:
  void Reap() {
    close(go_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int go_ = -1;
};

TEST_F(Win32Test, AMutexIsOwnedByAThreadAndTakenAgainByIt) {
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"Recursive"}) {
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // owned twice now
    DWORD other = 0;
    std::thread([&] {
      other = WaitForSingleObject(mutex, 30);
      EXPECT_FALSE(ReleaseMutex(mutex));
      EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::thread([&] { other = WaitForSingleObject(mutex, 30); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);  // still owned once
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    std::thread([&] {
      other = WaitForSingleObject(mutex, 30);
      ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(mutex));
  }
  EXPECT_FALSE(ReleaseMutex(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Test, TheHandlesOfOneNameAreOneMutex) {
  const HANDLE first = CreateMutexW(nullptr, FALSE, u"Global\\Shared name/with: odd\u00E9 characters");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  const HANDLE second = CreateMutexW(nullptr, TRUE, u"Shared name/with: odd\u00E9 characters");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  const HANDLE opened = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Local\\Shared name/with: odd\u00E9 characters");
  ASSERT_NE(opened, nullptr);
  // Initial ownership was ignored for the existing mutex.
  EXPECT_FALSE(ReleaseMutex(second));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(opened));  // the owner releases through any of its handles
  for (const HANDLE h : {first, second, opened}) EXPECT_TRUE(CloseHandle(h));
  // One file under the sync folder, named without anything a path obeys.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(root_ + "/sync")) {
    ++files;
    EXPECT_EQ(e.path().filename().string().find('/'), std::string::npos);
  }
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, std::u16string(MAX_PATH + 1, u'x').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(Win32Test, OpenMutexFindsOnlyAMutexSomeProcessHolds) {
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Nobody"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Its file stays when the last handle goes, and names no mutex then.
  CloseHandle(CreateMutexW(nullptr, FALSE, u"Gone"));
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Gone"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  {
    Holder holder(u"Held", 'r');
    const HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, u"Held");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
    holder.Finish();
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    ReleaseMutex(opened);
    CloseHandle(opened);
  }
}

TEST_F(Win32Test, AnotherProcessWaitsUntilTheOwnerReleasesIt) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Between");
  ASSERT_NE(mutex, nullptr);
  Holder holder(u"Between", 'r');
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(mutex, 200), WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 190);
  holder.Finish();
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST_F(Win32Test, AnOwnerThatDiesLeavesTheMutexAbandonedAndFree) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Dies");
  ASSERT_NE(mutex, nullptr);
  Holder holder(u"Dies", 'k');
  EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT);
  holder.Kill();
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_ABANDONED);
  EXPECT_LT(ElapsedMs(start), 1000);
  // Taken all the same; released, it is a plain mutex again.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  // With no handle left anywhere, the next mutex of the name starts afresh.
  Holder(u"Dies2", 'k').Kill();
  const HANDLE fresh = CreateMutexW(nullptr, FALSE, u"Dies2");
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0);
  ReleaseMutex(fresh);
  CloseHandle(fresh);
}

TEST_F(Win32Test, OwnershipIsAtomicAcrossProcesses) {
  // Each process adds to a number in a file, read and written back under
  // the mutex: without one atomic owner, additions get lost.
  const std::string counter = root_ + "/counter";
  Put(counter, "0");
  constexpr int kProcesses = 4, kRounds = 100;
  EXPECT_TRUE(testsupport::RunInChildren(kProcesses, [&](int) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Counter");
    for (int i = 0; i < kRounds; ++i) {
      if (WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0) return 2;
      char text[32] = {};
      const int fd = open(counter.c_str(), O_RDWR);
      (void)!read(fd, text, sizeof text - 1);
      const std::string next = std::to_string(std::atol(text) + 1);
      (void)!pwrite(fd, next.c_str(), next.size(), 0);
      close(fd);
      ReleaseMutex(mutex);
    }
    return 0;
  }));
  EXPECT_EQ(Get(counter), std::to_string(kProcesses * kRounds));
}

}  // namespace
