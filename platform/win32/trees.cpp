// Whole directories: removing a tree, private directories, the check that a
// directory can be entered.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/fileapi.h"
#include "platform/win32/internal.h"
#include "platform/win32/paths.h"

using namespace win32_internal;

namespace {

// How deep a directory tree is walked when it is removed.
constexpr int kMaxTreeDepth = 256;

// Keeps the first error only. Removal goes on after a failure, and one entry left behind makes the
// removal of each parent fail too; those later errors would hide the cause.
struct FirstFailure {
  DWORD error = NO_ERROR;
  void Note(DWORD e) {
    if (error == NO_ERROR) error = e;
  }
};

// Removes everything inside an open directory, never following a link.
void RemoveEntries(int directory, int depth, FirstFailure* failure) {
  // closedir closes the descriptor it was given, but directory is still needed for the calls below
  // and belongs to the caller, so the listing gets a duplicate.
  const int listing = dup(directory);
  if (listing < 0) return failure->Note(ErrorFromErrno(errno));
  DIR* dir = fdopendir(listing);
  if (!dir) {
    failure->Note(ErrorFromErrno(errno));
    // fdopendir takes over the descriptor only when it succeeds.
    close(listing);
    return;
  }
  // The names first: the directory is not changed while it is read.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since the listing needs no removal, so it is no failure.
      if (errno != ENOENT) failure->Note(ErrorFromErrno(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // depth is that of the open directory, with the top at 0. The limit bounds the recursion and
      // the descriptors held open, as each level keeps its own until its entries are done.
      if (depth + 1 >= kMaxTreeDepth) {
        failure->Note(ERROR_FILENAME_EXCED_RANGE);
        continue;
      }
      // If the entry has become a link since fstatat looked at it, O_NOFOLLOW makes the open fail
      // instead of leading out of the tree.
      const int child = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        failure->Note(ErrorFromErrno(errno));
        continue;
      }
      RemoveEntries(child, depth + 1, failure);
      close(child);
      if (unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0) failure->Note(ErrorFromErrno(errno));
    } else if (unlinkat(directory, name.c_str(), 0) != 0) {
      failure->Note(ErrorFromErrno(errno));
    }
  }
}

DWORD RemoveTree(const char* path) {
  std::string native;
  if (const DWORD error = Win32NativePathA(path, &native)) return error;
  struct stat st {};
  // lstat looks at a link itself, so a link is unlinked below and its target is left alone.
  if (lstat(native.c_str(), &st) != 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
  if (S_ISLNK(st.st_mode)) return unlink(native.c_str()) == 0 ? NO_ERROR : ErrorFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  const int top = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return ErrorFromErrno(errno);
  FirstFailure failure;
  RemoveEntries(top, 0, &failure);
  close(top);
  // RemoveEntries only empties the directory. If something stayed inside, this fails as well, but
  // the earlier error is the one returned.
  if (rmdir(native.c_str()) != 0) failure.Note(ErrorFromErrno(errno));
  return failure.error;
}

}  // namespace

BOOL Win32RemoveDirectoryTreeA(LPCSTR path) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  try {
    const DWORD error = RemoveTree(path);
    return error ? Fail(error, FALSE) : TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_OUTOFMEMORY, FALSE);
  }
}

// Builds the name twice: a native pattern for mkdtemp, which creates the directory with mode 0700,
// and the path in the caller's own form. path is assigned only once everything has succeeded.
BOOL Win32CreatePrivateDirectoryA(LPCSTR parent, LPCSTR prefix, std::string* path) {
  if (!parent || !prefix || !path) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The prefix goes unconverted into both forms of the path, so it must be ASCII, and a separator
  // in it would name a place other than directly below the parent.
  for (const char* p = prefix; *p; ++p) {
    if (*p == '\\' || *p == '/' || static_cast<unsigned char>(*p) >= 0x80) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  try {
    std::string native;
    if (const DWORD error = Win32NativePathA(parent, &native)) return Fail(error, FALSE);
    if (native.empty() || native.back() != '/') native += '/';
    std::string pattern = native + prefix + "-XXXXXX";
    // The parent's last character read as text of the code page: the second
    // byte of a double-byte character is no separator.
    std::u16string wide;
    if (!WidenName(parent, &wide)) return FALSE;
    std::string made = parent;
    // A parent that begins with a slash is taken as native and gets a slash; others get a
    // backslash.
    if (wide.empty() || (wide.back() != u'\\' && wide.back() != u'/')) made += parent[0] == '/' ? '/' : '\\';
    // Reserves the full length before the directory exists, so the append after mkdtemp has no
    // need to allocate and can't fail with a directory already made.
    made.reserve(made.size() + pattern.size() - native.size());
    if (!mkdtemp(pattern.data())) return Fail(ErrorFromErrno(errno, true, true), FALSE);
    // From native.size() on, the pattern holds the prefix, the dash and the six characters chosen
    // by mkdtemp.
    made.append(pattern, native.size(), std::string::npos);
    *path = std::move(made);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_OUTOFMEMORY, FALSE);
  }
}

// Returns the error code directly rather than through a FALSE result. stat follows links, so a
// link to a directory passes; X_OK on a directory asks whether it may be entered.
DWORD Win32CheckDirectoryA(LPCSTR path) {
  if (!path) return ERROR_INVALID_PARAMETER;
  try {
    std::string native;
    if (const DWORD error = Win32NativePathA(path, &native)) return error;
    struct stat st {};
    if (stat(native.c_str(), &st) != 0) return ErrorFromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
    if (access(native.c_str(), X_OK) != 0) return ErrorFromErrno(errno);
    return NO_ERROR;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}
