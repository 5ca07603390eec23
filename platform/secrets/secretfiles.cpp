/*
 * Writes, removes and reads whole files in the secrets directory. A write fills a temporary file
 * and renames it over the old one, so a reader sees old or new content and no mixture; a write and
 * a removal both sync the directory, which makes the changed name last. The file functions take no
 * lock, so a caller that reads, changes and rewrites a file holds a SecretsLock across the three
 * steps.
 */
#include "platform/secrets/secretfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/root/root.h"

namespace {

bool SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

SecretsResult SecretsPrepareDirectory(std::string* out) {
  const std::string dir = ComputerDataRoot() + "/secrets";
  if (!EnsurePrivateDirectory(dir)) return SecretsResult::Denied;
  *out = dir;
  return SecretsResult::Ok;
}

SecretsResult SecretsWriteFile(const std::string& dir, const std::string& name, const void* data, size_t size) {
  std::string temp = dir + "/.tmp-XXXXXX";
  const int fd = mkstemp(temp.data());  // created 0600
  if (fd < 0) return SecretsResult::Denied;
  GiveToDataRootOwner(fd);
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = fchmod(fd, 0600) == 0;
  while (ok && left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) p += n, left -= size_t(n);
  }
  ok = ok && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released after an earlier
  // failure too.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), (dir + "/" + name).c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return SecretsResult::Failed;
  }
  return SyncDirectory(dir) ? SecretsResult::Ok : SecretsResult::Failed;
}

SecretsResult SecretsRemoveFile(const std::string& dir, const std::string& name) {
  if (unlink((dir + "/" + name).c_str()) != 0) return errno == ENOENT ? SecretsResult::Missing : SecretsResult::Denied;
  return SyncDirectory(dir) ? SecretsResult::Ok : SecretsResult::Failed;
}

SecretsResult SecretsReadFile(const std::string& dir, const std::string& name, size_t maxBytes, std::string* data) {
  data->clear();
  const int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? SecretsResult::Missing : SecretsResult::Failed;
  struct stat st {};
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || size_t(st.st_size) > maxBytes) {
    close(fd);
    return SecretsResult::Failed;
  }
  // The size is known and bounded; a file that grows meanwhile is cut at
  // what fits, and the read fails.
  data->resize(size_t(st.st_size));
  size_t got = 0;
  bool ok = true;
  while (got < data->size()) {
    const ssize_t n = read(fd, data->data() + got, data->size() - got);
    if (n < 0 && errno == EINTR) continue;
    // An n of 0 means the file shrank after fstat.
    if (n <= 0) {
      ok = false;
      break;
    }
    got += size_t(n);
  }
  close(fd);
  if (!ok) {
    data->clear();
    return SecretsResult::Failed;
  }
  return SecretsResult::Ok;
}

SecretsLock::SecretsLock(const std::string& dir, const std::string& lockName)
    : fd_(open((dir + "/" + lockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
  GiveToDataRootOwner(fd_);
  // Blocks until other holders let go. A failing flock, a signal during the wait included, leaves
  // fd_ at -1, so callers have to ask Held.
  if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

SecretsLock::~SecretsLock() {
  // Closing the descriptor releases the lock; the lock file itself stays.
  if (fd_ >= 0) close(fd_);
}
