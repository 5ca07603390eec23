// The host daemon's parts (internal to hostd): who calls, the processes it
// runs, the services, activation and the object directory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/remote.h"

namespace hostd {

// ---- Callers ------------------------------------------------------------------------

struct Principal {
  COM_CALLER caller;
  bool local = false;    // a process of this computer
  std::u16string name;   // "COMPUTER\account"
};
// The caller of the call this thread serves; false outside a call.
bool CurrentCaller(Principal* principal);
// This computer's root, the daemon's own account, and the members of the
// group "Administrators".
bool IsAdministrator(const Principal& principal);

// ---- Processes ---------------------------------------------------------------------

enum class Kind { Service, Server, Surrogate, Task };
const char* KindName(Kind kind);

struct Launch {
  std::string program;            // native, absolute
  std::vector<std::string> args;  // after the program's own name
  long uid = -1;                  // -1: the daemon's own account
  std::vector<std::string> env;   // NAME=value beside the daemon's few
  std::string directory;          // native; empty: "/"
  std::u16string commandLine;     // the child's own, as GetCommandLineW gives it; empty: none
  pid_t activator = -1;           // the service of the daemon it was started for
};

// One process the daemon started, as the table keeps it.
struct Child {
  pid_t pid = -1;
  Kind kind = Kind::Server;
  std::u16string name;     // the service, the CLSID or the AppID
  std::u16string account;  // the account it runs as
  long uid = -1;
  std::u16string key;      // what activation finds it by
  pid_t activator = -1;    // the service of the daemon it was started for, if any
  bool exited = false;
  int status = 0;          // waitpid's
  int codeFd = -1;         // where it hands over its whole exit code
  bool retiring = false;   // a surrogate that stops serving: activation hands it out no more
  std::chrono::steady_clock::time_point handedOut;  // when activation last gave out its endpoint
};

// Whether a program may run as the daemon runs programs: an absolute path
// to a regular file (links followed) that group and others cannot write.
bool SafeImage(const std::string& native);
// The native program of a command line's first argument (Windows or
// native form); the rest of its arguments in *args.
bool SplitCommandLine(const std::u16string& line, std::string* program, std::vector<std::string>* args);

// Starts a program; 0 and its pid, or the Win32 error (the program could
// not be run as that account).
DWORD StartProcess(const Launch& launch, Kind kind, const std::u16string& name, const std::u16string& account,
                   const std::u16string& key, pid_t* pid);
// The table, for hostctl ps: the processes that run.
std::vector<Child> RunningProcesses();
// The child of a key that still runs and is not retiring; the moment it
// is handed out is kept.
bool FindRunning(const std::u16string& key, Child* child);
// A child of that kind asks to stop serving: marked retiring, unless
// activation handed it out within the last `idle` (ERROR_BUSY: it goes
// on). ERROR_ACCESS_DENIED when pid is no running child of that kind.
DWORD RetireChild(pid_t pid, Kind kind, std::chrono::milliseconds idle);
// Waits until pred() holds, or the time is up; pred runs under the table's
// lock, and is asked again whenever WakeWaiters is called or a child ends.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds within);
void WakeWaiters();
// Whether a pid of the table has ended, and how; only inside WaitFor's pred.
bool HasEnded(pid_t pid, int* status);
// Signals a process of the table.
void SignalProcess(pid_t pid, int signal);
// The monitor: reaps the children, reads the services' notify sockets,
// keeps the deadlines of stops; runs until StopMonitor.
void StartMonitor();
void StopMonitor();
// Something the monitor does each round besides (the object directory's
// sweep).
void OnEachRound(std::function<void()> work);

// ---- Services ------------------------------------------------------------------------

DWORD ServiceCreate(const std::u16string& name, const std::u16string& display, DWORD type, DWORD start,
                    const std::u16string& imagePath, const std::u16string& account);
DWORD ServiceDelete(const std::u16string& name);
DWORD ServiceExists(const std::u16string& name, std::u16string* canonical);
DWORD ServiceStart(const std::u16string& name, const std::vector<std::u16string>& args);
DWORD ServiceStop(const std::u16string& name, DWORD* state, DWORD* exitCode, DWORD* specific, DWORD* pid);
DWORD ServiceQuery(const std::u16string& name, DWORD* state, DWORD* exitCode, DWORD* specific, DWORD* pid);
DWORD ServiceProgress(const std::u16string& name, DWORD* checkPoint, DWORD* waitHint);
DWORD ServiceChange(const std::u16string& name, DWORD type, DWORD start, const std::u16string* imagePath,
                    const std::u16string* display, const std::u16string* account);
struct ServiceRow {
  std::u16string name, display;
  DWORD start = 0, state = 0, pid = 0;
};
DWORD ServiceList(std::vector<ServiceRow>* rows);
// The automatic services, when the daemon starts; every service it runs,
// when it stops (SIGTERM, 30 s, SIGKILL).
void StartAutomaticServices();
void StopAllServices();
// The monitor's part: a datagram on a service's socket, a child that ended.
void ServiceNotified(int socket, pid_t sender, const std::string& text);
void ServiceEnded(pid_t pid, int status);
// The sockets to watch: (fd, pid of the service it belongs to).
std::vector<std::pair<int, pid_t>> ServiceSockets();

// ---- Activation ------------------------------------------------------------------------

// The endpoint where a class is served, starting its server when it must.
HRESULT ActivateClass(const Principal& caller, REFCLSID clsid, std::u16string* endpoint);
// A surrogate's own request to stop serving (its objects have been
// released for `idle`): S_OK, or S_FALSE when an activation has handed
// it out since; E_ACCESSDENIED for any caller but that surrogate.
HRESULT RetireSurrogate(const Principal& caller, std::chrono::milliseconds idle);
// Ends the servers and surrogates the daemon started (on its way out).
void StopServers();
// This process's own endpoint.
std::u16string OwnEndpoint();

// ---- Tasks and log-ons -------------------------------------------------------------------

// The task service's object (IHostTasks).
IUnknown* NewTaskService();
// The monitor's part: a child that ended.
void TaskEnded(pid_t pid, int status, DWORD exitCode);
// The interactive log-ons modelled for this computer, by account name.
DWORD LogonAdd(const std::u16string& account);
DWORD LogonRemove(const std::u16string& account);
bool InteractiveLogon(const std::u16string& account);
std::vector<std::u16string> InteractiveLogons();

// ---- Log-on sessions between computers -----------------------------------------------------

// The sessions' object (IHostSessions); the hooks of the relay and of
// hello (RpcSetSessionHooks) and the sweep of ended processes.
IUnknown* NewSessions();
void StartSessions();

// ---- Published objects -------------------------------------------------------------------

// The daemon's object (every IHost* interface and IClassActivator).
IUnknown* NewHostObject();
// The object directory's class object.
IUnknown* NewDirectoryClassObject();
void SweepDirectory();

}  // namespace hostd
