// CRemoteTask from SETUPPC against TARGET1's task service, with the
// message box, the wait cursor and the clock replaced; and the texts of a
// failed task.
#include "install/setup/remotetask.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/host/tests/hostfixture.h"
#include "platform/mstask/mstask.h"
#include "platform/netapi/lmshare.h"
#include "platform/ui/services.h"
#include "platform/ui/winuser.h"
#include "platform/wnet/wnet.h"

namespace {

using namespace hosttest;

constexpr HRESULT kLogonFailure = HRESULT(0x8007052E);
constexpr HRESULT kBadNetPath = HRESULT(0x80070035);
constexpr HRESULT kTimeout = HRESULT(0x800705B4);

DWORD Connect(const std::u16string& remote, const char16_t* user, const char16_t* password) {
  NETRESOURCEW resource{};
  resource.dwType = RESOURCETYPE_DISK;
  std::u16string name = remote;
  resource.lpRemoteName = name.data();
  return WNetAddConnection2W(&resource, password, user, 0);
}

TEST(FormatRemoteTaskError, TextsOfStatuses) {
  struct Case {
    HRESULT status;
    std::u16string text;
  };
  const Case cases[] = {
      {E_ACCESSDENIED, u"The remote task has failed: Access is denied.\r\n(5)"},
      {HRESULT(0x8007052E), u"The remote task has failed: The user name or password is incorrect.\r\n(1326)"},
      {HRESULT(0x80041234), u"The remote task has failed: Unknown system error code. (4660)"},
  };
  for (const Case& c : cases) {
    std::u16string text = u"left over";
    FormatRemoteTaskError(text, c.status);
    EXPECT_EQ(Narrow(text), Narrow(c.text));
  }
  std::u16string text;
  FormatRemoteTaskError(text, E_UNEXPECTED);
  EXPECT_EQ(text.rfind(u"The remote task has failed: ", 0), 0u);
  EXPECT_TRUE(text.ends_with(u"(65535)")) << Narrow(text);
}

// Each call of the clock moves it on a quarter of a second.
class FakeClock final : public ClockService {
 public:
  void Now(FILETIME* utc) override {
    const ULONGLONG t = now_.fetch_add(2500000) + 2500000;
    utc->dwLowDateTime = DWORD(t);
    utc->dwHighDateTime = DWORD(t >> 32);
  }

 private:
  std::atomic<ULONGLONG> now_{133000000000000000ull};
};

class Boxes final : public MessageBoxService {
 public:
  int Show(const MessageBoxRequest& request) override {
    std::lock_guard<std::mutex> guard(lock_);
    shown_.push_back(request);
    return IDOK;
  }
  // The boxes shown since the last call.
  std::vector<MessageBoxRequest> Shown() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(shown_, {});
  }

 private:
  std::mutex lock_;
  std::vector<MessageBoxRequest> shown_;
};

class Cursor final : public WaitCursorService {
 public:
  void Show(bool waiting) override { waiting ? ++shown : ++hidden; }
  std::atomic<int> shown{0}, hidden{0};
};

class Services : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    oldClock_ = UiSetClock(&clock_);
    oldBoxes_ = UiSetMessageBoxService(&boxes_);
    oldCursor_ = UiSetWaitCursorService(&cursor_);
  }
  void TearDown() override {
    UiSetClock(oldClock_);
    UiSetMessageBoxService(oldBoxes_);
    UiSetWaitCursorService(oldCursor_);
    CoUninitialize();
    HostFixture::TearDown();
  }

  FakeClock clock_;
  Boxes boxes_;
  Cursor cursor_;

 private:
  ClockService* oldClock_ = nullptr;
  MessageBoxService* oldBoxes_ = nullptr;
  WaitCursorService* oldCursor_ = nullptr;
};

class RemoteTask : public Services {
 protected:
  void SetUp() override {
    Services::SetUp();
    MakeComputers(2, true, {"SETUPPC", "TARGET1"});
    const std::string c = Target().root + "/drives/c";
    std::filesystem::create_directories(c + "/tools");
    // Writes its arguments to the file the first one names, sleeps the
    // third one's seconds and exits with the second.
    std::ofstream(c + "/tools/probe.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$1\"\nsleep \"$3\"\nexit \"$2\"\n";
    ASSERT_EQ(chmod((c + "/tools/probe.sh").c_str(), 0755), 0);
    ASSERT_EQ(Tool(Target(), HOSTCTL_PATH " account add alice", "alices secret\n").exitCode, 0);
    ASSERT_EQ(Tool(Target(), HOSTCTL_PATH " account add bob", "bobs secret\n").exitCode, 0);
    ASSERT_EQ(Tool(Target(), HOSTCTL_PATH " group addmember Administrators alice").exitCode, 0);
    std::filesystem::create_directories(Scratch() + "/pub");
    On(Target());
    ASSERT_EQ(LocalShareAdd(u"Pub", Wide(Scratch() + "/pub")), 0u);
    On(SetupPc());
    // As setup does: alice's session on TARGET1 first.
    if (connectAsAlice_) {
      ASSERT_EQ(Connect(u"\\\\TARGET1\\C$", u"alice", u"alices secret"), 0u);
    }
  }
  void TearDown() override {
    WNetResetConnections();
    Services::TearDown();
  }

  bool connectAsAlice_ = true;

  Computer& SetupPc() { return A(); }
  Computer& Target() { return B(); }

  std::vector<std::string> TaskLines() {
    const ToolRun list = Tool(Target(), HOSTCTL_PATH " task list");
    EXPECT_EQ(list.exitCode, 0) << list.out;
    std::vector<std::string> lines;
    std::istringstream in(list.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    On(SetupPc());
    return lines;
  }

  std::string Record() const { return Scratch() + "/record"; }
  std::u16string Params(int exitCode, int seconds = 0) const {
    return Wide(Record() + " " + std::to_string(exitCode) + " " + std::to_string(seconds));
  }
  CRemoteTask Task(const std::u16string& params, const std::u16string& account = u"alice",
                   const std::u16string& password = u"alices secret") const {
    return CRemoteTask(u"VeskTest", u"TARGET1", u"C:\\tools\\probe.sh", params, u"C:\\tools", account, password);
  }
};

TEST_F(RemoteTask, CreateRunAndDelete) {
  struct Case {
    const char* what;
    int exitCode;
    BOOL check;
    HRESULT result;
    bool kept;
    bool box;
  };
  const Case cases[] = {
      {"exit 0, checked", 0, TRUE, S_OK, false, false},
      {"exit 1, checked", 1, TRUE, E_UNEXPECTED, true, true},
      {"exit 1, not checked", 1, FALSE, S_OK, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Record());
    CRemoteTask task = Task(Params(c.exitCode));
    ASSERT_EQ(task.Create(), S_OK);
    EXPECT_EQ(task.Run(c.check), c.result);
    EXPECT_EQ(ReadFile(Record()), Record() + "\n" + std::to_string(c.exitCode) + "\n0\n");
    EXPECT_EQ(TaskLines().size(), c.kept ? 1u : 0u);
    const auto shown = boxes_.Shown();
    if (c.box) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(Narrow(shown[0].text), "Task Failed to complete successfully.1");
      EXPECT_EQ(shown[0].type & 0xF0, MB_ICONSTOP);
    } else {
      EXPECT_TRUE(shown.empty());
    }
  }
  EXPECT_GT(cursor_.shown.load(), 0);
  EXPECT_FALSE(UiIsWaitCursorShown());
}

TEST_F(RemoteTask, TheSameNameTwiceLeavesOneTaskWithTheSecondsParameters) {
  CRemoteTask task;
  ASSERT_EQ(task.CreateTask(u"VeskTest", u"TARGET1", u"C:\\tools\\probe.sh", Params(3), u"C:\\tools", u"alice",
                            u"alices secret"),
            S_OK);
  ASSERT_EQ(task.CreateTask(u"VeskTest", u"TARGET1", u"C:\\tools\\probe.sh", Params(4), u"C:\\tools", u"alice",
                            u"alices secret"),
            S_OK);
  const auto lines = TaskLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\t" + Narrow(Params(4)) + "\t"), std::string::npos) << lines[0];
}

TEST_F(RemoteTask, FailuresOfCreateAndRun) {
  // An empty password saves the account with none: its task then runs only
  // while alice is logged on.
  CRemoteTask withoutPassword = Task(Params(0), u"alice", u"");
  EXPECT_EQ(withoutPassword.Create(), S_OK);
  ASSERT_EQ(TaskLines().size(), 1u);
  EXPECT_NE(TaskLines()[0].find("\talice\t3\t"), std::string::npos) << TaskLines()[0];
  EXPECT_EQ(withoutPassword.Run(TRUE), kLogonFailure);

  EXPECT_EQ(Task(Params(0), u"alice", u"not hers").Create(), kLogonFailure);
  CRemoteTask nowhere(u"VeskTest", u"NOWHERE", u"x", u"", u"C:\\", u"", u"");
  EXPECT_EQ(nowhere.Create(), kBadNetPath);
  SetNumber(Target(), u"Software\\Veltra\\Tarnhold", u"TaskServiceDisabled", 1);
  On(SetupPc());
  EXPECT_EQ(Task(Params(0)).Create(), SCHED_E_SERVICE_NOT_INSTALLED);
}

TEST_F(RemoteTask, ARunEndsAtTheBoundWhenTheTargetGoesAway) {
  CRemoteTask task = Task(Params(0, 60));
  ASSERT_EQ(task.Create(), S_OK);
  std::thread stopper([&] {
    WaitUntil([&] { return std::filesystem::exists(Record()); }, std::chrono::seconds(30));
    StopHostd(Target());
  });
  EXPECT_EQ(task.Run(TRUE), kTimeout);
  stopper.join();
}

TEST_F(RemoteTask, ARunEndsAtTheSettingsBound) {
  SetNumber(SetupPc(), u"Software\\Veltra\\Tarnhold", kRemoteTaskTimeoutSetting, 20);
  CRemoteTask task = Task(Params(0, 60));
  ASSERT_EQ(task.Create(), S_OK);
  EXPECT_EQ(task.Run(TRUE), kTimeout);
  EXPECT_EQ(TaskLines().size(), 1u);  // kept
}

// A scheduler whose one task answers "ready" at once and has never run.
class ScriptedTask final : public CountedObject<ITask> {
 public:
  HRESULT CreateTrigger(WORD*, ITaskTrigger**) override { return E_NOTIMPL; }
  HRESULT Run() override { return S_OK; }
  HRESULT GetStatus(HRESULT* status) override {
    *status = SCHED_S_TASK_READY;
    return S_OK;
  }
  HRESULT GetExitCode(DWORD* code) override {
    *code = 0;
    return SCHED_S_TASK_HAS_NOT_RUN;
  }
  HRESULT SetAccountInformation(LPCWSTR, LPCWSTR) override { return S_OK; }
  HRESULT GetAccountInformation(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT SetFlags(DWORD) override { return S_OK; }
  HRESULT GetFlags(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetApplicationName(LPCWSTR) override { return S_OK; }
  HRESULT GetApplicationName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT SetParameters(LPCWSTR) override { return S_OK; }
  HRESULT GetParameters(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT SetWorkingDirectory(LPCWSTR) override { return S_OK; }
  HRESULT GetWorkingDirectory(LPWSTR*) override { return E_NOTIMPL; }
};

class ScriptedScheduler final : public CountedObject<ITaskScheduler> {
 public:
  explicit ScriptedScheduler(std::atomic<int>* deletes) : deletes_(deletes) {}
  HRESULT SetTargetComputer(LPCWSTR) override { return S_OK; }
  HRESULT GetTargetComputer(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT NewWorkItem(LPCWSTR, REFCLSID, REFIID, IUnknown**) override { return E_NOTIMPL; }
  HRESULT Activate(LPCWSTR, REFIID riid, IUnknown** item) override {
    auto* task = new ScriptedTask;
    const HRESULT hr = task->QueryInterface(riid, reinterpret_cast<void**>(item));
    task->Release();
    return hr;
  }
  HRESULT Delete(LPCWSTR) override {
    ++*deletes_;
    return S_OK;
  }

 private:
  std::atomic<int>* deletes_;
};

class ScriptedFactory final : public CountedObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    auto* s = new ScriptedScheduler(&deletes);
    const HRESULT hr = s->QueryInterface(riid, ppv);
    s->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  std::atomic<int> deletes{0};
};

class WithoutSession : public RemoteTask {
 protected:
  WithoutSession() { connectAsAlice_ = false; }
};

TEST_F(WithoutSession, NetworkConnectionsProveTheirAccountsOnTheTarget) {
  struct Case {
    const char* what;
    const char16_t* share;
    const char16_t* user;
    const char16_t* password;
    DWORD result;
  };
  const Case cases[] = {
      {"alice on C$", u"\\\\TARGET1\\C$", u"alice", u"alices secret", 0},
      {"a wrong password", u"\\\\TARGET1\\C$", u"alice", u"guess", 1326},
      {"an unknown user", u"\\\\TARGET1\\C$", u"mallory", u"alices secret", 1326},
      {"bob on C$", u"\\\\TARGET1\\C$", u"bob", u"bobs secret", 5},
      {"bob on a share he may use", u"\\\\TARGET1\\Pub", u"bob", u"bobs secret", 0},
      {"a share that is not there", u"\\\\TARGET1\\None", u"alice", u"alices secret", 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Connect(c.share, c.user, c.password), c.result);
    if (c.result == 0) {
      EXPECT_EQ(WNetCancelConnection2W(c.share, 0, TRUE), 0u);
    }
  }
}

TEST_F(WithoutSession, TheTaskServiceSeesTheSessionsAccount) {
  struct Case {
    const char* what;
    const char16_t* share;
    const char16_t* user;
    const char16_t* password;
    HRESULT result;
  };
  const Case cases[] = {
      {"no session: SETUPPC\\root", nullptr, nullptr, nullptr, E_ACCESSDENIED},
      {"bob's", u"\\\\TARGET1\\Pub", u"bob", u"bobs secret", E_ACCESSDENIED},
      {"alice's", u"\\\\TARGET1\\C$", u"alice", u"alices secret", S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.share) {
      ASSERT_EQ(Connect(c.share, c.user, c.password), 0u);
    }
    EXPECT_EQ(Task(Params(0)).Create(), c.result);
    if (c.share) {
      EXPECT_EQ(WNetCancelConnection2W(c.share, 0, TRUE), 0u);
    }
  }
  // After the cancel the calls carry no session again.
  EXPECT_EQ(Task(Params(0)).Delete(), E_ACCESSDENIED);
}

using ScriptedRemoteTask = Services;

TEST_F(ScriptedRemoteTask, ATaskThatNeverRanFailsTheCheckedStepAndIsKept) {
  TaskSchedulerRevokeClasses();
  auto* factory = new ScriptedFactory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_CTaskScheduler, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  CRemoteTask task(u"T", u"ANY", u"x", u"", u"C:\\", u"", u"");
  EXPECT_EQ(task.Run(TRUE), E_UNEXPECTED);
  EXPECT_EQ(factory->deletes.load(), 0);
  EXPECT_TRUE(boxes_.Shown().empty());
  // Without the check the task that never ran is deleted.
  EXPECT_EQ(task.Run(FALSE), S_OK);
  EXPECT_EQ(factory->deletes.load(), 1);
  CoRevokeClassObject(cookie);
  factory->Release();
}

}  // namespace
