// Mutexes: a thread's ownership inside the process, open-file-description
// locks on a file under <root>/sync/ between processes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/root/root.h"
#include "platform/win32/internal.h"
#include "platform/win32/misc.h"
#include "platform/win32/syncapi.h"

using namespace win32_internal;

namespace {

// The byte whose lock is the ownership, and the byte each process with a
// handle holds a shared lock on.
constexpr off_t kOwnedByte = 0;
constexpr off_t kPresenceByte = 1;
// The longest file name the sync folder takes.
constexpr size_t kMaxFileName = 240;

struct MutexState {
  ~MutexState() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;  // -1: a mutex of this process alone
  // The process that opened the file: a child made by fork shares the
  // open description, so it opens its own.
  pid_t process = getpid();
  std::mutex lock;
  DWORD owner = 0;
  unsigned count = 0;
};

struct MutexObject : Object {
  explicit MutexObject(std::shared_ptr<MutexState> s) : Object(ObjectKind::Mutex), state(std::move(s)) {}
  std::shared_ptr<MutexState> state;
};

std::mutex g_namesLock;
std::map<std::string, std::weak_ptr<MutexState>>& Names() {
  static auto* names = new std::map<std::string, std::weak_ptr<MutexState>>;
  return *names;
}

// The mutex of a name that this process has open.
std::shared_ptr<MutexState> LiveMutex(const std::string& file) {
  std::shared_ptr<MutexState> live = Names()[file].lock();
  return live && live->process == getpid() ? live : nullptr;
}

int SetLock(int fd, short type, off_t at) {
  struct flock f {};
  f.l_type = type;
  f.l_whence = SEEK_SET;
  f.l_start = at;
  f.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &f);
}

// Whether another open of the file holds a handle's lock.
bool OthersPresent(int fd) {
  struct flock f {};
  f.l_type = F_WRLCK;
  f.l_whence = SEEK_SET;
  f.l_start = kPresenceByte;
  f.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &f) == 0 && f.l_type != F_UNLCK;
}

void Mark(int fd, bool owned) {
  const char byte = owned ? '1' : '0';
  (void)!pwrite(fd, &byte, 1, kOwnedByte);
}

// The file name of a mutex name; false when it has none.
bool FileNameOf(std::u16string_view name, std::string* file) {
  for (std::u16string_view prefix : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")}) {
    if (name.substr(0, prefix.size()) == prefix) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  std::string utf8;
  if (name.size() > MAX_PATH || !ToUtf8(name, &utf8)) return false;
  static const char kHex[] = "0123456789ABCDEF";
  file->clear();
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        (c == '.' && !file->empty())) {
      *file += char(c);
    } else {
      *file += '%';
      *file += kHex[c >> 4];
      *file += kHex[c & 15];
    }
  }
  return !file->empty() && file->size() <= kMaxFileName;
}

HANDLE Issue(std::shared_ptr<MutexState> state) { return IssueHandle(std::make_shared<MutexObject>(std::move(state))); }

// Takes the mutex for the calling thread if it can at once: WAIT_OBJECT_0,
// WAIT_ABANDONED, WAIT_TIMEOUT when another owns it, WAIT_FAILED.
DWORD TryTake(MutexState& s, DWORD me) {
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.count > 0) {
    if (s.owner != me) return WAIT_TIMEOUT;
    ++s.count;
    return WAIT_OBJECT_0;
  }
  bool abandoned = false;
  if (s.fd >= 0) {
    if (SetLock(s.fd, F_WRLCK, kOwnedByte) != 0) {
      if (errno == EAGAIN || errno == EACCES || errno == EINTR) return WAIT_TIMEOUT;
      return Fail(ErrorFromErrno(errno), WAIT_FAILED);
    }
    char byte = 0;
    abandoned = pread(s.fd, &byte, 1, kOwnedByte) == 1 && byte == '1';
    Mark(s.fd, true);
  }
  s.owner = me;
  s.count = 1;
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

}  // namespace

namespace win32_internal {

DWORD WaitForMutexObject(const std::shared_ptr<Object>& object, DWORD milliseconds) {
  MutexState& s = *std::static_pointer_cast<MutexObject>(object)->state;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  const DWORD me = GetCurrentThreadId();
  int pause = 1;
  for (;;) {
    const DWORD result = TryTake(s, me);
    if (result != WAIT_TIMEOUT) return result;
    auto step = std::chrono::milliseconds(pause);
    if (milliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return WAIT_TIMEOUT;
      step = std::min(step, left);
    }
    std::this_thread::sleep_for(step);
    pause = std::min(pause * 2, 10);
  }
}

}  // namespace win32_internal

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  const DWORD me = GetCurrentThreadId();
  if (!name || !*name) {
    auto state = std::make_shared<MutexState>();
    if (initialOwner) {
      state->owner = me;
      state->count = 1;
    }
    SetLastError(NO_ERROR);
    return Issue(std::move(state));
  }
  std::string file;
  if (!FileNameOf(name, &file)) return Fail(ERROR_FILENAME_EXCED_RANGE, HANDLE(nullptr));
  std::lock_guard<std::mutex> guard(g_namesLock);
  if (std::shared_ptr<MutexState> live = LiveMutex(file)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return Issue(std::move(live));
  }
  const std::string dir = ComputerDataPath("sync");
  EnsureDirectory(dir);
  const std::string path = dir + "/" + file;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(ErrorFromErrno(errno, false, true), HANDLE(nullptr));
  auto state = std::make_shared<MutexState>();
  state->fd = fd;
  if (SetLock(fd, F_RDLCK, kPresenceByte) != 0) return Fail(ErrorFromErrno(errno), HANDLE(nullptr));
  const bool existed = OthersPresent(fd);
  if (!existed && SetLock(fd, F_WRLCK, kOwnedByte) == 0) {
    // The first handle of the computer: whatever a former owner left is gone.
    if (initialOwner) {
      Mark(fd, true);
      state->owner = me;
      state->count = 1;
    } else {
      Mark(fd, false);
      SetLock(fd, F_UNLCK, kOwnedByte);
    }
  }
  Names()[file] = state;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return Issue(std::move(state));
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  std::string file;
  if (!FileNameOf(name, &file)) return Fail(ERROR_FILE_NOT_FOUND, HANDLE(nullptr));
  std::lock_guard<std::mutex> guard(g_namesLock);
  if (std::shared_ptr<MutexState> live = LiveMutex(file)) return Issue(std::move(live));
  const std::string path = ComputerDataPath("sync") + "/" + file;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno), HANDLE(nullptr));
  auto state = std::make_shared<MutexState>();
  state->fd = fd;
  if (SetLock(fd, F_RDLCK, kPresenceByte) != 0) return Fail(ErrorFromErrno(errno), HANDLE(nullptr));
  if (!OthersPresent(fd)) return Fail(ERROR_FILE_NOT_FOUND, HANDLE(nullptr));
  Names()[file] = state;
  return Issue(std::move(state));
}

BOOL ReleaseMutex(HANDLE mutex) {
  const auto object = LookupAs<MutexObject>(mutex, ObjectKind::Mutex);
  if (!object) return Fail(ERROR_INVALID_HANDLE, FALSE);
  MutexState& s = *object->state;
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.count == 0 || s.owner != GetCurrentThreadId()) return Fail(ERROR_NOT_OWNER, FALSE);
  if (--s.count == 0) {
    s.owner = 0;
    if (s.fd >= 0) {
      Mark(s.fd, false);
      SetLock(s.fd, F_UNLCK, kOwnedByte);
    }
  }
  return TRUE;
}
