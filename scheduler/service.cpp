/*
 * Turns the program's command word into an action and carries out the registration, installation,
 * removal and run of the scheduler service. Installing registers the COM class before the service
 * is created and started; removing works in reverse and touches the class only once the service is
 * gone. Both report a failure as a Win32 error plus the name of the step. RunSchedulerService owns
 * the host object and brings it up in a fixed order: store, access policy, class object, threads.
 * It then blocks until a stop signal and takes these down again.
 */
#include "scheduler/service.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/rpc/rpc.h"
#include "platform/service/daemon.h"
#include "platform/service/winsvc.h"
#include "platform/types/lasterror.h"
#include "platform/win32/misc.h"
#include "scheduler/host.h"
#include "scheduler/security.h"
#include "storage/com/selfreg.h"

namespace {

constexpr char kDescription[] = "Vesk Library Scheduler";
constexpr char16_t kServiceName[] = u"QuormScheduler";
constexpr char16_t kDisplayName[] = u"Vesk Library Scheduler";
// How long Unregister waits for the service to stop: the host daemon ends
// a service that has not stopped after 30 s.
constexpr int kStopWaitSeconds = 35;

bool Is(std::string_view word, const char* command) {
  if (word.size() != std::strlen(command)) return false;
  // The lengths are equal by now, so one index serves both strings. The casts matter because
  // tolower is undefined for a negative char, which a non-ASCII argument can hold.
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != std::tolower(static_cast<unsigned char>(command[i])))
      return false;
  return true;
}

std::string ClassKey() {
  // A class id in braces takes 38 characters, and the terminator makes 39.
  char id[39];
  CLSIDToAnsiString(CLSID_QuormScheduler, id, sizeof id);
  return id;
}

// Closes a service-control handle.
struct ScHandle {
  SC_HANDLE h = nullptr;
  ScHandle() = default;
  explicit ScHandle(SC_HANDLE handle) : h(handle) {}
  // A copy would close the same handle a second time, so the holder cannot be copied.
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  ~ScHandle() {
    if (h) CloseServiceHandle(h);
  }
};

DWORD Failed(std::string* failed, const char* step) {
  // The error is read before anything else, since assigning the string may allocate and change it.
  // A last error of 0 becomes ERROR_GEN_FAILURE, because callers take 0 for success.
  const DWORD error = GetLastError();
  if (failed) *failed = step;
  return error ? error : DWORD(ERROR_GEN_FAILURE);
}

// The service's command line: the program's path in quotes, as a path
// with blanks ("C:\Program Files\...") is otherwise cut at its first blank.
std::u16string ImagePath() {
  std::vector<WCHAR> path(4096, 0);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  // An empty result means the path could not be read; InstallSchedulerService tests for it before
  // it opens the service manager.
  return n ? u"\"" + std::u16string(path.data(), n) + u"\"" : std::u16string();
}

// Waits until the service has stopped; false when it does not in time.
bool WaitStopped(SC_HANDLE service) {
  // 35 * 10 polls, 100 ms apart, make up the 35 seconds. A failed query ends the wait at once with
  // false.
  for (int i = 0; i < kStopWaitSeconds * 10; ++i) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) return false;
    if (status.dwCurrentState == SERVICE_STOPPED) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

SchedulerCommand ParseSchedulerCommand(int argc, char** argv) {
  if (argc <= 1) return SchedulerCommand::kRun;
  if (argc > 2) return SchedulerCommand::kUnknown;
  std::string_view word = argv[1];
  // Help is matched exactly and before the prefix is cut. Afterwards one character at most is
  // removed: "-RegServer" and "/regserver" both match below, while "--RegServer" leaves
  // "-RegServer" and is unknown.
  if (word == "--help" || word == "-h") return SchedulerCommand::kHelp;
  if (!word.empty() && (word[0] == '-' || word[0] == '/')) word.remove_prefix(1);
  if (Is(word, "RegServer")) return SchedulerCommand::kRegServer;
  if (Is(word, "UnregServer")) return SchedulerCommand::kUnregServer;
  if (Is(word, "Register")) return SchedulerCommand::kRegister;
  if (Is(word, "Unregister")) return SchedulerCommand::kUnregister;
  return SchedulerCommand::kUnknown;
}

LONG RegisterSchedulerServer() {
  const std::string id = ClassKey();
  const std::string classKey = "CLSID\\" + id;
  const std::string appKey = "AppID\\" + id;
  // The chain stops at the first write that fails, so no later write can replace the error read
  // below. Values written before it stay in the registry.
  const bool written = SetRegistryKeyValue(HKEY_CLASSES_ROOT, classKey.c_str(), nullptr, kDescription) &&
                       SetRegistryValue(HKEY_CLASSES_ROOT, classKey.c_str(), "AppID", id.c_str()) &&
                       SetRegistryKeyValue(HKEY_CLASSES_ROOT, classKey.c_str(), "ProgID", kSchedulerProgId) &&
                       SetRegistryKeyValue(HKEY_CLASSES_ROOT, appKey.c_str(), nullptr, kDescription) &&
                       SetRegistryValue(HKEY_CLASSES_ROOT, appKey.c_str(), "LocalService", kSchedulerServiceName) &&
                       SetRegistryKeyValue(HKEY_CLASSES_ROOT, kSchedulerProgId, nullptr, kDescription) &&
                       SetRegistryKeyValue(HKEY_CLASSES_ROOT, kSchedulerProgId, "CLSID", id.c_str());
  if (written) return 0;
  const DWORD error = GetLastError();
  return LONG(error ? error : DWORD(ERROR_GEN_FAILURE));
}

LONG UnregisterSchedulerServer() { return UnregisterComServer(CLSID_QuormScheduler, kSchedulerProgId, nullptr); }

DWORD InstallSchedulerService(std::string* failed) {
  if (const LONG error = RegisterSchedulerServer()) {
    if (failed) *failed = "RegServer";
    return DWORD(error);
  }
  const std::u16string image = ImagePath();
  if (image.empty()) return Failed(failed, "the program's path");
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager.h) return Failed(failed, "OpenSCManager");
  ScHandle service(CreateServiceW(manager.h, kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, image.c_str(),
                                  nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service.h) {
    // An existing service is opened instead and keeps its configuration, including the command
    // line it was created with. Failed still finds the error of CreateServiceW here, as
    // GetLastError does not clear it.
    if (GetLastError() != ERROR_SERVICE_EXISTS) return Failed(failed, "CreateService");
    service.h = OpenServiceW(manager.h, kServiceName, SERVICE_ALL_ACCESS);
    if (!service.h) return Failed(failed, "OpenService");
  }
  // A service that already runs counts as started, so installing twice succeeds.
  if (!StartServiceW(service.h, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
    return Failed(failed, "StartService");
  return 0;
}

DWORD RemoveSchedulerService(std::string* failed) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.h) return Failed(failed, "OpenSCManager");
  ScHandle service(OpenServiceW(manager.h, kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_DELETE));
  if (!service.h) {
    if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) return Failed(failed, "OpenService");
  } else {
    SERVICE_STATUS status{};
    // A service that was not running is no error: the wait below then sees SERVICE_STOPPED on its
    // first query.
    if (!ControlService(service.h, SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
      return Failed(failed, "ControlService");
    // Deletion waits for the stop, so that the service's process is not left running without its
    // entry.
    if (!WaitStopped(service.h)) return Failed(failed, "the service's stop");
    if (!DeleteService(service.h) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
      return Failed(failed, "DeleteService");
  }
  // Also reached when there was no service, which clears the class keys left by an installation
  // that failed after registering them.
  UnregisterSchedulerServer();
  return 0;
}

int RunSchedulerService(std::FILE* log) {
  auto host = ComPtr<CSSSchedulerService>::Adopt(new CSSSchedulerService);
  // 1. The job store. A store that does not load is kept as it is for
  // repair, and every call answers SS_E_NOT_INITIALISED meanwhile.
  const HRESULT loaded = host->Initialise();
  if (FAILED(loaded))
    std::fprintf(log, "oskarn: the job store %s did not load: 0x%08X; every call answers 0x%08X\n",
                 host->Store().FilePath().c_str(), unsigned(loaded), unsigned(SS_E_NOT_INITIALISED));
  // 2. Who may call.
  static SchedulerAccessPolicy policy;
  policy.accessGroup = AccessGroupSetting();
  // Set before the class is published, so that no client can reach the host ahead of the policy.
  HRESULT hr = CoInitializeSecurity(SchedulerAccessCheck, &policy, RPC_C_AUTHN_LEVEL_CONNECT);
  if (FAILED(hr)) {
    std::fprintf(log, "oskarn: the access policy could not be set: 0x%08X\n", unsigned(hr));
    return 1;
  }
  // 3. The one host object, for the service and every client.
  ComPtr<IClassFactory> classObject;
  hr = CreateSchedulerClassObject(host.Get(), IID_IClassFactory, classObject.PutVoid());
  DWORD cookie = 0;
  if (SUCCEEDED(hr))
    hr = CoRegisterClassObject(CLSID_QuormScheduler, classObject.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                               &cookie);
  if (FAILED(hr)) {
    std::fprintf(log, "oskarn: the scheduler's class could not be published: 0x%08X\n", unsigned(hr));
    RpcShutdown();
    return 1;
  }
  // 4. The threads, so that jobs fire before any client comes.
  host->Start();
  std::string endpoint;
  Utf16ToUtf8(RpcLocalEndpoint(), &endpoint);
  std::fprintf(log, "oskarn: serving %s at %s\n", kSchedulerProgId, endpoint.c_str());
  std::fflush(log);
  // The supervisor hears of readiness only now, when the class can be found and the threads run.
  ServiceNotifyReady();

  const int signal = ServiceWaitForStopSignal();
  ServiceNotifyStopping();
  std::fprintf(log, "oskarn: stopping (signal %d)\n", signal);
  // Revoked first, so that no new client obtains the class while the tasks are being stopped.
  CoRevokeClassObject(cookie);
  // The running tasks are asked to stop; one that goes on ends with its
  // surrogate, which the host daemon ends after the service.
  const DWORD patience = TaskStopTimeoutSetting();
  if (!host->StopRunningTasks(patience * 1000)) {
    std::fprintf(log, "oskarn: %zu task(s) still running after %u s\n", host->RunningTasks().Count(),
                 unsigned(patience));
  }
  // The result is kept and judged only after the shutdown below, so a failed save does not skip
  // the release of the class object and the host.
  const HRESULT stopped = host->Stop();
  RpcShutdown();
  classObject.Reset();
  host.Reset();
  // SS_E_NOT_INITIALISED is not counted as a failed save, so a run whose store never loaded can
  // still end with 0.
  if (FAILED(stopped) && stopped != SS_E_NOT_INITIALISED) {
    std::fprintf(log, "oskarn: the job store could not be saved: 0x%08X\n", unsigned(stopped));
    return 1;
  }
  return 0;
}
