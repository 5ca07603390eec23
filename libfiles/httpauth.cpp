/*
 * Holds the accounts of a connection and turns one into the token of an Authorization line.
 * BuildAuthorization makes a builder through CreateAuthGenerator, uses it for a single token and
 * deletes it. Basic needs no traffic and its token is cached until a setter marks the account
 * changed. NTLM calls back into the connection that asked, which sends the first message and
 * brings the peer's challenge for the second. Texts that held a token or password are wiped after
 * use.
 */
#include "libfiles/httpauth.h"

#include <memory>
#include <new>

#include "libfiles/base64.h"
#include "libfiles/httpcodes.h"
#include "libfiles/httpconnection.h"

bool CHttpCredentials::SetUserName(const char* name) {
  user_.assign(name ? name : "");
  changed_ = true;
  return true;
}

bool CHttpCredentials::SetPassword(const char* password) {
  password_.Assign(password);
  changed_ = true;
  return true;
}

bool CHttpCredentials::SetDomain(const char* domain) {
  domain_.assign(domain ? domain : "");
  changed_ = true;
  return true;
}

bool CHttpCredentials::SetScheme(DWORD scheme) {
  scheme_ = scheme;
  changed_ = true;
  return true;
}

bool CHttpCredentials::GetSchemeName(std::string& name) const {
  switch (scheme_) {
    case HTTP_AUTH_NONE: name.clear(); return true;
    case HTTP_AUTH_BASIC: name = "Basic"; return true;
    case HTTP_AUTH_NTLM: name = "NTLM"; return true;
    default: return false;
  }
}

// The token is wiped first, so a build that answers false leaves it empty rather than holding an
// earlier one.
bool CHttpCredentials::BuildAuthorization(CHttpConnection* connection, std::string& token) {
  WipeText(token);
  switch (scheme_) {
    case HTTP_AUTH_NONE:
      return true;
    case HTTP_AUTH_BASIC: {
      if (!changed_ && !token_.Empty()) {
        token = token_.Text();
        return true;
      }
      if (user_.empty()) return false;
      const HttpAuthIdentity identity{user_.c_str(), password_.Text().c_str(), domain_.c_str()};
      CHttpAuthGenerator* made = nullptr;
      if (FAILED(CreateAuthGenerator(HTTP_AUTH_GENERATOR_BASIC, &identity, &made))) return false;
      std::unique_ptr<CHttpAuthGenerator> generator(made);
      if (FAILED(generator->GetInitialToken(token))) return false;
      token_.Assign(token);
      // Cleared only here, after a token was made, so a failed build is tried anew next time.
      changed_ = false;
      return true;
    }
    case HTTP_AUTH_NTLM: {
      if (!connection) return false;
      // Every build is a whole handshake on the connection's current TCP
      // connection; the builder and its context go at the end.
      const HttpAuthIdentity identity{user_.c_str(), password_.Text().c_str(), domain_.c_str()};
      CHttpAuthGenerator* made = nullptr;
      if (FAILED(CreateAuthGenerator(HTTP_AUTH_GENERATOR_NTLM, &identity, &made))) return false;
      std::unique_ptr<CHttpAuthGenerator> generator(made);
      std::string negotiate;
      std::string challenge;
      // The order is that of the protocol, and && stops at the first step that fails. All three
      // steps need the same builder, since the answer to the challenge continues the security
      // context begun by the first token.
      const bool built = SUCCEEDED(generator->GetInitialToken(negotiate)) &&
                         connection->NtlmHandshake(negotiate, challenge) &&
                         SUCCEEDED(generator->GetResponseToken(challenge, token));
      WipeText(negotiate);
      WipeText(challenge);
      if (!built) WipeText(token);
      return built;
    }
    default:
      return false;
  }
}

CBasicAuthGenerator::CBasicAuthGenerator(const char* userName, const char* password) : user_(userName) {
  password_.Assign(password);
}

HRESULT CBasicAuthGenerator::GetInitialToken(std::string& token) {
  // User name "user" and password "pass" give "user:pass", sent as "dXNlcjpwYXNz". The plain text
  // holds the password, hence the wipe below.
  std::string plain = user_ + ":" + password_.Text();
  WipeText(token);
  token = Base64Encode(plain);
  WipeText(plain);
  return S_OK;
}

HRESULT CBasicAuthGenerator::GetResponseToken(const std::string&, std::string& token) {
  token.clear();
  return S_OK;
}

HRESULT CreateAuthGenerator(DWORD kind, const HttpAuthIdentity* identity, CHttpAuthGenerator** generator) {
  if (!generator) return AUTH_E_GENERATOR;
  *generator = nullptr;
  if (kind == HTTP_AUTH_GENERATOR_NTLM) {
    std::unique_ptr<CNtlmAuthGenerator> ntlm(new (std::nothrow) CNtlmAuthGenerator);
    // A failed Initialize deletes the builder through the unique_ptr, and its own status is
    // replaced by AUTH_E_GENERATOR.
    if (!ntlm || FAILED(ntlm->Initialize(identity))) return AUTH_E_GENERATOR;
    *generator = ntlm.release();
    return S_OK;
  }
  if (kind != HTTP_AUTH_GENERATOR_BASIC) return AUTH_E_GENERATOR;
  // The constructor makes a std::string of the user name, which must not be null. The domain is
  // not looked at for Basic.
  if (!identity || !identity->userName || !identity->password) return AUTH_E_GENERATOR;
  *generator = new (std::nothrow) CBasicAuthGenerator(identity->userName, identity->password);
  return *generator ? S_OK : AUTH_E_GENERATOR;
}
