#include "platform/net/tests/settings.h"

#include "platform/registry/registry.h"

namespace testsettings {
namespace {

bool SetValue(const char16_t* name, DWORD type, const BYTE* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool written = RegSetValueExW(key, name, 0, type, data, size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

}  // namespace

bool SetDword(const char16_t* name, DWORD value) {
  BYTE data[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  return SetValue(name, REG_DWORD, data, sizeof data);
}

// REG_SZ holds UTF-16LE with its NUL; the tests' texts are ASCII paths.
bool SetString(const char16_t* name, const std::string& text) {
  std::string bytes;
  for (const char c : text) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  bytes.append(2, '\0');
  return SetValue(name, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
}

}  // namespace testsettings
