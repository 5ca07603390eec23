/*
 * Turns a path on a network drive into its UNC name by looking up the drive letter in the
 * computer's drives table. Both calls share UniversalName for the lookup and Give for filling the
 * caller's buffer; the A variant converts to UTF-16 before and back to CP_ACP after.
 */
#include "platform/wnet/wnetname.h"

#include <cstring>
#include <string>

#include "platform/nls/nls.h"
#include "platform/win32/paths.h"

namespace {

// The UNC name of a drive path, or false when its drive is not a network drive.
bool UniversalName(const std::u16string& path, std::u16string* out) {
  if (path.size() < 2 || path[1] != u':') return false;
  const char16_t letter = U16Upper(path.substr(0, 1))[0];
  if (letter < u'A' || letter > u'Z') return false;
  std::string value;
  if (!ComputerTableLookup(ComputerTable::Drives, std::string(1, char(letter)) + ":", &value)) return false;
  const size_t tab = value.find('\t');
  // Only the part of the value before the first tab is the target.
  if (tab != std::string::npos) value.resize(tab);
  std::u16string target;
  if (!Utf8ToUtf16(value, &target) || target.rfind(u"\\\\", 0) != 0) return false;
  while (!target.empty() && (target.back() == u'\\' || target.back() == u'/')) target.pop_back();
  std::u16string rest = path.substr(2);
  for (auto& c : rest)
    if (c == u'/') c = u'\\';
  *out = target;
  // "Z:a" has no separator after the colon, so one is added to keep the share and the name apart.
  if (!rest.empty() && rest[0] != u'\\') *out += u'\\';
  *out += rest;
  return true;
}

template <typename Ch, typename Info>
DWORD Give(const std::basic_string<Ch>& name, void* buffer, LPDWORD size) {
  // The buffer holds the struct and, right behind it, the text with its terminator. For \\s\d in
  // UTF-16 with 8-byte pointers that is 8 + 6 * 2 = 20 bytes. A null buffer is a way to ask for
  // this size.
  const size_t needed = sizeof(Info) + (name.size() + 1) * sizeof(Ch);
  if (!buffer || *size < needed) {
    *size = DWORD(needed);
    return ERROR_MORE_DATA;
  }
  auto* info = static_cast<Info*>(buffer);
  auto* text = reinterpret_cast<Ch*>(info + 1);
  std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(Ch));
  // Points into the caller's own buffer, so the name lasts as long as that buffer and needs no
  // separate release.
  info->lpUniversalName = text;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD WNetGetUniversalNameW(LPCWSTR localPath, DWORD level, void* buffer, LPDWORD size) {
  if (!localPath || !size) return ERROR_INVALID_PARAMETER;
  if (level != UNIVERSAL_NAME_INFO_LEVEL) return 124;  // ERROR_INVALID_LEVEL
  std::u16string name;
  if (!UniversalName(localPath, &name)) return ERROR_NOT_CONNECTED;
  return Give<char16_t, UNIVERSAL_NAME_INFOW>(name, buffer, size);
}

DWORD WNetGetUniversalNameA(LPCSTR localPath, DWORD level, void* buffer, LPDWORD size) {
  if (!localPath || !size) return ERROR_INVALID_PARAMETER;
  if (level != UNIVERSAL_NAME_INFO_LEVEL) return 124;
  std::u16string wide;
  const int n = MultiByteToWideChar(CP_ACP, 0, localPath, -1, nullptr, 0);
  if (n <= 0) return ERROR_INVALID_PARAMETER;
  wide.resize(size_t(n));
  MultiByteToWideChar(CP_ACP, 0, localPath, -1, wide.data(), n);
  wide.pop_back();
  std::u16string name;
  if (!UniversalName(wide, &name)) return ERROR_NOT_CONNECTED;
  const int m = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(size_t(m), '\0');
  WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, narrow.data(), m, nullptr, nullptr);
  narrow.pop_back();
  return Give<char, UNIVERSAL_NAME_INFOA>(narrow, buffer, size);
}
