/*
 * Answers what a computer is in its domain. The network calls go through Begin, which clears the
 * caller's buffer and fills a Named with the computer's name and role, from ReadDomainRole for
 * this computer or through the host daemon for another. They then turn the role into type flags, a
 * group name or a controller name. The information records leave through Answer as one block, so a
 * single NetApiBufferFree releases record and texts together. No role is kept between calls: the
 * setting file is read anew whenever this computer is asked about.
 */
#include "platform/netapi/lmserver.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/netapi/lmaccess.h"
#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/win32/misc.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/paths.h"

namespace {

// In bytes. ReadDomainRole passes over a longer line; one of exactly 256 is still read.
constexpr size_t kMaxLine = 256;

// The carriage return is dropped at the end only, so a file with CRLF line ends reads like one
// with LF. Text that does not convert from UTF-8 comes back empty, which the caller sees as an
// unknown key or an empty value.
std::u16string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  std::u16string out;
  if (!Utf8ToUtf16(text.substr(begin, end - begin), &out)) out.clear();
  return out;
}

// A name as the setting gives it, without a leading "\\".
std::u16string Bare(std::u16string name) {
  while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
  return name;
}

// One block holding a record of type T and the texts its fields point at.
template <typename T>
struct Answer {
  std::vector<std::u16string> texts;
  // The texts follow the record directly, each with its NUL. With "PC1" and "CORP" they add (4 +
  // 5) * 2 = 18 bytes to sizeof(T).
  size_t Bytes() const {
    size_t bytes = sizeof(T);
    for (const auto& t : texts) bytes += (t.size() + 1) * sizeof(char16_t);
    return bytes;
  }
  // Fills the record through fill(record, textPointers) and hands out the block.
  template <typename Fill>
  NET_API_STATUS Give(LPBYTE* buffer, Fill&& fill) {
    // Zeroed memory, so a field that fill leaves alone reads as 0 or null. It has to come from the
    // malloc family, because NetApiBufferFree hands it to free.
    auto* block = static_cast<BYTE*>(std::calloc(1, Bytes()));
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    std::vector<LPWSTR> at;
    auto* next = reinterpret_cast<char16_t*>(block + sizeof(T));
    for (const auto& t : texts) {
      std::memcpy(next, t.c_str(), (t.size() + 1) * sizeof(char16_t));
      // Pointers stand in the order of texts: at[i] is the copy of texts[i]. They point into the
      // block, so they outlive this Answer.
      at.push_back(reinterpret_cast<LPWSTR>(next));
      next += t.size() + 1;
    }
    fill(reinterpret_cast<T*>(block), at);
    *buffer = block;
    return NERR_Success;
  }
};

void Version(DWORD* major, DWORD* minor) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // A failed query gives version 0.0 rather than failing the whole call.
  if (!GetVersionExA(&version)) version.dwMajorVersion = version.dwMinorVersion = 0;
  *major = version.dwMajorVersion;
  *minor = version.dwMinorVersion;
}

// The computer a call names, with its name and role: this one's setting,
// or another's through its host daemon.
struct Named {
  std::u16string name;
  DomainRole role;
};

SharesRemote* Remote() { return HostLinkProvider<SharesRemote>("TarnholdSharesRemote"); }

// The common start of the calls. *buffer is null from here on, so a caller that gets an error
// holds nothing to free. The callers check the level afterwards, so an unreachable computer gives
// ERROR_BAD_NETPATH even with a wrong level.
NET_API_STATUS Begin(LPCWSTR server, LPBYTE* buffer, Named* named) {
  if (!buffer) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  if (IsThisComputer(server)) {
    named->name = ThisComputerName();
    named->role = ReadDomainRole();
    return NERR_Success;
  }
  SharesRemote* remote = Remote();
  if (!remote) return ERROR_BAD_NETPATH;
  std::vector<std::u16string> fields;
  // The daemon is asked with the bare name, as SharesRemote expects it. The answer's fields are
  // name, kind, domain and primary, in that order.
  const NET_API_STATUS error = remote->ServerRole(Bare(server).c_str(), &fields);
  if (error) return error;
  named->name = fields[0];
  // A kind other than "1" or "2" counts as a member, just as an unknown role does in the setting
  // file.
  named->role.kind = fields[1] == u"1"   ? DomainRole::Kind::Controller
                     : fields[1] == u"2" ? DomainRole::Kind::Backup
                                         : DomainRole::Kind::Member;
  named->role.domain = fields[2];
  named->role.primary = fields[3];
  return NERR_Success;
}

}  // namespace

DomainRole ReadDomainRole() {
  DomainRole role;
  std::ifstream in(ComputerDataPath("domainrole"));
  std::string line;
  // Without the file the first getline fails and the defaults stand. At most 64 lines are read,
  // and the ones passed over count too. When a key comes twice, the later line wins, except that
  // an empty domain leaves the earlier one in place.
  for (int lines = 0; lines < 64 && std::getline(in, line); ++lines) {
    if (line.size() > kMaxLine) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Keys and roles are compared in upper case and trimmed, so " role = Controller " gives the
    // key ROLE and the kind CONTROLLER.
    const std::u16string key = U16Upper(Trimmed(line.substr(0, equals)));
    const std::u16string value = Trimmed(line.substr(equals + 1));
    if (key == u"ROLE") {
      const std::u16string kind = U16Upper(value);
      role.kind = kind == u"CONTROLLER" ? DomainRole::Kind::Controller
                  : kind == u"BACKUP"   ? DomainRole::Kind::Backup
                                        : DomainRole::Kind::Member;
    } else if (key == u"DOMAIN" && !value.empty()) {
      role.domain = value;
    } else if (key == u"PRIMARY") {
      // Stored without backslashes, since NetGetDCName puts its own "\\" in front.
      role.primary = Bare(value);
    }
  }
  // Done after the loop so that the order of the lines does not matter: a controller names itself,
  // whatever a primary line says.
  if (role.kind == DomainRole::Kind::Controller) role.primary = ThisComputerName();
  return role;
}

NET_API_STATUS NetServerGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer) {
  Named named;
  if (const NET_API_STATUS error = Begin(server, buffer, &named)) return error;
  if (level != 101) return ERROR_INVALID_LEVEL;
  const DomainRole& role = named.role;
  // The base is 0x1 + 0x2 + 0x8000 = 0x8003. A controller becomes 0x800B, a backup 0x8013 and a
  // member of a named domain 0x8103. A member still in WORKGROUP keeps the base.
  DWORD type = SV_TYPE_WORKSTATION | SV_TYPE_SERVER | SV_TYPE_SERVER_NT;
  if (role.kind == DomainRole::Kind::Controller) type |= SV_TYPE_DOMAIN_CTRL;
  if (role.kind == DomainRole::Kind::Backup) type |= SV_TYPE_DOMAIN_BAKCTRL;
  if (role.kind == DomainRole::Kind::Member && role.domain != u"WORKGROUP") type |= SV_TYPE_DOMAIN_MEMBER;
  DWORD major = 0, minor = 0;
  Version(&major, &minor);
  Answer<SERVER_INFO_101> answer;
  // The order here fixes the indexes used below: at[0] is the name, at[1] the comment.
  answer.texts = {named.name, u""};
  return answer.Give(buffer, [&](SERVER_INFO_101* info, const std::vector<LPWSTR>& at) {
    info->sv101_platform_id = PLATFORM_ID_NT;
    info->sv101_name = at[0];
    info->sv101_version_major = major;
    info->sv101_version_minor = minor;
    info->sv101_type = type;
    info->sv101_comment = at[1];
  });
}

NET_API_STATUS NetWkstaGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer) {
  Named named;
  if (const NET_API_STATUS error = Begin(server, buffer, &named)) return error;
  if (level != 100 && level != 102) return ERROR_INVALID_LEVEL;
  const DomainRole& role = named.role;
  DWORD major = 0, minor = 0;
  Version(&major, &minor);
  if (level == 100) {
    Answer<WKSTA_INFO_100> answer;
    answer.texts = {named.name, role.domain};
    return answer.Give(buffer, [&](WKSTA_INFO_100* info, const std::vector<LPWSTR>& at) {
      info->wki100_platform_id = PLATFORM_ID_NT;
      info->wki100_computername = at[0];
      info->wki100_langroup = at[1];
      info->wki100_ver_major = major;
      info->wki100_ver_minor = minor;
    });
  }
  Answer<WKSTA_INFO_102> answer;
  // Same order as for level 100, with the text for lanroot added as at[2].
  answer.texts = {named.name, role.domain, u""};
  return answer.Give(buffer, [&](WKSTA_INFO_102* info, const std::vector<LPWSTR>& at) {
    info->wki102_platform_id = PLATFORM_ID_NT;
    info->wki102_computername = at[0];
    info->wki102_langroup = at[1];
    info->wki102_ver_major = major;
    info->wki102_ver_minor = minor;
    info->wki102_lanroot = at[2];
    info->wki102_logged_on_users = 0;
  });
}

NET_API_STATUS NetGetDCName(LPCWSTR server, LPCWSTR domain, LPBYTE* buffer) {
  Named named;
  if (const NET_API_STATUS error = Begin(server, buffer, &named)) return error;
  const DomainRole& role = named.role;
  // Compared in upper case, so "corp" finds CORP. Only the computer's own domain can be answered.
  if (domain && domain[0] && U16Upper(domain) != U16Upper(role.domain)) return NERR_DCNotFound;
  if (role.primary.empty()) return NERR_DCNotFound;
  const std::u16string name = u"\\\\" + role.primary;
  // One block with its NUL: for "\\PDC1" that is 6 + 1 units, 14 bytes.
  auto* block = static_cast<char16_t*>(std::calloc(name.size() + 1, sizeof(char16_t)));
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(block, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  *buffer = reinterpret_cast<LPBYTE>(block);
  return NERR_Success;
}

NET_API_STATUS NetGetAnyDCName(LPCWSTR server, LPCWSTR domain, LPBYTE* buffer) {
  return NetGetDCName(server, domain, buffer);
}

DWORD DsEnumerateDomainTrustsA(LPSTR server, ULONG, PDS_DOMAIN_TRUSTSA* domains, ULONG* count) {
  if (!domains || !count) return ERROR_INVALID_PARAMETER;
  *domains = nullptr;
  *count = 0;
  const std::u16string name = server ? CodePageToUtf16(CP_ACP, server) : std::u16string();
  // Begin refuses a null buffer pointer, so it gets this one. The call is made for its error
  // alone: a computer that does not answer must not look like one without trusts.
  LPBYTE unused = nullptr;
  Named named;
  if (const NET_API_STATUS error = Begin(server ? name.c_str() : nullptr, &unused, &named)) return error;
  *domains = static_cast<PDS_DOMAIN_TRUSTSA>(std::calloc(1, sizeof(DS_DOMAIN_TRUSTSA)));
  return *domains ? NERR_Success : DWORD(ERROR_NOT_ENOUGH_MEMORY);
}
