// The service control calls: handles that name a computer's daemon and a
// service, and the calls of its IHostServiceManager.
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/host/hostapi.h"
#include "platform/host/hostwire.h"
#include "platform/host/link/daemon.h"
#include "platform/host/winsvc.h"
#include "platform/nls/nls.h"

using namespace hostwire;
using hostlink::Held;
using hostlink::HeldBstr;

namespace {

struct ScHandle {
  IHostServiceManager* manager = nullptr;  // counted
  std::u16string service;                  // empty for the manager itself
  ~ScHandle() {
    if (manager) manager->Release();
  }
};

std::mutex g_lock;
std::set<ScHandle*>* g_handles = nullptr;

SC_HANDLE Issue(ScHandle* h) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_handles) g_handles = new std::set<ScHandle*>;
  g_handles->insert(h);
  return reinterpret_cast<SC_HANDLE>(h);
}

// The handle's object, counted for the call (a handle closed meanwhile
// keeps its manager until the call ends).
bool Find(SC_HANDLE handle, bool service, Held<IHostServiceManager>* manager, std::u16string* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto* h = reinterpret_cast<ScHandle*>(handle);
  if (!g_handles || !g_handles->count(h) || h->service.empty() == service) return false;
  manager->p = h->manager;
  manager->p->AddRef();
  *name = h->service;
  return true;
}

BOOL Result(HRESULT hr) {
  const DWORD error = ToWin32(hr, RPC_S_SERVER_UNAVAILABLE);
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
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return out;
  out.assign(size_t(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.pop_back();
  return out;
}

SC_HANDLE ServiceHandle(IHostServiceManager* manager, const std::u16string& name) {
  auto* h = new ScHandle;
  h->manager = manager;
  manager->AddRef();
  h->service = name;
  return Issue(h);
}

void Fill(LPSERVICE_STATUS status, DWORD state, DWORD exitCode, DWORD specific) {
  std::memset(status, 0, sizeof *status);
  status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status->dwCurrentState = state;
  status->dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status->dwWin32ExitCode = exitCode;
  status->dwServiceSpecificExitCode = specific;
  status->dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 30000 : 0;
}

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR, DWORD) {
  auto* h = new ScHandle;
  const HRESULT hr = hostlink::Daemon(machine, IID_IHostServiceManager, reinterpret_cast<void**>(&h->manager));
  if (FAILED(hr)) {
    delete h;
    return Failed(ToWin32(hr, RPC_S_SERVER_UNAVAILABLE));
  }
  SetLastError(NO_ERROR);
  return Issue(h);
}

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR, DWORD access) {
  const std::u16string wide = Ansi(machine);
  return OpenSCManagerW(machine ? wide.c_str() : nullptr, nullptr, access);
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD, DWORD type, DWORD start,
                         DWORD, LPCWSTR imagePath, LPCWSTR, LPDWORD, LPCWSTR, LPCWSTR account, LPCWSTR password) {
  Held<IHostServiceManager> m;
  std::u16string ignored;
  if (!Find(manager, false, &m, &ignored)) return Failed(ERROR_INVALID_HANDLE);
  if (!name || !imagePath) return Failed(ERROR_INVALID_PARAMETER);
  HeldBstr n(SysAllocString(name)), d(displayName ? SysAllocString(displayName) : nullptr),
      i(SysAllocString(imagePath)), a(account ? SysAllocString(account) : nullptr),
      p(password ? SysAllocString(password) : nullptr);
  const HRESULT hr = m->Create(n.p, d.p, type, start, i.p, a.p, p.p);
  if (p.p) explicit_bzero(p.p, SysStringByteLen(p.p));
  if (!Result(hr)) return nullptr;
  return ServiceHandle(m.p, name);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD) {
  Held<IHostServiceManager> m;
  std::u16string ignored;
  if (!Find(manager, false, &m, &ignored)) return Failed(ERROR_INVALID_HANDLE);
  if (!name || !name[0]) return Failed(ERROR_INVALID_PARAMETER);
  HeldBstr n(SysAllocString(name)), canonical;
  if (!Result(m->Exists(n.p, canonical.Put()))) return nullptr;
  return ServiceHandle(m.p, Text(canonical.p));
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
  if (!name) return Failed(ERROR_INVALID_PARAMETER);
  const std::u16string wide = Ansi(name);
  return OpenServiceW(manager, wide.c_str(), access);
}

BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv) {
  Held<IHostServiceManager> m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  std::vector<std::u16string> args;
  for (DWORD i = 0; i < argc && argv; ++i) args.push_back(argv[i] ? argv[i] : u"");
  HeldBstr n(Bstr(name)), a(Bstr(PackList(args)));
  return Result(m->Start(n.p, a.p));
}

BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv) {
  std::vector<std::u16string> wide;
  for (DWORD i = 0; i < argc && argv; ++i) wide.push_back(Ansi(argv[i]));
  std::vector<LPCWSTR> pointers;
  for (const auto& w : wide) pointers.push_back(w.c_str());
  return StartServiceW(service, DWORD(pointers.size()), pointers.data());
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  Held<IHostServiceManager> m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  if (!status) return Result(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  HeldBstr n(Bstr(name));
  DWORD state = 0, exitCode = 0, specific = 0, pid = 0;
  const HRESULT hr = m->Control(n.p, control, &state, &exitCode, &specific, &pid);
  if (SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE)) Fill(status, state, exitCode, specific);
  return Result(hr);
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  Held<IHostServiceManager> m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  if (!status) return Result(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  HeldBstr n(Bstr(name));
  DWORD type = 0, state = 0, controls = 0, exitCode = 0, specific = 0, pid = 0;
  const HRESULT hr = m->Query(n.p, &type, &state, &controls, &exitCode, &specific, &pid);
  if (SUCCEEDED(hr)) Fill(status, state, exitCode, specific);
  return Result(hr);
}

BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD type, DWORD start, DWORD, LPCWSTR imagePath, LPCWSTR, LPDWORD,
                          LPCWSTR, LPCWSTR account, LPCWSTR password, LPCWSTR displayName) {
  Held<IHostServiceManager> m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  HeldBstr n(Bstr(name)), i(imagePath ? SysAllocString(imagePath) : nullptr),
      d(displayName ? SysAllocString(displayName) : nullptr), a(account ? SysAllocString(account) : nullptr),
      p(password ? SysAllocString(password) : nullptr);
  const HRESULT hr = m->ChangeConfig(n.p, type, start, i.p, d.p, a.p, p.p);
  if (p.p) explicit_bzero(p.p, SysStringByteLen(p.p));
  return Result(hr);
}

BOOL DeleteService(SC_HANDLE service) {
  Held<IHostServiceManager> m;
  std::u16string name;
  if (!Find(service, true, &m, &name)) return Result(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  HeldBstr n(Bstr(name));
  return Result(m->Delete(n.p));
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  auto* h = reinterpret_cast<ScHandle*>(handle);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_handles || !g_handles->erase(h)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  delete h;
  SetLastError(NO_ERROR);
  return TRUE;
}
