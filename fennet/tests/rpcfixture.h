// For the call layer's tests: data roots, test server processes, and an
// activator that names their endpoints.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fennet/tests/rpctest.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/run_tool.h"
#include "platform/rpc/rpc.h"
#include "platform/rpc/testing/processes.h"
#include "storage/com/objectbase.h"

namespace rpctest {

using rpctesting::Narrow;
using rpctesting::WaitUntil;
using rpctesting::Wide;

// Names the endpoint of the echo class: one for this computer, one per
// other computer.
class TestActivator final : public IClassActivator, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassActivator>(this, riid); }
  HRESULT GetClassEndpoint(REFCLSID clsid, BSTR computer, DWORD, BSTR* endpoint) override {
    if (!endpoint) return E_POINTER;
    *endpoint = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_RpcTestEcho)) return REGDB_E_CLASSNOTREG;
    std::u16string key = computer ? std::u16string(computer) : std::u16string();
    for (auto& c : key) c = (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
    auto it = endpoints.find(key);
    if (it == endpoints.end()) return REGDB_E_CLASSNOTREG;
    *endpoint = SysAllocStringLen(it->second.data(), UINT(it->second.size()));
    return S_OK;
  }
  std::map<std::u16string, std::u16string> endpoints;  // "" for this computer, names in upper case
};

struct Server {
  pid_t pid = -1;
  int input = -1;
  std::string root;
  std::u16string endpoint;
  bool killed = false;
};

class RpcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clientRoot_ = NewRoot();
    setenv("TARNHOLD_ROOT", clientRoot_.c_str(), 1);
    Register(clientRoot_);
    activator_ = new TestActivator;
    CoRegisterActivator(activator_);
  }

  void TearDown() override {
    CoRegisterActivator(nullptr);
    activator_->Release();
    for (auto& s : servers_) Stop(*s);
    unsetenv("TARNHOLD_ROOT");
    std::error_code ignored;
    for (const auto& r : roots_) std::filesystem::remove_all(r, ignored);
  }

  std::string NewRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-rpc-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp";
    roots_.push_back(pattern);
    return pattern;
  }

  // Registers the proxy/stub module in a root, with the registration tool.
  static void Register(const std::string& root) {
    const ToolRun run = RunTool("TARNHOLD_ROOT='" + root + "' '" REGSVR_PATH "' '" FENNET_PATH "'");
    ASSERT_EQ(run.exitCode, 0) << run.out;
  }

  // A value under HKLM\Software\Veltra\Tarnhold of the current root.
  static void SetSetting(const char16_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value), 0);
    RegCloseKey(key);
  }

  // Starts a test server in a root of its own (or the given one) with the
  // given options; the activator names it for this computer.
  Server& Start(std::vector<std::string> options = {}, std::string root = "") {
    auto server = std::make_unique<Server>();
    server->root = root.empty() ? NewRoot() : root;
    Register(server->root);
    int output = -1;
    server->pid = Spawn(TEST_SERVER_PATH, options, server->root, &server->input, &output);
    const std::string line = ReadLine(output, std::chrono::seconds(60));
    close(output);
    EXPECT_EQ(line.rfind("ready ", 0), 0u) << "the server said: " << line;
    if (line.rfind("ready ", 0) == 0) server->endpoint = Wide(line.substr(6));
    activator_->endpoints[u""] = server->endpoint;
    servers_.push_back(std::move(server));
    return *servers_.back();
  }

  // Starts a program with TARNHOLD_ROOT=root, its standard input and output
  // on pipes.
  static pid_t Spawn(const char* program, const std::vector<std::string>& options, const std::string& root,
                     int* input, int* output) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args{program};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    rpctesting::ChildEnvironment env;
    rpctesting::MakeChildEnvironment(root, &env);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv.data(), env.pointers.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    *input = in[1];
    *output = out[0];
    return pid;
  }

  // Ends a server: closes its input and waits; a server the test did not
  // kill must end on its own and cleanly (the sanitizers report through
  // the exit status).
  void Stop(Server& s) {
    if (s.pid < 0) return;
    if (s.input >= 0) close(s.input);
    s.input = -1;
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(s.pid, &status, WNOHANG) == s.pid; }, std::chrono::seconds(30));
    if (!ended) {
      kill(s.pid, SIGKILL);
      waitpid(s.pid, &status, 0);
      ADD_FAILURE() << "the server did not end";
    } else if (!s.killed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the server ended with status " << status;
    }
    s.pid = -1;
  }

  void Kill(Server& s) {
    s.killed = true;
    kill(s.pid, SIGKILL);
  }

  static std::string ReadLine(int fd, std::chrono::milliseconds within) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) break;
      if (c == '\n') break;
      line.push_back(c);
    }
    return line;
  }

  // An echo object of the server the activator names for computer.
  static HRESULT Create(IRpcTestEcho** echo, const char16_t* computer = nullptr) {
    COSERVERINFO info{0, const_cast<OLECHAR*>(computer), nullptr, 0};
    MULTI_QI qi{&IID_IRpcTestEcho, nullptr, S_OK};
    const HRESULT hr =
        CoCreateInstanceEx(CLSID_RpcTestEcho, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                           computer ? &info : nullptr, 1, &qi);
    *echo = static_cast<IRpcTestEcho*>(qi.pItf);
    return FAILED(hr) ? hr : qi.hr;
  }

  static RpcObjectCounts Counts(const Server& s) {
    RpcObjectCounts counts;
    EXPECT_EQ(RpcQueryCounts(s.endpoint.c_str(), &counts), S_OK);
    return counts;
  }

  std::string clientRoot_;
  TestActivator* activator_ = nullptr;
  std::vector<std::string> roots_;
  std::vector<std::unique_ptr<Server>> servers_;
};

}  // namespace rpctest
