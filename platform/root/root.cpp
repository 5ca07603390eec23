#include "platform/root/root.h"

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
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsurePrivateDirectory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !EnsureDirectory(path.substr(0, slash))) return false;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid() && geteuid() != 0) return false;
  if ((st.st_mode & 077) != 0 && st.st_uid == geteuid() && chmod(path.c_str(), 0700) != 0) return false;
  return access(path.c_str(), R_OK | W_OK | X_OK) == 0;
}
