// The service control manager: the records under
// HKLM\SYSTEM\CurrentControlSet\Services, the services' processes and
// their states, and the notify protocol on a socket of each.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "platform/host/hostd/hostd.h"
#include "platform/host/hostwire.h"
#include "platform/service/winsvc.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/win32/accounts.h"

namespace hostd {
namespace {

// Keeps service records in the registry and the live state of each service in memory, and moves
// that state along as its process reports or ends. ServiceStart launches the process through
// StartProcess and waits; the monitor thread feeds datagrams to ServiceNotified and ends to
// ServiceEnded, which change the state and wake the waiters. ServiceStop only sends SIGTERM and
// sets a deadline, and ServiceSockets, asked in each monitor round, kills what overruns it. Calls
// that wait must therefore not run on the monitor thread.
constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";
constexpr DWORD kStopWaitSeconds = 30;
constexpr size_t kMaxServiceName = 256;

// The live side of one service, shared by pointer so that a caller can keep it while g_lock is
// released. The fields change under g_lock. pid keeps its old number after the process ends, until
// the next start.
struct Running {
  std::u16string name;  // as the record spells it
  pid_t pid = -1;
  DWORD state = SERVICE_STOPPED;
  DWORD exitCode = 0;
  DWORD specific = 0;
  int socket = -1;  // its notify socket
  std::chrono::steady_clock::time_point stopDeadline{};
  std::chrono::steady_clock::time_point pendingSince{};  // of the start or stop under way
  bool stopping = false;
  // What came on its socket before its pid was known, to be heard then.
  std::vector<std::pair<pid_t, std::string>> early;
};

// A different mutex from the process table's. Where both are held the table's comes first, as in
// WaitFor predicates, so nothing here may call SignalProcess, WakeWaiters or WaitFor with this one
// held.
std::mutex g_lock;                                          // guards g_services; never held while waiting
std::map<std::u16string, std::shared_ptr<Running>>* g_services = nullptr;  // by folded name
std::atomic<unsigned> g_sockets{0};

std::map<std::u16string, std::shared_ptr<Running>>& Services() {
  if (!g_services) g_services = new std::map<std::u16string, std::shared_ptr<Running>>;
  return *g_services;
}

// Registry keys ignore case, so live entries are found by the upper-case name: "Spooler" and
// "SPOOLER" share one.
std::u16string Folded(const std::u16string& name) { return U16Upper(name); }

// The name becomes one key under kServicesKey. A backslash would make it a path to some deeper
// key.
bool ValidName(const std::u16string& name) {
  if (name.empty() || name.size() > kMaxServiceName) return false;
  for (const char16_t c : name) {
    if (c < 0x20 || c == u'\\' || c == u'/') return false;
  }
  return true;
}

struct Record {
  std::u16string name, display, imagePath, account;
  DWORD start = SERVICE_DEMAND_START;
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
};

// Closes its registry key on every way out of a function.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// Empty for a missing value, one that is not text, or an odd byte count. Sizes are in bytes and
// include the terminator: "ab" is stored as 6 bytes, read as 3 units and trimmed to 2.
std::u16string ReadText(HKEY key, const char16_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size % 2)
    return {};
  std::u16string text(size / 2, u'\0');
  RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// A value of another type or size counts as missing and gives the fallback.
DWORD ReadNumber(HKEY key, const char16_t* name, DWORD fallback) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return fallback;
  return value;
}

LONG WriteText(HKEY key, const char16_t* name, const std::u16string& text, DWORD type = REG_SZ) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        DWORD((text.size() + 1) * 2));
}

LONG WriteNumber(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The record of a service: ERROR_SERVICE_DOES_NOT_EXIST without one (a key
// without an ImagePath is none).
DWORD ReadRecord(const std::u16string& name, Record* r) {
  if (!ValidName(name)) return ERROR_SERVICE_DOES_NOT_EXIST;
  Key services, key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &services.h) != ERROR_SUCCESS ||
      RegOpenKeyExW(services.h, name.c_str(), 0, KEY_READ, &key.h) != ERROR_SUCCESS)
    return ERROR_SERVICE_DOES_NOT_EXIST;
  r->imagePath = ReadText(key.h, u"ImagePath");
  if (r->imagePath.empty()) return ERROR_SERVICE_DOES_NOT_EXIST;
  // The name as the key spells it.
  for (DWORD i = 0;; ++i) {
    WCHAR child[256];
    DWORD size = 256;
    if (RegEnumKeyExW(services.h, i, child, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (Folded(std::u16string(child, size)) == Folded(name)) {
      r->name = std::u16string(child, size);
      break;
    }
  }
  if (r->name.empty()) r->name = name;
  r->display = ReadText(key.h, u"DisplayName");
  r->account = ReadText(key.h, u"ObjectName");
  r->start = ReadNumber(key.h, u"Start", SERVICE_DEMAND_START);
  r->type = ReadNumber(key.h, u"Type", SERVICE_WIN32_OWN_PROCESS);
  return NO_ERROR;
}

// Creates the key or opens the one there, so it serves both creation and change. Writing stops at
// the first error, and values written before it stay.
DWORD WriteRecord(const Record& r, bool creating) {
  Key key;
  DWORD disposition = 0;
  const std::u16string path = std::u16string(kServicesKey) + u"\\" + r.name;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h,
                      &disposition) != ERROR_SUCCESS)
    return ERROR_CANTWRITE;
  (void)creating;
  LONG e = WriteText(key.h, u"ImagePath", r.imagePath, REG_EXPAND_SZ);
  // An empty display name is stored as the service's name, and an empty account further down as
  // LocalSystem.
  if (e == ERROR_SUCCESS) e = WriteText(key.h, u"DisplayName", r.display.empty() ? r.name : r.display);
  if (e == ERROR_SUCCESS) e = WriteNumber(key.h, u"Start", r.start);
  if (e == ERROR_SUCCESS) e = WriteNumber(key.h, u"Type", r.type);
  if (e == ERROR_SUCCESS) e = WriteText(key.h, u"ObjectName", r.account.empty() ? u"LocalSystem" : r.account);
  return e == ERROR_SUCCESS ? NO_ERROR : DWORD(e);
}

// The uid a service runs as: the daemon's own for LocalSystem, else the
// Unix user of its account (only when the daemon is root, or that user is
// the daemon's own).
DWORD RunAsUid(const std::u16string& account, long* uid) {
  *uid = -1;
  if (account.empty() || U16Upper(account) == u"LOCALSYSTEM" || U16Upper(account) == u".\\LOCALSYSTEM") return 0;
  std::u16string name = account;
  // Only the part after the backslash is looked up: "COMPUTER\account" becomes "account".
  if (const size_t slash = name.find(u'\\'); slash != std::u16string::npos) name = name.substr(slash + 1);
  LocalAccount a;
  std::string sid;
  std::u16string domain, canonical;
  SID_NAME_USE use;
  if (AccountGet(name, &a) == NO_ERROR && !a.enabled) return ERROR_SERVICE_LOGON_FAILED;
  if (LookupLocalName(name, &sid, &domain, &canonical, &use) != NO_ERROR || use != SidTypeUser)
    return ERROR_SERVICE_LOGON_FAILED;
  unsigned parsed = 0;
  char tail = 0;
  // The extra %c catches anything after the number. "S-1-22-1-1000" converts one item and gives
  // uid 1000; "S-1-22-1-1000-5" converts two and is refused.
  if (std::sscanf(sid.c_str(), "S-1-22-1-%u%c", &parsed, &tail) != 1) return ERROR_SERVICE_LOGON_FAILED;
  if (parsed != geteuid() && geteuid() != 0) return ERROR_SERVICE_LOGON_FAILED;
  *uid = long(parsed);
  return 0;
}

// A socket for the notify protocol, with the senders' credentials; its
// name in the abstract namespace.
int NotifySocket(std::string* name) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // Makes the kernel attach the sender's pid to a datagram; ServiceNotified drops messages that do
  // not come from the service's own process.
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  *name = "tarnhold-hostd-" + std::to_string(getpid()) + "-" + std::to_string(g_sockets.fetch_add(1));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte, hence the offset of 1. The length given to bind must
  // be exact, because trailing zeros would count as part of the name.
  std::memcpy(addr.sun_path + 1, name->data(), name->size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name->size())) !=
      0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Finds the live entry or makes a stopped one. Entries are not removed again, so a pointer from
// here and the one in the map stay the same object.
std::shared_ptr<Running> Entry(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto& e = Services()[Folded(name)];
  if (!e) {
    e = std::make_shared<Running>();
    e->name = name;
  }
  return e;
}

std::shared_ptr<Running> EntryOfPid(pid_t pid) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto& [key, e] : Services()) {
    if (e->pid == pid && pid > 0) return e;
  }
  return nullptr;
}

// Call it with g_lock held. Null outputs are skipped, and a stopped service reports pid 0 although
// the entry still has the old number.
void Snapshot(const Running& e, DWORD* state, DWORD* exitCode, DWORD* specific, DWORD* pid) {
  if (state) *state = e.state;
  if (exitCode) *exitCode = e.exitCode;
  if (specific) *specific = e.specific;
  if (pid) *pid = e.state == SERVICE_STOPPED ? 0 : DWORD(e.pid);
}

}  // namespace

// Writes a record and starts nothing. The account is resolved now only to refuse one that could
// not run; ServiceStart resolves it again.
DWORD ServiceCreate(const std::u16string& name, const std::u16string& display, DWORD type, DWORD start,
                    const std::u16string& imagePath, const std::u16string& account) {
  if (!ValidName(name) || imagePath.empty()) return ERROR_INVALID_PARAMETER;
  if (type != SERVICE_WIN32_OWN_PROCESS) return ERROR_INVALID_PARAMETER;
  if (start != SERVICE_AUTO_START && start != SERVICE_DEMAND_START && start != SERVICE_DISABLED)
    return ERROR_INVALID_PARAMETER;
  Record existing;
  if (ReadRecord(name, &existing) == NO_ERROR) return ERROR_SERVICE_EXISTS;
  long uid = -1;
  if (RunAsUid(account, &uid)) return 1057;  // ERROR_INVALID_SERVICE_ACCOUNT
  Record r;
  r.name = name;
  r.display = display;
  r.type = type;
  r.start = start;
  r.imagePath = imagePath;
  r.account = account;
  return WriteRecord(r, true);
}

DWORD ServiceExists(const std::u16string& name, std::u16string* canonical) {
  Record r;
  const DWORD error = ReadRecord(name, &r);
  if (error == NO_ERROR) *canonical = r.name;
  return error;
}

// Blocks until the service reports READY=1, ends, or runs out of time. The state moves to
// START_PENDING before the process exists, so datagrams and queries find the entry prepared.
DWORD ServiceStart(const std::u16string& name, const std::vector<std::u16string>& extra) {
  Record r;
  if (const DWORD error = ReadRecord(name, &r)) return error;
  if (r.start == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
  std::string program;
  std::vector<std::string> args;
  // Tested at each start rather than only at creation, since the file and its mode may have
  // changed in between.
  if (!SplitCommandLine(r.imagePath, &program, &args) || !SafeImage(program)) return ERROR_ACCESS_DENIED;
  for (const auto& a : extra) args.push_back(Utf16ToUtf8Replacing(a));
  long uid = -1;
  if (const DWORD error = RunAsUid(r.account, &uid)) return error;
  auto e = Entry(r.name);
  std::string socketName;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Test and change happen under one lock, so of two starts at once the second gets
    // ERROR_SERVICE_ALREADY_RUNNING.
    if (e->state != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
    e->state = SERVICE_START_PENDING;
    e->pendingSince = std::chrono::steady_clock::now();
    e->exitCode = e->specific = 0;
    e->stopping = false;
    e->pid = -1;
    e->early.clear();
    // A start that failed in StartProcess leaves its socket in the entry; it is closed here before
    // the new one takes its place.
    if (e->socket >= 0) close(e->socket);
    e->socket = NotifySocket(&socketName);
  }
  Launch launch;
  launch.program = program;
  launch.args = args;
  launch.uid = uid;
  // The "@" stands for the leading zero byte of an abstract socket name.
  launch.env.push_back("NOTIFY_SOCKET=@" + socketName);
  pid_t pid = -1;
  const std::u16string account = r.account.empty() ? u"LocalSystem" : r.account;
  const DWORD started = StartProcess(launch, Kind::Service, r.name, account, u"service:" + Folded(r.name), &pid);
  if (started != NO_ERROR) {
    std::lock_guard<std::mutex> guard(g_lock);
    e->state = SERVICE_STOPPED;
    return started;
  }
  std::vector<std::pair<pid_t, std::string>> early;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    e->pid = pid;
    // The service can send READY=1 before StartProcess has returned. ServiceNotified kept such
    // messages with their senders, and now that the pid is set they can be checked against it.
    early.swap(e->early);
  }
  for (const auto& [sender, text] : early) ServiceNotified(e->socket, sender, text);
  // Running once it says READY=1; killed when it does not in time.
  const DWORD seconds = hostwire::ProductSetting(u"ServiceStartTimeout", 30);
  const bool settled = WaitFor(
      [&] {
        std::lock_guard<std::mutex> guard(g_lock);
        return e->state != SERVICE_START_PENDING;
      },
      std::chrono::seconds(seconds));
  if (settled) {
    std::lock_guard<std::mutex> guard(g_lock);
    // A stop asked for during the start also ends the wait, and the start still counts as done. A
    // service that ended before READY=1 is back at STOPPED and gives ERROR_PROCESS_ABORTED.
    if (e->state == SERVICE_RUNNING || e->state == SERVICE_STOP_PENDING) return NO_ERROR;
    return ERROR_PROCESS_ABORTED;
  }
  SignalProcess(pid, SIGKILL);
  // HasEnded reads the table without locking, which is right here because WaitFor holds that lock
  // around the predicate.
  WaitFor([&] { return HasEnded(pid, nullptr); }, std::chrono::seconds(10));
  return ERROR_SERVICE_REQUEST_TIMEOUT;
}

// Does not wait for the end: it returns NO_ERROR with the state usually still STOP_PENDING.
// ServiceDelete and StopAllServices do their own waiting.
DWORD ServiceStop(const std::u16string& name, DWORD* state, DWORD* exitCode, DWORD* specific, DWORD* pid) {
  Record r;
  if (const DWORD error = ReadRecord(name, &r)) return error;
  auto e = Entry(r.name);
  pid_t target = -1;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (e->state == SERVICE_STOPPED) {
      Snapshot(*e, state, exitCode, specific, pid);
      return ERROR_SERVICE_NOT_ACTIVE;
    }
    // Only the first stop sends SIGTERM and sets the deadline; later ones just report the state. A
    // service that announced STOPPING=1 by itself has `stopping` still false, so it gets both.
    if (!e->stopping) {
      e->stopping = true;
      e->state = SERVICE_STOP_PENDING;
      e->pendingSince = std::chrono::steady_clock::now();
      e->stopDeadline = e->pendingSince + std::chrono::seconds(kStopWaitSeconds);
      target = e->pid;
    }
    Snapshot(*e, state, exitCode, specific, pid);
  }
  // Sent after g_lock is released, since SignalProcess takes the table's lock.
  if (target > 0) SignalProcess(target, SIGTERM);
  return NO_ERROR;
}

// A service not started since the daemon came up gets a new entry here and reads as stopped with
// zero codes.
DWORD ServiceQuery(const std::u16string& name, DWORD* state, DWORD* exitCode, DWORD* specific, DWORD* pid) {
  Record r;
  if (const DWORD error = ReadRecord(name, &r)) return error;
  auto e = Entry(r.name);
  std::lock_guard<std::mutex> guard(g_lock);
  Snapshot(*e, state, exitCode, specific, pid);
  return NO_ERROR;
}

// Derives progress from elapsed time, as the services report none. A start pending for 2.7 s gives
// check point 3 and, with a timeout of 30 s, a wait hint of 30000 ms. Outside a pending state both
// are 0.
DWORD ServiceProgress(const std::u16string& name, DWORD* checkPoint, DWORD* waitHint) {
  Record r;
  if (const DWORD error = ReadRecord(name, &r)) return error;
  auto e = Entry(r.name);
  std::lock_guard<std::mutex> guard(g_lock);
  *checkPoint = *waitHint = 0;
  if (e->state != SERVICE_START_PENDING && e->state != SERVICE_STOP_PENDING) return NO_ERROR;
  const auto elapsed = std::chrono::steady_clock::now() - e->pendingSince;
  *checkPoint = 1 + DWORD(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  const DWORD seconds =
      e->state == SERVICE_STOP_PENDING ? kStopWaitSeconds : hostwire::ProductSetting(u"ServiceStartTimeout", 30);
  *waitHint = seconds * 1000;
  return NO_ERROR;
}

// Works on a copy of the record and writes it last, so a refused argument changes nothing. Null
// pointers and SERVICE_NO_CHANGE keep the old value. A running process goes on as it was; the next
// start reads the new record.
DWORD ServiceChange(const std::u16string& name, DWORD type, DWORD start, const std::u16string* imagePath,
                    const std::u16string* display, const std::u16string* account) {
  Record r;
  if (const DWORD error = ReadRecord(name, &r)) return error;
  if (type != SERVICE_NO_CHANGE) {
    if (type != SERVICE_WIN32_OWN_PROCESS) return ERROR_INVALID_PARAMETER;
    r.type = type;
  }
  if (start != SERVICE_NO_CHANGE) {
    if (start != SERVICE_AUTO_START && start != SERVICE_DEMAND_START && start != SERVICE_DISABLED)
      return ERROR_INVALID_PARAMETER;
    r.start = start;
  }
  if (imagePath) {
    if (imagePath->empty()) return ERROR_INVALID_PARAMETER;
    r.imagePath = *imagePath;
  }
  if (display) r.display = *display;
  if (account) {
    long uid = -1;
    if (RunAsUid(*account, &uid)) return 1057;
    r.account = *account;
  }
  return WriteRecord(r, false);
}

DWORD ServiceDelete(const std::u16string& name) {
  Record r;
  if (const DWORD error = ReadRecord(name, &r)) return error;
  DWORD state = 0;
  // The result is ignored, since a service already stopped is just as good here.
  ServiceStop(r.name, &state, nullptr, nullptr, nullptr);
  auto e = Entry(r.name);
  // The 5 s beyond the stop deadline leave time for the SIGKILL sent at 30 s and for the reaping.
  // The record is deleted even if this wait runs out.
  WaitFor(
      [&] {
        std::lock_guard<std::mutex> guard(g_lock);
        return e->state == SERVICE_STOPPED;
      },
      std::chrono::seconds(kStopWaitSeconds + 5));
  Key services;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_ALL_ACCESS, &services.h) != ERROR_SUCCESS)
    return ERROR_CANTWRITE;
  // Its values go with it; a record has no subkeys of its own here.
  return RegDeleteKeyW(services.h, r.name.c_str()) == ERROR_SUCCESS ? NO_ERROR : DWORD(ERROR_CANTWRITE);
}

DWORD ServiceList(std::vector<ServiceRow>* rows) {
  rows->clear();
  Key services;
  // Without the services key there are simply no services: the list is empty and the call
  // succeeds.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &services.h) != ERROR_SUCCESS) return NO_ERROR;
  for (DWORD i = 0;; ++i) {
    WCHAR child[256];
    DWORD size = 256;
    if (RegEnumKeyExW(services.h, i, child, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    Record r;
    // Keys without an ImagePath are passed over, as they are no services.
    if (ReadRecord(std::u16string(child, size), &r) != NO_ERROR) continue;
    auto e = Entry(r.name);
    ServiceRow row;
    row.name = r.name;
    row.display = r.display;
    row.start = r.start;
    std::lock_guard<std::mutex> guard(g_lock);
    Snapshot(*e, &row.state, nullptr, nullptr, &row.pid);
    rows->push_back(row);
  }
  return NO_ERROR;
}

// Starts them one after another in registry order, each waiting until it is ready or has failed.
// Results are ignored so that one failure does not keep back the rest. main runs this on a thread
// of its own and joins it before StopAllServices, so no start comes in behind the stop.
void StartAutomaticServices() {
  std::vector<ServiceRow> rows;
  ServiceList(&rows);
  for (const ServiceRow& row : rows) {
    if (row.start == SERVICE_AUTO_START) ServiceStart(row.name, {});
  }
}

void StopAllServices() {
  std::vector<std::shared_ptr<Running>> running;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& [key, e] : Services()) {
      if (e->state != SERVICE_STOPPED) running.push_back(e);
    }
  }
  // Signals them all before waiting for any, so their 30 s run side by side: three slow services
  // take about 30 s together, not 90.
  for (auto& e : running) ServiceStop(e->name, nullptr, nullptr, nullptr, nullptr);
  for (auto& e : running) {
    WaitFor(
        [&] {
          std::lock_guard<std::mutex> guard(g_lock);
          return e->state == SERVICE_STOPPED;
        },
        std::chrono::seconds(kStopWaitSeconds + 5));
  }
}

// Runs on the monitor thread, and on the starting thread for messages kept early. A socket that
// belongs to no entry is ignored.
void ServiceNotified(int socket, pid_t sender, const std::string& text) {
  std::shared_ptr<Running> e;
  std::unique_lock<std::mutex> guard(g_lock);
  for (auto& [key, entry] : Services()) {
    if (entry->socket == socket && socket >= 0) e = entry;
  }
  if (!e) return;
  if (e->pid <= 0) {
    // Its start has not yet heard the pid: kept until it has.
    if (e->early.size() < 16) e->early.emplace_back(sender, text);
    return;
  }
  if (sender != e->pid) return;  // only a service's own process speaks for it
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Lines must match exactly, and others are ignored: "READY=1\nSTATUS=up" only sets RUNNING.
    // READY=1 counts in START_PENDING alone, so a late one cannot undo a stop.
    if (line == "READY=1" && e->state == SERVICE_START_PENDING) e->state = SERVICE_RUNNING;
    if (line == "STOPPING=1" && e->state != SERVICE_STOPPED && e->state != SERVICE_STOP_PENDING) {
      e->state = SERVICE_STOP_PENDING;
      e->pendingSince = std::chrono::steady_clock::now();
    }
    start = end + 1;
  }
  guard.unlock();  // the waiters' lock comes before this one
  WakeWaiters();
}

// Called for each ended child of the daemon; one that is no service finds no entry and is left
// alone.
void ServiceEnded(pid_t pid, int status) {
  auto e = EntryOfPid(pid);
  if (!e) return;
  std::unique_lock<std::mutex> guard(g_lock);
  e->state = SERVICE_STOPPED;
  e->stopping = false;
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    // Exit status 3 gives ERROR_SERVICE_SPECIFIC_ERROR with 3 as the specific code. An end by
    // SIGKILL gives ERROR_PROCESS_ABORTED with 137.
    e->exitCode = code == 0 ? 0 : ERROR_SERVICE_SPECIFIC_ERROR;
    e->specific = DWORD(code);
  } else {
    e->exitCode = ERROR_PROCESS_ABORTED;
    e->specific = DWORD(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
  }
  if (e->socket >= 0) close(e->socket);
  // Cleared because the number may soon belong to another descriptor, which ServiceNotified would
  // otherwise take for this service's.
  e->socket = -1;
  guard.unlock();
  WakeWaiters();
}

// Besides listing the sockets, this enforces the stop deadlines, since the monitor calls it at the
// start of each round.
std::vector<std::pair<int, pid_t>> ServiceSockets() {
  std::vector<std::pair<int, pid_t>> out;
  std::vector<pid_t> overdue;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    const auto now = std::chrono::steady_clock::now();
    for (auto& [key, e] : Services()) {
      if (e->socket >= 0 && e->state != SERVICE_STOPPED) out.emplace_back(e->socket, e->pid);
      // A stop that was not heard in time ends by force.
      if (e->stopping && e->state != SERVICE_STOPPED && now > e->stopDeadline) {
        overdue.push_back(e->pid);
        // Moved on by another 30 s, so that SIGKILL is not sent again in each round while the
        // child waits to be reaped.
        e->stopDeadline = now + std::chrono::seconds(kStopWaitSeconds);
      }
    }
  }
  // Signalled only after g_lock is released, to keep the order of the two locks.
  for (pid_t pid : overdue) SignalProcess(pid, SIGKILL);
  return out;
}

}  // namespace hostd
