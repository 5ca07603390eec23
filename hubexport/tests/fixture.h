// The hub export's tests: a fresh data root with its Windows directory, the
// settings file there, and the stand-in for the administration tool.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "platform/testing/processes.h"
#include "platform/win32/paths.h"

extern char** environ;

namespace hubtest {

class HubExportTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    char dir[4096];
    ASSERT_GT(GetWindowsDirectoryA(dir, sizeof dir), 0u);
  }
  std::string WindowsDir() const { return root_ + "/windows"; }
  std::string SystemDir() const { return root_ + "/system"; }
  std::string Settings() const { return WindowsDir() + "/PlimAdmin.INI"; }
  std::string Log() const { return WindowsDir() + "/PlimAdmin.log"; }

  static void Put(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string Get(const std::string& path) { return testsupport::ReadWholeFile(path); }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
};

// The stand-in run as a process of its own, its standard output on a pipe.
class StandIn {
 public:
  explicit StandIn(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all{PLIMADMIN_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, PLIMADMIN_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }
  ~StandIn() {
    if (pid_ > 0) Kill();
    if (out_ >= 0) close(out_);
  }
  // The first line it prints ("holding" once it holds the lock).
  std::string FirstLine() {
    std::string line;
    char c = 0;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Waits up to `seconds` for a file to hold something.
inline std::string WaitForContent(const std::string& path, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
  for (;;) {
    std::string content = testsupport::ReadWholeFile(path);
    if (!content.empty() || std::chrono::steady_clock::now() > end) return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace hubtest
