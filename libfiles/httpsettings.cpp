/*
 * Reads the HTTP client's settings from one registry key, opened anew for each call, so a changed
 * value counts from the next call on; nothing is cached here.
 */
#include "libfiles/httpsettings.h"

#include <vector>

#include "platform/registry/registry.h"
#include "platform/win32/paths.h"

bool ReadHttpsCAFile(std::string* nativePath) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD size = 0;
  std::vector<WCHAR> text;
  bool read = RegQueryValueExW(key, u"HttpsCAFile", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(WCHAR) && size <= 65536;
  if (read) {
    // One WCHAR more than the whole ones in the data, so that a value stored without its
    // terminator still ends: 5 bytes give 3 WCHARs, the last of them set to 0 below.
    text.resize(size / sizeof(WCHAR) + 1, 0);
    read = RegQueryValueExW(key, u"HttpsCAFile", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) ==
           ERROR_SUCCESS;
  }
  RegCloseKey(key);
  nativePath->clear();
  if (!read || text[0] == 0) return false;
  text.back() = 0;
  if (Win32NativePathW(text.data(), nativePath) != 0) nativePath->clear();
  return true;
}

DWORD HttpSettingDword(const char16_t* name, DWORD low, DWORD high, DWORD fallback) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return fallback;
  DWORD type = 0, value = 0, size = sizeof value;
  const bool read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof value;
  RegCloseKey(key);
  return read && value >= low && value <= high ? value : fallback;
}

// A value below 64 KiB is not raised to it but replaced by the default: 1000 gives 256 MiB.
DWORD HttpMaxMetaBytes() { return HttpSettingDword(u"HttpMaxMetaBytes", 64u << 10, 0xFFFFFFFFu, 256u << 20); }

DWORD HttpMinRate() { return HttpSettingDword(u"HttpMinRate", 1, 0xFFFFFFFFu, 64u << 10); }
