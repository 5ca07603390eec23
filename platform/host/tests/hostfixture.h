// For the host daemon's tests: computers on one machine, each with its
// data root, its loopback address (127.0.0.2, 127.0.0.3, ...), its
// certificate of one CA and its own hostd, started and stopped by pid.
// The test process acts as a process of the computer it is On().
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/run_tool.h"
#include "platform/rpc/testing/processes.h"

namespace hosttest {

using rpctesting::Narrow;
using rpctesting::WaitUntil;
using rpctesting::Wide;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::u16string Braced(REFGUID guid) {
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

// The account a process runs as, read from /proc.
inline long UidOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

inline bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

struct Computer {
  std::string name;
  std::string address;
  std::string root;
  std::string log;
  pid_t hostd = -1;
};

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-host-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    // Every account of the machine may walk to the roots, as to /var/lib.
    chmod(scratch_.c_str(), 0755);
  }

  void TearDown() override {
    for (auto& c : computers_) StopHostd(*c);
    unsetenv("TARNHOLD_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  // Computers A, B, ... (or the names given) with one CA and one hosts
  // table, each with its daemon running.
  void MakeComputers(size_t count, bool start = true, const std::vector<std::string>& names = {}) {
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    std::string hosts;
    for (size_t i = 0; i < count; ++i) {
      auto c = std::make_unique<Computer>();
      c->name = i < names.size() ? names[i] : std::string(1, char('A' + i));
      c->address = "127.0.0." + std::to_string(2 + i);
      c->root = scratch_ + "/" + c->name;
      c->log = scratch_ + "/hostd-" + c->name + ".log";
      hosts += c->name + "\t" + c->address + ":" + std::to_string(port) + "\n";
      computers_.push_back(std::move(c));
    }
    const std::string ca = scratch_ + "/ca";
    ASSERT_EQ(RunTool("'" RPCCERT_PATH "' init-ca '" + ca + "'").exitCode, 0);
    for (auto& c : computers_) {
      ASSERT_EQ(mkdir(c->root.c_str(), 0755), 0);
      std::ofstream(c->root + "/computername") << c->name << "\n";
      std::ofstream(c->root + "/hosts") << hosts;
      const ToolRun issued =
          RunTool("'" RPCCERT_PATH "' issue --ca '" + ca + "' " + c->name + " '" + c->root + "/tls'");
      ASSERT_EQ(issued.exitCode, 0) << issued.out;
      const ToolRun registered = RunTool("TARNHOLD_ROOT='" + c->root + "' '" REGSVR_PATH "' '" FENNET_PATH "'");
      ASSERT_EQ(registered.exitCode, 0) << registered.out;
      if (start) StartHostd(*c);
    }
  }

  Computer& A() { return *computers_.at(0); }
  Computer& B() { return *computers_.at(1); }

  void StartHostd(Computer& c) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, c.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    rpctesting::ChildEnvironment env;
    rpctesting::MakeChildEnvironment(c.root, &env);
    std::string program = HOSTD_PATH, flag = "--foreground";
    char* argv[] = {program.data(), flag.data(), nullptr};
    ASSERT_EQ(posix_spawn(&c.hostd, HOSTD_PATH, &actions, nullptr, argv, env.pointers.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Serving once it says so.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(c.log).find(" serves at ") != std::string::npos; },
                          std::chrono::seconds(60)))
        << ReadFile(c.log);
  }

  // SIGTERM and the daemon's exit status (-1 when it had to be killed).
  int StopHostd(Computer& c) {
    if (c.hostd < 0) return 0;
    kill(c.hostd, SIGTERM);
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(c.hostd, &status, WNOHANG) == c.hostd; },
                                 std::chrono::seconds(90));
    if (!ended) {
      kill(c.hostd, SIGKILL);
      waitpid(c.hostd, &status, 0);
    }
    c.hostd = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // This test process is a process of that computer from here on.
  static void On(const Computer& c) { setenv("TARNHOLD_ROOT", c.root.c_str(), 1); }

  // A tool of the tree run on a computer (under nobody: `as` "nobody"),
  // with its standard input from `input`.
  ToolRun Tool(const Computer& c, const std::string& commandLine, const std::string& input = "",
               const std::string& as = "") {
    std::string prefix;
    if (!input.empty()) {
      const std::string file = scratch_ + "/input-" + std::to_string(inputs_++);
      std::ofstream(file) << input;
      chmod(file.c_str(), 0644);
      prefix = "< '" + file + "' ";
    }
    if (as == "nobody") prefix += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    return RunTool(prefix + "env TARNHOLD_ROOT='" + c.root + "' " + commandLine);
  }

  // A value of the computer's registry, written by this (root) process.
  static void SetText(const Computer& c, const std::u16string& key, const char16_t* name, const std::u16string& value) {
    On(c);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    ASSERT_EQ(RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * 2)),
              0);
    RegCloseKey(h);
  }
  static void SetNumber(const Computer& c, const std::u16string& key, const char16_t* name, DWORD value) {
    On(c);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    ASSERT_EQ(RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value), 0);
    RegCloseKey(h);
  }

  const std::string& Scratch() const { return scratch_; }

 private:
  static uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
    socklen_t size = sizeof addr;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
      port = ntohs(addr.sin_port);
    close(fd);
    return port;
  }

  std::string scratch_;
  std::vector<std::unique_ptr<Computer>> computers_;
  int inputs_ = 0;
};

}  // namespace hosttest
