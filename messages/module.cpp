// The message module: its message table (made from messages.txt when the
// module is built) and its registration as the event source "Vesk Library",
// whose entries take their texts and categories from the table.
#include <string>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/types/hresult.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"
#include "storage/com/module.h"

// Declared ahead so that ModulePath can take this function's address.
MODULE_EXPORT HRESULT DllRegisterServer();
MODULE_EXPORT HRESULT DllUnregisterServer();

namespace {

constexpr char16_t kSourceKey[] = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vesk Library";
// The event log numbers categories from 1, so these are the messages with the ids 1 to 5 in the
// table.
constexpr DWORD kCategoryCount = 5;
constexpr DWORD kTypesSupported = 7;  // errors, warnings and information

// Counted in UTF-16 units with the terminating null, so the longest path accepted has 4095 units.
constexpr DWORD kModulePathUnits = 4096;

// The full path of this module's file.
bool ModulePath(std::u16string* path) {
  HMODULE module = nullptr;
  // Looking the module up by an address inside it finds this library and not the program that
  // loaded it. The reference count stays as it is, so there is no handle to give back.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&DllRegisterServer), &module))
    return false;
  std::u16string buffer(kModulePathUnits, u'\0');
  const DWORD units = GetModuleFileNameW(module, buffer.data(), kModulePathUnits);
  // A path that does not fit is cut and the full buffer size returned, so a result of 4096 counts
  // as a failure.
  if (units == 0 || units >= kModulePathUnits) return false;
  buffer.resize(units);
  *path = std::move(buffer);
  return true;
}

LONG SetText(HKEY key, const char16_t* name, const std::u16string& text) {
  // The registry takes the size in bytes with the terminator: "abc" is stored as 8 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        DWORD((text.size() + 1) * sizeof(char16_t)));
}

LONG SetNumber(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

HRESULT DllRegisterServer() {
  std::u16string path;
  if (!ModulePath(&path)) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  HKEY key = nullptr;
  // An existing key is opened rather than refused, so registering again overwrites the values.
  LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(error));
  error = SetText(key, u"EventMessageFile", path);
  // The first failure skips the later writes, but the key is still closed and that first error is
  // returned.
  if (error == ERROR_SUCCESS) error = SetText(key, u"CategoryMessageFile", path);
  if (error == ERROR_SUCCESS) error = SetNumber(key, u"CategoryCount", kCategoryCount);
  if (error == ERROR_SUCCESS) error = SetNumber(key, u"TypesSupported", kTypesSupported);
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(DWORD(error));
}

HRESULT DllUnregisterServer() {
  const LONG error = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSourceKey);
  // A key that is already gone counts as success, so unregistering twice works.
  return error == ERROR_SUCCESS || error == LONG(ERROR_FILE_NOT_FOUND) ? S_OK : HRESULT_FROM_WIN32(DWORD(error));
}
