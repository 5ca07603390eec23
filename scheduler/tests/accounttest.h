// What the tests of the account store share: a fresh data root on the
// computer THISPC with its share table (ShareFixture), callers faked on the
// calling thread at an authentication level of their own, the key material
// put in by hand, and the store's registry values read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/logon/credentials.h"
#include "engine/testsupport/keymaterial.h"
#include "platform/com/combstr.h"
#include "platform/com/comptr.h"
#include "platform/com/remote.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/secrets/lsa.h"
#include "platform/wnet/testing/sharefixture.h"
#include "scheduler/accounts.h"
#include "storage/com/objectbase.h"

namespace accounttest {

inline void StoreKeyMaterial(const std::string& material) {
  ASSERT_EQ(enginetest::StoreKeyMaterial(material), S_OK);
}

using Bytes = std::vector<BYTE>;

// The call context of a caller at one authentication level.
class FakeCallContext final : public IServerSecurity, public CObjectBase {
 public:
  explicit FakeCallContext(DWORD level) : level_(level) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IServerSecurity>(this, riid); }
  HRESULT QueryBlanket(DWORD* authnService, DWORD* authzService, OLECHAR** serverPrincipal, DWORD* authnLevel,
                       DWORD* impLevel, void** privileges, DWORD* capabilities) override {
    if (authnService) *authnService = RPC_C_AUTHN_WINNT;
    if (authzService) *authzService = RPC_C_AUTHZ_NONE;
    if (serverPrincipal) *serverPrincipal = nullptr;
    if (authnLevel) *authnLevel = level_;
    if (impLevel) *impLevel = RPC_C_IMP_LEVEL_IMPERSONATE;
    if (privileges) *privileges = const_cast<char16_t*>(u"THISPC\\tester");
    if (capabilities) *capabilities = EOAC_NONE;
    return S_OK;
  }
  HRESULT GetCaller(COM_CALLER* caller) override {
    if (!caller) return E_POINTER;
    caller->transport = COM_TRANSPORT_LOCAL;
    caller->computer = u"THISPC";
    caller->account = u"tester";
    caller->authnLevel = level_;
    return S_OK;
  }

 private:
  const DWORD level_;
};

// While it lives, the calls of this thread come from a caller at that
// level; level 0 is no caller at all.
class CallerAt {
 public:
  explicit CallerAt(DWORD level) {
    if (level == 0) return;
    context_ = ComPtr<FakeCallContext>::Adopt(new FakeCallContext(level));
    previous_ = CoSwapCallContext(context_.Get());
    swapped_ = true;
  }
  ~CallerAt() {
    if (swapped_) CoSwapCallContext(previous_);
  }
  CallerAt(const CallerAt&) = delete;
  CallerAt& operator=(const CallerAt&) = delete;

 private:
  ComPtr<FakeCallContext> context_;
  IServerSecurity* previous_ = nullptr;
  bool swapped_ = false;
};

inline ComPtr<ISSAccountManager> NewManager() {
  ComPtr<ISSAccountManager> manager;
  EXPECT_EQ(CreateAccountManager(IID_ISSAccountManager, manager.PutVoid()), S_OK);
  return manager;
}

// A BSTR of the test's own, passed as it is.
struct Text : ComBstr {
  explicit Text(std::u16string_view text) : ComBstr(text) {}
  operator BSTR() const { return Get(); }
};

inline Bytes Utf16Bytes(const std::u16string& text, bool withNul) {
  Bytes bytes;
  for (char16_t c : text) {
    bytes.push_back(BYTE(c & 0xFF));
    bytes.push_back(BYTE(c >> 8));
  }
  if (withNul) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

class AccountTest : public ShareFixture {
 protected:
  // The key material's bytes; empty when there is none.
  static Bytes KeyMaterial() {
    BYTE buffer[kKeyMaterialBytes];
    DWORD size = sizeof buffer;
    if (!CCredentialKey::ReadSecureKeyMaterial(buffer, &size)) return {};
    return Bytes(buffer, buffer + size);
  }
  // A value of an account's key (or, for an empty sub-key, of the Secure
  // key itself); false when it is not there.
  static bool StoredValue(const std::string& subKey, const char16_t* name, Bytes* bytes, DWORD* type = nullptr) {
    const std::string path = std::string(kSecureKeyPath) + (subKey.empty() ? "" : "\\" + subKey);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    bytes->assign(4096, 0);
    DWORD size = DWORD(bytes->size()), kind = 0;
    const LONG read = RegQueryValueExW(key, name, nullptr, &kind, bytes->data(), &size);
    RegCloseKey(key);
    bytes->resize(read == ERROR_SUCCESS ? size : 0);
    if (type) *type = kind;
    return read == ERROR_SUCCESS;
  }
  static void MakeSubKey(const std::string& subKey) {
    HKEY key = nullptr;
    const std::string path = std::string(kSecureKeyPath) + "\\" + subKey;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The account as the engine's credential reader (ConnectCID's steps)
  // gives it back: its user name and decrypted password, 8-bit.
  static bool EngineReads(LONG id, std::string* user, std::string* password) {
    HKEY secure = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecureKeyPath, 0, KEY_READ, &secure) != ERROR_SUCCESS) return false;
    SecretBytes userName, cipher;
    const bool stored =
        ReadStoredAccount(secure, std::to_string(id).c_str(), kCidAccountValueBytes, &userName, &cipher);
    RegCloseKey(secure);
    CCredentialKey key;
    SecretText secret;
    if (!stored || !key.Acquire() || !DecryptAccountPassword(key, cipher, &secret) || !AccountUserName(userName, user))
      return false;
    *password = secret.Text();
    return true;
  }
};

}  // namespace accounttest
