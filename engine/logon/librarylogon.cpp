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

namespace {

// The key of the library under the Libraries key: the name the writers
// give it (the path without its leading and trailing backslashes) first,
// then the path as it is given.
bool OpenLibraryKey(const std::string& path, HKEY* key) {
  HKEY libraries = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLibrariesKeyPath, 0, KEY_READ, &libraries) != ERROR_SUCCESS) return false;
  const size_t first = path.find_first_not_of('\\');
  const size_t last = path.find_last_not_of('\\');
  const std::string trimmed = first == std::string::npos ? std::string() : path.substr(first, last - first + 1);
  bool opened = !trimmed.empty() && RegOpenKeyExA(libraries, trimmed.c_str(), 0, KEY_READ, key) == ERROR_SUCCESS;
  if (!opened && trimmed != path)
    opened = !path.empty() && RegOpenKeyExA(libraries, path.c_str(), 0, KEY_READ, key) == ERROR_SUCCESS;
  RegCloseKey(libraries);
  return opened;
}

}  // namespace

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
  HKEY libraryKey = nullptr;
  if (!OpenLibraryKey(path, &libraryKey)) return;
  LONG number = 0;
  DWORD size = sizeof number;
  const LONG read = RegQueryValueExA(libraryKey, "Key", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size);
  RegCloseKey(libraryKey);
  if (read != ERROR_SUCCESS) return;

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
