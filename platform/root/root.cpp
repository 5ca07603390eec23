/*
 * Finds the directory that holds this computer's data and makes directories and files in it with
 * the right owner and mode. The path is worked out afresh on each call, and the ownership checks
 * read the owner from the file system, so no state is kept here. The private variants create
 * first, then open without following a link and judge what the descriptor shows. Root hands what
 * it has just made to the data root's owner.
 */
#include "platform/root/root.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string ComputerDataRoot() {
  std::string root;
  if (const char* env = std::getenv("TARNHOLD_ROOT"); env && *env) {
    root = env;
  } else if (geteuid() == 0) {
    root = "/var/lib/tarnhold";
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(geteuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    root = std::string(home) + "/.local/share/tarnhold";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string ComputerDataPath(const std::string& relative) {
  std::string path = ComputerDataRoot();
  if (!relative.empty()) {
    if (relative.front() != '/') path += '/';
    path += relative;
  }
  return path;
}

bool EnsureDirectory(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // Starts at 1 to skip the leading slash: /a/b/c makes /a, then /a/b, and the last part follows
  // with its own mode.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  // EEXIST also comes back for a plain file of that name, so the type is checked.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long DataRootOwner() {
  struct stat st {};
  return stat(ComputerDataRoot().c_str(), &st) == 0 ? long(st.st_uid) : -1;
}

bool DataRootIsAnothers() { return geteuid() != 0 && DataRootOwner() != long(geteuid()); }

void GiveToDataRootOwner(int fd) {
  if (geteuid() != 0 || fd < 0) return;
  const long owner = DataRootOwner();
  // Neither a missing root (-1) nor one owned by root (0) needs a change.
  if (owner > 0) (void)!fchown(fd, uid_t(owner), gid_t(-1));
}

bool EnsurePrivateDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !EnsureDirectory(path.substr(0, slash))) return false;
  const bool made = mkdir(path.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  // Another account's directory is never taken for one's own (root aside).
  if (ok && st.st_uid != geteuid() && geteuid() != 0) ok = false;
  if (ok && made) GiveToDataRootOwner(fd);
  // Here st still holds the owner from before any handover.
  if (ok && st.st_uid == geteuid() && (st.st_mode & 077) != 0) ok = fchmod(fd, 0700) == 0;
  close(fd);
  return ok && access(path.c_str(), R_OK | W_OK | X_OK) == 0;
}

bool EnsurePrivateFile(const std::string& path) {
  // O_EXCL tells a new file from an existing one, and only a new one changes owner.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    GiveToDataRootOwner(fd);
  } else if (errno == EEXIST) {
    fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok;
}
