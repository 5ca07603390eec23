// The task service: named work items that run only when they are asked
// to, and the interactive log-ons the computer is said to have.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/host/hostapi.h"
#include "platform/host/hostd/hostd.h"
#include "platform/host/hostwire.h"
#include "platform/nls/nls.h"
#include "platform/win32/accounts.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"

namespace hostd {
namespace {

using namespace hostwire;

constexpr DWORD kNoSuchLogon = 1312;     // ERROR_NO_SUCH_LOGON_SESSION
constexpr DWORD kAlreadyRunning = 1056;  // ERROR_SERVICE_ALREADY_RUNNING

struct Task {
  std::u16string name, application, parameters, directory, account;
  bool withPassword = false;  // proved at Save; the password itself is gone
  DWORD flags = 0;
  std::string trigger;
  HRESULT status = SCHED_S_TASK_HAS_NOT_RUN;
  DWORD exitCode = 0;
  bool ran = false;
  pid_t pid = -1;
};

std::mutex g_tasksLock;
std::map<std::u16string, Task>* g_tasks = nullptr;  // by the upper-case name; guarded by g_tasksLock
// By upper-case account name: the account as stored and the id of its
// process. Guarded by g_tasksLock.
struct Logon {
  std::u16string account;
  DWORD pid = 0;
};
std::map<std::u16string, Logon>* g_logons = nullptr;
DWORD g_nextLogonPid = 0x40000000;  // above every pid of the machine

std::map<std::u16string, Task>& Tasks() {
  if (!g_tasks) g_tasks = new std::map<std::u16string, Task>;
  return *g_tasks;
}
std::map<std::u16string, Logon>& Logons() {
  if (!g_logons) g_logons = new std::map<std::u16string, Logon>;
  return *g_logons;
}

std::string SidOfAccount(const std::u16string& account, long uid) {
  std::string sid;
  std::u16string domain, canonical;
  SID_NAME_USE use;
  if (!account.empty() && LookupLocalName(account, &sid, &domain, &canonical, &use) == NO_ERROR) return sid;
  return UnixUserSid(uint32_t(uid < 0 ? long(geteuid()) : uid));
}

// An account's name without this computer's name (or ".") before it.
bool LocalName(const std::u16string& account, std::u16string* name) {
  *name = account;
  if (const size_t slash = account.find(u'\\'); slash != std::u16string::npos) {
    const std::u16string domain = account.substr(0, slash);
    if (domain != u"." && !IsThisComputer(domain)) return false;
    *name = account.substr(slash + 1);
  }
  return true;
}

// The Unix user an account of the table runs as: its own when the daemon
// is root and it stands for one, else the daemon's.
long UidOfAccount(const std::u16string& name) {
  std::string sid;
  std::u16string domain, canonical;
  SID_NAME_USE use;
  if (geteuid() != 0 || LookupLocalName(name, &sid, &domain, &canonical, &use) != NO_ERROR) return -1;
  unsigned parsed = 0;
  char tail = 0;
  return std::sscanf(sid.c_str(), "S-1-22-1-%u%c", &parsed, &tail) == 1 ? long(parsed) : -1;
}

bool HasSeparator(const std::u16string& path) { return path.find_first_of(u"\\/:") != std::u16string::npos; }

std::string SystemDirectory() {
  WCHAR system[1024];
  const UINT length = GetSystemDirectoryW(system, 1024);
  return length && length < 1024 ? Utf16ToUtf8Replacing(std::u16string(system, length)) : std::string();
}

// The native program of a task: a bare name in the working directory
// (native `cwd`), then in the system directory; a path as the path layer
// finds it, a relative one from the working directory.
DWORD FindProgram(const Task& t, const std::string& cwd, std::string* native) {
  const std::u16string& app = t.application;
  if (app.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> candidates;
  const std::string name = Utf16ToUtf8Replacing(app);
  if (!HasSeparator(app)) {
    candidates.push_back(cwd + "/" + name);
    if (const std::string system = SystemDirectory(); !system.empty()) candidates.push_back(system + "/" + name);
  } else {
    const bool absolute = app[0] == u'/' || (app.size() > 2 && app[1] == u':') || app.rfind(u"\\\\", 0) == 0;
    std::string path;
    NativePathFacts facts;
    if (absolute) {
      if (const DWORD error = Win32NativePathA(name.c_str(), &path, &facts)) return error;
    } else {
      if (const DWORD error = Win32NativePathA((cwd + "/" + name).c_str(), &path, &facts)) return error;
    }
    candidates.push_back(path);
  }
  for (const auto& c : candidates) {
    struct stat st {};
    if (stat(c.c_str(), &st) == 0) {
      *native = c;
      return NO_ERROR;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

bool ServiceOn() { return ProductSetting(u"TaskServiceDisabled", 0) == 0; }

std::u16string Upper(BSTR name) { return U16Upper(Text(name)); }

std::u16string Hex(const std::string& bytes) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::u16string SystemAccount() {
  std::u16string own;
  AccountNameOfUid(uint32_t(geteuid()), &own);
  return own;
}

void Wipe(BSTR text) {
  if (text) SecureZeroMemory(text, SysStringLen(text) * sizeof(OLECHAR));
}

class TaskService final : public IHostTasks, public IHostLogons {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IHostTasks))
      *ppv = static_cast<IHostTasks*>(this);
    else if (IsEqualIID(riid, IID_IHostLogons))
      *ppv = static_cast<IHostLogons*>(this);
    else
      return E_NOINTERFACE;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT TaskSave(BSTR name, BSTR application, BSTR parameters, BSTR directory, BSTR account, BSTR password,
                   DWORD flags, const BYTE* trigger, DWORD size) override {
    const HRESULT allowed = Allowed();
    if (allowed != S_OK) {
      Wipe(password);
      return allowed;
    }
    Task t;
    t.name = Text(name);
    t.application = Text(application);
    t.parameters = Text(parameters);
    t.directory = Text(directory);
    t.account = Text(account);
    t.flags = flags;
    if (t.name.empty() || t.name.find_first_of(u"\\/") != std::u16string::npos ||
        (size && size != kTaskTriggerSize) || (size && !trigger)) {
      Wipe(password);
      return E_INVALIDARG;
    }
    if (size) t.trigger.assign(reinterpret_cast<const char*>(trigger), size);
    if (password) {
      std::u16string local;
      if (t.account.empty() || !LocalName(t.account, &local)) {
        Wipe(password);
        return FromWin32(ERROR_LOGON_FAILURE);
      }
      std::string utf8;
      Utf16ToUtf8(Text(password), &utf8);
      Wipe(password);
      LocalAccount proved;
      const DWORD error = AccountVerifyPassword(local, utf8, &proved);
      SecureZeroMemory(utf8.data(), utf8.size());
      if (error != NO_ERROR) return FromWin32(error);
      t.withPassword = true;
    }
    std::lock_guard<std::mutex> guard(g_tasksLock);
    const std::u16string key = U16Upper(t.name);
    auto it = Tasks().find(key);
    if (it != Tasks().end() && it->second.status == SCHED_S_TASK_RUNNING) {
      // What the running program will report stays with the new record.
      t.status = SCHED_S_TASK_RUNNING;
      t.pid = it->second.pid;
    }
    Tasks()[key] = t;
    return S_OK;
  }

  HRESULT TaskGet(BSTR name, BSTR* application, BSTR* parameters, BSTR* directory, BSTR* account, DWORD* flags,
                  BSTR* trigger, DWORD* size) override {
    if (!application || !parameters || !directory || !account || !flags || !trigger || !size) return E_POINTER;
    *application = *parameters = *directory = *account = *trigger = nullptr;
    *flags = *size = 0;
    if (const HRESULT hr = Allowed(); hr != S_OK) return hr;
    std::lock_guard<std::mutex> guard(g_tasksLock);
    const auto it = Tasks().find(Upper(name));
    if (it == Tasks().end()) return FromWin32(ERROR_FILE_NOT_FOUND);
    const Task& t = it->second;
    *application = Bstr(t.application);
    *parameters = Bstr(t.parameters);
    *directory = Bstr(t.directory);
    *account = Bstr(t.account);
    *flags = t.flags;
    *trigger = BytesToBstr(t.trigger);
    *size = DWORD(t.trigger.size());
    return S_OK;
  }

  HRESULT TaskDelete(BSTR name) override {
    if (const HRESULT hr = Allowed(); hr != S_OK) return hr;
    std::lock_guard<std::mutex> guard(g_tasksLock);
    // A program that runs goes on; its end is nobody's record then.
    return Tasks().erase(Upper(name)) ? S_OK : FromWin32(ERROR_FILE_NOT_FOUND);
  }

  HRESULT TaskRun(BSTR name) override {
    if (const HRESULT hr = Allowed(); hr != S_OK) return hr;
    Task t;
    {
      std::lock_guard<std::mutex> guard(g_tasksLock);
      const auto it = Tasks().find(Upper(name));
      if (it == Tasks().end()) return FromWin32(ERROR_FILE_NOT_FOUND);
      if (it->second.status == SCHED_S_TASK_RUNNING) return FromWin32(kAlreadyRunning);
      t = it->second;
    }
    Launch launch;
    std::u16string local;
    if (t.account.empty()) {
      launch.uid = -1;  // the system account: the daemon's own
    } else {
      if (!LocalName(t.account, &local)) return FromWin32(ERROR_LOGON_FAILURE);
      LocalAccount a;
      const DWORD error = AccountGet(local, &a);
      if (error != NO_ERROR || !a.enabled) return FromWin32(ERROR_LOGON_FAILURE);
      if (!t.withPassword && !InteractiveLogon(a.name)) return FromWin32(ERROR_LOGON_FAILURE);
      local = a.name;
      launch.uid = UidOfAccount(a.name);
    }
    std::string cwd = SystemDirectory();
    if (!t.directory.empty()) {
      NativePathFacts facts;
      if (const DWORD error = Win32NativePathA(Utf16ToUtf8Replacing(t.directory).c_str(), &cwd, &facts))
        return FromWin32(error);
      if (!facts.exists || !S_ISDIR(facts.st.st_mode)) return FromWin32(ERROR_DIRECTORY);
    }
    if (const DWORD error = FindProgram(t, cwd, &launch.program)) return FromWin32(error);
    if (!SafeImage(launch.program)) return FromWin32(ERROR_ACCESS_DENIED);
    launch.directory = cwd;
    launch.commandLine = Win32QuoteArgument(t.application);
    if (!t.parameters.empty()) launch.commandLine += u" " + t.parameters;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(launch.commandLine.c_str(), &count);
    for (int i = 1; argv && i < count; ++i) launch.args.push_back(Utf16ToUtf8Replacing(argv[i]));
    LocalFree(argv);
    std::lock_guard<std::mutex> guard(g_tasksLock);
    const auto it = Tasks().find(Upper(name));
    if (it == Tasks().end()) return FromWin32(ERROR_FILE_NOT_FOUND);
    pid_t pid = -1;
    // The record says running from here until the monitor sees the end.
    if (const DWORD error = StartProcess(launch, Kind::Task, t.name, local.empty() ? SystemAccount() : local,
                                         u"task:" + U16Upper(t.name), &pid))
      return FromWin32(error);
    it->second.status = SCHED_S_TASK_RUNNING;
    it->second.pid = pid;
    return S_OK;
  }

  HRESULT TaskStatus(BSTR name, DWORD* status, DWORD* exitCode, DWORD* exitResult) override {
    if (!status || !exitCode || !exitResult) return E_POINTER;
    *status = *exitCode = 0;
    *exitResult = DWORD(SCHED_S_TASK_HAS_NOT_RUN);
    if (const HRESULT hr = Allowed(); hr != S_OK) return hr;
    std::lock_guard<std::mutex> guard(g_tasksLock);
    const auto it = Tasks().find(Upper(name));
    if (it == Tasks().end()) return FromWin32(ERROR_FILE_NOT_FOUND);
    *status = DWORD(it->second.status);
    *exitCode = it->second.exitCode;
    *exitResult = it->second.ran ? DWORD(S_OK) : DWORD(SCHED_S_TASK_HAS_NOT_RUN);
    return S_OK;
  }

  HRESULT TaskList(BSTR* records) override {
    if (!records) return E_POINTER;
    *records = nullptr;
    if (const HRESULT hr = Allowed(); hr != S_OK) return hr;
    std::u16string packed;
    std::lock_guard<std::mutex> guard(g_tasksLock);
    for (const auto& [key, t] : Tasks())
      packed += PackList({t.name, t.application, t.parameters, t.directory, t.account, Number(t.flags), Hex(t.trigger),
                          Number(DWORD(t.status)), Number(t.exitCode)});
    *records = Bstr(packed);
    return S_OK;
  }

  // ---- IHostLogons
  HRESULT LogonAdd(BSTR account) override {
    Principal p;
    if (!CurrentCaller(&p) || !IsAdministrator(p)) return E_ACCESSDENIED;
    return FromWin32(hostd::LogonAdd(Text(account)));
  }
  HRESULT LogonRemove(BSTR account) override {
    Principal p;
    if (!CurrentCaller(&p) || !IsAdministrator(p)) return E_ACCESSDENIED;
    return FromWin32(hostd::LogonRemove(Text(account)));
  }
  HRESULT LogonProcesses(BSTR* records) override {
    if (!records) return E_POINTER;
    *records = nullptr;
    Principal p;
    if (!CurrentCaller(&p) || !p.local) return E_ACCESSDENIED;
    std::u16string packed;
    auto add = [&](DWORD pid, const std::string& sid, const char* groups) {
      std::u16string s, g;
      Utf8ToUtf16(sid, &s);
      Utf8ToUtf16(groups, &g);
      packed += PackList({Number(pid), s, g});
    };
    for (const Child& c : RunningProcesses())
      add(DWORD(c.pid), SidOfAccount(c.account, c.uid), c.kind == Kind::Service ? "S-1-5-6,S-1-1-0" : "S-1-5-3,S-1-1-0");
    std::vector<Logon> logons;
    {
      std::lock_guard<std::mutex> guard(g_tasksLock);
      for (const auto& [key, l] : Logons()) logons.push_back(l);
    }
    for (const Logon& l : logons) add(l.pid, SidOfAccount(l.account, -1), "S-1-5-4,S-1-1-0,S-1-5-32-545");
    *records = Bstr(packed);
    return S_OK;
  }
  HRESULT LogonList(BSTR* names) override {
    if (!names) return E_POINTER;
    *names = Bstr(PackList(InteractiveLogons()));
    return S_OK;
  }

 private:
  static HRESULT Allowed() {
    if (!ServiceOn()) return SCHED_E_SERVICE_NOT_INSTALLED;
    Principal p;
    return CurrentCaller(&p) && IsAdministrator(p) ? S_OK : E_ACCESSDENIED;
  }
};

}  // namespace

IUnknown* NewTaskService() {
  static TaskService service;
  return static_cast<IHostTasks*>(&service);
}

void TaskEnded(pid_t pid, int, DWORD exitCode) {
  std::lock_guard<std::mutex> guard(g_tasksLock);
  for (auto& [key, t] : Tasks()) {
    if (t.pid != pid || t.status != SCHED_S_TASK_RUNNING) continue;
    t.status = SCHED_S_TASK_READY;
    t.exitCode = exitCode;
    t.ran = true;
    t.pid = -1;
  }
}

DWORD LogonAdd(const std::u16string& account) {
  std::u16string local;
  LocalAccount a;
  if (!LocalName(account, &local) || AccountGet(local, &a) != NO_ERROR) return NERR_UserNotFound;
  std::lock_guard<std::mutex> guard(g_tasksLock);
  const auto [it, added] = Logons().emplace(U16Upper(a.name), Logon{a.name, g_nextLogonPid});
  if (!added) return ERROR_ALREADY_EXISTS;
  ++g_nextLogonPid;
  return NO_ERROR;
}

DWORD LogonRemove(const std::u16string& account) {
  std::u16string local;
  if (!LocalName(account, &local)) return NERR_UserNotFound;
  std::lock_guard<std::mutex> guard(g_tasksLock);
  return Logons().erase(U16Upper(local)) ? NO_ERROR : kNoSuchLogon;
}

bool InteractiveLogon(const std::u16string& account) {
  std::lock_guard<std::mutex> guard(g_tasksLock);
  return Logons().count(U16Upper(account)) != 0;
}

std::vector<std::u16string> InteractiveLogons() {
  std::lock_guard<std::mutex> guard(g_tasksLock);
  std::vector<std::u16string> names;
  for (const auto& [key, l] : Logons()) names.push_back(l.account);
  return names;
}

}  // namespace hostd
