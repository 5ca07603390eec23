// Several processes write one hive at once, and one of them dies in the
// middle: every write that committed is there afterwards, whole, and the
// database is sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/tests/fresh_root.h"

namespace {

using RegistryConcurrency = FreshRoot;

constexpr int kWriters = 8;
constexpr int kValuesPerWriter = 60;
constexpr int kVictim = 0;
// By the time of the kill this many of the victim's commits have been reported, so the later
// read-back has at least twenty of its values to check.
constexpr int kCommitsBeforeKill = 20;

std::u16string ValueName(int n) {
  const std::string ascii = std::string("v").append(std::to_string(n));
  return std::u16string(ascii.begin(), ascii.end());
}

// The data of writer w's n-th value: large for the writer that gets killed,
// so that its death is likely to fall inside a write.
std::string ValueData(int writer, int n) {
  // 256 KiB for the victim against 64 bytes for the others: the victim spends far more of its time
  // storing data than between two calls.
  const size_t size = writer == kVictim ? 256 * 1024 : 64;
  std::string data(size, '\0');
  // Byte i depends on the writer, the value's number and the position: value 2 of writer 1 starts
  // with 31 + 14 = 45, then 46, and wraps after 255. A value cut short or holding a neighbouring
  // number's bytes therefore compares unequal.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((writer * 31 + n * 7 + i) & 0xFF);
  return data;
}

std::u16string WriterKey(int writer) {
  const std::string ascii = std::string("Software\\Stress\\Writer").append(std::to_string(writer));
  return std::u16string(ascii.begin(), ascii.end());
}

// A writer process: each committed value's number goes down the pipe.
[[noreturn]] void RunWriter(int writer, int reportFd) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, WriterKey(writer).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    // Each step has its own exit code, 10 to 13, which shows up in the parent's status message.
    // _exit leaves without running the exit handlers and test state inherited through fork.
    _exit(10);
  }
  // The victim's loop has no upper bound, so it cannot finish before the signal arrives; the
  // others stop after kValuesPerWriter values.
  for (int n = 0; writer == kVictim || n < kValuesPerWriter; ++n) {
    const std::string data = ValueData(writer, n);
    if (RegSetValueExW(key, ValueName(n).c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size())) != ERROR_SUCCESS) {
      _exit(11);
    }
    // The number is sent only after the set call has succeeded, so a reported value must be found
    // later. The reverse does not hold: a kill between the two calls leaves a stored value
    // unreported, and the test makes no claim about it.
    if (write(reportFd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(12);
    // Readers in between the writers.
    DWORD size = 0;
    // n / 2 is never above n, so this writer has already stored that value: for n = 7 it asks for
    // v3.
    if (RegQueryValueExW(key, ValueName(n / 2).c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) _exit(13);
  }
  RegCloseKey(key);
  _exit(0);
}

// Collects numbers until stopAfter distinct ones have arrived or the pipe ends. With SIZE_MAX only
// the end of the pipe stops it, which needs every copy of the write end to be closed.
std::set<int> ReadReports(int fd, size_t stopAfter) {
  std::set<int> reported;
  int n = 0;
  while (reported.size() < stopAfter && read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) reported.insert(n);
  return reported;
}

TEST_F(RegistryConcurrency, EightWritersAndOneKilledLeaveEveryCommittedValue) {
  // Nothing in this process opens the hive before the writers exist: each
  // writer opens its own connection.
  std::vector<pid_t> pids;
  std::vector<int> fds;
  for (int w = 0; w < kWriters; ++w) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(p[0]);
      RunWriter(w, p[1]);
    }
    // The parent has to drop its copy of the write end before the next fork. Otherwise it and the
    // later children would hold the pipe open, and reading to its end would block.
    close(p[1]);
    pids.push_back(pid);
    fds.push_back(p[0]);
  }

  std::set<int> victimCommits = ReadReports(fds[kVictim], kCommitsBeforeKill);
  ASSERT_EQ(victimCommits.size(), static_cast<size_t>(kCommitsBeforeKill));
  ASSERT_EQ(kill(pids[kVictim], SIGKILL), 0);
  // Reports sent before the signal took effect are still in the pipe after the writer's death, and
  // those commits count too.
  const std::set<int> rest = ReadReports(fds[kVictim], SIZE_MAX);
  victimCommits.insert(rest.begin(), rest.end());

  std::vector<std::set<int>> commits(kWriters);
  commits[kVictim] = victimCommits;
  for (int w = 0; w < kWriters; ++w) {
    // Reading to the end of the pipe comes before waitpid, so a writer is never left waiting for a
    // reader while the parent waits for it.
    if (w != kVictim) commits[w] = ReadReports(fds[w], SIZE_MAX);
    close(fds[w]);
    int status = 0;
    ASSERT_EQ(waitpid(pids[w], &status, 0), pids[w]);
    if (w == kVictim) {
      // Death by SIGKILL also shows that the victim had not left earlier through one of its error
      // exits.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w << " status " << status;
      EXPECT_EQ(commits[w].size(), static_cast<size_t>(kValuesPerWriter));
    }
  }

  for (int w = 0; w < kWriters; ++w) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WriterKey(w).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const int n : commits[w]) {
      const std::string expected = ValueData(w, n);
      // The spare byte lets a value that is one byte too long be read and then fail the
      // comparison; a longer one fails the query itself.
      std::string data(expected.size() + 1, '\0');
      DWORD size = static_cast<DWORD>(data.size()), type = REG_NONE;
      ASSERT_EQ(RegQueryValueExW(key, ValueName(n).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                 &size),
                ERROR_SUCCESS)
          << "writer " << w << " value " << n;
      data.resize(size);
      EXPECT_EQ(type, REG_BINARY);
      EXPECT_TRUE(data == expected) << "writer " << w << " value " << n;
    }
    RegCloseKey(key);
  }

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(HivePath("HKLM.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
}

}  // namespace
