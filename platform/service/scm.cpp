// The service control calls: handles that name a computer's service
// manager and a service, over the provider of the host link library.
// Without the link every call fails as a manager that cannot be reached
// does, and changes nothing.
#include "platform/service/winsvc.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/types/lasterror.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/misc.h"

namespace {

// What an SC_HANDLE stands for. It owns one reference on its manager, given back on deletion, so a
// service handle goes on working after the manager handle it came from is closed.
struct ScHandle {
  ServiceManagerRemote* manager = nullptr;  // counted
  // Find tells the two kinds of handle apart by whether this is empty, so a service handle with an
  // empty name would pass for a manager.
  std::u16string service;                   // empty for the manager itself
  ~ScHandle() {
    if (manager) manager->Release();
  }
};

std::mutex g_lock;
std::set<ScHandle*>* g_handles = nullptr;  // guarded by g_lock; lives until the process ends

SC_HANDLE Issue(ScHandle* h) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_handles) g_handles = new std::set<ScHandle*>;
  g_handles->insert(h);
  return reinterpret_cast<SC_HANDLE>(h);
}

// A manager counted for one call, so that a handle closed meanwhile
// keeps it until the call ends.
struct Held {
  ServiceManagerRemote* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p) p->Release();
  }
  ServiceManagerRemote* operator->() const { return p; }
};

// Resolves a handle of the wanted kind: service true takes service handles, false the manager's.
// On success the manager carries a reference that Held gives back.
bool Find(SC_HANDLE handle, bool service, Held* manager, std::u16string* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto* h = reinterpret_cast<ScHandle*>(handle);
  // The address is looked up in the set before it is read, so a closed or made-up handle is
  // refused without being dereferenced.
  if (!g_handles || !g_handles->count(h) || h->service.empty() == service) return false;
  manager->p = h->manager;
  // Counted under g_lock; otherwise another thread could close the handle and release the manager
  // between the lookup and this line.
  manager->p->AddRef();
  *name = h->service;
  return true;
}

BOOL Result(DWORD error) {
  SetLastError(error);
  return error == 0 ? TRUE : FALSE;
}

SC_HANDLE Failed(DWORD error) {
  SetLastError(error);
  return nullptr;
}

std::u16string Ansi(LPCSTR text) {
  std::u16string out;
  if (!text) return out;
  // A length of -1 makes the result count the terminator: "abc" gives 4, and pop_back takes it off
  // again. Null and unconvertible text come back empty.
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return out;
  out.assign(size_t(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.pop_back();
  return out;
}

// An optional text of a call, and a password that leaves no copy behind.
struct Optional {
  std::u16string text;
  bool given = false;
  // Null and empty text both give an empty string; given keeps them apart, and get returns null
  // for the first alone.
  explicit Optional(LPCWSTR p) : text(p ? p : u""), given(p != nullptr) {}
  Optional(const Optional&) = delete;
  Optional& operator=(const Optional&) = delete;
  ~Optional() { SecureZeroMemory(text.data(), text.size() * sizeof(char16_t)); }
  const std::u16string* get() const { return given ? &text : nullptr; }
};

SC_HANDLE ServiceHandle(ServiceManagerRemote* manager, const std::u16string& name) {
  auto* h = new ScHandle;
  h->manager = manager;
  // The new handle needs a reference of its own, as the caller's Held drops its one on return.
  manager->AddRef();
  h->service = name;
  return Issue(h);
}

void Fill(LPSERVICE_STATUS status, const ServiceControlState& s) {
  std::memset(status, 0, sizeof *status);
  status->dwServiceType = s.type ? s.type : SERVICE_WIN32_OWN_PROCESS;
  status->dwCurrentState = s.state;
  status->dwControlsAccepted = s.controls;
  status->dwWin32ExitCode = s.exitCode;
  status->dwServiceSpecificExitCode = s.specificExitCode;
  // Progress figures count while a start or stop is pending and are 0 otherwise; a pending state
  // without a hint gets 30000, a running one 0.
  const bool pending = s.state == SERVICE_START_PENDING || s.state == SERVICE_STOP_PENDING;
  status->dwCheckPoint = pending ? s.checkPoint : 0;
  status->dwWaitHint = pending ? (s.waitHint ? s.waitHint : 30000) : 0;
}

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR, DWORD) {
  auto* remote = HostLinkProvider<ServiceControlRemote>("TarnholdServiceControlRemote");
  if (!remote) return Failed(RPC_S_SERVER_UNAVAILABLE);
  ServiceManagerRemote* manager = nullptr;
  const DWORD error = remote->Connect(machine, &manager);
  if (error) return Failed(error);
  auto* h = new ScHandle;
  // Connect's reference passes to the handle, so there is no AddRef here as there is in
  // ServiceHandle.
  h->manager = manager;
  SetLastError(NO_ERROR);
  return Issue(h);
}

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR, DWORD access) {
  const std::u16string wide = Ansi(machine);
  // Ansi turns null into an empty text, so null is passed on by looking at the original pointer.
  return OpenSCManagerW(machine ? wide.c_str() : nullptr, nullptr, access);
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD, DWORD serviceType,
                         DWORD startType, DWORD, LPCWSTR binaryPath, LPCWSTR, LPDWORD, LPCWSTR, LPCWSTR account,
                         LPCWSTR password) {
  Held m;
  std::u16string ignored;
  if (!Find(manager, false, &m, &ignored)) return Failed(ERROR_INVALID_HANDLE);
  if (!name || !name[0] || !binaryPath) return Failed(ERROR_INVALID_PARAMETER);
  // These live until the call has returned, since Create gets pointers into them; the password's
  // copy is then wiped.
  const Optional display(displayName), who(account), secret(password);
  const DWORD error = m->Create(name, display.get(), serviceType, startType, binaryPath, who.get(), secret.get());
  if (error) return Failed(error);
  SetLastError(NO_ERROR);
  return ServiceHandle(m.p, name);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD) {
  Held m;
  std::u16string ignored, canonical;
  if (!Find(manager, false, &m, &ignored)) return Failed(ERROR_INVALID_HANDLE);
  if (!name || !name[0]) return Failed(ERROR_INVALID_PARAMETER);
  // The handle carries the name the provider gives back in canonical, not the caller's spelling.
  if (const DWORD error = m->Exists(name, &canonical)) return Failed(error);
  SetLastError(NO_ERROR);
  return ServiceHandle(m.p, canonical);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
  if (!name) return Failed(ERROR_INVALID_PARAMETER);
  const std::u16string wide = Ansi(name);
  return OpenServiceW(manager, wide.c_str(), access);
}

BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv) {
  Held m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(ERROR_INVALID_HANDLE);
  std::vector<std::u16string> args;
  // A null entry becomes an empty argument, so the later ones keep their places; a null argv gives
  // none whatever argc says.
  for (DWORD i = 0; i < argc && argv; ++i) args.push_back(argv[i] ? argv[i] : u"");
  return Result(m->Start(name, args));
}

BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv) {
  std::vector<std::u16string> wide;
  for (DWORD i = 0; i < argc && argv; ++i) wide.push_back(Ansi(argv[i]));
  std::vector<LPCWSTR> pointers;
  // Pointers are taken once wide is complete, because growing the vector can move its strings and
  // leave earlier pointers dangling.
  for (const auto& w : wide) pointers.push_back(w.c_str());
  return StartServiceW(service, DWORD(pointers.size()), pointers.data());
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  Held m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(ERROR_INVALID_HANDLE);
  if (!status) return Result(ERROR_INVALID_PARAMETER);
  ServiceControlState state;
  const DWORD error = m->Control(name, control, &state);
  // For a service that is not active the status is filled although the call fails; other errors
  // leave the caller's structure untouched.
  if (error == 0 || error == ERROR_SERVICE_NOT_ACTIVE) Fill(status, state);
  return Result(error);
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  Held m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(ERROR_INVALID_HANDLE);
  if (!status) return Result(ERROR_INVALID_PARAMETER);
  ServiceControlState state;
  const DWORD error = m->Query(name, &state);
  if (error == 0) Fill(status, state);
  return Result(error);
}

BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD, LPCWSTR binaryPath, LPCWSTR,
                          LPDWORD, LPCWSTR, LPCWSTR account, LPCWSTR password, LPCWSTR displayName) {
  Held m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(ERROR_INVALID_HANDLE);
  const Optional image(binaryPath), display(displayName), who(account), secret(password);
  return Result(m->ChangeConfig(name, serviceType, startType, image.get(), display.get(), who.get(), secret.get()));
}

BOOL DeleteService(SC_HANDLE service) {
  Held m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(ERROR_INVALID_HANDLE);
  return Result(m->Delete(name));
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  auto* h = reinterpret_cast<ScHandle*>(handle);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Erasing under the lock lets one of two closing threads win; the other gets
    // ERROR_INVALID_HANDLE.
    if (!g_handles || !g_handles->erase(h)) return Result(ERROR_INVALID_HANDLE);
  }
  // Outside the lock, so that Release does not run while g_lock is held; calls under way keep
  // their own reference.
  delete h;
  return Result(NO_ERROR);
}
