// The computer's tables under the data root: the drive map, the share table,
// the mount-point table and the hosts table, plus the computer-name setting.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/win32/internal.h"
#include "platform/win32/paths.h"

using namespace win32_internal;

namespace {

// A table file larger than this is read only this far.
constexpr size_t kMaxTableBytes = 1u << 20;

// The state of a file that a cached parse belongs to. ComputerTableRead compares it with a new
// stat, and a difference in any field makes it parse the file again.
struct Signature {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const Signature& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct CachedTable {
  Signature signature;
  std::vector<ComputerTableEntry> entries;
};

// Held for the look-up and for the store, but not while a file is read. Two threads may therefore
// parse the same table at once, and the later store stays.
std::mutex g_cacheLock;
std::map<std::string, CachedTable> g_cache;

const char* TableFileName(ComputerTable table) {
  switch (table) {
    case ComputerTable::Drives:
      return "drives.tab";
    case ComputerTable::Shares:
      return "shares.tab";
    case ComputerTable::MountPoints:
      return "mounts.tab";
    case ComputerTable::Hosts:
      return "hosts";
  }
  return "unknown.tab";
}

// The signature comes from the descriptor that is read, not from the path, so text and signature
// belong to the same file even when the path is given a new one meanwhile. The buffer takes the
// size fstat saw, at most `limit`: a 3 MiB table with a limit of 1 MiB yields its first 1,048,576
// bytes.
bool ReadWholeFile(const std::string& path, size_t limit, std::string* out, Signature* sig) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  if (sig) *sig = Signature{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  out->assign(std::min(limit, static_cast<size_t>(std::max<off_t>(st.st_size, 0))), '\0');
  size_t got = 0;
  ReadFully(fd, out->data(), out->size(), &got);
  out->resize(got);
  close(fd);
  return true;
}

// Splits at the first tab only: "C:<tab>/srv/c" becomes the name "C:" and the value "/srv/c", and
// further tabs stay in the value. Lines without a tab or with an empty name are skipped, and since
// ComputerTableSet writes back just what this returns, its next write drops them from the file.
std::vector<ComputerTableEntry> ParseTable(const std::string& text) {
  std::vector<ComputerTableEntry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return entries;
}

// Serialises the writers of one table across processes.
class TableLock {
 public:
  // The lock sits on a companion file, so the table itself can be replaced while the lock is held.
  // A signal may interrupt the wait, hence the loop.
  explicit TableLock(const std::string& path) {
    fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~TableLock() {
    // Closing the descriptor gives up the flock. The lock file stays on disk: were it deleted, one
    // writer could hold the old file and another a new one of the same name.
    if (fd_ >= 0) close(fd_);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

 private:
  int fd_ = -1;
};

std::string FormatTable(const std::vector<ComputerTableEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += e.name + '\t' + e.value + '\n';
  return text;
}

// A fresh root's drive map: C: on <root>/drives/c.
std::vector<ComputerTableEntry> DefaultDrives() {
  return {{"C:", ComputerDataPath("drives/c")}};
}

// The directory comes first because the lock file is made beside the table. The existence test is
// repeated under the lock, since another process may have written the map after the caller's stat,
// and the default would then overwrite its entries.
void CreateDefaultDrives(const std::string& path) {
  if (!EnsureDirectory(ComputerDataRoot())) return;
  TableLock lock(path);
  if (access(path.c_str(), F_OK) == 0) return;
  EnsureDirectory(ComputerDataPath("drives/c"));
  WriteFileAtomically(path, FormatTable(DefaultDrives()), 0644);
}

// A tab would end the name early when the table is parsed again, and a line break would begin
// another entry. A value may hold tabs, because only the first one on a line separates.
bool ValidName(std::string_view s) { return !s.empty() && s.find_first_of("\t\r\n") == std::string_view::npos; }
bool ValidValue(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

std::string ComputerTablePath(ComputerTable table) { return ComputerDataPath(TableFileName(table)); }

std::vector<ComputerTableEntry> ComputerTableRead(ComputerTable table) {
  const std::string path = ComputerTablePath(table);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (table != ComputerTable::Drives) return {};
    CreateDefaultDrives(path);
    // When the default map cannot be stored, for instance under a read-only root, C: still
    // resolves from memory.
    if (stat(path.c_str(), &st) != 0) return DefaultDrives();
  }
  const Signature now{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    if (auto it = g_cache.find(path); it != g_cache.end() && it->second.signature == now) {
      return it->second.entries;
    }
  }
  std::string text;
  Signature read;
  if (!ReadWholeFile(path, kMaxTableBytes, &text, &read)) return {};
  // Stored with the signature of the file actually read, not with `now`: the file may have changed
  // between the stat and the open, and `now` would then label the new text with the old state.
  CachedTable fresh{read, ParseTable(text)};
  std::lock_guard<std::mutex> guard(g_cacheLock);
  g_cache[path] = fresh;
  return fresh.entries;
}

// The first entry whose name matches without regard to case wins. `value` may be null for a mere
// test of existence, and is left alone when nothing matches.
bool ComputerTableLookup(ComputerTable table, std::string_view name, std::string* value) {
  for (const auto& e : ComputerTableRead(table)) {
    if (SameNoCaseUtf8(e.name, name)) {
      if (value) *value = e.value;
      return true;
    }
  }
  return false;
}

// An empty value removes the entry. Reading, changing and writing all happen under one TableLock,
// so that concurrent writers do not lose each other's entries. With C:, D: and a second c: in the
// file, setting "c:" replaces the first, keeps D: behind it and drops the last.
DWORD ComputerTableSet(ComputerTable table, std::string_view name, std::string_view value) {
  if (!ValidName(name) || !ValidValue(value)) return ERROR_INVALID_PARAMETER;
  if (!EnsureDirectory(ComputerDataRoot())) return ErrorFromErrno(errno);
  const std::string path = ComputerTablePath(table);
  // Must come before the lock below: it takes the same lock through a descriptor of its own, and
  // flock would make it wait forever for this very thread. It is needed so that setting D: on a
  // fresh root does not leave a map without C:.
  if (table == ComputerTable::Drives) CreateDefaultDrives(path);
  TableLock lock(path);
  std::string text;
  std::vector<ComputerTableEntry> entries;
  if (ReadWholeFile(path, kMaxTableBytes, &text, nullptr)) entries = ParseTable(text);
  std::vector<ComputerTableEntry> updated;
  bool placed = false;
  for (auto& e : entries) {
    if (!SameNoCaseUtf8(e.name, name)) {
      updated.push_back(std::move(e));
    } else if (!placed && !value.empty()) {
      updated.push_back({std::string(name), std::string(value)});
      placed = true;
    }
  }
  if (!placed && !value.empty()) updated.push_back({std::string(name), std::string(value)});
  return WriteFileAtomically(path, FormatTable(updated), 0644);
}

// ---- The computer's name ------------------------------------------------------

namespace win32_internal {

// The stored name is read anew on each call, so a change made by another process shows at once.
// Without a usable one the host name serves, cut at its first dot and at MAX_COMPUTERNAME_LENGTH
// and put in capitals: "build7.example" gives "BUILD7".
std::u16string ComputerName() {
  std::string text;
  if (ReadWholeFile(ComputerDataPath("computername"), 256, &text, nullptr)) {
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    std::u16string name;
    if (!text.empty() && FromUtf8(text, &name)) return name;
  }
  char host[256] = {};
  // One byte is held back so that the zeroed array still ends in a NUL if the host name fills the
  // rest.
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
  std::u16string name;
  for (const char* p = host; *p && *p != '.' && name.size() < MAX_COMPUTERNAME_LENGTH; ++p) {
    const char c = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    name.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  return name;
}

}  // namespace win32_internal

namespace {

DWORD StoreComputerName(const std::u16string& name) {
  if (name.empty() || name.size() > MAX_COMPUTERNAME_LENGTH) return ERROR_INVALID_PARAMETER;
  for (char16_t c : name) {
    // Refuses the space and all control characters along with the listed punctuation. ComputerName
    // depends on this, as it ends the stored text at a line break and trims trailing blanks.
    if (c <= u' ' || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  std::string text;
  if (!ToUtf8(name, &text)) return ERROR_INVALID_PARAMETER;
  if (!EnsureDirectory(ComputerDataRoot())) return ErrorFromErrno(errno);
  return WriteFileAtomically(ComputerDataPath("computername"), text + "\n", 0644);
}

// `*size` goes in as the capacity with the NUL. For "BUILD", a capacity of 5 fails and sets it to
// 6, the room needed; a capacity of 6 succeeds and sets it to 5, the length without the NUL.
template <typename C>
BOOL GiveName(std::basic_string_view<C> name, C* buffer, LPDWORD size) {
  if (!size) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return Fail(ERROR_BUFFER_OVERFLOW, FALSE);
  }
  CopyOut(name, buffer, *size);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

}  // namespace

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  // The view points into a temporary string, which lives until the whole call has returned.
  return GiveName(std::u16string_view(ComputerName()), buffer, size);
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  return GiveName(std::string_view(NarrowText(ComputerName())), buffer, size);
}

std::u16string ThisComputerName() { return ComputerName(); }

std::string ThisComputerNameA() { return NarrowText(ComputerName()); }

bool IsThisComputer(std::u16string_view server) {
  if (server.empty()) return true;
  // A leading "\\" is dropped, so "\\BUILD" and "BUILD" compare alike.
  if (server.substr(0, 2) == u"\\\\") server.remove_prefix(2);
  return SameNoCase(std::u16string(server), ComputerName());
}

bool IsThisComputer(const WCHAR* server) { return IsThisComputer(server ? std::u16string_view(server) : u""); }

bool IsThisComputer(const char* server) {
  if (!server || !*server) return true;
  // The length -1 makes the count include the NUL: "BUILD" gives 6 units. Left in the string, that
  // NUL would make the comparison with the 5-unit name fail.
  const int units = MultiByteToWideChar(CP_ACP, 0, server, -1, nullptr, 0);
  if (units <= 0) return false;
  std::u16string wide(size_t(units), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, server, -1, wide.data(), units) != units) return false;
  wide.pop_back();  // the NUL
  return IsThisComputer(std::u16string_view(wide));
}

BOOL SetComputerNameW(LPCWSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const DWORD error = StoreComputerName(name);
  return error ? Fail(error, FALSE) : TRUE;
}

BOOL SetComputerNameA(LPCSTR name) {
  std::u16string wide;
  if (!WidenName(name, &wide)) return FALSE;
  return SetComputerNameW(wide.c_str());
}
