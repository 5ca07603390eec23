#include "libfiles/httpauth.h"

#include <gtest/gtest.h>

#include <memory>

#include "libfiles/base64.h"
#include "libfiles/httpcodes.h"

namespace {

TEST(Credentials, SchemeNamesAndUsability) {
  const struct {
    DWORD scheme;
    bool named;
    const char* name;
    bool usable;
  } table[] = {
      {HTTP_AUTH_NONE, true, "", true},
      {HTTP_AUTH_BASIC, true, "Basic", true},
      {HTTP_AUTH_NTLM, true, "NTLM", true},
      {HTTP_AUTH_UNSUPPORTED, false, "", false},
  };
  for (const auto& row : table) {
    CHttpCredentials account;
    EXPECT_EQ(account.GetScheme(), HTTP_AUTH_NONE);
    account.SetScheme(row.scheme);
    std::string name = "unchanged";
    EXPECT_EQ(account.GetSchemeName(name), row.named) << row.scheme;
    if (row.named) {
      EXPECT_EQ(name, row.name);
    }
    EXPECT_EQ(account.IsUsable(), row.usable);
  }
}

TEST(Credentials, BasicTokenIsCachedUntilASetterChangesTheAccount) {
  CHttpCredentials account;
  account.SetScheme(HTTP_AUTH_BASIC);
  account.SetUserName("user");
  account.SetPassword("first");
  std::string token;
  ASSERT_TRUE(account.BuildAuthorization(nullptr, token));
  EXPECT_EQ(token, Base64Encode("user:first"));
  // The domain plays no part in Basic, but any setter marks a change.
  account.SetDomain("DOMAIN");
  ASSERT_TRUE(account.BuildAuthorization(nullptr, token));
  EXPECT_EQ(token, Base64Encode("user:first"));
  account.SetPassword("second");
  ASSERT_TRUE(account.BuildAuthorization(nullptr, token));
  EXPECT_EQ(token, Base64Encode("user:second"));
  account.SetPassword(nullptr);
  ASSERT_TRUE(account.BuildAuthorization(nullptr, token));
  EXPECT_EQ(token, Base64Encode("user:"));
}

TEST(Credentials, BuildsFailWhereNoTokenCanBeMade) {
  CHttpCredentials account;
  std::string token = "old";
  EXPECT_TRUE(account.BuildAuthorization(nullptr, token));  // no scheme: empty token
  EXPECT_EQ(token, "");
  account.SetScheme(HTTP_AUTH_BASIC);
  EXPECT_FALSE(account.BuildAuthorization(nullptr, token));  // no user name
  account.SetUserName("u");
  account.SetScheme(HTTP_AUTH_NTLM);
  EXPECT_FALSE(account.BuildAuthorization(nullptr, token));
  account.SetScheme(HTTP_AUTH_UNSUPPORTED);
  EXPECT_FALSE(account.BuildAuthorization(nullptr, token));
  account.SetScheme(7);
  EXPECT_FALSE(account.BuildAuthorization(nullptr, token));
}

TEST(AuthGenerator, CreationByKindAndIdentity) {
  const HttpAuthIdentity full{"u", "p", "d"};
  const HttpAuthIdentity noUser{nullptr, "p", nullptr};
  const HttpAuthIdentity noPassword{"u", nullptr, nullptr};
  const struct {
    DWORD kind;
    const HttpAuthIdentity* identity;
    HRESULT result;
  } table[] = {
      {HTTP_AUTH_GENERATOR_BASIC, &full, S_OK},
      {HTTP_AUTH_GENERATOR_BASIC, nullptr, AUTH_E_GENERATOR},
      {HTTP_AUTH_GENERATOR_BASIC, &noUser, AUTH_E_GENERATOR},
      {HTTP_AUTH_GENERATOR_BASIC, &noPassword, AUTH_E_GENERATOR},
      {HTTP_AUTH_GENERATOR_NTLM, &full, S_OK},
      // NTLM offers no account of the process: without a user name the
      // security package has no credentials.
      {HTTP_AUTH_GENERATOR_NTLM, nullptr, AUTH_E_GENERATOR},
      {HTTP_AUTH_GENERATOR_NTLM, &noUser, AUTH_E_GENERATOR},
      {HTTP_AUTH_GENERATOR_NTLM, &noPassword, AUTH_E_GENERATOR},
      {0, &full, AUTH_E_GENERATOR},
      {3, &full, AUTH_E_GENERATOR},
  };
  for (const auto& row : table) {
    CHttpAuthGenerator* made = reinterpret_cast<CHttpAuthGenerator*>(1);
    EXPECT_EQ(CreateAuthGenerator(row.kind, row.identity, &made), row.result) << row.kind;
    std::unique_ptr<CHttpAuthGenerator> owned(made);
    EXPECT_EQ(made != nullptr, row.result == S_OK);
  }
  EXPECT_EQ(CreateAuthGenerator(HTTP_AUTH_GENERATOR_BASIC, &full, nullptr), AUTH_E_GENERATOR);
}

TEST(AuthGenerator, BasicGivesUserColonPasswordAndNoSecondToken) {
  CBasicAuthGenerator basic("Aladdin", "open sesame");
  std::string token;
  EXPECT_EQ(basic.GetInitialToken(token), S_OK);
  EXPECT_EQ(token, "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(basic.GetResponseToken("ignored", token), S_OK);
  EXPECT_EQ(token, "");
}

TEST(AuthGenerator, NtlmGivesNegotiateThenRefusesABadChallenge) {
  const HttpAuthIdentity identity{"user", "secret", "DOMAIN"};
  CHttpAuthGenerator* made = nullptr;
  ASSERT_EQ(CreateAuthGenerator(HTTP_AUTH_GENERATOR_NTLM, &identity, &made), S_OK);
  std::unique_ptr<CHttpAuthGenerator> ntlm(made);
  std::string token;
  ASSERT_EQ(ntlm->GetInitialToken(token), S_OK);
  std::string negotiate;
  ASSERT_TRUE(Base64Decode(token, negotiate));
  ASSERT_EQ(negotiate.size(), 40u);
  EXPECT_EQ(negotiate.substr(0, 9), std::string("NTLMSSP\0\1", 9));
  // A challenge that is no NTLM message: the package's refusal with bit 31.
  EXPECT_EQ(ntlm->GetResponseToken(Base64Encode("not a challenge"), token), MakeHr(0x80090308u));
  EXPECT_EQ(token, "");
  // Text that is no Base64 at all.
  EXPECT_EQ(ntlm->GetResponseToken("Q", token), AUTH_E_GENERATOR);
}

TEST(SecretText, WipeOverwritesTheWholeBuffer) {
  std::string text(100, 's');
  text.resize(10);
  const char* data = text.data();
  WipeText(text);
  EXPECT_TRUE(text.empty());
  // The buffer is still the string's own: every byte it held is now zero.
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(data[i], '\0') << i;
  CSecretText secret;
  secret.Assign("long enough to leave the small buffer behind");
  secret.Assign("x");
  EXPECT_EQ(secret.Text(), "x");
  EXPECT_EQ(JoinTexts({"a", "", "bc", "d"}), "abcd");
}

}  // namespace
