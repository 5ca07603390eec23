// HTTP authentication: the accounts of a connection and the builders of
// their tokens.
#pragma once

#include <string>

#include "libfiles/httpheaders.h"
#include "libfiles/secrettext.h"
#include "platform/types/hresult.h"

class CHttpConnection;

// The account a connection answers one kind of challenge with. The scheme
// is set by the challenge handlers; every setter marks the account changed,
// so the next Basic build makes a new token.
class CHttpCredentials {
 public:
  CHttpCredentials() = default;
  CHttpCredentials(const CHttpCredentials&) = delete;
  CHttpCredentials& operator=(const CHttpCredentials&) = delete;

  // A null text counts as empty.
  bool SetUserName(const char* name);
  bool SetPassword(const char* password);
  bool SetDomain(const char* domain);
  bool SetScheme(DWORD scheme);
  DWORD GetScheme() const { return scheme_; }
  bool IsUsable() const { return scheme_ != HTTP_AUTH_UNSUPPORTED; }
  // "Basic", "NTLM" or empty for no scheme; false for an unsupported one.
  bool GetSchemeName(std::string& name) const;
  // The token for the current scheme: empty for none; the cached Basic token
  // while nothing changed. False when none can be built.
  bool BuildAuthorization(CHttpConnection* connection, std::string& token);

  const std::string& GetUserName() const { return user_; }

 private:
  DWORD scheme_ = HTTP_AUTH_NONE;
  std::string user_;
  CSecretText password_;
  std::string domain_;
  bool changed_ = true;
  CSecretText token_;
};

// A builder of the tokens of one authentication; made for one build and
// deleted right after it.
class CHttpAuthGenerator {
 public:
  virtual ~CHttpAuthGenerator() = default;
  // The first token, as Base64 text.
  virtual HRESULT GetInitialToken(std::string& token) = 0;
  // The answer to the peer's challenge (Base64 in, Base64 out).
  virtual HRESULT GetResponseToken(const std::string& challenge, std::string& token) = 0;
};

class CBasicAuthGenerator : public CHttpAuthGenerator {
 public:
  CBasicAuthGenerator(const char* userName, const char* password);
  // The Base64 of user name, ":" and password.
  HRESULT GetInitialToken(std::string& token) override;
  // Basic has no second message: S_OK and no token.
  HRESULT GetResponseToken(const std::string& challenge, std::string& token) override;

 private:
  std::string user_;
  CSecretText password_;
};

struct HttpAuthIdentity {
  const char* userName;
  const char* password;
  const char* domain;
};

constexpr DWORD HTTP_AUTH_GENERATOR_BASIC = 1;
constexpr DWORD HTTP_AUTH_GENERATOR_NTLM = 2;

// A new builder of the given kind for the identity; AUTH_E_GENERATOR with
// *generator null for another kind, a null output, a null identity, user
// name or password (Basic), or a builder that cannot be made.
HRESULT CreateAuthGenerator(DWORD kind, const HttpAuthIdentity* identity, CHttpAuthGenerator** generator);
