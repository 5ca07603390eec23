// The NTLM client behind the layer's "NTLM" package: NTLMv2 only, never LM
// or NTLMv1. The cryptography comes from OpenSSL in the crypto layer's
// library context, which loads the default and the legacy providers (MD4
// and RC4 live in the latter); the process's default context is left alone.
//
// Messages from the peer are outside input: every offset and length is
// checked against the bytes received before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sspi/sspi.h"

struct evp_md_st;
struct evp_mac_st;
struct evp_cipher_st;

namespace ntlm {

using Bytes = std::vector<BYTE>;

// Negotiation flags.
constexpr DWORD NEGOTIATE_UNICODE = 0x00000001;
constexpr DWORD NEGOTIATE_OEM = 0x00000002;
constexpr DWORD REQUEST_TARGET = 0x00000004;
constexpr DWORD NEGOTIATE_SIGN = 0x00000010;
constexpr DWORD NEGOTIATE_SEAL = 0x00000020;
constexpr DWORD NEGOTIATE_NTLM = 0x00000200;
constexpr DWORD NEGOTIATE_ALWAYS_SIGN = 0x00008000;
constexpr DWORD TARGET_TYPE_DOMAIN = 0x00010000;
constexpr DWORD TARGET_TYPE_SERVER = 0x00020000;
constexpr DWORD NEGOTIATE_EXTENDED_SESSIONSECURITY = 0x00080000;
constexpr DWORD NEGOTIATE_TARGET_INFO = 0x00800000;
constexpr DWORD NEGOTIATE_VERSION = 0x02000000;
constexpr DWORD NEGOTIATE_128 = 0x20000000;
constexpr DWORD NEGOTIATE_KEY_EXCH = 0x40000000;
constexpr DWORD NEGOTIATE_56 = 0x80000000;

// What the Negotiate message asks for.
constexpr DWORD kNegotiateFlags = NEGOTIATE_UNICODE | NEGOTIATE_OEM | REQUEST_TARGET | NEGOTIATE_NTLM |
                                  NEGOTIATE_ALWAYS_SIGN | NEGOTIATE_EXTENDED_SESSIONSECURITY | NEGOTIATE_VERSION |
                                  NEGOTIATE_128 | NEGOTIATE_KEY_EXCH | NEGOTIATE_56;

// Attribute-value pairs of the TargetInfo field.
constexpr WORD MsvAvEOL = 0;
constexpr WORD MsvAvFlags = 6;
constexpr WORD MsvAvTimestamp = 7;
constexpr DWORD MSV_AV_FLAGS_MIC = 0x2;

constexpr size_t kNegotiateSize = 40;
// The longest TargetInfo a challenge may carry, and with it the longest
// Authenticate message: 88 bytes of header, three texts of 256 characters,
// the LMv2 response, the NTLMv2 response around the pairs and MsvAvFlags,
// the encrypted session key.
constexpr size_t kLongestTargetInfo = 2048;
constexpr size_t kLongestText = 256;
constexpr size_t kMaxTokenSize = 88 + 3 * 2 * kLongestText + 24 + (16 + 28 + kLongestTargetInfo + 8 + 4) + 16;
// The longest challenge read at all.
constexpr size_t kLongestChallenge = 8192;

// A key or hash that is wiped when it goes.
struct Key16 {
  BYTE bytes[16] = {};
  Key16() = default;
  Key16(const Key16& other);
  Key16& operator=(const Key16& other);
  ~Key16();
};

// Overwrites and empties a buffer or a text that held a secret.
void Wipe(Bytes& bytes);
void Wipe(std::u16string& text);

// The primitives, fetched once from the crypto layer's library context.
class Crypto {
 public:
  // The process's one instance; null when a provider or an algorithm could
  // not be loaded (the legacy provider is missing, for instance).
  static const Crypto* Instance();

  Crypto(const Crypto&) = delete;
  Crypto& operator=(const Crypto&) = delete;
  ~Crypto();

  bool Md4(const BYTE* data, size_t size, Key16& out) const;
  // HMAC-MD5 of the pieces, one after the other.
  bool HmacMd5(const Key16& key, std::initializer_list<std::basic_string_view<BYTE>> pieces, Key16& out) const;
  bool Rc4(const Key16& key, const BYTE* in, size_t size, BYTE* out) const;

 private:
  Crypto() = default;
  bool Load();

  evp_md_st* md4_ = nullptr;
  evp_mac_st* hmac_ = nullptr;
  evp_cipher_st* rc4_ = nullptr;
};

// Upper case as the NT hash of version 2 wants it: every character of the
// Windows 1252 repertoire that has a capital in that repertoire gets it
// ("ö" "Ö", "ÿ" "Ÿ", "š" "Š", "œ" "Œ", "ž" "Ž", "ƒ" "Ƒ"); "ß" and "µ" stay,
// and characters outside the repertoire are kept as they are.
std::u16string UpperCase(std::u16string_view text);

// UTF-16LE bytes of a text.
Bytes Utf16Le(std::u16string_view text);

// MD4 of the UTF-16LE password.
bool NtHash(const Crypto& crypto, std::u16string_view password, Key16& out);
// HMAC-MD5 keyed with the NT hash over the upper-cased user and the domain.
bool NtowfV2(const Crypto& crypto, const Key16& ntHash, std::u16string_view user, std::u16string_view domain,
             Key16& out);

// A Challenge message, read.
struct Challenge {
  DWORD flags = 0;
  BYTE serverChallenge[8] = {};
  // The pairs up to MsvAvEOL, without it; empty when the message has none.
  Bytes targetInfo;
  bool hasTargetInfo = false;
  bool hasTimestamp = false;
  uint64_t timestamp = 0;
};

// SEC_E_INVALID_TOKEN unless the message is a whole, well-formed Challenge:
// the signature and type, the fixed header its fields need, TargetInfo
// inside the message and after the header, and pairs that stay inside it
// and end with MsvAvEOL. TargetName is not read and not checked.
SECURITY_STATUS ParseChallenge(const BYTE* data, size_t size, Challenge& out);

// The NTLMv2 responses for one challenge.
struct Responses {
  Key16 ntProofStr;
  Key16 sessionBaseKey;
  Bytes lmResponse;  // 24 bytes
  Bytes ntResponse;  // NTProofStr and the blob
  ~Responses();
};

// `pairs` is the AV pair list of the blob, MsvAvEOL included. With
// `zeroLm` the LMv2 response is Z(24).
bool ComputeResponses(const Crypto& crypto, const Key16& ntowf, const BYTE serverChallenge[8],
                      const BYTE clientChallenge[8], uint64_t time, const Bytes& pairs, bool zeroLm,
                      Responses& out);

// The Version field.
struct Version {
  BYTE major = 0;
  BYTE minor = 0;
  WORD build = 0;
  BYTE revision = 15;
};

// An account as the credentials keep it: texts in UTF-16 and the NT hash.
struct Identity {
  std::u16string user;
  std::u16string domain;
  Key16 ntHash;
  ~Identity();
};

// What a message takes from its surroundings. The system's gives the
// current time, bytes of the system random generator, the version GetVersionExA answers and
// the computer's name; tests give fixed ones.
class Environment {
 public:
  virtual ~Environment() = default;
  // FILETIME ticks.
  virtual uint64_t Now() = 0;
  virtual bool Random(BYTE* out, size_t size) = 0;
  virtual Version OsVersion() = 0;
  virtual std::u16string Workstation() = 0;
};
Environment& SystemEnvironment();

// One client context: Negotiate, then Authenticate for the peer's Challenge.
class Client {
 public:
  Client(const Crypto& crypto, std::shared_ptr<const Identity> identity, Environment& environment);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // The 40-byte Negotiate message with the Version field.
  SECURITY_STATUS Negotiate(Bytes& out);
  // The Authenticate message; SEC_E_INVALID_TOKEN for a challenge that
  // cannot be read, SEC_E_OUT_OF_SEQUENCE before Negotiate or after an
  // Authenticate.
  SECURITY_STATUS Authenticate(const BYTE* challenge, size_t size, Bytes& out);

 private:
  enum class Step { Start, Negotiated, Done };

  const Crypto& crypto_;
  std::shared_ptr<const Identity> identity_;
  Environment& environment_;
  Step step_ = Step::Start;
  Bytes negotiate_;
};

}  // namespace ntlm
