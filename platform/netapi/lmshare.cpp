#include "platform/netapi/lmshare.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/nls/nls.h"
#include "platform/win32/paths.h"

namespace {

std::u16string Text(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// The administrative share of a mapped drive: "C$" → "C:\".
bool AdministrativeShare(const std::u16string& name, std::u16string* path) {
  if (name.size() != 2 || name[1] != u'$') return false;
  const char16_t letter = U16Upper(name.substr(0, 1))[0];
  if (letter < u'A' || letter > u'Z') return false;
  std::string value;
  if (!ComputerTableLookup(ComputerTable::Drives, std::string(1, char(letter)) + ":", &value)) return false;
  *path = std::u16string(1, letter) + u":\\";
  return true;
}

}  // namespace

NET_API_STATUS NetShareGetInfo(LPWSTR server, LPWSTR netName, DWORD level, LPBYTE* buffer) {
  if (!buffer || !netName) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  if (level != 502) return 124;  // ERROR_INVALID_LEVEL
  const std::u16string name = Text(netName);
  std::u16string path;
  DWORD type = STYPE_DISKTREE;
  std::string utf8Name, stored;
  if (AdministrativeShare(name, &path)) {
    type = STYPE_SPECIAL;
  } else if (Utf16ToUtf8(name, &utf8Name) && ComputerTableLookup(ComputerTable::Shares, utf8Name, &stored)) {
    if (!Utf8ToUtf16(stored, &path)) return NERR_NetNameNotFound;
  } else {
    return NERR_NetNameNotFound;
  }
  // One block: the record, then the two texts.
  const size_t bytes = sizeof(SHARE_INFO_502) + (name.size() + 1 + path.size() + 1 + 1) * 2;
  auto* info = static_cast<SHARE_INFO_502*>(std::calloc(1, bytes));
  if (!info) return ERROR_NOT_ENOUGH_MEMORY;
  auto* text = reinterpret_cast<WCHAR*>(info + 1);
  info->shi502_netname = text;
  std::memcpy(text, name.c_str(), (name.size() + 1) * 2);
  text += name.size() + 1;
  info->shi502_path = text;
  std::memcpy(text, path.c_str(), (path.size() + 1) * 2);
  text += path.size() + 1;
  info->shi502_remark = text;  // empty
  info->shi502_type = type;
  info->shi502_max_uses = SHI_USES_UNLIMITED;
  *buffer = reinterpret_cast<LPBYTE>(info);
  return NERR_Success;
}

NET_API_STATUS NetShareAdd(LPWSTR server, DWORD level, LPBYTE buffer, LPDWORD parameterError) {
  if (parameterError) *parameterError = 0;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  if (level != 2) return 124;
  const auto* info = reinterpret_cast<const SHARE_INFO_2*>(buffer);
  if (info->shi2_type != STYPE_DISKTREE) return ERROR_NOT_SUPPORTED;
  std::string name, path;
  if (!info->shi2_netname || !info->shi2_netname[0] || !Utf16ToUtf8(Text(info->shi2_netname), &name))
    return ERROR_INVALID_PARAMETER;
  if (!info->shi2_path || !info->shi2_path[0] || !Utf16ToUtf8(Text(info->shi2_path), &path))
    return ERROR_INVALID_PARAMETER;
  std::string existing;
  if (ComputerTableLookup(ComputerTable::Shares, name, &existing)) return NERR_DuplicateShare;
  return ComputerTableSet(ComputerTable::Shares, name, path);
}

NET_API_STATUS NetShareDel(LPWSTR server, LPWSTR netName, DWORD) {
  if (!netName) return ERROR_INVALID_PARAMETER;
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  std::string name, existing;
  if (!Utf16ToUtf8(Text(netName), &name) || !ComputerTableLookup(ComputerTable::Shares, name, &existing))
    return NERR_NetNameNotFound;
  return ComputerTableSet(ComputerTable::Shares, name, "");
}

NET_API_STATUS NetApiBufferFree(void* buffer) {
  std::free(buffer);
  return NERR_Success;
}
