// The library log-on of the engine's task object: the library's account
// from the scheduler's credential store, its password decrypted, and the
// library's share connected with it for the rest of the operation.
#include <cstdio>
#include <new>
#include <string>

#include "engine/logon/credentials.h"
#include "engine/logon/librarylogon.h"
#include "engine/tasks/lumettasks.h"
#include "libfiles/localvfs.h"

bool CLumetTasks::ReadSecureKeyMaterial(BYTE* buffer, DWORD* size) {
  return CCredentialKey::ReadSecureKeyMaterial(buffer, size);
}
bool CLumetTasks::AcquireCredentialKey() { return credentials_.Acquire(); }
void CLumetTasks::ReleaseCredentialKey() { credentials_.Release(); }
bool CLumetTasks::DecryptCredential(BYTE* data, DWORD* length) { return credentials_.Decrypt(data, length); }

void CLumetTasks::EndLibraryLogon() { libraryShare_.reset(); }

void CLumetTasks::LoginToLibrary(IUnknown* library) {
  std::string path;
  if (!library || FAILED(LocatorTextOf(library, &path))) return;
  LONG number = 0;
  if (!ReadLibraryAccountNumber(path, &number)) return;

  HKEY secure = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecureKeyPath, 0, KEY_READ, &secure) != ERROR_SUCCESS) return;
  char subKey[16];
  std::snprintf(subKey, sizeof subKey, "%d", int(number));
  SecretBytes userName, password;
  const bool stored = ReadStoredAccount(secure, subKey, kLibraryAccountValueBytes, &userName, &password);
  RegCloseKey(secure);
  if (!stored || !AcquireCredentialKey()) return;

  SecretText secret;
  std::string user;
  if (DecryptAccountPassword(credentials_, password, &secret) && AccountUserName(userName, &user)) {
    password.Wipe();
    EndLibraryLogon();
    libraryShare_.reset(new (std::nothrow) CNetShareConnection);
    const HRESULT hr = libraryShare_ ? libraryShare_->Connect(path.c_str(), user.c_str(), secret.c_str())
                                     : E_OUTOFMEMORY;
    if (FAILED(hr)) {
      libraryShare_.reset();
      PushEngineError(hr, 2, EV_LIBRARY_CONNECT_FAILED, user.c_str());
    }
  }
  secret.Wipe();
  password.Wipe();
  ReleaseCredentialKey();
}
