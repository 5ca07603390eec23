// The account store and its manager: the callers its first four calls
// take, the bounds of its texts, its ids, a password that never comes back
// and is kept by a change of the user name, the stored form against the
// engine's reader and another RC2, and the share test.
#include <algorithm>
#include <thread>

#include "platform/crypto/testing/referencerc2.h"
#include "platform/win32/message.h"
#include "platform/wnet/wnet.h"
#include "scheduler/tests/accounttest.h"

namespace {

using namespace accounttest;

using AccountManagerCallers = AccountTest;
using AccountManagerTexts = AccountTest;
using AccountStoreIds = AccountTest;
using AccountStoreForm = AccountTest;
using AccountShareTest = AccountTest;

std::u16string Of(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

TEST_F(AccountManagerCallers, OnlyACallerAtPacketPrivacyReachesTheFirstFourCalls) {
  ComPtr<ISSAccountManager> manager = NewManager();
  LONG id = 0;
  {
    CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
    ASSERT_EQ(manager->AddAccount(Text(u"VESK\\lib"), Text(u"first"), &id), S_OK);
  }
  const struct {
    const char* name;
    DWORD level;  // 0: no caller
    HRESULT hr;
  } cases[] = {
      {"no caller", 0, E_ACCESSDENIED},
      {"none", RPC_C_AUTHN_LEVEL_NONE, E_ACCESSDENIED},
      {"connect", RPC_C_AUTHN_LEVEL_CONNECT, E_ACCESSDENIED},
      {"integrity", RPC_C_AUTHN_LEVEL_PKT_INTEGRITY, E_ACCESSDENIED},
      {"privacy", RPC_C_AUTHN_LEVEL_PKT_PRIVACY, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallerAt caller(c.level);
    LONG added = -1;
    EXPECT_EQ(manager->AddAccount(Text(u"VESK\\other"), Text(u"pw"), &added), c.hr);
    EXPECT_EQ(manager->SetAccount(Text(u"VESK\\changed"), Text(u"second"), id), c.hr);
    BSTR user = nullptr;
    EXPECT_EQ(manager->GetAccount(id, &user, nullptr), c.hr);
    EXPECT_EQ(Of(user), c.hr == S_OK ? u"VESK\\changed" : u"");
    SysFreeString(user);
    EXPECT_EQ(manager->RemoveAccount(added), c.hr);
    if (c.hr != S_OK) {
      // Nothing was changed by a refused call.
      EXPECT_EQ(added, 0);
      std::string name, password;
      ASSERT_TRUE(EngineReads(id, &name, &password));
      EXPECT_EQ(name, "VESK\\lib");
      EXPECT_EQ(password, "first");
      Bytes ignored;
      EXPECT_FALSE(StoredValue(std::to_string(id + 1), u"Username", &ignored));
    }
  }
  // The share test asks for no level.
  CallerAt caller(RPC_C_AUTHN_LEVEL_CONNECT);
  BSTR message = nullptr;
  EXPECT_EQ(manager->TestShareAccess(Text(u"x"), Text(u"y"), Text(u"\\\\THISPC\\none"), &message), S_FALSE);
  SysFreeString(message);
}

TEST_F(AccountManagerTexts, LongTextsUnknownIdsAndMissingOutputsAreRefused) {
  ComPtr<ISSAccountManager> manager = NewManager();
  CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  const std::u16string longest(255, u'p');
  LONG id = 0;
  ASSERT_EQ(manager->AddAccount(Text(u"user"), Text(longest), &id), S_OK);
  std::string name, password;
  ASSERT_TRUE(EngineReads(id, &name, &password));
  EXPECT_EQ(password, std::string(255, 'p'));
  const std::u16string tooLong(256, u'p');
  LONG none = -1;
  EXPECT_EQ(manager->AddAccount(Text(u"user"), Text(tooLong), &none), E_INVALIDARG);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(manager->SetAccount(Text(u"user"), Text(tooLong), id), E_INVALIDARG);
  EXPECT_EQ(manager->AddAccount(Text(u"user"), Text(u"pw"), nullptr), E_POINTER);
  BSTR user = nullptr;
  EXPECT_EQ(manager->GetAccount(id, nullptr, nullptr), E_POINTER);
  for (LONG unknown : {0L, -1L, 2L, 0x7FFFFFFFL}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(manager->GetAccount(unknown, &user, nullptr), E_INVALIDARG);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(manager->SetAccount(Text(u"user"), nullptr, unknown), E_INVALIDARG);
    EXPECT_EQ(manager->RemoveAccount(unknown), E_INVALIDARG);
  }
  Bytes ignored;
  EXPECT_FALSE(StoredValue("2", u"Username", &ignored));
  ASSERT_EQ(manager->RemoveAccount(id), S_OK);
  EXPECT_EQ(manager->GetAccount(id, &user, nullptr), E_INVALIDARG);
}

// The user name is bounded as the password is, so that the library's
// reader (512 bytes) always reads it, and neither text may hold a NUL,
// which would cut what the engine reads back.
TEST_F(AccountManagerTexts, DepartureLongUserNamesAndNulsAreRefused) {
  ComPtr<ISSAccountManager> manager = NewManager();
  CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  LONG id = 0;
  ASSERT_EQ(manager->AddAccount(Text(std::u16string(255, u'u')), Text(u"pw"), &id), S_OK);
  const std::u16string withNul(u"pw\0tail", 7);
  const struct {
    std::u16string user, password;
  } cases[] = {
      {std::u16string(256, u'u'), u"pw"},
      {std::u16string(u"us\0er", 5), u"pw"},
      {u"user", withNul},
  };
  for (const auto& c : cases) {
    LONG none = -1;
    EXPECT_EQ(manager->AddAccount(Text(c.user), Text(c.password), &none), E_INVALIDARG);
    EXPECT_EQ(manager->SetAccount(Text(c.user), Text(c.password), id), E_INVALIDARG);
  }
  std::string name, password;
  ASSERT_TRUE(EngineReads(id, &name, &password));
  EXPECT_EQ(name, std::string(255, 'u'));
  EXPECT_EQ(password, "pw");
}

TEST_F(AccountManagerTexts, NoPasswordComesBackAndANullOneKeepsTheStoredPassword) {
  ComPtr<ISSAccountManager> manager = NewManager();
  CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  LONG id = 0;
  ASSERT_EQ(manager->AddAccount(Text(u"VESK\\user1"), Text(u"first-password"), &id), S_OK);
  BSTR user = nullptr;
  BSTR password = reinterpret_cast<BSTR>(0x1);  // overwritten with null
  ASSERT_EQ(manager->GetAccount(id, &user, &password), S_OK);
  EXPECT_EQ(Of(user), u"VESK\\user1");
  EXPECT_EQ(password, nullptr);
  SysFreeString(user);

  ASSERT_EQ(manager->SetAccount(Text(u"VESK\\user2"), nullptr, id), S_OK);
  std::string name, secret;
  ASSERT_TRUE(EngineReads(id, &name, &secret));
  EXPECT_EQ(name, "VESK\\user2");
  EXPECT_EQ(secret, "first-password");
  // An empty password is a password, not none.
  ASSERT_EQ(manager->SetAccount(Text(u"VESK\\user3"), Text(u""), id), S_OK);
  ASSERT_TRUE(EngineReads(id, &name, &secret));
  EXPECT_EQ(name, "VESK\\user3");
  EXPECT_EQ(secret, "");
  ASSERT_EQ(manager->SetAccount(Text(u"VESK\\user3"), Text(u"third"), id), S_OK);
  ASSERT_TRUE(EngineReads(id, &name, &secret));
  EXPECT_EQ(secret, "third");
  // A null user name is an empty one.
  ASSERT_EQ(manager->SetAccount(nullptr, nullptr, id), S_OK);
  ASSERT_TRUE(EngineReads(id, &name, &secret));
  EXPECT_EQ(name, "");
  EXPECT_EQ(secret, "third");
}

TEST_F(AccountStoreIds, EachAccountTakesTheLowestUnusedIdOfOneOrMore) {
  const struct {
    std::vector<std::string> subKeys;
    LONG next;
  } cases[] = {
      {{}, 1},
      {{"1", "3"}, 2},
      {{"1", "2"}, 3},
      {{"2"}, 1},
      // Names that are not an id's own decimal form hold no id.
      {{"0", "01", "1x", "-1", "x"}, 1},
      {{"1", "2147483648"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subKeys.size());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSecureKeyPath);
    HKEY secure = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSecureKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &secure,
                              nullptr),
              ERROR_SUCCESS);
    for (const std::string& k : c.subKeys) MakeSubKey(k);
    LONG next = 0;
    EXPECT_EQ(CSSAccountStore::LowestUnusedId(secure, &next), S_OK);
    EXPECT_EQ(next, c.next);
    RegCloseKey(secure);
    for (const std::string& k : c.subKeys)
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kSecureKeyPath) + "\\" + k).c_str());
  }
  // Through the manager: 1, 2, 3; with 2 removed the next is 2 again.
  ComPtr<ISSAccountManager> manager = NewManager();
  CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  std::vector<LONG> ids;
  for (int i = 0; i < 3; ++i) {
    LONG id = 0;
    ASSERT_EQ(manager->AddAccount(Text(u"user"), Text(u"pw"), &id), S_OK);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<LONG>{1, 2, 3}));
  ASSERT_EQ(manager->RemoveAccount(2), S_OK);
  LONG id = 0;
  ASSERT_EQ(manager->AddAccount(Text(u"user"), Text(u"pw"), &id), S_OK);
  EXPECT_EQ(id, 2);
  Bytes ignored;
  EXPECT_FALSE(StoredValue("0", u"Username", &ignored));
}

TEST_F(AccountStoreIds, AddsFromManyThreadsTakeDistinctIds) {
  constexpr int kThreads = 8;
  std::vector<LONG> ids(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&ids, i] {
      ComPtr<ISSAccountManager> manager = NewManager();
      CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
      EXPECT_EQ(manager->AddAccount(Text(u"user" + std::u16string(1, char16_t(u'0' + i))), Text(u"pw"), &ids[i]),
                S_OK);
    });
  }
  for (auto& t : threads) t.join();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(KeyMaterial().size(), kKeyMaterialRandomBytes);
}

TEST_F(AccountStoreForm, TheStoredPasswordIsTheUtf16TextWithItsNulUnderAnotherRc2) {
  const std::string material = "fixed key material for the test";
  StoreKeyMaterial(material);
  ComPtr<ISSAccountManager> manager = NewManager();
  CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  LONG id = 0;
  ASSERT_EQ(manager->AddAccount(Text(u"VESK\\lib"), Text(u"Zq7-secret"), &id), S_OK);
  ASSERT_EQ(id, 1);
  Bytes user, password;
  DWORD type = 0;
  ASSERT_TRUE(StoredValue("1", u"Username", &user, &type));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(user, Utf16Bytes(u"VESK\\lib", true));
  ASSERT_TRUE(StoredValue("1", u"Password", &password, &type));
  EXPECT_EQ(type, REG_BINARY);
  // 22 bytes of text and NUL, padded to 24.
  const Bytes plain = Utf16Bytes(u"Zq7-secret", true);
  EXPECT_EQ(password, cryptotest::ReferenceEncrypt(material, plain));
  Bytes decrypted;
  ASSERT_TRUE(cryptotest::ReferenceDecrypt(material, password, &decrypted));
  EXPECT_EQ(decrypted, plain);
  // The key material is left as it was, and none is in the registry.
  EXPECT_EQ(KeyMaterial(), Bytes(material.begin(), material.end()));
  Bytes none;
  EXPECT_FALSE(StoredValue("", u"Password", &none));
}

TEST_F(AccountStoreForm, TheFirstAddMakesRandomKeyMaterialInTheSecretsStoreOnly) {
  EXPECT_TRUE(KeyMaterial().empty());
  ComPtr<ISSAccountManager> manager = NewManager();
  CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  LONG id = 0;
  ASSERT_EQ(manager->AddAccount(Text(u"VESK\\lib"), Text(u"Zq7-secret"), &id), S_OK);
  const Bytes material = KeyMaterial();
  ASSERT_EQ(material.size(), kKeyMaterialRandomBytes);
  EXPECT_NE(material, Bytes(kKeyMaterialRandomBytes, 0));
  ASSERT_EQ(manager->AddAccount(Text(u"VESK\\two"), Text(u"other"), &id), S_OK);
  EXPECT_EQ(KeyMaterial(), material);
  // Neither the key material nor the password is anywhere but in the
  // secrets files; the registry holds the ciphertext.
  const std::string all = EverythingUnderRoot();
  const std::string materialText(material.begin(), material.end());
  const Bytes wide = Utf16Bytes(u"Zq7-secret", false);
  for (const std::string& secret : {std::string("Zq7-secret"), std::string(wide.begin(), wide.end())})
    EXPECT_EQ(all.find(secret), std::string::npos);
  Bytes password;
  ASSERT_TRUE(StoredValue("1", u"Password", &password));
  EXPECT_EQ(password, cryptotest::ReferenceEncrypt(materialText, Utf16Bytes(u"Zq7-secret", true)));
}

// ---- The share test ------------------------------------------------------------------------

std::string SystemText(DWORD code) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, LANG_NEUTRAL_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string out = text ? text : "";
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(AccountShareTest, TheRightPasswordReachesTheShareAndTheWrongOneSaysWhy) {
  Share("THISPC", "docs");
  Account("THISPC", "", "libuser", {}, "right-Zq7");
  ComPtr<ISSAccountManager> manager = NewManager();
  std::u16string reached = u"The share \\\\THISPC\\docs was reached as libuser.";
  std::u16string notReached;
  Utf8ToUtf16("The share \\\\THISPC\\docs could not be reached as libuser: " + SystemText(ERROR_LOGON_FAILURE),
              &notReached);
  const struct {
    const char16_t* password;
    HRESULT hr;
    std::u16string message;
  } cases[] = {
      {u"right-Zq7", S_OK, reached},
      {u"wrong-Zq7", S_FALSE, notReached},
  };
  for (const auto& c : cases) {
    WNetClearCallRecords();
    BSTR message = nullptr;
    EXPECT_EQ(manager->TestShareAccess(Text(u"libuser"), Text(c.password), Text(u"\\\\THISPC\\docs"), &message),
              c.hr);
    EXPECT_EQ(Of(message), c.message);
    SysFreeString(message);
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().rfind("WNetAddConnection2A \\\\THISPC\\docs libuser ", 0), 0u) << calls.front();
    if (c.hr == S_OK) {
      // One connection, cancelled afterwards.
      EXPECT_EQ(calls, (std::vector<std::string>{"WNetAddConnection2A \\\\THISPC\\docs libuser 0",
                                                 "WNetCancelConnection2A \\\\THISPC\\docs  0"}));
    }
    for (const std::string& call : calls) EXPECT_EQ(call.find("Zq7"), std::string::npos) << call;
  }
  // Again after the cancel: the process holds no connection that could
  // conflict.
  BSTR message = nullptr;
  EXPECT_EQ(manager->TestShareAccess(Text(u"libuser"), Text(u"right-Zq7"), Text(u"\\\\THISPC\\docs"), &message), S_OK);
  SysFreeString(message);
  EXPECT_EQ(manager->TestShareAccess(Text(u"libuser"), Text(u"right-Zq7"), Text(u"\\\\THISPC\\docs"), nullptr),
            E_POINTER);
}

// Without a user name, the service's own account needs no connection, and
// the share counts as reached only when its folder can be seen.
TEST_F(AccountShareTest, DepartureWithoutAUserNameTheShareMustBeThere) {
  Share("THISPC", "docs");
  Share("THISPC", "gone", false);
  ComPtr<ISSAccountManager> manager = NewManager();
  BSTR message = nullptr;
  EXPECT_EQ(manager->TestShareAccess(nullptr, nullptr, Text(u"\\\\THISPC\\docs"), &message), S_OK);
  EXPECT_EQ(Of(message), u"The share \\\\THISPC\\docs was reached as .");
  SysFreeString(message);
  message = nullptr;
  EXPECT_EQ(manager->TestShareAccess(Text(u""), nullptr, Text(u"\\\\THISPC\\gone"), &message), S_FALSE);
  EXPECT_EQ(Of(message).rfind(u"The share \\\\THISPC\\gone could not be reached as : ", 0), 0u);
  SysFreeString(message);
}

}  // namespace
