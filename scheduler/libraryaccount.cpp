#include "scheduler/libraryaccount.h"

#include <vector>

#include "platform/netapi/lmaccess.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "scheduler/accounts.h"
#include "scheduler/security.h"
#include "tasks/taskregistration.h"

namespace {

// The name and the domain of a user name given as "name" or "DOMAIN\name".
struct AccountName {
  std::u16string domain;  // empty: this computer
  std::u16string name;
};

AccountName SplitUserName(const std::u16string& userName) {
  const size_t slash = userName.find(u'\\');
  if (slash == std::u16string::npos) return {u"", userName};
  return {userName.substr(0, slash), userName.substr(slash + 1)};
}

bool OfThisComputer(const AccountName& account) {
  return account.domain.empty() || account.domain == u"." || IsThisComputer(account.domain);
}

// "COMPUTER\name" of a user name given as "name" or "DOMAIN\name".
std::u16string PrincipalOf(const AccountName& account) {
  return (OfThisComputer(account) ? ThisComputerName() : account.domain) + u"\\" + account.name;
}

HRESULT NetResult(NET_API_STATUS status) { return status == NERR_Success ? S_OK : HRESULT_FROM_WIN32(status); }

// Step 2: a hidden account of this computer with the comment, joined to
// "Administrators" and to the access group (when the computer has that
// group: it is the installer's to make). An account of that name that
// exists already is left as it is. An account that cannot be joined to
// "Administrators" is removed again, so that nothing half made stays.
HRESULT CreateLibraryUser(const std::u16string& userName, const SecretWideText& password) {
  const AccountName account = SplitUserName(userName);
  // Only an account of this computer can be made here.
  if (!OfThisComputer(account)) return HRESULT_FROM_WIN32(NERR_BadUsername);
  std::u16string name = account.name, comment = kLibraryAccountComment;
  USER_INFO_HOST info{};
  info.usrih_name = name.data();
  info.usrih_password = const_cast<WCHAR*>(password.c_str());
  info.usrih_comment = comment.data();
  info.usrih_hidden = TRUE;
  const NET_API_STATUS added = NetUserAdd(nullptr, USER_INFO_LEVEL_HOST, reinterpret_cast<LPBYTE>(&info), nullptr);
  if (added == NERR_UserExists) return S_OK;
  if (added != NERR_Success) return NetResult(added);
  LOCALGROUP_MEMBERS_INFO_3 member{name.data()};
  NET_API_STATUS joined =
      NetLocalGroupAddMembers(nullptr, kAdministratorsGroup, 3, reinterpret_cast<LPBYTE>(&member), 1);
  if (joined == NERR_Success || joined == ERROR_MEMBER_IN_ALIAS) {
    const std::u16string accessGroup = AccessGroupSetting();
    joined = NetLocalGroupAddMembers(nullptr, accessGroup.c_str(), 3, reinterpret_cast<LPBYTE>(&member), 1);
    if (joined == ERROR_MEMBER_IN_ALIAS || joined == ERROR_NO_SUCH_ALIAS) joined = NERR_Success;
  }
  if (joined != NERR_Success) NetUserDel(nullptr, name.c_str());
  return NetResult(joined);
}

// Step 3: a member of "Administrators" that logs on with the password.
HRESULT ProveLibraryAccount(const std::u16string& userName, const SecretWideText& password) {
  const AccountName account = SplitUserName(userName);
  if (!IsLocalGroupMember(kAdministratorsGroup, PrincipalOf(account))) return SS_E_ACCOUNT_NOT_VERIFIED;
  HANDLE token = nullptr;
  if (!LogonUserW(account.name.c_str(), account.domain.empty() ? nullptr : account.domain.c_str(), password.c_str(),
                  LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token))
    return SS_E_ACCOUNT_NOT_VERIFIED;
  CloseHandle(token);
  return S_OK;
}

}  // namespace

std::u16string TaskSurrogatePath() {
  std::vector<WCHAR> program(4096, 0);
  const DWORD n = GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
  std::u16string path(program.data(), n < program.size() ? n : 0);
  const size_t slash = path.find_last_of(u"/\\");
  path.resize(slash == std::u16string::npos ? 0 : slash + 1);
  return path + u"brossel";
}

HRESULT RegisterTaskLibraryAccount(const WCHAR* surrogate, const WCHAR* account, const WCHAR* password) {
  std::string path;
  HRESULT hr = CoGetInprocServerPath(CLSID_DeployAll, &path);
  if (FAILED(hr)) return hr;
  const HMODULE library = LoadLibraryA(path.c_str());
  if (!library) return CO_E_DLLNOTFOUND;
  const auto registerEx =
      reinterpret_cast<DllRegisterServerExFunction>(GetProcAddress(library, kDllRegisterServerExName));
  hr = registerEx ? registerEx(TRUE, surrogate, account, password) : CO_E_ERRORINDLL;
  FreeLibrary(library);
  return hr;
}

HRESULT SetUpLibraryAccount(LONG accountId, bool createUser) {
  // 1.
  std::u16string userName;
  SecretWideText password;
  HRESULT hr = CSSAccountStore::ReadAccount(accountId, &userName, &password);
  // 2.
  if (SUCCEEDED(hr) && createUser) hr = password.empty() ? E_INVALIDARG : CreateLibraryUser(userName, password);
  // 3.
  if (SUCCEEDED(hr)) hr = ProveLibraryAccount(userName, password);
  // 4.
  if (SUCCEEDED(hr)) {
    const std::u16string surrogate = TaskSurrogatePath();
    hr = RegisterTaskLibraryAccount(surrogate.c_str(), userName.c_str(), password.c_str());
  }
  // 5.
  password.Wipe();
  return hr;
}
