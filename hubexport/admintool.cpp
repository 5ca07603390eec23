// Finding and starting the administration tool.
//
// The settings file may name the tool's program ("LastStartupPath") and its
// log file ("LogFile"), but a file that others may write could name any
// program: both are read only from a settings file that this account or
// root owns and nobody else may write, and only as an absolute path of a
// regular file. Otherwise the program is the one beside this library, and
// else the one in the layer's system or Windows directory; neither the
// current directory nor PATH is searched.
#include "hubexport/plimhubexp.h"

#include "platform/nls/nls.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"
#include "platform/win32/profile.h"

namespace {

constexpr size_t kValueBuffer = 2040;
constexpr char16_t kConfigurationSection[] = u"Configuration";
// STARTUPINFO's "show the window as it is normally shown".
constexpr DWORD kUseShowWindow = 0x1;
constexpr WORD kShowNormal = 1;

bool IsAbsolute(std::u16string_view path) {
  if (path.substr(0, 1) == u"/" || path.substr(0, 2) == u"\\\\") return true;
  return path.size() > 2 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
}

bool IsRegularFile(const std::u16string& path) {
  return !path.empty() && Win32CheckRegularFileW(path.c_str(), nullptr) == NO_ERROR;
}

// A path a settings file gives, when it may be used: absolute, naming a
// regular file, and without a quote that would end the command line.
std::u16string Usable(std::u16string path) {
  if (!IsAbsolute(path) || path.find(u'"') != std::u16string::npos || !IsRegularFile(path)) return {};
  return path;
}

void Anchor() {}

// The full path of this library.
std::u16string ModulePath() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&Anchor), &module)) {
    return {};
  }
  WCHAR path[4096];
  const DWORD n = GetModuleFileNameW(module, path, 4096);
  return n > 0 && n < 4096 ? std::u16string(path, n) : std::u16string();
}

std::u16string Directory(UINT (*get)(LPWSTR, UINT)) {
  WCHAR dir[MAX_PATH];
  const UINT n = get(dir, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::u16string(dir, n) : std::u16string();
}

// The program to start, or an empty text.
std::u16string FindAdminTool() {
  std::string native;
  ProfileImage settings;
  bool trusted = false;
  if (Win32ProfilePath(kPlimSettingsFile, &native) == NO_ERROR && settings.Load(native) == NO_ERROR) {
    std::u16string file;
    BOOL owned = FALSE;
    trusted = Utf8ToUtf16(native, &file) && Win32CheckRegularFileW(file.c_str(), &owned) == NO_ERROR && owned;
  }
  auto setting = [&](const char16_t* key) {
    return trusted ? Usable(settings.Read(kConfigurationSection, key, u"", kValueBuffer)) : std::u16string();
  };
  std::u16string program = setting(u"LastStartupPath");
  if (!program.empty()) return program;
  std::u16string base = ModulePath();
  if (base.empty()) base = setting(u"LogFile");
  // Module paths are native here: either separator ends the folder.
  if (const size_t cut = base.find_last_of(u"\\/"); cut != std::u16string::npos) {
    base = base.substr(0, cut + 1) + kPlimProgramName;
    if (IsRegularFile(base)) return base;
  }
  for (const auto get : {GetSystemDirectoryW, GetWindowsDirectoryW}) {
    const std::u16string dir = Directory(get);
    if (dir.empty()) continue;
    const std::u16string candidate = dir + u"/" + kPlimProgramName;
    if (IsRegularFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace

bool PlimHubExp::StartAdminTool() {
  const std::u16string program = FindAdminTool();
  if (program.empty()) return false;
  std::u16string line = u"\"" + program + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = kUseShowWindow;
  startup.wShowWindow = kShowNormal;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}
