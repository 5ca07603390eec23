#include "scheduler/libraryaccount.h"

#include <vector>

#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "scheduler/accounts.h"
#include "scheduler/security.h"
#include "tasks/taskregistration.h"

namespace {

// "COMPUTER\name" of a user name given as "name" or "DOMAIN\name".
std::u16string PrincipalOf(const std::u16string& userName) {
  if (userName.find(u'\\') != std::u16string::npos) return userName;
  return ThisComputerName() + u"\\" + userName;
}

// Step 2. NetUserAdd (hidden, with the comment) and NetLocalGroupAddMembers
// ("Administrators" and the access group) come with the host daemon's
// account table; until then nothing is made.
HRESULT CreateLibraryUser(const std::u16string&, const SecretWideText&) { return E_NOTIMPL; }

// Step 3. The membership is read from the local groups; the log-on with
// the password (LogonUser) comes with the host daemon's account table.
HRESULT ProveLibraryAccount(const std::u16string& userName, const SecretWideText&) {
  if (!IsLocalGroupMember(kAdministratorsGroup, PrincipalOf(userName))) return SS_E_ACCOUNT_NOT_VERIFIED;
  return E_NOTIMPL;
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
