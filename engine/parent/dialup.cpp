#include "engine/parent/dialup.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/tasks/lumettasks.h"
#include "platform/registry/registry.h"
#include "platform/sens/sensapi.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"
#include "storage/win32/utilcontainers.h"
#include "storage/win32/win32util.h"

namespace {

constexpr char kRasLibrary[] = "RasApi32.dll";
constexpr char kSensLibrary[] = "SensApi.dll";

HRESULT ResultForm(DWORD status) { return status == 0 ? DIALUP_S_DONE : MakeHr(kDialUpFailure | status); }

template <typename F>
F Entry(HMODULE module, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

// The keys a dial opened, closed on every path out.
struct OpenedKeys {
  HKEY product = nullptr;
  HKEY user = nullptr;
  ~OpenedKeys() {
    if (product) RegCloseKey(product);
    if (user) RegCloseKey(user);
  }
};

// The string value into the entry name: a value longer than the name's
// bounds names no entry. The read's status.
DWORD ReadEntryName(HKEY key, const char* valueName, std::string* name) {
  UtilString value;
  DWORD status = 0;
  UtilRegQueryStringValue(key, nullptr, valueName, &value, &status);
  if (status == 0) {
    const char* text = value.c_str();
    name->assign(std::strlen(text) <= kMaxDialUpEntryName ? text : "");
  }
  return status;
}

// Whether an entry of that name is connected. A list that cannot be had
// counts as not connected.
bool IsConnected(RasEnumConnectionsAFunction enumerate, const std::string& name) {
  DWORD bytes = kRasConnSize;
  auto* list = static_cast<RASCONNA*>(std::calloc(1, bytes));
  if (!list) return false;
  list->dwSize = kRasConnSize;
  DWORD count = 0;
  DWORD bytesAsked = 0;
  DWORD status = enumerate(list, &bytesAsked, &count);
  if (status == ERROR_BUFFER_TOO_SMALL) {
    std::free(list);
    list = bytesAsked >= kRasConnSize ? static_cast<RASCONNA*>(std::calloc(1, bytesAsked)) : nullptr;
    if (!list) return false;
    list->dwSize = kRasConnSize;
    bytes = bytesAsked;
    count = 0;
    status = enumerate(list, &bytesAsked, &count);
  }
  bool connected = false;
  if (status == 0) {
    const DWORD held = bytes / kRasConnSize;
    for (DWORD i = 0; i < count && i < held && !connected; ++i) {
      // The same bytes are the same characters, multibyte ones taken whole.
      const size_t length = strnlen(list[i].szEntryName, sizeof list[i].szEntryName);
      connected = length == name.size() && std::memcmp(list[i].szEntryName, name.data(), length) == 0;
    }
  }
  std::free(list);
  return connected;
}

}  // namespace

DialUpConnection::~DialUpConnection() { DialUpHangUp(this); }

void DialUpConnect(DialUpConnection* dialUp, HRESULT* result, BOOL networkCheck) {
  HRESULT ignored = S_OK;
  if (!result) result = &ignored;
  dialUp->connection = nullptr;
  dialUp->ras = nullptr;
  dialUp->sens = nullptr;

  dialUp->ras = LoadLibraryA(kRasLibrary);
  if (!dialUp->ras) {
    *result = PushEngineError(HRESULT_FROM_WIN32(GetLastError()), 1, EV_SYSTEM_FILE_LOAD, kRasLibrary);
    return;
  }
  dialUp->sens = LoadLibraryA(kSensLibrary);
  if (!dialUp->sens) {
    *result = PushEngineError(HRESULT_FROM_WIN32(GetLastError()), 1, EV_SYSTEM_FILE_LOAD, kSensLibrary);
    return;
  }
  const auto alive = Entry<IsNetworkAliveFunction>(dialUp->sens, "IsNetworkAlive");
  const auto validate = Entry<RasValidateEntryNameAFunction>(dialUp->ras, "RasValidateEntryNameA");
  const auto properties = Entry<RasGetEntryPropertiesAFunction>(dialUp->ras, "RasGetEntryPropertiesA");
  const auto dialParams = Entry<RasGetEntryDialParamsAFunction>(dialUp->ras, "RasGetEntryDialParamsA");
  const auto enumerate = Entry<RasEnumConnectionsAFunction>(dialUp->ras, "RasEnumConnectionsA");
  const auto dial = Entry<RasDialAFunction>(dialUp->ras, "RasDialA");
  if (!alive || !validate || !properties || !dialParams || !enumerate || !dial) {
    *result = PushEngineError(HRESULT_FROM_WIN32(GetLastError()), 1, EV_DIALUP_PARAMETERS);
    return;
  }

  *result = S_OK;
  OpenedKeys keys;
  DWORD status = DWORD(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKeyPath, 0, KEY_READ, &keys.product));
  if (status != ERROR_SUCCESS) keys.product = nullptr;
  DWORD forceDial = 0;
  if (keys.product) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(keys.product, "ForceDial", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
      forceDial = value;
  }
  if (networkCheck) {
    DWORD flags = 0;
    if (alive(&flags) && forceDial == 0) return;
  }

  std::string name;
  if (keys.product) {
    status = ReadEntryName(keys.product, "RemoteAccess", &name);
    if (name.empty()) {
      status = DWORD(RegOpenKeyExA(HKEY_CURRENT_USER, kRemoteAccessKeyPath, 0, KEY_READ, &keys.user));
      if (status == ERROR_SUCCESS) {
        status = ReadEntryName(keys.user, "InternetProfile", &name);
      } else {
        keys.user = nullptr;
      }
    }
  }
  if (name.empty()) {
    *result = ResultForm(status);
    return;
  }

  status = validate(nullptr, name.c_str());
  RASENTRYA entry{};
  if (status == ERROR_ALREADY_EXISTS) {
    entry.dwSize = kRasEntrySize;
    DWORD entrySize = kRasEntrySize;
    status = properties(nullptr, name.c_str(), &entry, &entrySize, nullptr, nullptr);
  }
  if (status == 0 && entry.szDeviceName[0] != '\0') {
    RASDIALPARAMSA params{};
    params.dwSize = kRasDialParamsSize;
    std::memcpy(params.szEntryName, name.data(), name.size());  // at most 255 bytes
    BOOL passwordSaved = FALSE;
    status = dialParams(nullptr, &params, &passwordSaved);
    if (status == 0 && !IsConnected(enumerate, name) && passwordSaved)
      status = dial(nullptr, nullptr, &params, 0, nullptr, &dialUp->connection);
    SecureZeroMemory(params.szPassword, sizeof params.szPassword);
  }
  *result = ResultForm(status);
}

void DialUpHangUp(DialUpConnection* dialUp) {
  if (dialUp->ras) {
    const auto hangUp = Entry<RasHangUpAFunction>(dialUp->ras, "RasHangUpA");
    if (dialUp->connection && hangUp) hangUp(dialUp->connection);
  }
  dialUp->connection = nullptr;
  if (dialUp->ras) FreeLibrary(dialUp->ras);
  dialUp->ras = nullptr;
  if (dialUp->sens) FreeLibrary(dialUp->sens);
  dialUp->sens = nullptr;
}

bool IsLoadBalanceEnabled() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
  bool answer = true;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  const bool isDword =
      RegQueryValueExA(key, "LoadBalance", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value;
  if (isDword) answer = value != 0;
  RegCloseKey(key);
  if (isDword) {
    const DWORD on = 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegSetValueExA(key, "LoadBalance", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
      RegCloseKey(key);
    }
  }
  return answer;
}
