// Programs started with posix_spawn, and waiting for them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/nls/nls.h"
#include "platform/win32/internal.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"

// Starts programs for the CreateProcess calls and tracks them until they end. A call's strings are
// widened into a Request; Start splits the command line, finds the native program, prepares its
// environment, and launches it through Spawn or, for a detached process, through StartDetached.
// The process and thread handles then share one ProcessState, which the wait, exit-code and
// terminate calls use. Parent and child also cooperate through two environment variables: one
// carries the command line as written, the other names a pipe on which ExitProcess returns a full
// 32-bit exit code.
extern char** environ;

using namespace win32_internal;

namespace {

// The longest environment block read from a caller.
constexpr size_t kMaxEnvironmentUnits = 1u << 20;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Splits by two rule sets, one for the program name and one for the arguments after it.
// Win32QuoteArgument is the inverse of the argument rules only, so the two must change together.
// An empty or blank line gives no words at all, which callers test for.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size()) return args;
  // The program: quotes group, nothing is escaped.
  std::u16string program;
  for (bool quoted = false; pos < line.size() && (quoted || !IsBlank(line[pos])); ++pos) {
    if (line[pos] == u'"') {
      quoted = !quoted;
    } else {
      program += line[pos];
    }
  }
  args.push_back(std::move(program));
  for (;;) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (pos < line.size() && (quoted || !IsBlank(line[pos]))) {
      const char16_t c = line[pos];
      if (c == u'\\') {
        // Backslashes matter only when a quote follows the run. An even run is halved and leaves
        // the quote for the next turn, where it opens or closes quoting; an odd run makes the
        // quote literal and steps over it. So a\\\"b has a run of 3 and gives a\"b, while a\b
        // keeps its backslash.
        size_t run = 0;
        while (pos < line.size() && line[pos] == u'\\') {
          ++run;
          ++pos;
        }
        if (pos < line.size() && line[pos] == u'"') {
          arg.append(run / 2, u'\\');
          if (run % 2) {
            arg += u'"';
            ++pos;
          }
        } else {
          arg.append(run, u'\\');
        }
      } else if (c == u'"') {
        // Inside quotes a doubled quote is one literal quote and quoting goes on. Outside quotes
        // the pair "" just opens and closes, which is how an empty argument is written.
        if (quoted && pos + 1 < line.size() && line[pos + 1] == u'"') {
          arg += u'"';
          pos += 2;
        } else {
          quoted = !quoted;
          ++pos;
        }
      } else {
        arg += c;
        ++pos;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// ---- Process objects ------------------------------------------------------------

struct ProcessState {
  // A detached process is no child of this one: another reaps it, and its
  // exit status is not known here.
  ProcessState(pid_t p, bool isDetached, int exitFd = -1) : pid(p), detached(isDetached), codeFd(exitFd) {
    // This stays -1 when the call fails, for instance on a kernel without pidfds. Wait then polls
    // with short sleeps, and Collect takes a detached process without a descriptor as ended.
    pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }
  ~ProcessState() {
    if (codeFd >= 0) close(codeFd);
    if (detached) {
      if (pidfd >= 0) close(pidfd);
    } else if (!reaped) {
      // Nobody waits any more: reap the child when it ends, so that no zombie stays.
      const pid_t child = pid;
      const int fd = pidfd;
      // The thread gets copies of the pid and the descriptor because this object is gone by the
      // time the child ends. It blocks in waitpid, so the destructor itself does not wait.
      std::thread([child, fd] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (fd >= 0) close(fd);
      }).detach();
    } else if (pidfd >= 0) {
      close(pidfd);
    }
  }
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

  // Collects the exit status when the child has ended; true once it has.
  bool Collect() {
    // The lock makes the reaping and the recorded result one step. Waiters on several threads may
    // call this at once, and a second waitpid after a successful one would fail with ECHILD and
    // lose the status.
    std::lock_guard<std::mutex> guard(lock);
    if (reaped) return true;
    if (detached) {
      // Its descriptor turns readable when it ends; without one it is gone.
      pollfd p{pidfd, POLLIN, 0};
      reaped = pidfd < 0 || poll(&p, 1, 0) == 1;
      return reaped;
    }
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      reaped = true;
      // A normal exit gives its 8-bit status, and death by a signal gives 128 plus the signal
      // number, so SIGSEGV (11) reads as 139. For a normal exit, ChildExitCode may then widen the
      // status to the full code sent through the pipe.
      exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                   : static_cast<DWORD>(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
      if (WIFEXITED(status)) exitCode = ChildExitCode(codeFd, exitCode);
      codeFd = -1;
      // The code given to Terminate counts only if SIGKILL really ended the child. A child that
      // exited by itself just before the signal arrived keeps its own code.
      if (terminated && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) exitCode = terminatedCode;
    } else if (r < 0 && errno == ECHILD) {
      reaped = true;  // collected by someone else: the status is lost
      exitCode = 0xFFFFFFFFu;
    }
    return reaped;
  }

  // Waits up to `milliseconds` (INFINITE: for ever); true once it has ended.
  bool Wait(DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      // Collect runs before the deadline is looked at, so a timeout of 0 is a plain test of
      // whether the process has ended. The lock is not held while sleeping or polling below, so
      // another thread can still call Terminate.
      if (Collect()) return true;
      int wait = -1;
      if (milliseconds != INFINITE) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // One poll lasts at most 1000 ms, which keeps the value within int for long timeouts. The
        // loop then measures the time left again: 2500 ms is waited in slices of about 1000, 1000
        // and 500.
        wait = static_cast<int>(std::min<long long>(left, 1000));
      }
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        poll(&p, 1, wait);
      } else {
        const int step = wait < 0 ? 10 : std::min(wait, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
      }
    }
  }

  // Ends the process (with its group when it leads one) by SIGKILL; its
  // exit code then reads as `code`. False when it has ended already.
  bool Terminate(DWORD code) {
    // Holding the lock keeps Collect from reaping the child between the test and the kill. Once a
    // child is reaped, the kernel may give its number to another process.
    std::lock_guard<std::mutex> guard(lock);
    // A detached process is no child of ours: its number may name another
    // process by now.
    if (reaped || detached) return false;
    // Not reaped, so the number still names this child (and its group).
    if (kill(leadsGroup ? -pid : pid, SIGKILL) != 0 && kill(pid, SIGKILL) != 0) return false;
    terminated = true;
    terminatedCode = code;
    return true;
  }

  const pid_t pid;
  const bool detached;
  int pidfd = -1;
  int codeFd = -1;  // where the child hands over its whole exit code
  std::mutex lock;
  bool reaped = false;
  bool leadsGroup = false;
  bool terminated = false;
  DWORD terminatedCode = 0;
  DWORD exitCode = STILL_ACTIVE;
};

// Serves both the process and the thread handle; only the kind differs. StateOf relies on this
// when it casts either kind to this type.
struct ProcessObject : Object {
  ProcessObject(ObjectKind kind, std::shared_ptr<ProcessState> s) : Object(kind), state(std::move(s)) {}
  std::shared_ptr<ProcessState> state;
};

std::shared_ptr<ProcessState> StateOf(HANDLE handle) {
  const std::shared_ptr<Object> object = LookupAnyHandle(handle);
  if (!object || (object->kind != ObjectKind::Process && object->kind != ObjectKind::Thread)) return nullptr;
  return std::static_pointer_cast<ProcessObject>(object)->state;
}

// ---- Starting ---------------------------------------------------------------------

bool Executable(const std::string& native) {
  // The regular-file test is needed because directories usually pass the X_OK check as well. stat
  // follows links, so a link to a program counts.
  struct stat st {};
  return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(native.c_str(), X_OK) == 0;
}

// The native program a name stands for. 0 or a Win32 error.
DWORD FindProgram(const std::u16string& name, std::string* native) {
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  // A name with a separator or a colon is a path: it is resolved once and no directory is
  // searched. It only has to exist here; if it cannot be run, the launch itself reports the error.
  if (name.find_first_of(u"\\/:") != std::u16string::npos) {
    Resolved r;
    if (const DWORD error = ResolveName(name.c_str(), &r)) return error;
    if (!r.found) return MissingError(r);
    *native = r.native;
    return NO_ERROR;
  }
  std::string name8;
  if (!ToUtf8(name, &name8)) return ERROR_INVALID_NAME;
  std::vector<std::string> dirs;
  Resolved cwd;
  if (Resolve(CurrentDirectory(), &cwd) == NO_ERROR && cwd.found) dirs.push_back(cwd.native);
  WCHAR system[MAX_PATH];
  std::string system8;
  if (const UINT n = GetSystemDirectoryW(system, MAX_PATH); n > 0 && n < MAX_PATH && ToUtf8(system, &system8)) {
    dirs.push_back(system8);
  }
  if (const char* path = std::getenv("PATH")) {
    const std::string all = path;
    for (size_t start = 0; start <= all.size();) {
      size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      // Empty PATH elements are skipped. The current directory, which they conventionally stand
      // for, already heads the list, followed by the system directory.
      if (end > start) dirs.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const auto& dir : dirs) {
    const std::string candidate = JoinNative(dir, name8);
    if (Executable(candidate)) {
      *native = candidate;
      return NO_ERROR;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

// An environment block: NUL-terminated entries, an empty one last.
template <typename C>
bool ReadEnvironment(const C* block, std::vector<std::string>* out) {
  size_t used = 0;
  while (*block) {
    std::basic_string<C> entry;
    while (*block) {
      // The limit counts the characters of all entries together, without their NULs. It bounds the
      // walk through a block whose final empty entry is absent; CreateProcessImpl turns the
      // refusal into ERROR_INVALID_PARAMETER.
      if (++used > kMaxEnvironmentUnits) return false;
      entry += *block++;
    }
    ++block;
    std::u16string wide;
    std::string utf8;
    if constexpr (sizeof(C) == 1) {
      if (!WidenName(entry.c_str(), &wide)) return false;
    } else {
      wide = entry;
    }
    if (!ToUtf8(wide, &utf8)) return false;
    out->push_back(std::move(utf8));
  }
  return true;
}

// The argument and environment vectors of a program, pointing into the
// texts they were made from; no environment given: this process's.
class ExecVectors {
 public:
  // Only pointers are stored, so both vectors and their strings must outlive this object and stay
  // unchanged until the program has been started.
  ExecVectors(const std::vector<std::string>& args, const std::vector<std::string>* env) : hasEnvironment_(env) {
    for (const auto& a : args) argv_.push_back(const_cast<char*>(a.c_str()));
    argv_.push_back(nullptr);
    if (env) {
      for (const auto& e : *env) envp_.push_back(const_cast<char*>(e.c_str()));
      envp_.push_back(nullptr);
    }
  }
  char* const* Arguments() const { return argv_.data(); }
  char* const* Environment() const { return hasEnvironment_ ? envp_.data() : environ; }

 private:
  bool hasEnvironment_;
  std::vector<char*> argv_, envp_;
};

class Spawn {
 public:
  Spawn() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~Spawn() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;

  // 0 or an errno value.
  int Run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>* env,
          const std::string& directory, bool newGroup, int exitFd, pid_t* pid) {
    // A blocked mask and ignored signals survive exec, so without this the new program would
    // inherit whatever the calling thread had blocked or the process ignored.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newGroup) {
      posix_spawnattr_setpgroup(&attributes_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes_, flags);
    // File actions run in the child in the order they are added. The dup2 must come before the
    // closefrom, which would otherwise close the pipe's original descriptor first. Each Run
    // appends to the same list, so Start makes a new Spawn for every child.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
    // The exit code's pipe is the child's descriptor 3; nothing else stays.
    if (exitFd >= 0) posix_spawn_file_actions_adddup2(&actions_, exitFd, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions_, exitFd >= 0 ? 4 : 3);
    const ExecVectors vectors(args, env);
    return posix_spawn(pid, program.c_str(), &actions_, &attributes_, vectors.Arguments(), vectors.Environment());
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// What the starter of a detached process learns through its pipe.
struct DetachReport {
  int32_t kind;  // 1: the process id, 2: the errno of a step that failed
  int32_t value;
};

// A report is far smaller than PIPE_BUF, so the kernel writes it whole and the reports of the two
// writing processes never mix. It makes a single system call and is therefore usable between fork
// and exec.
void Report(int fd, int32_t kind, int32_t value) {
  const DetachReport report{kind, value};
  (void)!write(fd, &report, sizeof report);
}

// Starts a program with nothing of this process: a new session, the
// standard streams on /dev/null, no other descriptor, the signals as a new
// program has them. A child of this process starts it and ends at once, so
// the program is nobody's child here and no zombie stays. Only calls that
// are safe after fork run between fork and exec. 0 or an errno value.
int StartDetached(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>* env, const std::string& directory, pid_t* pid) {
  // Built before the fork because it allocates memory. In a child forked from a multithreaded
  // process, another thread's copy of the allocator lock could stay held for ever.
  const ExecVectors vectors(args, env);
  int fds[2];
  // Close-on-exec turns a successful start into an end of file: the write end vanishes when execve
  // succeeds, and a failed execve still has it for reporting errno.
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  const pid_t middle = fork();
  if (middle < 0) {
    const int err = errno;
    close(fds[0]);
    close(fds[1]);
    return err;
  }
  if (middle == 0) {
    close(fds[0]);
    // The session is created in the middle process, so the program is a member of it but not its
    // leader, and so does not gain a controlling terminal by opening one.
    setsid();
    const pid_t child = fork();
    if (child < 0) {
      Report(fds[1], 2, errno);
      _exit(1);
    }
    if (child > 0) {
      Report(fds[1], 1, child);
      _exit(0);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &plain, nullptr);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) {
      Report(fds[1], 2, errno);
      _exit(127);
    }
    for (int stream = 0; stream < 3; ++stream) dup2(null, stream);
    // Everything but the three streams and the report pipe, which closes on exec.
    const unsigned keep = unsigned(fds[1]);
    if (keep > 3) close_range(3, keep - 1, 0);
    close_range(keep + 1, ~0u, 0);
    if (null > 2 && unsigned(null) != keep) close(null);
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      Report(fds[1], 2, errno);
      _exit(127);
    }
    execve(program.c_str(), vectors.Arguments(), vectors.Environment());
    Report(fds[1], 2, errno);
    _exit(127);
  }
  // The parent's own write end must be closed before the read loop, or the loop would never see
  // the end of the pipe.
  close(fds[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe ends when the program has started (or failed to).
  pid_t started = 0;
  int failure = 0;
  DetachReport report{};
  for (;;) {
    const ssize_t got = read(fds[0], &report, sizeof report);
    if (got < 0 && errno == EINTR) continue;
    if (got != ssize_t(sizeof report)) break;
    if (report.kind == 1) started = pid_t(report.value);
    else if (report.kind == 2) failure = report.value;
  }
  close(fds[0]);
  // Both reports can arrive, in either order, because the middle process sends the id as soon as
  // fork succeeds. A failure therefore outranks the id: kind 1 with 4321 and kind 2 with ENOENT
  // means the program did not start, and ENOENT is returned.
  if (failure) return failure;
  if (started <= 0) return ECHILD;
  *pid = started;
  return 0;
}

struct Request {
  std::u16string application;  // empty: the command line's first argument
  bool hasCommandLine = false;
  std::u16string commandLine;
  std::u16string directory;  // empty: the current directory
  bool hasEnvironment = false;
  std::vector<std::string> environment;
  DWORD flags = 0;
};

DWORD Start(const Request& q, PROCESS_INFORMATION* info) {
  if (q.flags & CREATE_SUSPENDED) return ERROR_NOT_SUPPORTED;
  std::vector<std::u16string> words = SplitCommandLine(q.commandLine);
  // The application names the file to run, while the command line still supplies the argument
  // vector, including its first word. With application C:\bin\tool and the line "t -v", tool runs
  // with the arguments t and -v.
  const std::u16string programName = !q.application.empty() ? q.application : (words.empty() ? u"" : words[0]);
  if (words.empty()) words.push_back(programName);
  std::string program;
  if (const DWORD error = FindProgram(programName, &program)) return error;
  std::vector<std::string> args;
  for (const auto& w : words) {
    std::string a;
    if (!ToUtf8(w, &a)) return ERROR_INVALID_PARAMETER;
    args.push_back(std::move(a));
  }
  Resolved dir;
  const DWORD dirError = q.directory.empty() ? Resolve(CurrentDirectory(), &dir) : ResolveName(q.directory.c_str(), &dir);
  if (!q.directory.empty()) {
    if (dirError) return dirError;
    if (!dir.found) return MissingError(dir);
  }
  // A directory the caller named must exist, or the start fails above. If only the current
  // directory cannot be resolved, this stays empty and the child keeps the native working
  // directory it inherits.
  const std::string directory = (dirError == NO_ERROR && dir.found) ? dir.native : std::string();
  pid_t pid = 0;
  // The child's own command line goes beside its argv, in place of any
  // this process was given.
  std::vector<std::string> env;
  if (q.hasEnvironment) {
    env = q.environment;
  } else {
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
  }
  const std::string prefix = std::string(kCommandLineVariable) + "=";
  // Old entries go before the new one is added. With two entries of the same name, getenv in the
  // child would normally find the first, which is the stale one.
  std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  std::string line;
  if (!ToUtf8(q.hasCommandLine ? q.commandLine : Win32QuoteArgument(programName), &line))
    return ERROR_INVALID_PARAMETER;
  env.push_back(prefix + line);
  const std::string codePrefix = std::string(kExitCodeVariable) + "=";
  // Removed for detached programs too, since a pipe announced to this process means nothing to its
  // children.
  std::erase_if(env, [&](const std::string& e) { return e.rfind(codePrefix, 0) == 0; });
  // A pointer to the vector, not to its contents, so the entry appended below for an attached
  // child is still seen.
  const std::vector<std::string>* environment = &env;
  const bool newGroup = (q.flags & CREATE_NEW_PROCESS_GROUP) != 0;
  int codes[2] = {-1, -1};
  if (q.flags & DETACHED_PROCESS) {
    if (const int err = StartDetached(program, args, environment, directory, &pid)) return ErrorFromErrno(err);
  } else {
    // Non-blocking, because a descendant of the child may still hold the write end when the child
    // has ended. ChildExitCode would then wait on an empty pipe instead of falling back to the
    // exit status.
    if (pipe2(codes, O_CLOEXEC | O_NONBLOCK) != 0) return ErrorFromErrno(errno);
    // The value is the descriptor and this process's id, such as 3:4321. ExitProcess compares the
    // id with its parent's, so a grandchild that inherits the variable does not take it for its
    // own.
    env.push_back(codePrefix + "3:" + std::to_string(getpid()));
    Spawn spawn;
    const int err = spawn.Run(program, args, environment, directory, newGroup, codes[1], &pid);
    close(codes[1]);
    if (err) {
      close(codes[0]);
      return ErrorFromErrno(err);
    }
  }
  auto state = std::make_shared<ProcessState>(pid, (q.flags & DETACHED_PROCESS) != 0, codes[0]);
  // Set before any handle is issued, so no other thread can see the state without it. It makes
  // Terminate signal the whole group.
  state->leadsGroup = newGroup && !(q.flags & DETACHED_PROCESS);
  // Two objects share one state: waiting on either handle waits for the same process, and the
  // state lives until both objects are gone.
  info->hProcess = IssueHandle(std::make_shared<ProcessObject>(ObjectKind::Process, state));
  info->hThread = IssueHandle(std::make_shared<ProcessObject>(ObjectKind::Thread, state));
  info->dwProcessId = static_cast<DWORD>(pid);
  info->dwThreadId = static_cast<DWORD>(pid);
  return NO_ERROR;
}

template <typename C>
BOOL CreateProcessImpl(const C* application, const C* commandLine, DWORD flags, LPVOID environment,
                       const C* currentDirectory, PROCESS_INFORMATION* info) {
  if (!info || (!application && !commandLine)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Request q;
  q.flags = flags;
  if (application && !WidenArgument(application, &q.application)) return FALSE;
  if (commandLine && !WidenArgument(commandLine, &q.commandLine)) return FALSE;
  q.hasCommandLine = commandLine != nullptr;
  if (currentDirectory && !WidenArgument(currentDirectory, &q.directory)) return FALSE;
  if (environment) {
    q.hasEnvironment = true;
    const bool ok = (flags & CREATE_UNICODE_ENVIRONMENT)
                        ? ReadEnvironment(static_cast<const WCHAR*>(environment), &q.environment)
                        : ReadEnvironment(static_cast<const char*>(environment), &q.environment);
    if (!ok) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const DWORD error = Start(q, info);
  return error ? Fail(error, FALSE) : TRUE;
}

}  // namespace

// The unnamed parameters have no effect: security attributes, handle inheritance and startup
// information are ignored. The command line is only read, although its type allows writing.
BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD flags, LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION information) {
  return CreateProcessImpl<char>(application, commandLine, flags, environment, currentDirectory, information);
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD flags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION information) {
  return CreateProcessImpl<WCHAR>(application, commandLine, flags, environment, currentDirectory, information);
}

namespace {

// This process's arguments, from the kernel.
std::vector<std::string> OwnArguments() {
  std::vector<std::string> args;
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return args;
  std::string all;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
  std::fclose(f);
  // Each argument ends in a NUL, so empty ones survive: a, NUL, NUL, b, NUL gives a, an empty
  // argument and b. The final NUL adds no further entry.
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

std::u16string MakeOwnCommandLine() {
  const std::vector<std::string> args = OwnArguments();
  std::vector<std::u16string> wide;
  for (const auto& a : args) {
    std::u16string w;
    Utf8ToUtf16(a, &w);
    wide.push_back(w);
  }
  // The line handed over by the starter keeps the original spacing and quoting, which the argument
  // vector has lost. It is accepted only if it splits into as many words as there are arguments
  // and all but the first agree; the program name may be spelled differently.
  if (const char* given = std::getenv(kCommandLineVariable)) {
    std::u16string line;
    if (Utf8ToUtf16(given, &line)) {
      const std::vector<std::u16string> words = SplitCommandLine(line);
      // Inherited from further up, a line names another program's arguments.
      if (!words.empty() && words.size() == wide.size() &&
          std::equal(words.begin() + 1, words.end(), wide.begin() + 1))
        return line;
    }
  }
  std::u16string line;
  for (size_t i = 0; i < wide.size(); ++i) {
    const std::u16string& w = wide[i];
    // An empty argument is not plain: it needs its quotes or it would disappear from the line. The
    // program name gets bare quotes, since SplitCommandLine reads it without escapes; later
    // arguments get full quoting.
    const bool plain = !w.empty() && w.find_first_of(u" \t\"") == std::u16string::npos;
    if (i) line += u' ';
    line += plain ? w : i == 0 ? u"\"" + w + u"\"" : Win32QuoteArgument(w);
  }
  return line;
}

}  // namespace

// Takes ownership of the descriptor and closes it. The piped code is believed only if its low byte
// equals the exit status: 1000 & 0xFF is 232, so a piped 1000 with status 232 returns 1000. With
// no data, or with another status, the status itself is returned.
DWORD ChildExitCode(int fd, DWORD status) {
  if (fd < 0) return status;
  DWORD code = 0;
  ssize_t got;
  do {
    got = read(fd, &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  close(fd);
  return got == ssize_t(sizeof code) && (code & 0xFF) == status ? code : status;
}

// An exit status carries only 8 bits, so the whole code goes through the pipe first. The variable
// is believed only if it names the actual parent and a descriptor above 2 that is a pipe;
// otherwise an unrelated file could receive the bytes.
void ExitProcess(UINT exitCode) {
  if (const char* given = std::getenv(kExitCodeVariable)) {
    int fd = -1;
    long parent = -1;
    struct stat st {};
    if (std::sscanf(given, "%d:%ld", &fd, &parent) == 2 && fd > 2 && parent == long(getppid()) &&
        fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
      const DWORD code = exitCode;
      (void)!write(fd, &code, sizeof code);
      close(fd);
    }
  }
  std::fflush(nullptr);
  std::exit(int(exitCode & 0xFF));
}

LPWSTR GetCommandLineW() {
  // Built once and never freed, so the pointer stays valid until the process ends. Callers share
  // the one buffer, and a change made through the pointer is seen by later calls.
  static std::u16string* line = new std::u16string(MakeOwnCommandLine());
  return line->data();
}

LPSTR GetCommandLineA() {
  static std::string* line = [] {
    std::string* out = new std::string;
    const std::u16string wide = GetCommandLineW();
    // Allows four bytes for each UTF-16 unit. The length is passed explicitly, so the result holds
    // no NUL of its own, and a failed conversion leaves an empty string.
    std::vector<char> ansi(wide.size() * 4 + 1);
    const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.c_str()), int(wide.size()),
                                      ansi.data(), int(ansi.size()), nullptr, nullptr);
    out->assign(ansi.data(), n > 0 ? size_t(n) : 0);
    return out;
  }();
  return line->data();
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // Mutexes have their own wait. Any other handle must be a process or thread handle, or the call
  // fails with ERROR_INVALID_HANDLE.
  if (const std::shared_ptr<Object> mutex = LookupHandle(handle, ObjectKind::Mutex)) {
    return WaitForMutexObject(mutex, milliseconds);
  }
  const std::shared_ptr<ProcessState> state = StateOf(handle);
  if (!state) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  return state->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  const std::shared_ptr<Object> object = LookupHandle(process, ObjectKind::Process);
  if (!object) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!exitCode) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const auto& state = std::static_pointer_cast<ProcessObject>(object)->state;
  const bool ended = state->Collect();
  // The end of a detached process can be seen but its status cannot, so the call fails rather than
  // invent a code. While it runs, it reads as STILL_ACTIVE like any other.
  if (ended && state->detached) return Fail(ERROR_NOT_SUPPORTED, FALSE);
  *exitCode = ended ? state->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  const std::shared_ptr<Object> object = LookupHandle(process, ObjectKind::Process);
  if (!object) return Fail(ERROR_INVALID_HANDLE, FALSE);
  const auto& state = std::static_pointer_cast<ProcessObject>(object)->state;
  // Collect comes first because a signal sent to an ended but unreaped child still succeeds, and
  // the call would wrongly report a termination.
  if (state->Collect() || !state->Terminate(exitCode)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  return TRUE;
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count) {
  if (!count) return Fail(ERROR_INVALID_PARAMETER, static_cast<LPWSTR*>(nullptr));
  std::vector<std::u16string> args;
  if (commandLine && *commandLine) {
    args = SplitCommandLine(commandLine);
  }
  // Reached for a null, empty or blank line; the result is then the path of the running module, or
  // an empty string if that does not fit.
  if (args.empty()) {
    WCHAR self[4096];
    const DWORD n = GetModuleFileNameW(nullptr, self, 4096);
    args.emplace_back(self, n < 4096 ? n : 0);
  }
  // Pointers and texts share one block, so a single LocalFree releases everything. For the words a
  // and bc with 8-byte pointers, that is 3 * 8 bytes for the pointers and their null end, plus (2
  // + 3) * 2 for the texts, 34 in all.
  size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (const auto& a : args) bytes += (a.size() + 1) * sizeof(WCHAR);
  auto* block = static_cast<LPWSTR*>(LocalAlloc(LMEM_ZEROINIT, bytes));
  if (!block) return nullptr;
  auto* text = reinterpret_cast<WCHAR*>(block + args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    block[i] = text;
    std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(WCHAR));
    text += args[i].size() + 1;
  }
  block[args.size()] = nullptr;
  *count = static_cast<int>(args.size());
  return block;
}

std::u16string Win32QuoteArgument(std::u16string_view argument) {
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, u'\\');
  out += u'"';
  return out;
}
