// The CID share connection: the account of a CID from the scheduler's
// credential store, its password decrypted, and the CID's folder
// connected with it for one CID update.
#include <cstdio>
#include <string>

#include "engine/cid/cidwalk.h"
#include "engine/logon/credentials.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "libfiles/localvfs.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringdata.h"

namespace {

// Closes the key and releases the credential context on every path out.
struct ConnectScope {
  // A null member is skipped by the destructor, so each is set only once its resource is really
  // held.
  HKEY secure = nullptr;
  CCredentialKey* key = nullptr;
  ~ConnectScope() {
    if (secure) RegCloseKey(secure);
    if (key) key->Release();
  }
};

}  // namespace

bool CSyncMCIDDB::ReadSecureKeyMaterial(BYTE* buffer, DWORD* size) {
  return CCredentialKey::ReadSecureKeyMaterial(buffer, size);
}
bool CSyncMCIDDB::AcquireCredentialKey() { return credentials_.Acquire(); }
void CSyncMCIDDB::ReleaseCredentialKey() { credentials_.Release(); }
bool CSyncMCIDDB::DecryptCredential(BYTE* data, DWORD* length) { return credentials_.Decrypt(data, length); }

// The distribution's own nonzero number wins; otherwise the default comes from a node under the
// library root. A failed lookup gives 0 with its error in *result, while a default that is itself
// 0 leaves *result untouched.
DWORD CSyncMCIDDB::CidAccountNumber(IDistribution* cid, HRESULT* result) {
  ComPtr<IDistribution2> own;
  DWORD number = 0;
  if (SUCCEEDED(cid->QueryInterface(IID_IDistribution2, own.PutVoid())) && own &&
      SUCCEEDED(own->GetValue(&number)) && number != 0)
    return number;
  // The first lookup may have failed after writing here, so the fallback starts from zero again.
  number = 0;
  const HRESULT hr = libraryRoot_ ? GetNodePathValue(libraryRoot_.Get(), HSGetU32(&number), {kDefaultCidAccountNode})
                                  : E_UNEXPECTED;
  if (FAILED(hr)) {
    *result = hr;
    return 0;
  }
  return number;
}

HRESULT CSyncMCIDDB::ConnectCID(IDistribution* cid) {
  if (!libraryIndex_) return E_UNEXPECTED;
  ConnectScope scope;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecureKeyPath, 0, KEY_READ, &scope.secure) != ERROR_SUCCESS) {
    // Cleared so that the scope does not close a handle that was never opened.
    scope.secure = nullptr;
    return E_ACCESSDENIED;
  }
  if (!AcquireCredentialKey()) return E_UNEXPECTED;
  // Set only after the acquire succeeded: the returns above release nothing, those below do.
  scope.key = &credentials_;
  // Only an exact S_FALSE goes on; any other answer, error codes included, ends here.
  if (!cid || cid->TestFlag1() != S_FALSE) return E_UNEXPECTED;

  ComPtr<IUnknown> folderObject;
  HRESULT hr = cid->GetObject(IID_IRStringData, folderObject.PutVoid());
  std::string folder;
  if (SUCCEEDED(hr)) hr = LocatorTextOf(folderObject.Get(), &folder);
  if (FAILED(hr)) return hr;

  HRESULT result = S_OK;
  const DWORD number = CidAccountNumber(cid, &result);
  if (number == 0) return result;

  // Room for the longest DWORD, 4294967295, ten digits and the terminator; account 7 gives "7".
  char subKey[16];
  std::snprintf(subKey, sizeof subKey, "%u", unsigned(number));
  SecretBytes userName, password;
  std::string user;
  SecretText secret;
  if (!ReadStoredAccount(scope.secure, subKey, kCidAccountValueBytes, &userName, &password) ||
      !DecryptAccountPassword(credentials_, password, &secret) || !AccountUserName(userName, &user))
    return result;
  // The password is decrypted: the context goes before the connection.
  password.Wipe();
  ReleaseCredentialKey();
  hr = cidShare_.Connect(folder.c_str(), user.c_str(), secret.c_str());
  // Wiped before the result is looked at, so a failed connection leaves no plain text either.
  secret.Wipe();
  if (FAILED(hr)) PushEngineError(hr, 2, EV_CID_CONNECT_FAILED, folder.c_str(), user.c_str());
  return hr;
}

HRESULT CSyncMCIDDB::DisconnectCID() {
  const HRESULT hr = cidShare_.Disconnect();
  // Other success codes, such as S_FALSE, become S_OK; failures pass unchanged.
  return SUCCEEDED(hr) ? S_OK : hr;
}
