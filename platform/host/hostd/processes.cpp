// The processes the daemon starts, the table of them and the monitor
// thread that reaps them and reads the services' notify sockets.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>

#include "platform/host/hostd/hostd.h"
#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"

// Launches programs by fork and exec, keeps them in a table by pid and reaps them on a monitor
// thread. StartProcess adds an entry once the exec has succeeded; the monitor later marks it
// exited, passes the end on to ServiceEnded and TaskEnded, then wakes whoever sits in WaitFor.
// FindRunning and RetireChild settle under the table's lock whether a child is still handed out.
// Waiting for a child's end works only while the monitor runs, so StartMonitor comes before the
// first such wait and StopMonitor after the last.
extern char** environ;

namespace hostd {
namespace {

std::mutex g_lock;
// Paired with g_lock. It is notified with the lock held, so a waiter cannot miss a change between
// testing its predicate and going to sleep.
std::condition_variable g_changed;
std::map<pid_t, Child>* g_children = nullptr;  // guarded by g_lock
// Guarded by g_lock as well; the monitor runs a copy of the list, not the list itself.
std::vector<std::function<void()>>* g_rounds = nullptr;
std::atomic<bool> g_stop{false};
std::thread g_monitor;

// Call it with g_lock held: both the creation on first use and the returned reference depend on
// it.
std::map<pid_t, Child>& Children() {
  if (!g_children) g_children = new std::map<pid_t, Child>;
  return *g_children;
}

// What of the daemon's environment a child keeps besides its own.
bool Inherited(const char* entry) {
  // Compared as prefixes. The "=" makes an entry match one whole name, so "PATH=/bin" passes and
  // "PATHEXT=x" does not; "LC_" has none and lets the family through, such as "LC_ALL=C".
  static const char* const kNames[] = {"PATH=", "LANG=", "LC_", "TZ=", "TMPDIR=", "ASAN_OPTIONS=",
                                       "UBSAN_OPTIONS=", "LSAN_OPTIONS=", "TARNHOLD_SYSLOG=",
                                       "TARNHOLD_FAULT_POINT=",
#if defined(TARNHOLD_TEST_CLOCK)
                                       // the scheduler's clock, moved in the test tree only
                                       "TARNHOLD_TEST_CLOCK_OFFSET=",
#endif
  };
  for (const char* n : kNames) {
    if (std::strncmp(entry, n, std::strlen(n)) == 0) return true;
  }
  return false;
}

// What StartProcess needs of a passwd entry, copied out because the strings getpwuid_r returns
// live in a buffer local to AccountOf.
struct Account {
  uid_t uid;
  gid_t gid;
  std::string home;
  std::string name;
  std::vector<gid_t> groups;
};

// Returns false when the uid has no passwd entry, and then leaves *a untouched.
bool AccountOf(uid_t uid, Account* a) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  a->uid = found->pw_uid;
  a->gid = found->pw_gid;
  a->home = found->pw_dir ? found->pw_dir : "/";
  a->name = found->pw_name ? found->pw_name : "";
  // The groups initgroups would give, read here: the child only calls
  // what is safe after fork.
  int count = 64;
  a->groups.resize(size_t(count));
  // With too little room getgrouplist returns -1 and puts the number needed in count. An account
  // in 70 groups fails with 64 slots, then the second call gets 70.
  if (getgrouplist(a->name.c_str(), a->gid, a->groups.data(), &count) < 0) {
    a->groups.resize(size_t(count));
    getgrouplist(a->name.c_str(), a->gid, a->groups.data(), &count);
  }
  a->groups.resize(size_t(count > 0 ? count : 0));
  return true;
}

// Closes the descriptors from `first` up, so CloseFrom(5) keeps 0 to 4. It runs between fork and
// exec and therefore makes bare system calls only; the loop serves where close_range is not
// available.
void CloseFrom(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, unsigned(first), ~0u, 0u) == 0) return;
#endif
  for (int fd = first; fd < 65536; ++fd) close(fd);
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Service:
      return "service";
    case Kind::Server:
      return "server";
    case Kind::Surrogate:
      return "surrogate";
    case Kind::Task:
      return "task";
  }
  return "?";
}

bool SafeImage(const std::string& native) {
  if (native.empty() || native[0] != '/') return false;
  // Links are resolved first, so the mode tested below is that of the file that would run. A path
  // that does not exist fails here.
  char* real = realpath(native.c_str(), nullptr);
  if (!real) return false;
  struct stat st {};
  // Mode 0755 passes; 0775 is refused for its group write bit.
  const bool ok = stat(real, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  std::free(real);
  return ok;
}

// Appends to *args without clearing it, and a failure part way leaves the arguments converted so
// far: pass an empty vector and use it only on true.
bool SplitCommandLine(const std::u16string& line, std::string* program, std::vector<std::string>* args) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  if (!argv || count < 1) {
    LocalFree(argv);
    return false;
  }
  bool ok = Win32NativePathW(argv[0], program) == NO_ERROR;
  for (int i = 1; ok && i < count; ++i) {
    std::string a;
    ok = Utf16ToUtf8(argv[i], &a);
    args->push_back(a);
  }
  // CommandLineToArgvW returns the array and its strings as one block, so a single LocalFree
  // releases both.
  LocalFree(argv);
  return ok;
}

// Prepares arguments, environment and groups, forks, and then learns over the report pipe whether
// the exec worked. *pid is written only on success, when the child is already in the table.
DWORD StartProcess(const Launch& launch, Kind kind, const std::u16string& name, const std::u16string& account,
                   const std::u16string& key, pid_t* pid) {
  Account as{};
  const uid_t target = launch.uid < 0 ? geteuid() : uid_t(launch.uid);
  const bool switching = target != geteuid();
  // Only root can become another account. A daemon under any other uid can start programs just as
  // itself.
  if (switching && (geteuid() != 0 || !AccountOf(target, &as))) return ERROR_ACCESS_DENIED;
  // The result is not needed here: with no passwd entry `as` stays empty, HOME becomes "/" and
  // USER is blank.
  if (!switching) AccountOf(target, &as);
  // Everything the child needs, made before it exists.
  std::vector<std::string> args{launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env{"TARNHOLD_ROOT=" + ComputerDataRoot(), "HOME=" + (as.home.empty() ? "/" : as.home),
                               "USER=" + as.name, "LOGNAME=" + as.name};
  for (char** e = environ; *e; ++e) {
    if (Inherited(*e)) env.push_back(*e);
  }
  env.insert(env.end(), launch.env.begin(), launch.env.end());
  if (!launch.commandLine.empty())
    env.push_back(std::string(kCommandLineVariable) + "=" + Utf16ToUtf8Replacing(launch.commandLine));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Carries an errno from the child if it fails before or in exec. Both ends close on exec, so a
  // successful exec shows as end of file.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Win32ErrorFromErrno(errno);
  int codes[2];
  // Carries the child's whole exit code, which waitpid cuts to eight bits. Non-blocking, so that
  // reading an empty pipe cannot hold up the monitor.
  if (pipe2(codes, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    return Win32ErrorFromErrno(err);
  }
  // The 4 is the descriptor number that the child gives codes[1] below; the two must change
  // together.
  env.push_back(std::string(kExitCodeVariable) + "=4:" + std::to_string(getpid()));
  // Adding to env may have moved its strings, so the pointers are taken afresh.
  envp.clear();
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::unique_lock<std::mutex> guard(g_lock);  // the monitor reaps only what the table holds
  const pid_t child = fork();
  if (child < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    close(codes[0]);
    close(codes[1]);
    if (null >= 0) close(null);
    return Win32ErrorFromErrno(err);
  }
  if (child == 0) {
    // Only calls that are safe after fork from here.
    int err = 0;
    setsid();
    // The signal mask survives exec, and the daemon runs with its stop signals blocked. Without
    // this reset the SIGTERM of ServiceStop would stay pending in the child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (null >= 0) dup2(null, 0);
    if (switching) {
      // Groups go first and the uid last: once root is given up, the process may no longer change
      // its groups.
      if (setgroups(as.groups.size(), as.groups.data()) != 0 || setresgid(as.gid, as.gid, as.gid) != 0 ||
          setresuid(as.uid, as.uid, as.uid) != 0 || geteuid() != as.uid)
        err = errno ? errno : EPERM;
    }
    // Done after the change of account, so the directory must be one that account can enter.
    if (!err && chdir(launch.directory.empty() ? "/" : launch.directory.c_str()) != 0) err = errno;
    if (!err) {
      // The pipe ends move to fixed numbers, 3 for the report and 4 for the exit code, so that
      // CloseFrom(5) can drop the rest of the daemon's descriptors.
      dup2(report[1], 3);
      dup2(codes[1], 4);
      CloseFrom(5);
      // A descriptor made by dup2 does not close on exec. Left open in the new program, 3 would
      // keep the parent's read waiting until that program ended.
      fcntl(3, F_SETFD, FD_CLOEXEC);
      execve(argv[0], argv.data(), envp.data());
      err = errno;
      (void)!write(3, &err, sizeof err);
    } else {
      (void)!write(report[1], &err, sizeof err);
    }
    _exit(127);
  }
  close(report[1]);
  close(codes[1]);
  if (null >= 0) close(null);
  // The lock is let go while waiting for the exec, so a slow one does not stall the table. The
  // child is not in the table yet, so the monitor does not touch it.
  guard.unlock();
  int err = 0;
  ssize_t n;
  do {
    n = read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  guard.lock();
  // Bytes on the pipe are the child's errno: nothing was started. The child is reaped here,
  // because the monitor reaps only children of the table.
  if (n > 0) {
    int status = 0;
    close(codes[0]);
    waitpid(child, &status, 0);
    return err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(err);
  }
  Child c;
  c.pid = child;
  c.kind = kind;
  c.name = name;
  c.account = account;
  c.uid = long(target);
  c.key = key;
  c.codeFd = codes[0];
  c.activator = launch.activator;
  c.handedOut = std::chrono::steady_clock::now();  // the activation that starts it hands it out
  // Assigned rather than inserted, so that an ended child's entry under a reused pid is replaced.
  Children()[child] = c;
  *pid = child;
  g_changed.notify_all();
  return NO_ERROR;
}

std::vector<Child> RunningProcesses() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<Child> out;
  for (const auto& [pid, c] : Children()) {
    if (!c.exited) out.push_back(c);
  }
  return out;
}

bool FindRunning(const std::u16string& key, Child* child) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto& [pid, c] : Children()) {
    if (!c.exited && !c.retiring && c.key == key) {
      // Renewed under the lock RetireChild takes. A surrogate is thus either handed out first and
      // told ERROR_BUSY, or retired first and passed over here.
      c.handedOut = std::chrono::steady_clock::now();
      *child = c;
      return true;
    }
  }
  return false;
}

DWORD RetireChild(pid_t pid, Kind kind, std::chrono::milliseconds idle) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Children().find(pid);
  if (it == Children().end() || it->second.exited || it->second.kind != kind) return ERROR_ACCESS_DENIED;
  Child& c = it->second;
  // With an idle of 5 s, a child handed out 2 s ago is busy and one handed out 6 s ago retires.
  // One already retiring gets NO_ERROR again.
  if (!c.retiring && std::chrono::steady_clock::now() - c.handedOut < idle) return ERROR_BUSY;
  c.retiring = true;
  return NO_ERROR;
}

// Returns what pred gives at the end, so a condition that comes true just at the timeout still
// counts. pred must not call functions that take g_lock themselves, such as SignalProcess or
// RunningProcesses: the mutex is not recursive.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> guard(g_lock);
  return g_changed.wait_for(guard, within, pred);
}

void WakeWaiters() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_changed.notify_all();
}

// Takes no lock, since WaitFor already holds it around pred. A pid missing from the table counts
// as ended, and *status is then left as it was.
bool HasEnded(pid_t pid, int* status) {
  const auto it = Children().find(pid);
  if (it == Children().end()) return true;
  if (status) *status = it->second.status;
  return it->second.exited;
}

void SignalProcess(pid_t pid, int signal) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Children().find(pid);
  // A pid the table does not hold, or one that was reaped, is nobody's.
  if (it != Children().end() && !it->second.exited) kill(pid, signal);
}

void OnEachRound(std::function<void()> work) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_rounds) g_rounds = new std::vector<std::function<void()>>;
  g_rounds->push_back(std::move(work));
}

namespace {

// Takes one datagram and its sender's pid, which the kernel supplies because NotifySocket sets
// SO_PASSCRED. Without credentials the sender stays -1, which matches no service.
void ReadNotification(int fd) {
  char data[4096];
  char control[CMSG_SPACE(sizeof(ucred))];
  iovec io{data, sizeof data - 1};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n <= 0) return;
  pid_t sender = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
      ucred cred{};
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      sender = cred.pid;
    } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      // Descriptors are not asked for; they go at once.
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int passed;
        std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
        close(passed);
      }
    }
  }
  ServiceNotified(fd, sender, std::string(data, size_t(n)));
}

// One round: read the notify sockets, reap, report the ends, run the extra work. The callbacks run
// with g_lock released, because ServiceEnded reaches WakeWaiters, which takes it.
void Monitor() {
  while (!g_stop.load()) {
    const auto sockets = ServiceSockets();
    std::vector<pollfd> polls;
    for (const auto& [fd, pid] : sockets) polls.push_back({fd, POLLIN, 0});
    // The timeout is also the pace of the loop: with quiet sockets, or none, a child's end is
    // noticed after about 100 ms.
    poll(polls.data(), nfds_t(polls.size()), 100);
    for (const pollfd& p : polls) {
      if (p.revents & POLLIN) ReadNotification(p.fd);
    }
    std::vector<std::tuple<pid_t, int, DWORD>> ended;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      std::vector<pid_t> services;
      for (auto& [pid, c] : Children()) {
        if (c.exited) continue;
        int status = 0;
        // Asks for this pid alone, not for any child, so a child StartProcess is still waiting on
        // is not reaped from under it.
        if (waitpid(pid, &status, WNOHANG) == pid) {
          c.exited = true;
          c.status = status;
          // A normal end takes the code from the pipe, with the status as fallback; a signal gives
          // 128 plus its number, so SIGKILL gives 137.
          const DWORD code = WIFEXITED(status)     ? ChildExitCode(c.codeFd, DWORD(WEXITSTATUS(status)))
                             : WIFSIGNALED(status) ? DWORD(128 + WTERMSIG(status))
                                                   : 1;
          if (!WIFEXITED(status) && c.codeFd >= 0) close(c.codeFd);
          c.codeFd = -1;
          ended.emplace_back(pid, status, code);
          if (c.kind == Kind::Service) services.push_back(pid);
        }
      }
      // A service has waited for its calls before it ended (the scheduler
      // waits "TaskStopTimeout" for its tasks): a surrogate started for it
      // serves no one any more, and a call still running there would keep
      // it, so it is ended now.
      for (auto& [pid, c] : Children()) {
        if (!c.exited && c.kind == Kind::Surrogate &&
            std::find(services.begin(), services.end(), c.activator) != services.end())
          kill(pid, SIGKILL);
      }
      // An ended child stays a minute for the queries that follow.
      if (Children().size() > 256) {
        // Ended entries go only once the table holds more than 256; running ones stay whatever the
        // count. The ends found in this round are safe in `ended`.
        for (auto it = Children().begin(); it != Children().end();) it = it->second.exited ? Children().erase(it) : ++it;
      }
    }
    for (const auto& [pid, status, code] : ended) {
      ServiceEnded(pid, status);
      TaskEnded(pid, status, code);
    }
    // Notified after the callbacks, so that a woken predicate finds the services' states already
    // updated.
    if (!ended.empty()) {
      std::lock_guard<std::mutex> guard(g_lock);
      g_changed.notify_all();
    }
    std::vector<std::function<void()>> rounds;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      if (g_rounds) rounds = *g_rounds;
    }
    for (auto& r : rounds) r();
  }
}

}  // namespace

void StartMonitor() {
  g_stop = false;
  g_monitor = std::thread(Monitor);
}

// Returns once the round under way is finished. Stops that wait for a child's end must be over by
// then, since nothing reaps afterwards.
void StopMonitor() {
  g_stop = true;
  if (g_monitor.joinable()) g_monitor.join();
}

}  // namespace hostd
