// For the tests of the scheduler service as a process: a computer's data
// root with the proxy/stub module, the alert senders and the message table
// registered, oskarn started in it under a notify socket of the test's own
// (as its supervisor would start it), and an activator that names it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/remote.h"
#include "platform/nls/nls.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"
#include "platform/testing/notifysocket.h"
#include "scheduler/interfaces.h"
#include "storage/com/objectbase.h"

extern char** environ;

namespace servicetest {

// Names the endpoint of the scheduler's class on this computer.
class SchedulerActivator final : public IClassActivator, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassActivator>(this, riid); }
  HRESULT GetClassEndpoint(REFCLSID clsid, BSTR computer, DWORD, BSTR* endpoint) override {
    if (!endpoint) return E_POINTER;
    *endpoint = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_QuormScheduler) || (computer && computer[0]) || where.empty())
      return REGDB_E_CLASSNOTREG;
    *endpoint = SysAllocStringLen(where.data(), UINT(where.size()));
    return S_OK;
  }
  std::u16string where;
};

class ServiceTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    for (const char* module : {FENNET_PATH, ALDERON_PATH, PELLOW_PATH}) {
      const ToolRun run = RunTool(std::string("'") + REGSVR_PATH + "' '" + module + "'");
      ASSERT_EQ(run.exitCode, 0) << run.out;
    }
    activator_ = ComPtr<SchedulerActivator>::Adopt(new SchedulerActivator);
    CoRegisterActivator(activator_.Get());
  }

  void TearDown() override {
    CoRegisterActivator(nullptr);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    supervisor_.reset();
    FreshRootTest::TearDown();
  }

  // Starts oskarn with no word, as its supervisor does, and waits for its
  // READY=1. Its standard error goes to <root>/oskarn.log.
  void StartService() {
    supervisor_ = std::make_unique<testsupport::NotifySocket>(Root() + "/notify");
    ASSERT_TRUE(supervisor_->Bound());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (Root() + "/oskarn.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    std::vector<std::string> env{"TARNHOLD_ROOT=" + Root(), "NOTIFY_SOCKET=" + supervisor_->Path()};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TARNHOLD_ROOT=", 14) != 0 && std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0)
        env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = OSKARN_PATH;
    char* argv[] = {program, nullptr};
    ASSERT_EQ(posix_spawn(&pid_, OSKARN_PATH, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(supervisor_->Next(60), "READY=1") << Log();
    std::u16string endpoint;
    Utf8ToUtf16("unix:" + Root() + "/run/p" + std::to_string(pid_), &endpoint);
    activator_->where = endpoint;
  }

  // Stops the service with a signal; answers its exit status (-1 when it
  // was ended by a signal or did not end within a minute).
  int StopService(int signal = SIGTERM) {
    kill(pid_, signal);
    int status = 0;
    for (int i = 0; i < 600; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

  ComPtr<ISSHost> Connect() {
    MULTI_QI qi{&IID_ISSHost, nullptr, S_OK};
    EXPECT_EQ(CoCreateInstanceEx(CLSID_QuormScheduler, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi), S_OK);
    return ComPtr<ISSHost>::Adopt(static_cast<ISSHost*>(qi.pItf));
  }

  std::string Log() const {
    std::ifstream in(Root() + "/oskarn.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string StoreFile() const { return Root() + "/scheduler/SSData.idx"; }

  pid_t pid_ = -1;
  std::unique_ptr<testsupport::NotifySocket> supervisor_;
  ComPtr<SchedulerActivator> activator_;
};

}  // namespace servicetest
