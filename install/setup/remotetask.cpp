#include "install/setup/remotetask.h"

#include <string>

#include "install/setup/res/strings.h"
#include "install/setup/resources.h"
#include "install/setup/settings.h"
#include "platform/mstask/mstask.h"
#include "platform/registry/registry.h"
#include "platform/ui/services.h"
#include "platform/ui/winuser.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"

namespace {

constexpr HRESULT kTimeout = HRESULT(0x800705B4);  // HRESULT_FROM_WIN32(ERROR_TIMEOUT)
constexpr ULONGLONG kTicksPerSecond = 10000000;

// The wait cursor for the length of an operation.
struct Waiting {
  Waiting() { UiBeginWaitCursor(); }
  ~Waiting() { UiEndWaitCursor(); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
};

ULONGLONG Now() {
  FILETIME t{};
  UiGetSystemTimeAsFileTime(&t);
  return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Two seconds by the clock.
void WaitTwoSeconds() {
  const ULONGLONG start = Now();
  while (Now() - start < 2 * kTicksPerSecond) Sleep(50);
}

// A scheduler pointed at the computer.
HRESULT Scheduler(const std::u16string& computer, ITaskScheduler** scheduler) {
  *scheduler = nullptr;
  if (const HRESULT hr = TaskSchedulerRegisterClasses(); FAILED(hr)) return hr;
  HRESULT hr = CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                reinterpret_cast<void**>(scheduler));
  if (FAILED(hr)) return hr;
  const std::u16string target = u"\\\\" + computer;
  hr = (*scheduler)->SetTargetComputer(target.c_str());
  if (FAILED(hr)) {
    (*scheduler)->Release();
    *scheduler = nullptr;
  }
  return hr;
}

// The task of the name, opened through a fresh scheduler.
HRESULT OpenTask(const std::u16string& computer, const std::u16string& name, ITask** task) {
  *task = nullptr;
  ITaskScheduler* scheduler = nullptr;
  if (const HRESULT hr = Scheduler(computer, &scheduler); FAILED(hr)) return hr;
  const HRESULT hr = scheduler->Activate(name.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task));
  scheduler->Release();
  return hr;
}

}  // namespace

CRemoteTask::CRemoteTask(std::u16string taskName, std::u16string computer, std::u16string application,
                         std::u16string parameters, std::u16string workingDirectory, std::u16string account,
                         std::u16string password)
    : taskName_(std::move(taskName)),
      computer_(std::move(computer)),
      application_(std::move(application)),
      parameters_(std::move(parameters)),
      workingDirectory_(std::move(workingDirectory)),
      account_(std::move(account)),
      password_(std::move(password)) {}

CRemoteTask::~CRemoteTask() { SecureZeroMemory(password_.data(), password_.size() * sizeof(char16_t)); }

HRESULT CRemoteTask::CreateTask(const std::u16string& taskName, const std::u16string& computer,
                                const std::u16string& application, const std::u16string& parameters,
                                const std::u16string& workingDirectory, const std::u16string& account,
                                const std::u16string& password) {
  SecureZeroMemory(password_.data(), password_.size() * sizeof(char16_t));
  taskName_ = taskName;
  computer_ = computer;
  application_ = application;
  parameters_ = parameters;
  workingDirectory_ = workingDirectory;
  account_ = account;
  password_ = password;
  return Create();
}

HRESULT CRemoteTask::Create() {
  Waiting waiting;
  ITaskScheduler* scheduler = nullptr;
  if (const HRESULT hr = Scheduler(computer_, &scheduler); FAILED(hr)) return hr;
  scheduler->Delete(taskName_.c_str());  // none there is no failure
  ITask* task = nullptr;
  HRESULT hr = scheduler->NewWorkItem(taskName_.c_str(), CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(&task));
  scheduler->Release();
  if (FAILED(hr)) return hr;
  hr = task->SetApplicationName(application_.c_str());
  if (SUCCEEDED(hr)) hr = task->SetParameters(parameters_.c_str());
  if (SUCCEEDED(hr)) hr = task->SetWorkingDirectory(workingDirectory_.c_str());
  if (SUCCEEDED(hr))
    hr = task->SetAccountInformation(account_.c_str(), password_.empty() ? nullptr : password_.c_str());
  if (SUCCEEDED(hr)) hr = task->SetFlags(TASK_FLAG_INTERACTIVE | TASK_FLAG_DELETE_WHEN_DONE);
  ITaskTrigger* trigger = nullptr;
  WORD index = 0;
  if (SUCCEEDED(hr)) hr = task->CreateTrigger(&index, &trigger);
  if (SUCCEEDED(hr)) {
    TASK_TRIGGER daily{};
    daily.cbTriggerSize = sizeof daily;
    daily.wBeginYear = 2005;
    daily.wBeginMonth = 1;
    daily.wBeginDay = 1;
    daily.TriggerType = TASK_TIME_TRIGGER_DAILY;
    daily.Type.Daily.DaysInterval = 1;
    hr = trigger->SetTrigger(&daily);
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

HRESULT CRemoteTask::Run(BOOL checkExitCode) {
  Waiting waiting;
  ITask* task = nullptr;
  HRESULT hr = OpenTask(computer_, taskName_, &task);
  if (SUCCEEDED(hr)) {
    hr = task->Run();
    task->Release();
  }
  if (FAILED(hr)) return hr;
  // The service says running from the moment it accepts Run; a read that
  // fails keeps the last status.
  HRESULT last = SCHED_S_TASK_RUNNING;
  const ULONGLONG deadline = Now() + ULONGLONG(SetupSetting(kRemoteTaskTimeoutSetting, kRemoteTaskDefaultTimeout)) * kTicksPerSecond;
  int failedReads = 0;
  while (last == SCHED_S_TASK_RUNNING) {
    WaitTwoSeconds();
    HRESULT status = 0;
    if (SUCCEEDED(GetStatus(&status))) {
      last = status;
      failedReads = 0;
    } else if (++failedReads >= kRemoteTaskMaxFailedReads) {
      return kTimeout;
    }
    if (last == SCHED_S_TASK_RUNNING && Now() >= deadline) return kTimeout;
  }
  if (checkExitCode) {
    DWORD code = 0;
    hr = GetExitCode(&code);
    if (FAILED(hr)) return hr;
    // A task that never ran has no exit code to pass.
    if (hr == SCHED_S_TASK_HAS_NOT_RUN) return E_UNEXPECTED;
    if (code != 0) {
      const std::u16string text = SetupString(IDS_TASK_FAILED) + SetupDecimal(code);
      SetupMessageBox(nullptr, text, MB_OK | MB_ICONSTOP);
      return E_UNEXPECTED;
    }
  }
  return Delete();
}

HRESULT CRemoteTask::Delete() {
  Waiting waiting;
  ITaskScheduler* scheduler = nullptr;
  if (const HRESULT hr = Scheduler(computer_, &scheduler); FAILED(hr)) return hr;
  const HRESULT hr = scheduler->Delete(taskName_.c_str());
  scheduler->Release();
  return hr;
}

HRESULT CRemoteTask::GetStatus(HRESULT* status) {
  Waiting waiting;
  ITask* task = nullptr;
  HRESULT hr = OpenTask(computer_, taskName_, &task);
  if (FAILED(hr)) return hr;
  hr = task->GetStatus(status);
  task->Release();
  return hr;
}

HRESULT CRemoteTask::GetExitCode(DWORD* exitCode) {
  Waiting waiting;
  ITask* task = nullptr;
  HRESULT hr = OpenTask(computer_, taskName_, &task);
  if (FAILED(hr)) return hr;
  hr = task->GetExitCode(exitCode);
  task->Release();
  return hr;
}

void FormatRemoteTaskError(std::u16string& text, HRESULT status) {
  text = SetupString(IDS_REMOTE_TASK_FAILED) + SetupErrorText(DWORD(status));
}
