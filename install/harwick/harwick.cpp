#include "install/harwick/harwick.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "console/interactiveuser.h"
#include "install/setup/localpath.h"
#include "install/setup/settings.h"
#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/registry/winperf.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"
#include "platform/win32/securityapi.h"
#include "scheduler/sids.h"

namespace {

constexpr DWORD kProcessObject = 230;
constexpr DWORD kProcessIdCounter = 784;
constexpr DWORD kInteractiveBit = 0x8;
constexpr DWORD kQueryInformation = 0x400;  // PROCESS_QUERY_INFORMATION

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A folder path setup may give as the source: a drive or UNC path that
// ends in "\" and holds no character a name cannot hold.
bool IsFolderPath(std::u16string_view path) {
  if (path.size() < 3 || path.back() != u'\\') return false;
  const bool unc = path[0] == u'\\' && path[1] == u'\\' && path[2] != u'\\';
  const bool drive = path[1] == u':' && path[2] == u'\\' &&
                     ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  if (!unc && !drive) return false;
  return path.substr(2).find_first_of(u"/:*?\"<>|") == std::u16string_view::npos &&
         std::all_of(path.begin(), path.end(), [](char16_t c) { return c >= 0x20; });
}

std::u16string Upper(std::u16string_view text) { return U16Upper(std::u16string(text)); }

// Whether a file may be run: see Win32IsOwnFileInside.
bool SafeToRun(const std::u16string& destination, const std::u16string& file) {
  return Win32IsOwnFileInside(Utf16ToUtf8Replacing(destination).c_str(), Utf16ToUtf8Replacing(file).c_str());
}

// Runs a program and waits within the bound; 0 once it ended, WAIT_TIMEOUT
// (the child killed), or the error of its start.
DWORD RunAndWait(const std::u16string& application, std::u16string commandLine, DWORD seconds) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // A group of its own, so that a child killed at the bound takes what it
  // started with it.
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &startup, &info))
    return GetLastError();
  const DWORD waited = WaitForSingleObject(info.hProcess, seconds > UINT_MAX / 1000 ? UINT_MAX - 1 : seconds * 1000);
  DWORD result = 0;
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, WAIT_TIMEOUT);
    WaitForSingleObject(info.hProcess, INFINITE);
    result = WAIT_TIMEOUT;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return result;
}

// Reads a DWORD at an offset that was checked.
DWORD At(const BYTE* data, size_t offset) {
  DWORD v;
  std::memcpy(&v, data + offset, sizeof v);
  return v;
}

bool Fits(size_t size, size_t offset, size_t length) { return offset <= size && length <= size - offset; }

}  // namespace

std::u16string HarwickArguments(std::u16string_view line) {
  size_t i = 0;
  if (!line.empty() && line[0] == u'"') {
    const size_t close = line.find(u'"', 1);
    i = close == std::u16string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !IsBlank(line[i])) ++i;
  }
  while (i < line.size() && IsBlank(line[i])) ++i;
  return std::u16string(line.substr(i));
}

DWORD HarwickSplit(std::u16string_view arguments, HarwickCommand* out) {
  const size_t first = arguments.find(u';');
  const size_t last = arguments.rfind(u';');
  if (first == std::u16string_view::npos || first == last) return ERROR_INVALID_PARAMETER;
  HarwickCommand c;
  c.source = arguments.substr(0, first);
  c.destination = arguments.substr(first + 1, last - first - 1);
  c.command = arguments.substr(last + 1);
  if (!IsValidLocalPath(c.destination) || c.destination.back() != u'\\' || !IsFolderPath(c.source))
    return ERROR_INVALID_NAME;
  *out = std::move(c);
  return NO_ERROR;
}

void HarwickMakeDestination(const std::u16string& destination) {
  // Each folder from the drive's first one down; one that is there is fine.
  for (size_t i = 3; i < destination.size(); ++i) {
    if (destination[i] != u'\\') continue;
    const std::u16string folder = destination.substr(0, i);
    CreateDirectoryW(folder.c_str(), nullptr);
  }
}

DWORD HarwickCopy(const HarwickCommand& c) {
  for (const std::u16string& dir : {c.destination, c.destination + u"common\\", c.destination + u"common\\bin\\"}) {
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
  }
  static const struct {
    const char16_t* from;
    const char16_t* to;
  } kFiles[] = {
      {u"Kobbel.exe", u"common\\bin\\Kobbel.exe"},
      {u"Kobbelps.dll", u"common\\bin\\Kobbelps.dll"},
      {u"Veltra Vesk Library.msi", u"Veltra Vesk Library.msi"},
      {u"instmsiw.exe", u"instmsiw.exe"},
      {u"isscript.msi", u"isscript.msi"},
      {u"Data1.cab", u"Data1.cab"},
  };
  for (const auto& f : kFiles) {
    const std::u16string from = c.source + f.from, to = c.destination + f.to;
    // A new file of a name nobody could have planted, then one rename: a
    // link at the destination is replaced, never written through.
    std::u16string temporary;
    bool made = false;
    for (int attempt = 0; attempt < 8 && !made; ++attempt) {
      GUID g{};
      if (FAILED(CoCreateGuid(&g))) return ERROR_GEN_FAILURE;
      OLECHAR text[39];
      StringFromGUID2(g, text, 39);
      temporary = to + u"." + std::u16string(text + 1, 8) + u".tmp";
      made = CopyFileW(from.c_str(), temporary.c_str(), TRUE) != FALSE;
      if (!made && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
        return GetLastError();
    }
    if (!made) return ERROR_FILE_EXISTS;
    if (!MoveFileExW(temporary.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD error = GetLastError();
      DeleteFileW(temporary.c_str());
      return error;
    }
  }
  return NO_ERROR;
}

DWORD HarwickRegister(const HarwickCommand& c) {
  const std::u16string kobbel = c.destination + u"common\\bin\\Kobbel.exe";
  const std::u16string proxies = c.destination + u"common\\bin\\Kobbelps.dll";
  if (!SafeToRun(c.destination, kobbel) || !SafeToRun(c.destination, proxies)) return ERROR_ACCESS_DENIED;
  const DWORD bound = SetupSetting(kRegisterTimeoutSetting, kRegisterDefaultTimeout);
  if (const DWORD error = RunAndWait(kobbel, u"\"" + kobbel + u"\" /RegServer", bound)) return error;
  WCHAR system[1024];
  const UINT length = GetSystemDirectoryW(system, 1024);
  if (!length || length >= 1024) return GetLastError() ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
  const std::u16string tool = std::u16string(system, length) + u"\\regsvr32.exe";
  return RunAndWait(tool, tool + u" \"" + proxies + u"\" /s", bound);
}

std::vector<DWORD> ProcessIdsFromPerfData(const BYTE* data, size_t size) {
  std::vector<DWORD> ids;
  if (!data || !Fits(size, 0, sizeof(PERF_DATA_BLOCK))) return {};
  PERF_DATA_BLOCK block;
  std::memcpy(&block, data, sizeof block);
  if (block.TotalByteLength > size) return {};
  size = block.TotalByteLength;
  size_t object = block.HeaderLength;
  for (DWORD n = 0; n < block.NumObjectTypes; ++n) {
    if (!Fits(size, object, sizeof(PERF_OBJECT_TYPE))) return {};
    PERF_OBJECT_TYPE type;
    std::memcpy(&type, data + object, sizeof type);
    if (!Fits(size, object, type.TotalByteLength) || type.TotalByteLength < sizeof type) return {};
    if (type.NumInstances < 1) {
      object += type.TotalByteLength;
      continue;
    }
    const size_t end = object + type.TotalByteLength;
    if (type.DefinitionLength > type.TotalByteLength || type.HeaderLength > type.DefinitionLength) return {};
    // The counter of the process id among the definitions.
    size_t counter = object + type.HeaderLength;
    bool found = false;
    PERF_COUNTER_DEFINITION definition{};
    for (DWORD i = 0; i < type.NumCounters && !found; ++i) {
      if (!Fits(object + type.DefinitionLength, counter, sizeof definition)) return {};
      std::memcpy(&definition, data + counter, sizeof definition);
      if (definition.ByteLength < sizeof definition) return {};
      found = definition.CounterNameTitleIndex == kProcessIdCounter;
      if (!found) counter += definition.ByteLength;
    }
    if (!found || definition.CounterSize < sizeof(DWORD)) return {};
    size_t instance = object + type.DefinitionLength;
    for (LONG i = 0; i < type.NumInstances; ++i) {
      if (!Fits(end, instance, sizeof(PERF_INSTANCE_DEFINITION))) return {};
      const DWORD instanceLength = At(data, instance);
      if (instanceLength < sizeof(PERF_INSTANCE_DEFINITION)) return {};
      const size_t counters = instance + instanceLength;
      if (!Fits(end, counters, sizeof(PERF_COUNTER_BLOCK))) return {};
      const DWORD blockLength = At(data, counters);
      if (blockLength < sizeof(PERF_COUNTER_BLOCK) || !Fits(end, counters, blockLength) ||
          !Fits(blockLength, definition.CounterOffset, sizeof(DWORD)))
        return {};
      ids.push_back(At(data, counters + definition.CounterOffset));
      instance = counters + blockLength;
    }
    return ids;
  }
  return {};
}

bool HarwickSomebodyLoggedOn() {
  PSID table[kWellKnownSidSlots] = {};
  DWORD error = 0;
  if (!BuildWellKnownSidTable(nullptr, table, WKSID_INTERACTIVE, &error)) return false;
  std::vector<BYTE> buffer(8192);
  LONG read;
  for (;;) {
    DWORD size = DWORD(buffer.size()), type = 0;
    read = RegQueryValueExW(HKEY_PERFORMANCE_DATA, u"230", nullptr, &type, buffer.data(), &size);
    if (read != ERROR_MORE_DATA) {
      if (read == ERROR_SUCCESS) buffer.resize(size);
      break;
    }
    buffer.resize(buffer.size() + 1024);
    Sleep(0);
  }
  RegCloseKey(HKEY_PERFORMANCE_DATA);
  bool found = false;
  if (read == ERROR_SUCCESS) {
    for (DWORD pid : ProcessIdsFromPerfData(buffer.data(), buffer.size())) {
      HANDLE process = OpenProcess(kQueryInformation, FALSE, pid);
      if (!process) continue;
      DWORD mask = 0, failure = 0;
      if (IsInteractiveUser(process, TRUE, table, TokenGroups, &mask, &failure) && (mask & kInteractiveBit)) {
        WCHAR* name = nullptr;
        WCHAR* domain = nullptr;
        if (GetTokenAccount(nullptr, process, TRUE, TokenUser, &name, &domain, nullptr, nullptr, &failure)) {
          found = name && domain && name[0] && domain[0];
          LocalFree(name);
          LocalFree(domain);
          CloseHandle(process);
          break;
        }
      }
      CloseHandle(process);
    }
  }
  FreeWellKnownSidTable(table);
  return found;
}

DWORD HarwickMain(std::u16string_view commandLine) {
  HarwickCommand c;
  if (const DWORD error = HarwickSplit(HarwickArguments(commandLine), &c)) return error;
  // No shell: the folders are made here, and a failure changes nothing of
  // the result, as a failing mkdir did not.
  HarwickMakeDestination(c.destination);
  DWORD result = NO_ERROR;
  const std::u16string command = Upper(c.command);
  if (command == u"COPY") result = HarwickCopy(c);
  if (command == u"REGISTER") {
    result = HarwickRegister(c);
    if (!HarwickSomebodyLoggedOn()) {
      HKEY key = nullptr;
      LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, kKobbelAppId, 0, KEY_READ | KEY_WRITE, &key);
      if (error != ERROR_SUCCESS) return DWORD(error);
      const DWORD level = 0;
      error = RegSetValueExW(key, u"AuthenticationLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level),
                             sizeof level);
      if (error != ERROR_SUCCESS) {
        RegCloseKey(key);
        return DWORD(error);
      }
      RegDeleteValueW(key, u"RunAs");  // a missing value is no error
      RegCloseKey(key);
    }
  }
  return result;
}
