// The parent passwords the console hands to the services computer: asked of
// the account manager, stored in this computer's secrets store under the
// engine's name for them, deleted by an empty password, never read back.
#include "scheduler/tests/accounttest.h"

// What the engine reads: the password, or "<answer>" for none.
std::string StoredParentPassword(const std::string& path, LONG slot, bool proxy);

namespace {

using namespace accounttest;

using ParentSecretsTest = AccountTest;

ComPtr<ISSParentSecrets> NewParentSecrets() {
  ComPtr<ISSAccountManager> manager = NewManager();
  ComPtr<ISSParentSecrets> secrets;
  EXPECT_EQ(manager->QueryInterface(IID_ISSParentSecrets, secrets.PutVoid()), S_OK);
  return secrets;
}

enum class ParentSecret { Web, Proxy };
std::string Stored(const std::string& path, LONG slot, ParentSecret kind) {
  return StoredParentPassword(path, slot, kind == ParentSecret::Proxy);
}

TEST_F(ParentSecretsTest, DepartureOnlyACallerAtPacketPrivacyStoresAPassword) {
  ComPtr<ISSParentSecrets> secrets = NewParentSecrets();
  const struct {
    const char* name;
    DWORD level;  // 0: no caller
    HRESULT hr;
  } kCases[] = {
      {"no caller", 0, E_ACCESSDENIED},
      {"connect", RPC_C_AUTHN_LEVEL_CONNECT, E_ACCESSDENIED},
      {"integrity", RPC_C_AUTHN_LEVEL_PKT_INTEGRITY, E_ACCESSDENIED},
      {"privacy", RPC_C_AUTHN_LEVEL_PKT_PRIVACY, S_OK},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CallerAt caller(c.level);
    EXPECT_EQ(secrets->SetParentPassword(Text(u"\\\\SRV\\Lib"), 1, kSSParentWebPassword, Text(u"WebSentinel")), c.hr);
    EXPECT_EQ(Stored("\\\\srv\\lib", 1, ParentSecret::Web), c.hr == S_OK ? "WebSentinel" : "<1>");
  }
}

TEST_F(ParentSecretsTest, SlotsKindsTheNormalisedPathAndDeletion) {
  ComPtr<ISSParentSecrets> secrets = NewParentSecrets();
  CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  ASSERT_EQ(secrets->SetParentPassword(Text(u"\\\\SRV\\Lib\\"), 1, kSSParentWebPassword, Text(u"first-web")), S_OK);
  ASSERT_EQ(secrets->SetParentPassword(Text(u"\\\\srv/lib"), 2, kSSParentProxyPassword, Text(u"second-proxy")), S_OK);
  // The engine finds each under the library's normalised path.
  EXPECT_EQ(Stored("\\\\srv\\lib", 1, ParentSecret::Web), "first-web");
  EXPECT_EQ(Stored("\\\\srv\\lib", 2, ParentSecret::Proxy), "second-proxy");
  EXPECT_EQ(Stored("\\\\srv\\lib", 1, ParentSecret::Proxy), "<1>");
  EXPECT_EQ(Stored("\\\\srv\\lib", 2, ParentSecret::Web), "<1>");
  // Replaced, then deleted by an empty and by a null password.
  ASSERT_EQ(secrets->SetParentPassword(Text(u"\\\\srv\\lib"), 1, kSSParentWebPassword, Text(u"again")), S_OK);
  EXPECT_EQ(Stored("\\\\srv\\lib", 1, ParentSecret::Web), "again");
  ASSERT_EQ(secrets->SetParentPassword(Text(u"\\\\srv\\lib"), 1, kSSParentWebPassword, Text(u"")), S_OK);
  EXPECT_EQ(Stored("\\\\srv\\lib", 1, ParentSecret::Web), "<1>");
  ASSERT_EQ(secrets->SetParentPassword(Text(u"\\\\srv\\lib"), 2, kSSParentProxyPassword, nullptr), S_OK);
  EXPECT_EQ(Stored("\\\\srv\\lib", 2, ParentSecret::Proxy), "<1>");
  // Deleting what is not there is no failure.
  EXPECT_EQ(secrets->SetParentPassword(Text(u"\\\\srv\\lib"), 2, kSSParentProxyPassword, nullptr), S_OK);
  // No file under the data root holds it in the clear.
  ASSERT_EQ(secrets->SetParentPassword(Text(u"\\\\srv\\lib"), 1, kSSParentWebPassword, Text(u"ClearTextSentinel")),
            S_OK);
  const std::string everything = EverythingUnderRoot();
  EXPECT_EQ(everything.find("ClearTextSentinel"), std::string::npos);
}

TEST_F(ParentSecretsTest, RefusedArguments) {
  ComPtr<ISSParentSecrets> secrets = NewParentSecrets();
  CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  const std::u16string tooLong(256, u'x');
  const struct {
    const char16_t* path;
    LONG slot, kind;
    const char16_t* password;
  } kCases[] = {
      {u"\\\\srv\\lib", 0, kSSParentWebPassword, u"pw"},  {u"\\\\srv\\lib", 3, kSSParentWebPassword, u"pw"},
      {u"\\\\srv\\lib", 1, 2, u"pw"},                     {u"", 1, kSSParentWebPassword, u"pw"},
      {u"\\\\srv\\lib", 1, kSSParentWebPassword, tooLong.c_str()},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(secrets->SetParentPassword(Text(c.path), c.slot, c.kind, Text(c.password)), E_INVALIDARG);
}

}  // namespace
