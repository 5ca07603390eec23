#include "install/setup/settings.h"

#include "platform/registry/registry.h"

DWORD SetupSetting(const char16_t* name, DWORD fallback) {
  HKEY key = nullptr;
  DWORD value = 0, type = 0, size = sizeof value;
  const bool read =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_READ, &key) == ERROR_SUCCESS &&
      RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value && value != 0;
  if (key) RegCloseKey(key);
  return read ? value : fallback;
}
