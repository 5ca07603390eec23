// The in-process task scheduler classes: copies of work items in this
// process, every call answered by the target computer's task service.
#include "platform/mstask/mstask.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/hostclient.h"
#include "platform/host/hostwire.h"
#include "platform/nls/nls.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

using hostwire::Bstr;
using hostwire::Text;

constexpr HRESULT SCHED_E_ACCOUNT_INFORMATION_NOT_SET = HRESULT(0x8004130F);

std::u16string Of(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

HRESULT Copy(const std::u16string& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

// Whether a computer name is this one or one of the hosts table.
bool Known(const std::u16string& computer) {
  if (computer.empty() || CoIsThisComputer(computer.c_str())) return true;
  std::string value;
  return ComputerTableLookup(ComputerTable::Hosts, Utf16ToUtf8Replacing(computer), &value);
}

// The task service of a computer (empty: this one).
HRESULT Service(const std::u16string& computer, IHostTasks** tasks) {
  *tasks = nullptr;
  if (!Known(computer)) return HRESULT_FROM_WIN32(ERROR_BAD_NETPATH);
  const HRESULT hr =
      HostDaemonObject(computer.empty() ? nullptr : computer.c_str(), IID_IHostTasks, reinterpret_cast<void**>(tasks));
  return hostwire::Unreachable(hr) ? HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) : hr;
}

// A call that was sent: a connection that failed on the way is an
// unreachable computer.
HRESULT Answer(HRESULT hr) { return hostwire::Unreachable(hr) ? HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) : hr; }

class Task;

class Trigger final : public CountedObject<ITaskTrigger> {
 public:
  explicit Trigger(Task* task);
  ~Trigger();
  HRESULT SetTrigger(const TASK_TRIGGER* trigger) override;
  HRESULT GetTrigger(TASK_TRIGGER* trigger) override;

 private:
  Task* task_;
};

class Task final : public ITask, public IPersistFile {
 public:
  Task(std::u16string computer, std::u16string name) : computer_(std::move(computer)), name_(std::move(name)) {}
  ~Task() { ForgetPassword(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITask))
      *ppv = static_cast<ITask*>(this);
    else if (IsEqualIID(riid, IID_IPersistFile))
      *ppv = static_cast<IPersistFile*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // What the computer keeps of the task.
  HRESULT Load() {
    IHostTasks* tasks = nullptr;
    if (const HRESULT hr = Service(computer_, &tasks); FAILED(hr)) return hr;
    BSTR name = Bstr(name_), application = nullptr, parameters = nullptr, directory = nullptr, account = nullptr,
         trigger = nullptr;
    DWORD size = 0;
    HRESULT hr = tasks->TaskGet(name, &application, &parameters, &directory, &account, &flags_, &trigger, &size);
    tasks->Release();
    std::string bytes;
    if (SUCCEEDED(hr)) {
      application_ = Text(application);
      parameters_ = Text(parameters);
      directory_ = Text(directory);
      account_ = Text(account);
      if (!hostwire::BstrToBytes(trigger, size, &bytes) || (size && size != sizeof trigger_)) hr = E_UNEXPECTED;
      hasTrigger_ = size != 0;
      if (SUCCEEDED(hr) && size) std::memcpy(&trigger_, bytes.data(), size);
    }
    for (BSTR b : {name, application, parameters, directory, account, trigger}) SysFreeString(b);
    return Answer(hr);
  }

  // ---- ITask
  HRESULT CreateTrigger(WORD* index, ITaskTrigger** trigger) override {
    if (!index || !trigger) return E_POINTER;
    *trigger = nullptr;
    if (hasTrigger_) return E_NOTIMPL;
    hasTrigger_ = true;
    std::memset(&trigger_, 0, sizeof trigger_);
    trigger_.cbTriggerSize = sizeof trigger_;
    *index = 0;
    *trigger = new Trigger(this);
    return S_OK;
  }
  HRESULT Run() override { return Call([&](IHostTasks* t, BSTR name) { return t->TaskRun(name); }); }
  HRESULT GetStatus(HRESULT* status) override {
    if (!status) return E_POINTER;
    DWORD s = 0, code = 0, result = 0;
    const HRESULT hr = Call([&](IHostTasks* t, BSTR name) { return t->TaskStatus(name, &s, &code, &result); });
    if (SUCCEEDED(hr)) *status = HRESULT(s);
    return hr;
  }
  HRESULT GetExitCode(DWORD* exitCode) override {
    if (!exitCode) return E_POINTER;
    DWORD s = 0, code = 0, result = 0;
    const HRESULT hr = Call([&](IHostTasks* t, BSTR name) { return t->TaskStatus(name, &s, &code, &result); });
    if (FAILED(hr)) return hr;
    *exitCode = code;
    return HRESULT(result);
  }
  HRESULT SetAccountInformation(LPCWSTR account, LPCWSTR password) override {
    ForgetPassword();
    account_ = Of(account);
    withPassword_ = password != nullptr;
    password_ = Of(password);
    accountSet_ = true;
    return S_OK;
  }
  HRESULT GetAccountInformation(LPWSTR* account) override { return Copy(account_, account); }
  HRESULT SetFlags(DWORD flags) override {
    flags_ = flags;
    return S_OK;
  }
  HRESULT GetFlags(DWORD* flags) override {
    if (!flags) return E_POINTER;
    *flags = flags_;
    return S_OK;
  }
  HRESULT SetApplicationName(LPCWSTR application) override { return Set(&application_, application); }
  HRESULT GetApplicationName(LPWSTR* application) override { return Copy(application_, application); }
  HRESULT SetParameters(LPCWSTR parameters) override { return Set(&parameters_, parameters); }
  HRESULT GetParameters(LPWSTR* parameters) override { return Copy(parameters_, parameters); }
  HRESULT SetWorkingDirectory(LPCWSTR directory) override { return Set(&directory_, directory); }
  HRESULT GetWorkingDirectory(LPWSTR* directory) override { return Copy(directory_, directory); }

  // ---- IPersistFile
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_CTask;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(LPCOLESTR, DWORD) override { return E_NOTIMPL; }
  HRESULT Save(LPCOLESTR fileName, BOOL) override {
    if (fileName) return E_INVALIDARG;
    // The password is asked for again after every Activate: the computer
    // never hands it back.
    if (!accountSet_) return SCHED_E_ACCOUNT_INFORMATION_NOT_SET;
    BSTR password = withPassword_ ? Bstr(password_) : nullptr;
    ForgetPassword();
    const HRESULT hr = Call([&](IHostTasks* t, BSTR name) {
      BSTR application = Bstr(application_), parameters = Bstr(parameters_), directory = Bstr(directory_),
           account = Bstr(account_);
      const HRESULT saved =
          t->TaskSave(name, application, parameters, directory, account, password, flags_,
                      hasTrigger_ ? reinterpret_cast<const BYTE*>(&trigger_) : nullptr,
                      hasTrigger_ ? DWORD(sizeof trigger_) : 0);
      for (BSTR b : {application, parameters, directory, account}) SysFreeString(b);
      return saved;
    });
    if (password) SecureZeroMemory(password, SysStringLen(password) * sizeof(OLECHAR));
    SysFreeString(password);
    accountSet_ = false;
    return hr;
  }
  HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT GetCurFile(LPOLESTR* fileName) override { return Copy(name_, fileName); }

  TASK_TRIGGER trigger_{};

 private:
  template <typename F>
  HRESULT Call(F call) {
    IHostTasks* tasks = nullptr;
    if (const HRESULT hr = Service(computer_, &tasks); FAILED(hr)) return hr;
    BSTR name = Bstr(name_);
    const HRESULT hr = call(tasks, name);
    SysFreeString(name);
    tasks->Release();
    return Answer(hr);
  }
  static HRESULT Set(std::u16string* field, LPCWSTR value) {
    *field = Of(value);
    return S_OK;
  }
  void ForgetPassword() {
    SecureZeroMemory(password_.data(), password_.size() * sizeof(char16_t));
    password_.clear();
  }

  std::atomic<ULONG> refs_{1};
  std::u16string computer_, name_, application_, parameters_, directory_, account_, password_;
  bool withPassword_ = false, accountSet_ = false, hasTrigger_ = false;
  DWORD flags_ = 0;
};

Trigger::Trigger(Task* task) : task_(task) { task_->AddRef(); }
Trigger::~Trigger() { task_->Release(); }
HRESULT Trigger::SetTrigger(const TASK_TRIGGER* trigger) {
  if (!trigger) return E_POINTER;
  if (trigger->cbTriggerSize != sizeof(TASK_TRIGGER)) return E_INVALIDARG;
  task_->trigger_ = *trigger;
  return S_OK;
}
HRESULT Trigger::GetTrigger(TASK_TRIGGER* trigger) {
  if (!trigger) return E_POINTER;
  *trigger = task_->trigger_;
  return S_OK;
}

class Scheduler final : public CountedObject<ITaskScheduler> {
 public:
  HRESULT SetTargetComputer(LPCWSTR computer) override {
    std::u16string name = Of(computer);
    while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
    if (CoIsThisComputer(name.c_str())) name.clear();
    if (!Known(name)) return HRESULT_FROM_WIN32(ERROR_BAD_NETPATH);
    computer_ = name;
    return S_OK;
  }
  HRESULT GetTargetComputer(LPWSTR* computer) override {
    WCHAR own[64] = {};
    DWORD size = 64;
    if (computer_.empty() && !GetComputerNameW(own, &size)) return HRESULT_FROM_WIN32(GetLastError());
    return Copy(u"\\\\" + (computer_.empty() ? std::u16string(own) : computer_), computer);
  }
  HRESULT NewWorkItem(LPCWSTR name, REFCLSID clsid, REFIID riid, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!name || !*name) return E_INVALIDARG;
    if (!IsEqualCLSID(clsid, CLSID_CTask)) return CLASS_E_CLASSNOTAVAILABLE;
    Task* task = new Task(computer_, name);
    const HRESULT there = task->Load();
    HRESULT hr = SUCCEEDED(there) ? HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)
                 : there == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK
                                                                    : there;
    if (SUCCEEDED(hr)) {
      Task* fresh = new Task(computer_, name);
      task->Release();
      task = fresh;
      hr = task->QueryInterface(riid, reinterpret_cast<void**>(item));
    }
    task->Release();
    return hr;
  }
  HRESULT Activate(LPCWSTR name, REFIID riid, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!name || !*name) return E_INVALIDARG;
    Task* task = new Task(computer_, name);
    HRESULT hr = task->Load();
    if (SUCCEEDED(hr)) hr = task->QueryInterface(riid, reinterpret_cast<void**>(item));
    task->Release();
    return hr;
  }
  HRESULT Delete(LPCWSTR name) override {
    if (!name || !*name) return E_INVALIDARG;
    IHostTasks* tasks = nullptr;
    if (const HRESULT hr = Service(computer_, &tasks); FAILED(hr)) return hr;
    BSTR n = Bstr(name);
    const HRESULT hr = tasks->TaskDelete(n);
    SysFreeString(n);
    tasks->Release();
    return Answer(hr);
  }

 private:
  std::u16string computer_;
};

// CLSID_CTaskScheduler makes a scheduler pointed at this computer;
// CLSID_CTask is only made by NewWorkItem and Activate.
class Factory final : public IClassFactory {
 public:
  explicit Factory(bool scheduler) : scheduler_(scheduler) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!scheduler_) return CLASS_E_CLASSNOTAVAILABLE;
    Scheduler* s = new Scheduler;
    const HRESULT hr = s->QueryInterface(riid, ppv);
    s->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  bool scheduler_;
};

}  // namespace

namespace {

std::mutex g_classesLock;
std::vector<DWORD>* g_cookies = nullptr;  // guarded by g_classesLock

}  // namespace

HRESULT TaskSchedulerRegisterClasses() {
  std::lock_guard<std::mutex> guard(g_classesLock);
  if (!g_cookies) g_cookies = new std::vector<DWORD>;
  static Factory scheduler(true), task(false);
  for (auto [clsid, factory] : {std::pair<const CLSID*, Factory*>{&CLSID_CTaskScheduler, &scheduler},
                                std::pair<const CLSID*, Factory*>{&CLSID_CTask, &task}}) {
    IUnknown* present = nullptr;
    if (SUCCEEDED(CoGetClassObject(*clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                   reinterpret_cast<void**>(&present)))) {
      present->Release();
      continue;
    }
    DWORD cookie = 0;
    if (const HRESULT hr = CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        FAILED(hr))
      return hr;
    g_cookies->push_back(cookie);
  }
  return S_OK;
}

void TaskSchedulerRevokeClasses() {
  std::lock_guard<std::mutex> guard(g_classesLock);
  if (!g_cookies) return;
  for (DWORD cookie : *g_cookies) CoRevokeClassObject(cookie);
  g_cookies->clear();
}
