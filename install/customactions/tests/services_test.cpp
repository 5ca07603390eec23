// StopServices against a scripted service control manager: this test
// program defines the manager's calls itself, so the action's calls come
// here, and each service stops (or does not) as its script says.
#include "install/customactions/tests/actiontest.h"

#include <chrono>
#include <map>
#include <mutex>

#include "platform/service/winsvc.h"
#include "platform/win32/misc.h"

namespace {

struct Script {
  enum Kind { Stops, StaysPending, NotRunning, Refuses } kind = Stops;
  DWORD stopsAfterMs = 0;     // Stops: stopped this long after the stop control
  DWORD waitHint = 0;
  DWORD checkPointEveryMs = 0;  // 0: the check point stays
  DWORD refusal = ERROR_ACCESS_DENIED;  // Refuses: what opening it answers
};

std::mutex g_lock;
std::map<std::u16string, Script> g_services;
std::map<std::u16string, DWORD> g_stoppedAt;  // tick of the stop control
std::vector<std::string> g_managerCalls;
DWORD g_managerError = 0;  // non-zero: the manager cannot be opened

struct Handle {
  bool manager;
  std::u16string name;
};

Handle* AsHandle(SC_HANDLE h) { return reinterpret_cast<Handle*>(h); }

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR, LPCWSTR, DWORD) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_managerCalls.push_back("manager");
  if (g_managerError) {
    SetLastError(g_managerError);
    return nullptr;
  }
  return reinterpret_cast<SC_HANDLE>(new Handle{true, {}});
}

SC_HANDLE OpenServiceW(SC_HANDLE, LPCWSTR name, DWORD) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_managerCalls.push_back("open " + Narrow(name));
  const auto it = g_services.find(name);
  if (it == g_services.end()) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  if (it->second.kind == Script::Refuses) {
    SetLastError(it->second.refusal);
    return nullptr;
  }
  return reinterpret_cast<SC_HANDLE>(new Handle{false, name});
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
  std::lock_guard<std::mutex> guard(g_lock);
  const Script& s = g_services[AsHandle(service)->name];
  g_managerCalls.push_back("stop " + Narrow(AsHandle(service)->name));
  if (control != SERVICE_CONTROL_STOP || s.kind == Script::NotRunning) {
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return FALSE;
  }
  g_stoppedAt[AsHandle(service)->name] = GetTickCount();
  *status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOP_PENDING, 0, 0, 0, 1, s.waitHint};
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  std::lock_guard<std::mutex> guard(g_lock);
  const std::u16string& name = AsHandle(service)->name;
  const Script& s = g_services[name];
  const DWORD elapsed = GetTickCount() - g_stoppedAt[name];
  *status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOP_PENDING, 0, 0, 0, 1, s.waitHint};
  if (s.kind == Script::Stops && elapsed >= s.stopsAfterMs) status->dwCurrentState = SERVICE_STOPPED;
  if (s.checkPointEveryMs) status->dwCheckPoint = 1 + elapsed / s.checkPointEveryMs;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  delete AsHandle(handle);
  return TRUE;
}

namespace {

class StopServicesTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    std::lock_guard<std::mutex> guard(g_lock);
    g_services.clear();
    g_stoppedAt.clear();
    g_managerCalls.clear();
    g_managerError = 0;
  }
  // The action, and how long it took.
  ActionRun Stop(DWORD* ms) {
    const auto start = std::chrono::steady_clock::now();
    ActionRun run = Immediate(StopServices);
    *ms = DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return run;
  }
};

TEST_F(StopServicesTest, NoneOfTheServicesIsThere) {
  DWORD ms = 0;
  const ActionRun run = Stop(&ms);
  EXPECT_EQ(run.result, 0u);
  EXPECT_LT(ms, 100u);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_EQ(g_managerCalls, (std::vector<std::string>{"manager", "open Veltra Messaging", "manager",
                                                      "open Veltra Message Log", "manager", "open QuormScheduler"}));
}

// A service that takes 3 s to stop and shows its progress is waited for.
TEST_F(StopServicesTest, AServiceThatStopsSlowlyIsWaitedFor) {
  g_services[u"QuormScheduler"] = Script{Script::Stops, 3000, 1000, 400, 0};
  g_services[u"Veltra Message Log"] = Script{Script::NotRunning, 0, 0, 0, 0};
  DWORD ms = 0;
  const ActionRun run = Stop(&ms);
  EXPECT_EQ(run.result, 0u);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_GE(ms, 3000u);
  EXPECT_LT(ms, 6000u);
}

// One that stays stop-pending past its wait hint, with no call failing,
// ends the action with 1053, not with the 0 of no error.
TEST_F(StopServicesTest, AServiceStillStoppingGivesTheTimeout) {
  g_services[u"Veltra Messaging"] = Script{Script::StaysPending, 0, 2000, 0, 0};
  DWORD ms = 0;
  const ActionRun run = Stop(&ms);
  EXPECT_EQ(run.result, ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_EQ(run.messages,
            std::vector<std::string>{"E There was an error stopping the service.The service did not respond to the "
                                     "start or control request in a timely fashion.\r\n(1053)"});
  EXPECT_GE(ms, 2000u);
  EXPECT_EQ(g_managerCalls.back(), "stop Veltra Messaging");  // the others were never asked
}

TEST_F(StopServicesTest, TheFirstFailureEndsTheAction) {
  g_services[u"Veltra Message Log"] = Script{Script::Refuses, 0, 0, 0, ERROR_ACCESS_DENIED};
  DWORD ms = 0;
  ActionRun run = Stop(&ms);
  EXPECT_EQ(run.result, ERROR_ACCESS_DENIED);
  EXPECT_EQ(run.messages,
            std::vector<std::string>{"E There was an error stopping the service.Access is denied.\r\n(5)"});
  EXPECT_EQ(g_managerCalls.back(), "open Veltra Message Log");
  g_managerCalls.clear();
  g_managerError = RPC_S_SERVER_UNAVAILABLE;
  run = Stop(&ms);
  EXPECT_EQ(run.result, RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(g_managerCalls, std::vector<std::string>{"manager"});
}

}  // namespace
