// Files written to survive a crash: unnamed files linked into place, the
// flushes, write-backs and file identities.
#include "platform/win32/durablefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/win32/internal.h"

using namespace win32_internal;

// Ties the header's constant to the system's own limit, so that a caller sizing by the constant
// and the PATH_MAX buffer of Win32ResolveLinks keep agreeing.
static_assert(kWin32NativePathLimit == PATH_MAX);

namespace {

DWORD LastErrno() { return ErrorFromErrno(errno); }

}  // namespace

// Without the self check, moving an object onto itself would close its descriptor and lose it. The
// source is left at -1, so that a single owner closes the descriptor.
Win32NativeFile& Win32NativeFile::operator=(Win32NativeFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Win32NativeFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

DWORD Win32NativeFile::OpenDirectory(const std::string& directory) {
  Close();
  fd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0 ? NO_ERROR : ErrorFromErrno(errno, false, true);
}

DWORD Win32NativeFile::OpenForWriteBack(const std::string& path) {
  Close();
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  return fd_ >= 0 ? NO_ERROR : LastErrno();
}

DWORD Win32NativeFile::CreateUnnamed(const std::string& directory) {
  Close();
  // O_EXCL must stay out of these flags: beside O_TMPFILE it forbids the linkat that LinkAndClose
  // depends on.
  fd_ = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) return NO_ERROR;
  // A file system without unnamed files answers one of these.
  if (errno == EOPNOTSUPP || errno == EISDIR) return ERROR_NOT_SUPPORTED;
  return ErrorFromErrno(errno, false, true);
}

DWORD Win32NativeFile::Write(const void* bytes, size_t size) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const char* at = static_cast<const char*>(bytes);
  // A write may take fewer bytes than offered: if 4096 of 10000 are taken, the next turn offers
  // the remaining 5904.
  while (size > 0) {
    const ssize_t wrote = write(fd_, at, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return LastErrno();
    if (wrote == 0) return ERROR_GEN_FAILURE;
    at += wrote;
    size -= size_t(wrote);
  }
  return NO_ERROR;
}

DWORD Win32NativeFile::LinkAndClose(const std::string& path) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // Without the right to link a descriptor itself, through its name in /proc.
  int linked = linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
  // EEXIST is a final answer and is not tried again. For the second way AT_SYMLINK_FOLLOW is
  // needed, since the /proc name is itself a symbolic link and the file behind it is wanted.
  if (linked != 0 && errno != EEXIST) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  }
  // errno is read before Close, which may change it. The descriptor is gone afterwards, so Flush
  // has to come before this call.
  const int error = linked == 0 ? 0 : errno;
  Close();
  if (error == 0) return NO_ERROR;
  return error == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(error);
}

DWORD Win32NativeFile::Flush() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  return fsync(fd_) == 0 ? NO_ERROR : LastErrno();
}

DWORD Win32NativeFile::FlushFileSystem() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  return syncfs(fd_) == 0 ? NO_ERROR : LastErrno();
}

void Win32NativeFile::StartWriteBack() {
  // Only the data pages not yet under write-out are started; nothing waits.
  if (fd_ >= 0) (void)sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// An inode number is unique only within its device, hence the pair. It may be given out again
// after a deletion, so compare identities only while both files exist.
DWORD Win32GetFileIdentity(const std::string& path, Win32FileIdentity* identity) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return ErrorFromErrno(errno);
  *identity = Win32FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return NO_ERROR;
}

DWORD Win32ResolveLinks(const std::string& path, std::string* resolved) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return ErrorFromErrno(errno);
  *resolved = buffer;
  return NO_ERROR;
}

bool Win32IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
