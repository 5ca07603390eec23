// The "explore" verb and the levels the browsers show.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/nls/nls.h"
#include "platform/shell/internal.h"
#include "platform/shell/shellapi.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/findapi.h"
#include "platform/win32/paths.h"

extern char** environ;

namespace {

std::mutex g_lock;
ShellService* g_service = nullptr;

HINSTANCE Answer(int value) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(value)); }

bool DesktopPresent() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// The file manager's starter on PATH, or empty.
std::string FindOpener() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string all = path;
  size_t start = 0;
  while (start <= all.size()) {
    const size_t end = all.find(':', start);
    const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/xdg-open";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Starts the opener on the folder and reaps it when it ends.
bool StartOpener(const std::string& opener, const std::string& folder) {
  std::string program = opener;
  std::string argument = folder;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, opener.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

class OwnShell final : public ShellService {
 public:
  HINSTANCE Execute(HWND, const std::u16string& verb, const std::u16string& file, int) override {
    if (U16CompareNoCase(verb.c_str(), u"explore") != 0) return Answer(SE_ERR_NOASSOC);
    if (file.empty()) return Answer(SE_ERR_FNF);
    std::string native;
    const DWORD error = Win32NativePathW(file.c_str(), &native);
    if (error == ERROR_ACCESS_DENIED) return Answer(SE_ERR_ACCESSDENIED);
    if (error != 0) return Answer(SE_ERR_PNF);
    struct stat st {};
    if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Answer(SE_ERR_FNF);
    if (!DesktopPresent()) return Answer(SE_ERR_NOASSOC);
    const std::string opener = FindOpener();
    if (opener.empty() || !StartOpener(opener, native)) return Answer(SE_ERR_NOASSOC);
    return Answer(SE_OPENED);
  }
  BOOL BrowseForFolder(HWND owner, const std::u16string& prompt, std::u16string* path, const std::u16string& initial,
                       UINT flags) override {
    return shell_internal::RunBrowser(owner, prompt, path, initial, flags);
  }
  BOOL BrowseForComputer(HWND owner, const std::u16string& prompt, std::u16string* computer) override {
    std::u16string chosen;
    if (!shell_internal::RunBrowser(owner, prompt, &chosen, {}, BIF_BROWSEFORCOMPUTER)) return FALSE;
    *computer = chosen.size() > 2 ? chosen.substr(2) : chosen;
    return TRUE;
  }
};

ShellService* Service() {
  std::lock_guard<std::mutex> guard(g_lock);
  static OwnShell own;
  return g_service ? g_service : &own;
}

std::u16string Wide(const std::string& utf8) {
  std::u16string out;
  return Utf8ToUtf16(utf8, &out) ? out : std::u16string();
}

std::u16string ThisComputer() {
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? std::u16string(name, size) : std::u16string();
}

bool SameName(const std::u16string& a, const std::u16string& b) { return U16CompareNoCase(a.c_str(), b.c_str()) == 0; }

}  // namespace

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, int show) {
  return Service()->Execute(owner, verb ? verb : u"open", file ? file : u"", show);
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int show) {
  auto wide = [](LPCSTR text) {
    std::u16string out;
    if (!text) return out;
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return out;
    out.resize(size_t(n));
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    out.pop_back();
    return out;
  };
  return Service()->Execute(owner, verb ? wide(verb) : u"open", wide(file), show);
}

BOOL ShellBrowseForFolder(HWND owner, const std::u16string& prompt, std::u16string* path,
                          const std::u16string& initial, UINT flags) {
  if (!path) return FALSE;
  return Service()->BrowseForFolder(owner, prompt, path, initial, flags);
}

BOOL ShellBrowseForComputer(HWND owner, const std::u16string& prompt, std::u16string* computer) {
  if (!computer) return FALSE;
  return Service()->BrowseForComputer(owner, prompt, computer);
}

ShellService* ShellSetService(ShellService* service) {
  std::lock_guard<std::mutex> guard(g_lock);
  ShellService* previous = g_service;
  g_service = service;
  return previous;
}

std::vector<ShellEntry> ShellFolderEntries(const std::u16string& path) {
  std::vector<ShellEntry> out;
  if (path.empty()) {
    for (const ComputerTableEntry& e : ComputerTableRead(ComputerTable::Drives)) {
      std::u16string name = Wide(e.name);
      out.push_back({name, name + u"\\", ShellEntryKind::Drive});
    }
    out.push_back({u"Network", u"\\\\", ShellEntryKind::Network});
    return out;
  }
  if (path == u"\\\\") {
    const std::u16string self = ThisComputer();
    std::vector<std::u16string> names;
    if (!self.empty()) names.push_back(self);
    for (const ComputerTableEntry& e : ComputerTableRead(ComputerTable::MountPoints)) {
      const size_t sep = e.name.find_first_of("\\/");
      if (sep == std::string::npos) continue;
      const std::u16string server = U16Upper(Wide(e.name.substr(0, sep)));
      if (server.empty()) continue;
      if (std::none_of(names.begin(), names.end(), [&](const std::u16string& n) { return SameName(n, server); })) {
        names.push_back(server);
      }
    }
    std::sort(names.begin() + (self.empty() ? 0 : 1), names.end());
    for (const std::u16string& name : names) out.push_back({name, u"\\\\" + name, ShellEntryKind::Computer});
    return out;
  }
  if (path.size() > 2 && path.compare(0, 2, u"\\\\") == 0 && path.find(u'\\', 2) == std::u16string::npos) {
    const std::u16string server = path.substr(2);
    if (SameName(server, ThisComputer())) {
      for (const ComputerTableEntry& e : ComputerTableRead(ComputerTable::Shares)) {
        const std::u16string share = Wide(e.name);
        out.push_back({share, path + u"\\" + share, ShellEntryKind::Share});
      }
      return out;
    }
    for (const ComputerTableEntry& e : ComputerTableRead(ComputerTable::MountPoints)) {
      const size_t sep = e.name.find_first_of("\\/");
      if (sep == std::string::npos || !SameName(Wide(e.name.substr(0, sep)), server)) continue;
      const std::u16string share = Wide(e.name.substr(sep + 1));
      out.push_back({share, path + u"\\" + share, ShellEntryKind::Share});
    }
    return out;
  }
  std::u16string base = path;
  if (base.back() != u'\\') base.push_back(u'\\');
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((base + u"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    const std::u16string name = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == u"." || name == u"..") continue;
    out.push_back({name, base + name, ShellEntryKind::Folder});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return out;
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (!path || csidl != CSIDL_PROGRAM_FILES) return E_INVALIDARG;
  static constexpr char16_t kProgramFiles[] = u"C:\\Program Files";
  std::copy(std::begin(kProgramFiles), std::end(kProgramFiles), path);
  return S_OK;
}
