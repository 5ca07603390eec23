// Activation: where a class is served, and the processes started for it:
// a service of its AppID, its LocalServer32 program, or the surrogate host
// of its AppID under the account the rules allow.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/host/hostapi.h"
#include "platform/host/hostd/hostd.h"
#include "platform/host/hostwire.h"
#include "platform/host/objectdirectory.h"
#include "platform/service/winsvc.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"
#include "platform/rpc/rpc.h"
#include "platform/secrets/lsa.h"
#include "platform/win32/accounts.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace hostd {
namespace {

constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHr(0x80080005u);
constexpr HRESULT CO_E_RUNAS_LOGON_FAILURE = MakeHr(0x8000401Au);
constexpr char16_t kBatchRight[] = u"SeBatchLogonRight";

std::u16string Braced(REFGUID guid) {
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

// A value of HKCR: the default value when name is null.
bool ClassesText(const std::u16string& path, const char16_t* name, std::u16string* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && size % 2 == 0;
  if (ok) {
    value->assign(size / 2, u'\0');
    ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value->data()), &size) == ERROR_SUCCESS;
    while (!value->empty() && value->back() == u'\0') value->pop_back();
  }
  RegCloseKey(key);
  return ok;
}

bool ClassesKeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::u16string EndpointOf(pid_t pid) {
  std::u16string path;
  Utf8ToUtf16(ComputerDataPath("run/p" + std::to_string(pid)), &path);
  return u"unix:" + path;
}

// Waits until the process serves the class at its endpoint; gives up when
// it ends or the activation time is over (it is then ended).
HRESULT AwaitClass(pid_t pid, REFCLSID clsid, std::u16string* endpoint) {
  const std::u16string at = EndpointOf(pid);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(hostwire::ProductSetting(u"ActivationTimeout", 30));
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (WaitFor([&] { return HasEnded(pid, &status); }, std::chrono::milliseconds(50))) return CO_E_SERVER_EXEC_FAILURE;
    IUnknown* object = nullptr;
    if (SUCCEEDED(RpcGetClassObjectAt(at.c_str(), clsid, IID_IUnknown, reinterpret_cast<void**>(&object)))) {
      object->Release();
      // The socket is the process's own, not one left for it by another.
      COM_CALLER peer;
      if (SUCCEEDED(RpcEndpointPeer(at.c_str(), &peer)) && peer.pid == LONG(pid)) {
        *endpoint = at;
        return S_OK;
      }
      break;
    }
  }
  SignalProcess(pid, SIGKILL);
  return CO_E_SERVER_EXEC_FAILURE;
}

// The account a RunAs value names, when it is one of this computer's.
bool RunAsAccount(const std::u16string& runAs, std::u16string* name) {
  *name = runAs;
  if (const size_t slash = runAs.find(u'\\'); slash != std::u16string::npos) {
    const std::u16string domain = runAs.substr(0, slash);
    if (domain != u"." && !IsThisComputer(domain)) return false;
    *name = runAs.substr(slash + 1);
  }
  return !name->empty();
}

// The password that "SCM:{AppID}" keeps, as UTF-8; its key counts the NUL
// the registration gives it, or none.
bool StoredPassword(const std::u16string& appId, std::string* password) {
  LSA_HANDLE policy = nullptr;
  if (LsaOpenPolicy(nullptr, nullptr, POLICY_GET_PRIVATE_INFORMATION, &policy) != STATUS_SUCCESS) return false;
  bool found = false;
  for (bool withNul : {true, false}) {
    std::u16string key = u"SCM:" + appId;
    if (withNul) key.push_back(u'\0');
    LSA_UNICODE_STRING k{USHORT(key.size() * 2), USHORT(key.size() * 2), key.data()};
    PLSA_UNICODE_STRING data = nullptr;
    if (LsaRetrievePrivateData(policy, &k, &data) != STATUS_SUCCESS || !data) continue;
    std::u16string text(data->Buffer, data->Length / 2);
    LsaFreeMemory(data);
    if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
    found = Utf16ToUtf8(text, password);
    SecureZeroMemory(text.data(), text.size() * 2);
    if (found) break;
  }
  LsaClose(policy);
  return found;
}

long UidToRunAs(const std::string& sid);

// The four things that let a process run as a RunAs account: the account
// is there and enabled, holds SeBatchLogonRight, the AppID's secret is its
// password, and the program is safe. *uid the Unix user it then runs as
// (the daemon's own when it is not root or the account stands for none).
bool RunAsAllowed(const std::u16string& runAs, const std::u16string& appId, const std::string& program,
                  std::u16string* account, long* uid) {
  std::u16string name;
  if (!RunAsAccount(runAs, &name)) return false;
  LocalAccount a;
  if (AccountGet(name, &a) != NO_ERROR || !a.enabled) return false;
  std::string sid;
  std::u16string domain, canonical;
  SID_NAME_USE use;
  if (LookupLocalName(a.name, &sid, &domain, &canonical, &use) != NO_ERROR) return false;
  std::vector<std::u16string> rights;
  if (RightsList(sid, &rights) != NO_ERROR) return false;
  bool batch = false;
  for (const auto& r : rights) batch = batch || U16Upper(r) == U16Upper(kBatchRight);
  if (!batch) return false;
  std::string password;
  const bool stored = StoredPassword(appId, &password);
  LocalAccount proved;
  const bool matches = stored && AccountVerifyPassword(a.name, password, &proved) == NO_ERROR;
  SecureZeroMemory(password.data(), password.size());
  if (!matches || !SafeImage(program)) return false;
  *account = a.name;
  *uid = UidToRunAs(sid);
  return true;
}

// The Unix user a process of an account runs as: the one its SID stands
// for when the daemon is root, else the daemon's own (-1).
long UidToRunAs(const std::string& sid) {
  unsigned parsed = 0;
  char tail = 0;
  if (geteuid() == 0 && std::sscanf(sid.c_str(), "S-1-22-1-%u%c", &parsed, &tail) == 1) return long(parsed);
  return -1;
}

long UidToRunAs(const std::u16string& account) {
  std::string sid;
  std::u16string domain, canonical;
  SID_NAME_USE use;
  return LookupLocalName(account, &sid, &domain, &canonical, &use) == NO_ERROR ? UidToRunAs(sid) : -1;
}

// The RunAs value that names whoever is logged on interactively.
bool IsInteractiveUserValue(const std::u16string& runAs) { return U16Upper(runAs) == u"INTERACTIVE USER"; }

// A caller of another computer that holds a log-on session of an account
// of this one.
bool IsSessionCaller(const Principal& caller) {
  return !caller.local && caller.caller.transport == COM_TRANSPORT_TLS && !caller.caller.account.empty() &&
         IsThisComputer(caller.caller.computer);
}

// Who a process started for a caller without RunAs runs as: the caller's
// own Unix user when the daemon is root and the caller is a local one,
// else the daemon's own. Starting it is the caller's right when it is the
// process's own account, or an Administrator's.
bool StartsAsCaller(const Principal& caller, std::u16string* account, long* uid) {
  if (caller.local && geteuid() == 0) {
    *uid = caller.caller.uid;
    *account = caller.caller.account;
    return true;
  }
  // An account of this computer, logged on from another one: as itself.
  if (IsSessionCaller(caller)) {
    *account = caller.caller.account;
    *uid = UidToRunAs(caller.caller.account);
    return true;
  }
  *uid = -1;
  std::u16string own;
  AccountNameOfUid(geteuid(), &own);
  *account = own;
  return (caller.local && caller.caller.uid == LONG(geteuid())) || IsAdministrator(caller);
}

// Who a process started for a caller runs as: by its RunAs (the four
// checks; a registry value alone never decides who code runs as), or as
// StartsAsCaller says. Starting it is for Administrators and for the
// account it runs as; its program must be safe.
HRESULT ChooseAccount(const Principal& caller, const std::u16string* runAs, const std::u16string& appId,
                      const Launch& launch, std::u16string* account, long* uid) {
  if (runAs && IsInteractiveUserValue(*runAs)) {
    // The account logged on interactively, the first of them; nobody's
    // password is asked for, as the log-on proved it.
    const std::vector<std::u16string> logons = InteractiveLogons();
    if (logons.empty()) return CO_E_RUNAS_LOGON_FAILURE;
    LocalAccount a;
    if (AccountGet(logons.front(), &a) != NO_ERROR || !a.enabled) return CO_E_RUNAS_LOGON_FAILURE;
    *account = a.name;
    *uid = UidToRunAs(a.name);
    const bool own = (caller.local || IsSessionCaller(caller)) && U16Upper(caller.caller.account) == U16Upper(a.name);
    if (!own && !IsAdministrator(caller)) return E_ACCESSDENIED;
    return SafeImage(launch.program) ? S_OK : E_ACCESSDENIED;
  }
  if (runAs) {
    if (!RunAsAllowed(*runAs, appId, launch.program, account, uid)) return CO_E_RUNAS_LOGON_FAILURE;
    const bool own = caller.local && U16Upper(caller.caller.account) == U16Upper(*account);
    return own || IsAdministrator(caller) ? S_OK : E_ACCESSDENIED;
  }
  if (!StartsAsCaller(caller, account, uid)) return E_ACCESSDENIED;
  return SafeImage(launch.program) ? S_OK : E_ACCESSDENIED;
}

// The surrogate host a DllSurrogate value names: empty, the one beside the
// daemon; else that program, with or without ".exe".
std::string SurrogateProgram(const std::u16string& value) {
  if (value.empty()) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, size_t(n));
    return path.substr(0, path.rfind('/')) + "/brossel";
  }
  std::string native;
  if (Win32NativePathW(value.c_str(), &native) != NO_ERROR) return {};
  if (access(native.c_str(), F_OK) != 0 && native.size() > 4 &&
      U16Upper(std::u16string(value.end() - 4, value.end())) == u".EXE")
    native.resize(native.size() - 4);
  return native;
}

HRESULT StartAndAwait(const Launch& launch, Kind kind, const std::u16string& name, const std::u16string& account,
                      const std::u16string& key, REFCLSID clsid, std::u16string* endpoint) {
  pid_t pid = -1;
  const DWORD started = StartProcess(launch, kind, name, account, key, &pid);
  if (started != NO_ERROR) return started == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : CO_E_SERVER_EXEC_FAILURE;
  return AwaitClass(pid, clsid, endpoint);
}

std::mutex g_startLock;  // one start at a time per daemon: a second caller finds the first one's process

HRESULT ViaService(const Principal& caller, const std::u16string& service, REFCLSID clsid,
                   std::u16string* endpoint) {
  DWORD state = 0, exitCode = 0, specific = 0, pid = 0;
  if (ServiceQuery(service, &state, &exitCode, &specific, &pid) != NO_ERROR) return REGDB_E_CLASSNOTREG;
  if (state == SERVICE_STOPPED) {
    if (!IsAdministrator(caller)) return E_ACCESSDENIED;
    const DWORD started = ServiceStart(service, {});
    if (started != NO_ERROR && started != ERROR_SERVICE_ALREADY_RUNNING) return CO_E_SERVER_EXEC_FAILURE;
    ServiceQuery(service, &state, &exitCode, &specific, &pid);
  }
  if (pid == 0) return CO_E_SERVER_EXEC_FAILURE;
  const std::u16string at = EndpointOf(pid_t(pid));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(hostwire::ProductSetting(u"ActivationTimeout", 30));
  while (std::chrono::steady_clock::now() < end) {
    IUnknown* object = nullptr;
    if (SUCCEEDED(RpcGetClassObjectAt(at.c_str(), clsid, IID_IUnknown, reinterpret_cast<void**>(&object)))) {
      object->Release();
      *endpoint = at;
      return S_OK;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return CO_E_SERVER_EXEC_FAILURE;
}

}  // namespace

std::u16string OwnEndpoint() { return RpcLocalEndpoint(); }

HRESULT ActivateClass(const Principal& caller, REFCLSID clsid, std::u16string* endpoint) {
  if (IsEqualCLSID(clsid, CLSID_HostDaemon) || IsEqualCLSID(clsid, CLSID_ObjectDirectory)) {
    *endpoint = OwnEndpoint();
    return S_OK;
  }
  const std::u16string clsidText = Braced(clsid);
  const std::u16string classKey = u"CLSID\\" + clsidText;
  if (!ClassesKeyExists(classKey)) return REGDB_E_CLASSNOTREG;
  std::u16string appIdText, appKey;
  GUID appId{};
  if (ClassesText(classKey, u"AppID", &appIdText) && SUCCEEDED(CLSIDFromString(appIdText.c_str(), &appId))) {
    appIdText = Braced(appId);
    appKey = u"AppID\\" + appIdText;
  }
  std::lock_guard<std::mutex> serial(g_startLock);
  // 1. The AppID's service.
  std::u16string service;
  if (!appKey.empty() && ClassesText(appKey, u"LocalService", &service) && !service.empty())
    return ViaService(caller, service, clsid, endpoint);
  std::u16string runAs;
  const bool hasRunAs = !appKey.empty() && ClassesText(appKey, u"RunAs", &runAs) && !runAs.empty();
  // 2. A program of its own, shared by every caller once it runs.
  std::u16string commandLine;
  if (ClassesText(classKey + u"\\LocalServer32", nullptr, &commandLine) && !commandLine.empty()) {
    const std::u16string key = u"server:" + clsidText;
    Child running;
    if (FindRunning(key, &running)) {
      *endpoint = EndpointOf(running.pid);
      return S_OK;
    }
    Launch launch;
    if (!SplitCommandLine(commandLine, &launch.program, &launch.args)) return CO_E_SERVER_EXEC_FAILURE;
    launch.args.push_back("-Embedding");
    std::u16string account;
    if (const HRESULT hr = ChooseAccount(caller, hasRunAs ? &runAs : nullptr, appIdText, launch, &account, &launch.uid);
        FAILED(hr))
      return hr;
    return StartAndAwait(launch, Kind::Server, clsidText, account, key, clsid, endpoint);
  }
  // 3. The surrogate host of the AppID, one per AppID and activating account.
  std::u16string surrogate;
  if (!appKey.empty() && ClassesText(appKey, u"DllSurrogate", &surrogate)) {
    const std::u16string key = u"surrogate:" + appIdText + u"\n" + U16Upper(caller.name);
    Child running;
    if (FindRunning(key, &running)) {
      *endpoint = EndpointOf(running.pid);
      return S_OK;
    }
    Launch launch;
    launch.program = SurrogateProgram(surrogate);
    std::u16string account;
    if (const HRESULT hr = ChooseAccount(caller, hasRunAs ? &runAs : nullptr, appIdText, launch, &account, &launch.uid);
        FAILED(hr))
      return hr;
    std::string appIdUtf8, activator;
    Utf16ToUtf8(appIdText, &appIdUtf8);
    Utf16ToUtf8(caller.name, &activator);
    launch.args = {"--appid", appIdUtf8, "--activator", activator};
    if (caller.local) {
      launch.args.insert(launch.args.end(), {"--activator-uid", std::to_string(caller.caller.uid)});
      // A service of this daemon: the surrogate ends with it.
      for (const Child& c : RunningProcesses()) {
        if (c.kind == Kind::Service && c.pid == pid_t(caller.caller.pid)) launch.activator = c.pid;
      }
    }
    return StartAndAwait(launch, Kind::Surrogate, appIdText, account, key, clsid, endpoint);
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT RetireSurrogate(const Principal& caller, std::chrono::milliseconds idle) {
  if (!caller.local || caller.caller.pid <= 0) return E_ACCESSDENIED;
  // Under the lock of activation: an activation either found the surrogate
  // before (and is seen here) or finds it retiring.
  std::lock_guard<std::mutex> serial(g_startLock);
  switch (RetireChild(pid_t(caller.caller.pid), Kind::Surrogate, idle)) {
    case NO_ERROR:
      return S_OK;
    case ERROR_BUSY:
      return S_FALSE;
    default:
      return E_ACCESSDENIED;
  }
}

void StopServers() {
  std::vector<Child> children = RunningProcesses();
  for (const Child& c : children) {
    if (c.kind != Kind::Service) SignalProcess(c.pid, SIGTERM);
  }
  for (const Child& c : children) {
    if (c.kind == Kind::Service) continue;
    if (!WaitFor([&] { return HasEnded(c.pid, nullptr); }, std::chrono::seconds(5))) SignalProcess(c.pid, SIGKILL);
  }
}

}  // namespace hostd
