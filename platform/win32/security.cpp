// Accounts and tokens of this computer.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/internal.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/securityapi.h"

using namespace win32_internal;

namespace {

// The descriptor a file keeps: a tag, and the permission bits it stands for.
struct FileDescriptor {
  char tag[8];
  DWORD mode;
};
constexpr char kDescriptorTag[8] = "thsd-v1";
constexpr char kOwnerOnly[] = "D:P(A;;FA;;;OW)";

struct Token final : Object {
  explicit Token(uid_t u) : Object(ObjectKind::Token), uid(u) {}
  const uid_t uid;
};

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

void MakeAccountSid(uid_t uid, BYTE* out) {
  const BYTE head[8] = {1, 2, 0, 0, 0, 0, 0, 22};
  const DWORD sub[2] = {1, DWORD(uid)};
  std::memcpy(out, head, 8);
  std::memcpy(out + 8, sub, 8);
}

// The bytes of a SID whose layout is valid; 0 otherwise.
DWORD SidBytes(PSID sid) {
  if (!sid) return 0;
  const auto* s = static_cast<const SID*>(sid);
  if (s->Revision != 1 || s->SubAuthorityCount > 15) return 0;
  return 8 + 4 * DWORD(s->SubAuthorityCount);
}

// Resolves an account name to its uid; 0 or the Win32 error.
DWORD FindAccount(const std::u16string* system, const std::u16string& account, uid_t* uid) {
  const std::u16string computer = ComputerName();
  if (system && !IsThisComputer(*system)) return RPC_S_SERVER_UNAVAILABLE;
  std::u16string user = account;
  if (const size_t slash = account.find(u'\\'); slash != std::u16string::npos) {
    if (!SameNoCase(account.substr(0, slash), computer)) return ERROR_NONE_MAPPED;
    user = account.substr(slash + 1);
  }
  std::string utf8;
  if (user.empty() || !ToUtf8(user, &utf8)) return ERROR_NONE_MAPPED;
  passwd entry {};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwnam_r(utf8.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return ERROR_NONE_MAPPED;
  *uid = found->pw_uid;
  return 0;
}

template <typename Ch>
BOOL LookupAccount(const std::u16string* system, const std::u16string& account, PSID sid, LPDWORD sidLength,
                   Ch* domain, LPDWORD domainLength, SID_NAME_USE* use) {
  if (!sidLength || !domainLength) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  uid_t uid = 0;
  if (DWORD error = FindAccount(system, account, &uid)) return Fail(error, FALSE);
  std::u16string computer = ComputerName();
  size_t domainUnits = computer.size();
  std::string narrow;
  if constexpr (sizeof(Ch) == 1) {
    narrow = NarrowText(computer);
    domainUnits = narrow.size();
  }
  const bool sidFits = sid && *sidLength >= kAccountSidLength;
  const bool domainFits = domain && *domainLength > domainUnits;
  if (!sidFits || !domainFits) {
    *sidLength = kAccountSidLength;
    *domainLength = DWORD(domainUnits + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  MakeAccountSid(uid, static_cast<BYTE*>(sid));
  *sidLength = kAccountSidLength;
  if constexpr (sizeof(Ch) == 1) {
    std::memcpy(domain, narrow.c_str(), narrow.size() + 1);
  } else {
    std::memcpy(domain, computer.c_str(), (computer.size() + 1) * 2);
  }
  *domainLength = DWORD(domainUnits);
  if (use) *use = SidTypeUser;
  return TRUE;
}

}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (process != kCurrentProcess && !LookupHandle(process, ObjectKind::Process)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // Another process's token is that of the account it was started by: ours.
  *token = IssueHandle(std::make_shared<Token>(geteuid()));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* info, DWORD length,
                         LPDWORD returned) {
  const auto t = LookupAs<Token>(token, ObjectKind::Token);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (infoClass != TokenUser || !returned) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const DWORD needed = DWORD(sizeof(TOKEN_USER)) + kAccountSidLength;
  *returned = needed;
  if (!info || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  auto* user = static_cast<TOKEN_USER*>(info);
  BYTE* sid = static_cast<BYTE*>(info) + sizeof(TOKEN_USER);
  MakeAccountSid(t->uid, sid);
  user->User.Sid = sid;
  user->User.Attributes = 0;
  return TRUE;
}

BOOL IsValidSid(PSID sid) { return SidBytes(sid) ? TRUE : FALSE; }

DWORD GetLengthSid(PSID sid) { return SidBytes(sid); }

BOOL EqualSid(PSID a, PSID b) {
  const DWORD n = SidBytes(a);
  if (!n || n != SidBytes(b)) return Fail(ERROR_SUCCESS, FALSE);
  SetLastError(ERROR_SUCCESS);
  return std::memcmp(a, b, n) == 0 ? TRUE : FALSE;
}

BOOL CopySid(DWORD length, PSID destination, PSID source) {
  const DWORD n = SidBytes(source);
  if (!n || !destination) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (length < n) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(destination, source, n);
  return TRUE;
}

BOOL ConvertSidToStringSidA(PSID sid, LPSTR* text) {
  const DWORD n = SidBytes(sid);
  if (!n || !text) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const auto* s = static_cast<const SID*>(sid);
  unsigned long long authority = 0;
  for (BYTE b : s->IdentifierAuthority) authority = (authority << 8) | b;
  std::string out = "S-1-" + std::to_string(authority);
  for (BYTE i = 0; i < s->SubAuthorityCount; ++i) {
    DWORD sub;
    std::memcpy(&sub, static_cast<const BYTE*>(sid) + 8 + 4 * i, 4);
    out += '-';
    out += std::to_string(sub);
  }
  auto* copy = static_cast<char*>(LocalAlloc(0x40, out.size() + 1));
  if (!copy) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  std::memcpy(copy, out.c_str(), out.size() + 1);
  *text = copy;
  return TRUE;
}

BOOL LookupAccountNameA(LPCSTR system, LPCSTR account, PSID sid, LPDWORD sidLength, LPSTR domain,
                        LPDWORD domainLength, SID_NAME_USE* use) {
  std::u16string wideSystem, wideAccount;
  if (system && !WidenArgument(system, &wideSystem)) return FALSE;
  if (!WidenArgument(account, &wideAccount)) return FALSE;
  return LookupAccount(system ? &wideSystem : nullptr, wideAccount, sid, sidLength, domain, domainLength, use);
}

BOOL LookupAccountNameW(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sidLength, LPWSTR domain,
                        LPDWORD domainLength, SID_NAME_USE* use) {
  std::u16string wideSystem, wideAccount;
  if (system && !WidenArgument(system, &wideSystem)) return FALSE;
  if (!WidenArgument(account, &wideAccount)) return FALSE;
  return LookupAccount(system ? &wideSystem : nullptr, wideAccount, sid, sidLength, domain, domainLength, use);
}

// Every token this layer issues is the process's own account: taking it on
// changes nothing. A handle it did not issue is refused.
BOOL ImpersonateLoggedOnUser(HANDLE token) {
  const auto t = LookupAs<Token>(token, ObjectKind::Token);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return t->uid == geteuid() ? TRUE : Fail(ERROR_ACCESS_DENIED, FALSE);
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision, PSECURITY_DESCRIPTOR* descriptor,
                                                          ULONG* size) {
  if (descriptor) *descriptor = nullptr;
  if (!text || !descriptor || revision != SDDL_REVISION_1 || std::strcmp(text, kOwnerOnly) != 0)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto* made = static_cast<FileDescriptor*>(LocalAlloc(0, sizeof(FileDescriptor)));
  if (!made) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  std::memcpy(made->tag, kDescriptorTag, sizeof made->tag);
  made->mode = 0600;
  *descriptor = made;
  if (size) *size = sizeof(FileDescriptor);
  SetLastError(NO_ERROR);
  return TRUE;
}

namespace win32_internal {

bool DescriptorFileMode(const void* descriptor, mode_t* mode) {
  if (!descriptor) return true;
  const auto* known = static_cast<const FileDescriptor*>(descriptor);
  if (std::memcmp(known->tag, kDescriptorTag, sizeof known->tag) != 0) return false;
  *mode = mode_t(known->mode);
  return true;
}

}  // namespace win32_internal

DWORD FileWritableByOthersW(LPCWSTR path, BOOL* writable) {
  if (!path || !writable) return ERROR_INVALID_PARAMETER;
  *writable = FALSE;
  std::string native;
  if (const DWORD error = Win32NativePathW(path, &native)) return error;
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) return ErrorFromErrno(errno);
  *writable = (st.st_mode & (S_IWGRP | S_IWOTH)) ? TRUE : FALSE;
  return 0;
}
