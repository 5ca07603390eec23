// Work items saved, run and read on a computer's task service, here and
// on another computer through the host daemons.
#include "platform/mstask/mstask.h"

#include <sys/stat.h>

#include "platform/host/tests/hostfixture.h"

namespace {

using namespace hosttest;

constexpr HRESULT kBadNetPath = HRESULT(0x80070035);
constexpr HRESULT kUnreachable = HRESULT(0x800706BA);
constexpr HRESULT kNotFound = HRESULT(0x80070002);
constexpr HRESULT kLogonFailure = HRESULT(0x8007052E);

// The daily trigger of one day, from 1 January 2005 at 00:00, as its 48
// bytes are laid out.
const unsigned char kDailyTrigger[48] = {
    0x30, 0x00, 0x00, 0x00,                          // size 48, reserved
    0xD5, 0x07, 0x01, 0x00, 0x01, 0x00,              // begins 2005-01-01
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // no end date
    0x00, 0x00, 0x00, 0x00,                          // 00:00
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // no duration, no interval
    0x00, 0x00, 0x00, 0x00,                          // no flags
    0x01, 0x00, 0x00, 0x00,                          // daily
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // every 1 day
    0x00, 0x00, 0x00, 0x00,                          // reserved, no random minutes
};

std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

class MstaskTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(TaskSchedulerRegisterClasses(), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    HostFixture::TearDown();
  }

  // A program on a computer's C: that writes its working directory, its
  // arguments and its uid to the file its first argument names, waits its
  // third argument's seconds and exits with its second.
  static void Probe(const Computer& c, const std::string& native, mode_t mode = 0755) {
    std::ofstream(native) << "#!/bin/sh\n{ pwd; id -u; printf '%s\\n' \"$@\"; } > \"$1\"\nsleep \"$3\"\nexit \"$2\"\n";
    ASSERT_EQ(chmod(native.c_str(), mode), 0);
    (void)c;
  }

  static ITaskScheduler* Scheduler(const char16_t* computer, HRESULT* hr) {
    ITaskScheduler* s = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                               reinterpret_cast<void**>(&s)),
              S_OK);
    *hr = s ? s->SetTargetComputer(computer) : E_FAIL;
    return s;
  }

  // Defines and saves a task as setup does; the first failing status.
  static HRESULT Define(const char16_t* computer, const char16_t* name, const std::u16string& application,
                        const std::u16string& parameters, const std::u16string& directory, const char16_t* account,
                        const char16_t* password) {
    HRESULT hr = S_OK;
    ITaskScheduler* s = Scheduler(computer, &hr);
    if (!s) return E_FAIL;
    ITask* task = nullptr;
    if (SUCCEEDED(hr)) {
      s->Delete(name);
      hr = s->NewWorkItem(name, CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(&task));
    }
    s->Release();
    if (FAILED(hr)) return hr;
    task->SetApplicationName(application.c_str());
    task->SetParameters(parameters.c_str());
    task->SetWorkingDirectory(directory.c_str());
    task->SetAccountInformation(account, password);
    task->SetFlags(TASK_FLAG_INTERACTIVE | TASK_FLAG_DELETE_WHEN_DONE);
    WORD index = 99;
    ITaskTrigger* trigger = nullptr;
    hr = task->CreateTrigger(&index, &trigger);
    if (SUCCEEDED(hr)) {
      TASK_TRIGGER t{};
      t.cbTriggerSize = sizeof t;
      t.wBeginYear = 2005;
      t.wBeginMonth = 1;
      t.wBeginDay = 1;
      t.TriggerType = TASK_TIME_TRIGGER_DAILY;
      t.Type.Daily.DaysInterval = 1;
      hr = trigger->SetTrigger(&t);
      trigger->Release();
    }
    IPersistFile* file = nullptr;
    if (SUCCEEDED(hr)) hr = task->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
      hr = file->Save(nullptr, TRUE);
      file->Release();
    }
    task->Release();
    return hr;
  }

  static HRESULT Open(const char16_t* computer, const char16_t* name, ITask** task) {
    HRESULT hr = S_OK;
    ITaskScheduler* s = Scheduler(computer, &hr);
    *task = nullptr;
    if (SUCCEEDED(hr)) hr = s->Activate(name, IID_ITask, reinterpret_cast<IUnknown**>(task));
    if (s) s->Release();
    return hr;
  }

  // The status once the task no longer runs.
  static HRESULT Finished(ITask* task) {
    HRESULT status = SCHED_S_TASK_RUNNING;
    WaitUntil([&] { return SUCCEEDED(task->GetStatus(&status)) && status != SCHED_S_TASK_RUNNING; },
              std::chrono::seconds(30));
    return status;
  }
};

TEST_F(MstaskTest, ASavedTaskRunsOnlyWhenAskedAndReportsItsExitCode) {
  MakeComputers(1);
  On(A());
  const std::string c = A().root + "/drives/c";
  std::filesystem::create_directories(c + "/tools");
  std::filesystem::create_directories(c + "/work");
  Probe(A(), c + "/tools/probe.sh");
  const std::string record = Scratch() + "/record";
  ASSERT_EQ(Define(nullptr, u"Probe", u"C:\\tools\\probe.sh", Wide(record + " 7 1"), u"C:\\work", u"",
                   nullptr),
            S_OK);

  // The record as the computer keeps it: the trigger bytes as laid out by
  // hand, the flags, and not run.
  const ToolRun list = Tool(A(), HOSTCTL_PATH " task list");
  ASSERT_EQ(list.exitCode, 0) << list.out;
  EXPECT_EQ(list.out, "Probe\tC:\\tools\\probe.sh\t" + record + " 7 1\tC:\\work\t\t3\t" +
                          Hex(kDailyTrigger, sizeof kDailyTrigger) + "\t0x00041303\t0x00000000\n");
  sleep(1);
  EXPECT_FALSE(std::filesystem::exists(record));  // the trigger never starts it

  ITask* task = nullptr;
  ASSERT_EQ(Open(nullptr, u"Probe", &task), S_OK);
  DWORD code = 99;
  EXPECT_EQ(task->GetExitCode(&code), SCHED_S_TASK_HAS_NOT_RUN);
  HRESULT status = 0;
  EXPECT_EQ(task->GetStatus(&status), S_OK);
  EXPECT_EQ(status, SCHED_S_TASK_HAS_NOT_RUN);
  ASSERT_EQ(task->Run(), S_OK);
  EXPECT_EQ(task->GetStatus(&status), S_OK);
  EXPECT_EQ(status, SCHED_S_TASK_RUNNING);  // from the moment Run is accepted
  EXPECT_EQ(Finished(task), SCHED_S_TASK_READY);
  EXPECT_EQ(task->GetExitCode(&code), S_OK);
  EXPECT_EQ(code, 7u);
  task->Release();
  // It ran in its working directory, as the system account (the daemon's),
  // with its parameters split as a command line.
  EXPECT_EQ(ReadFile(record), c + "/work\n" + std::to_string(geteuid()) + "\n" + record + "\n7\n1\n");
}

TEST_F(MstaskTest, WhatTheServiceRefuses) {
  MakeComputers(2);
  const std::string bc = B().root + "/drives/c";
  std::filesystem::create_directories(bc + "/work");
  const std::string system = B().root + "/system";
  std::filesystem::create_directories(system);
  Probe(B(), system + "/probe.sh");
  Probe(B(), bc + "/work/writable.sh", 0775);
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " account add alice", "right one\n").exitCode, 0);
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " account add carol", "hers\n").exitCode, 0);
  On(A());

  HRESULT hr = S_OK;
  ITaskScheduler* s = Scheduler(u"\\\\NOWHERE", &hr);
  EXPECT_EQ(hr, kBadNetPath);
  s->Release();

  // A's root is no administrator of B until B's table says so.
  EXPECT_EQ(Define(u"\\\\B", u"T", u"probe.sh", u"", u"C:\\work", u"", nullptr), E_ACCESSDENIED);
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " group addmember Administrators 'A\\root'").exitCode, 0);
  ITask* task = nullptr;
  EXPECT_EQ(Open(u"\\\\B", u"Missing", &task), kNotFound);

  struct Case {
    const char* what;
    std::u16string application;
    const char16_t* account;
    const char16_t* password;
    HRESULT saved;
    HRESULT run;
  };
  const std::string record = Scratch() + "/b-record";
  const Case cases[] = {
      {"a bare name is found in the system directory", u"probe.sh", u"", nullptr, S_OK, S_OK},
      {"a wrong password", u"probe.sh", u"alice", u"wrong", kLogonFailure, S_OK},
      {"the right password, which is then forgotten", u"probe.sh", u"alice", u"right one", S_OK, S_OK},
      {"no password, nobody logged on", u"probe.sh", u"carol", nullptr, S_OK, kLogonFailure},
      {"a program others may change", u"writable.sh", u"", nullptr, S_OK, E_ACCESSDENIED},
      {"a program that is not there", u"absent.sh", u"", nullptr, S_OK, kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Define(u"B", u"T", c.application, Wide(record + " 0 0"), u"C:\\work", c.account, c.password), c.saved);
    if (FAILED(c.saved)) continue;
    ASSERT_EQ(Open(u"B", u"T", &task), S_OK);
    EXPECT_EQ(task->Run(), c.run);
    if (SUCCEEDED(c.run)) {
      EXPECT_EQ(Finished(task), SCHED_S_TASK_READY);
    }
    task->Release();
  }
  // Logged on, carol's task without a password runs.
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " logon carol").exitCode, 0);
  ASSERT_EQ(Define(u"B", u"T", u"probe.sh", Wide(record + " 0 0"), u"C:\\work", u"carol", nullptr), S_OK);
  ASSERT_EQ(Open(u"B", u"T", &task), S_OK);
  EXPECT_EQ(task->Run(), S_OK);
  EXPECT_EQ(Finished(task), SCHED_S_TASK_READY);
  task->Release();
  // The service switched off; then the computer gone.
  SetNumber(B(), u"Software\\Veltra\\Tarnhold", u"TaskServiceDisabled", 1);
  On(A());
  EXPECT_EQ(Open(u"B", u"T", &task), SCHED_E_SERVICE_NOT_INSTALLED);
  EXPECT_EQ(StopHostd(B()), 0);
  EXPECT_EQ(Open(u"B", u"T", &task), kUnreachable);
}

}  // namespace
