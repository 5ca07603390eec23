#include "tasks/work/scripthook.h"

#include <vector>

#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"
#include "tasks/taskpaths.h"

namespace {

constexpr DWORD kMaxScriptPathUnits = 32767;

// The program the setting names; empty when none is set.
std::u16string ScriptPath() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTaskScriptKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  std::vector<WCHAR> buffer(kMaxScriptPathUnits + 1, 0);
  DWORD type = 0, size = DWORD((buffer.size() - 1) * sizeof(WCHAR));
  const LONG read = RegQueryValueExW(key, kTaskScriptValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                     &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return {};
  return std::u16string(buffer.data());
}

DWORD ScriptSeconds() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTaskScriptKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return kDefaultTaskScriptSeconds;
  DWORD type = 0, value = 0, size = sizeof value;
  const LONG read =
      RegQueryValueExW(key, kTaskScriptTimeoutValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return kDefaultTaskScriptSeconds;
  return value >= 1 && value <= kLongestTaskScriptSeconds ? value : kDefaultTaskScriptSeconds;
}

// Whether the program may be run: an absolute path of a regular file that
// only its owner may write.
bool MayRun(const std::u16string& path) {
  if (!IsAcceptedTaskPath(path.c_str(), UINT(path.size())) || path.find(u'"') != std::u16string::npos) return false;
  BOOL lossy = FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (bytes <= 0 || lossy) return false;
  std::string ansi(size_t(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansi.data(), bytes, nullptr, nullptr);
  ProgramFileFacts facts;
  return Win32ProgramFileFactsA(ansi.c_str(), &facts) == 0 && facts.regular && !facts.othersMayWrite;
}

}  // namespace

TaskScriptRun RunTaskScript(const char16_t* event, const char* progId, const std::u16string& libraryPath) {
  const std::u16string program = ScriptPath();
  if (program.empty()) return TaskScriptRun::kNone;
  if (!MayRun(program)) return TaskScriptRun::kRefused;
  std::u16string wideProgId;
  for (const char* c = progId ? progId : ""; *c; ++c) wideProgId += char16_t(static_cast<unsigned char>(*c));
  std::u16string line = u"\"" + program + u"\" " + Win32QuoteArgument(event) + u" " + Win32QuoteArgument(wideProgId) +
                        u" " + Win32QuoteArgument(libraryPath);
  PROCESS_INFORMATION info{};
  // Its own process group, so that whatever it starts ends with it.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW,
                      nullptr, nullptr, nullptr, &info))
    return TaskScriptRun::kNotStarted;
  TaskScriptRun outcome = TaskScriptRun::kEnded;
  if (WaitForSingleObject(info.hProcess, ScriptSeconds() * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    outcome = TaskScriptRun::kKilled;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return outcome;
}
