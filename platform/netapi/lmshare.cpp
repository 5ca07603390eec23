/*
 * Serves the share calls from this computer's share table or passes them to another computer's
 * host daemon. Each Net call checks its arguments, lets OtherComputer decide where the request
 * belongs, then uses the matching LocalShare function or the SharesRemote provider. The LocalShare
 * functions convert names and paths to UTF-8 for the table and keep no state of their own.
 * NetShareGetInfo packs its answer into one block for NetApiBufferFree.
 */
#include "platform/netapi/lmshare.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/nls/nls.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/paths.h"

namespace {

std::u16string Text(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// The administrative share of a mapped drive: "C$" → "C:\".
bool AdministrativeShare(const std::u16string& name, std::u16string* path) {
  // Exactly one letter and "$": "c$" gives the letter C, looks up the drive "C:" and yields the
  // path "C:\". A drive that is not mapped is no administrative share, and the value found is not
  // used.
  if (name.size() != 2 || name[1] != u'$') return false;
  const char16_t letter = U16Upper(name.substr(0, 1))[0];
  if (letter < u'A' || letter > u'Z') return false;
  std::string value;
  if (!ComputerTableLookup(ComputerTable::Drives, std::string(1, char(letter)) + ":", &value)) return false;
  *path = std::u16string(1, letter) + u":\\";
  return true;
}

// The computer a server name names other than this one, without "\\";
// empty for this one.
std::u16string OtherComputer(LPWSTR server) {
  // This test comes first because a null server means this computer, and a string cannot be built
  // from null.
  if (IsThisComputer(server)) return {};
  std::u16string bare = server;
  while (!bare.empty() && bare.front() == u'\\') bare.erase(0, 1);
  return bare;
}

SharesRemote* Remote() { return HostLinkProvider<SharesRemote>("TarnholdSharesRemote"); }

}  // namespace

NET_API_STATUS LocalShareInfo(std::u16string_view name, std::u16string* path, DWORD* type) {
  std::string utf8Name, stored;
  *type = STYPE_DISKTREE;
  // Administrative names are tried before the table, so while drive C: is mapped, "C$" gives the
  // drive's root whatever the table holds. For an unmapped letter the lookup goes on to the table.
  if (AdministrativeShare(std::u16string(name), path)) {
    *type = STYPE_SPECIAL;
    return NERR_Success;
  }
  if (Utf16ToUtf8(name, &utf8Name) && ComputerTableLookup(ComputerTable::Shares, utf8Name, &stored) &&
      Utf8ToUtf16(stored, path))
    return NERR_Success;
  return NERR_NetNameNotFound;
}

NET_API_STATUS LocalShareAdd(std::u16string_view wideName, std::u16string_view widePath) {
  std::string name, path;
  if (wideName.empty() || !Utf16ToUtf8(wideName, &name)) return ERROR_INVALID_PARAMETER;
  if (widePath.empty() || !Utf16ToUtf8(widePath, &path)) return ERROR_INVALID_PARAMETER;
  std::string existing;
  // Looked up before writing, so an existing share is reported and its path stays as it was.
  if (ComputerTableLookup(ComputerTable::Shares, name, &existing)) return NERR_DuplicateShare;
  return ComputerTableSet(ComputerTable::Shares, name, path);
}

NET_API_STATUS LocalShareDel(std::u16string_view wideName) {
  std::string name, existing;
  // A name that cannot be converted to UTF-8 cannot be in the table, so it is answered like an
  // unknown one.
  if (!Utf16ToUtf8(wideName, &name) || !ComputerTableLookup(ComputerTable::Shares, name, &existing))
    return NERR_NetNameNotFound;
  return ComputerTableSet(ComputerTable::Shares, name, "");
}

NET_API_STATUS NetShareGetInfo(LPWSTR server, LPWSTR netName, DWORD level, LPBYTE* buffer) {
  if (!buffer || !netName) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  if (level != 502) return 124;  // ERROR_INVALID_LEVEL
  const std::u16string name = Text(netName);
  std::u16string path;
  DWORD type = STYPE_DISKTREE;
  const std::u16string other = OtherComputer(server);
  NET_API_STATUS status;
  if (other.empty()) {
    status = LocalShareInfo(name, &path, &type);
  } else {
    SharesRemote* remote = Remote();
    status = remote ? remote->GetInfo(other.c_str(), name, &path, &type) : ERROR_BAD_NETPATH;
  }
  if (status != NERR_Success) return status;
  // One block: the record, then the two texts.
  const size_t bytes = sizeof(SHARE_INFO_502) + (name.size() + 1 + path.size() + 1 + 1) * 2;
  // For "Lib" at "C:\Lib" the texts take 4 + 7 + 1 = 12 units, 24 bytes after the record. The last
  // unit is the remark's NUL.
  auto* info = static_cast<SHARE_INFO_502*>(std::calloc(1, bytes));
  if (!info) return ERROR_NOT_ENOUGH_MEMORY;
  // The texts start right behind the record, and the pointer moves on by each length plus its NUL.
  // This order must match the sum above. Fields not set below stay zero from calloc.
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
  // Cleared before any check, and no error below names a parameter in it.
  if (parameterError) *parameterError = 0;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  if (level != 2) return 124;
  const auto* info = reinterpret_cast<const SHARE_INFO_2*>(buffer);
  if (info->shi2_type != STYPE_DISKTREE) return ERROR_NOT_SUPPORTED;
  const std::u16string name = Text(info->shi2_netname), path = Text(info->shi2_path);
  const std::u16string other = OtherComputer(server);
  if (other.empty()) return LocalShareAdd(name, path);
  // LocalShareAdd makes the same check for this computer; here it spares the daemon a request that
  // would be refused.
  if (name.empty() || path.empty()) return ERROR_INVALID_PARAMETER;
  SharesRemote* remote = Remote();
  return remote ? remote->Add(other.c_str(), name, path) : ERROR_BAD_NETPATH;
}

NET_API_STATUS NetShareDel(LPWSTR server, LPWSTR netName, DWORD) {
  if (!netName) return ERROR_INVALID_PARAMETER;
  const std::u16string other = OtherComputer(server);
  if (other.empty()) return LocalShareDel(Text(netName));
  SharesRemote* remote = Remote();
  return remote ? remote->Del(other.c_str(), Text(netName)) : ERROR_BAD_NETPATH;
}

NET_API_STATUS NetApiBufferFree(void* buffer) {
  // Matches the calloc of the calls that hand out blocks, those in lmserver.cpp included. The
  // texts lie inside the block and must not be freed on their own. Null is allowed.
  std::free(buffer);
  return NERR_Success;
}
