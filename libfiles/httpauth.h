// HTTP authentication: the accounts of a connection and the builders of
// their tokens.
#pragma once

#include <string>

#include "libfiles/httpheaders.h"
#include "libfiles/secrettext.h"
#include "platform/sspi/sspi.h"
#include "platform/types/hresult.h"
#include "platform/win32/wintypes.h"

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
  // while nothing changed; for NTLM the Authenticate message of a whole
  // handshake run on the connection's current TCP connection (nothing is
  // kept for the next build). False when none can be built.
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

// NTLM through the security library: every token goes through one SSPI
// context, so one builder serves one handshake.
class CNtlmAuthGenerator : public CHttpAuthGenerator {
 public:
  CNtlmAuthGenerator() = default;
  ~CNtlmAuthGenerator() override;
  CNtlmAuthGenerator(const CNtlmAuthGenerator&) = delete;
  CNtlmAuthGenerator& operator=(const CNtlmAuthGenerator&) = delete;

  // Loads the security library ("security.dll" on NT 4 and before,
  // "secur32.dll" elsewhere), acquires outbound NTLM credentials and learns
  // the largest token. A null identity or an empty user name passes no
  // account. AUTH_E_GENERATOR when the library cannot be used, for a null
  // password, or for a user name, password or domain of more than 255
  // characters; an SSPI failure as its status with bit 31 set.
  HRESULT Initialize(const HttpAuthIdentity* identity);
  // The Negotiate message, as Base64 text.
  HRESULT GetInitialToken(std::string& token) override;
  // The Authenticate message for the peer's Challenge (both Base64 text).
  HRESULT GetResponseToken(const std::string& challenge, std::string& token) override;

 private:
  HRESULT MakeToken(const std::string* challenge, std::string& token);

  HMODULE library_ = nullptr;
  PSecurityFunctionTableA functions_ = nullptr;
  CredHandle credentials_{};
  bool haveCredentials_ = false;
  TimeStamp expiry_{};
  CtxtHandle context_{};
  bool haveContext_ = false;
  ULONG maxToken_ = 0;
};

constexpr DWORD HTTP_AUTH_GENERATOR_BASIC = 1;
constexpr DWORD HTTP_AUTH_GENERATOR_NTLM = 2;

// A new builder of the given kind for the identity; AUTH_E_GENERATOR with
// *generator null for another kind, a null output, a null identity, user
// name or password (Basic), or a builder that cannot be made (NTLM: see
// CNtlmAuthGenerator::Initialize).
HRESULT CreateAuthGenerator(DWORD kind, const HttpAuthIdentity* identity, CHttpAuthGenerator** generator);
