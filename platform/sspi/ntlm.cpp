/*
 * Speaks the client side of NTLMv2: emits a Negotiate message, reads the peer's Challenge and
 * answers with an Authenticate message. Client keeps the order in step_, and ParseChallenge checks
 * the bytes first, so the later loop over targetInfo needs no bounds checks of its own. Keys come
 * in a chain: NtHash, NtowfV2, then ComputeResponses, whose session base key becomes or encrypts
 * the exported key behind the MIC. Time, random bytes, version and workstation name come through
 * Environment, the algorithms through Crypto.
 */
#include "platform/sspi/ntlm.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <mutex>

#include "platform/crypto/libcontext.h"
#include "platform/nls/nls.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/timeapi.h"

namespace ntlm {

namespace {

constexpr BYTE kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr DWORD kNegotiateType = 1;
constexpr DWORD kChallengeType = 2;
constexpr DWORD kAuthenticateType = 3;
constexpr size_t kChallengeHeader = 32;          // up to the server challenge
constexpr size_t kChallengeHeaderWithInfo = 48;  // with Reserved and TargetInfoFields
constexpr size_t kAuthenticateHeader = 64;
constexpr size_t kVersionSize = 8;
constexpr size_t kMicOffset = kAuthenticateHeader + kVersionSize;

// The flags of the Authenticate message that the client may echo from the
// challenge; the target type and the offers it does not take are dropped.
constexpr DWORD kEchoedFlags = NEGOTIATE_UNICODE | NEGOTIATE_OEM | NEGOTIATE_SIGN | NEGOTIATE_SEAL |
                               NEGOTIATE_NTLM | NEGOTIATE_ALWAYS_SIGN | NEGOTIATE_EXTENDED_SESSIONSECURITY |
                               NEGOTIATE_TARGET_INFO | NEGOTIATE_VERSION | NEGOTIATE_128 | NEGOTIATE_KEY_EXCH |
                               NEGOTIATE_56;

WORD ReadWord(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; p[3] << 24 as a plain int would reach the sign bit for
// values from 0x80.
DWORD ReadDword(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }
uint64_t ReadQword(const BYTE* p) { return uint64_t(ReadDword(p)) | (uint64_t(ReadDword(p + 4)) << 32); }

void PutWord(BYTE* p, WORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
}
void PutDword(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}

void AppendWord(Bytes& out, WORD v) {
  out.push_back(BYTE(v));
  out.push_back(BYTE(v >> 8));
}
void AppendDword(Bytes& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}
void AppendQword(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(BYTE(v >> (8 * i)));
}
void AppendBytes(Bytes& out, const BYTE* data, size_t size) { out.insert(out.end(), data, data + size); }

void PutVersion(BYTE* p, const Version& v) {
  p[0] = v.major;
  p[1] = v.minor;
  PutWord(p + 2, v.build);
  p[4] = p[5] = p[6] = 0;
  p[7] = v.revision;
}

std::basic_string_view<BYTE> View(const BYTE* data, size_t size) { return {data, size}; }
std::basic_string_view<BYTE> View(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }
std::basic_string_view<BYTE> View(const Key16& key) { return {key.bytes, 16}; }

// A payload field (length, maximum length, offset) that must lie inside the
// message and, when it holds anything, after the fixed header.
bool FieldInside(const BYTE* field, size_t messageSize, size_t headerSize, size_t* offset, size_t* length) {
  *length = ReadWord(field);
  *offset = ReadDword(field + 4);
  // An empty field passes with its offset unchecked, so callers must not use the offset when the
  // length is 0.
  if (*length == 0) return true;
  // Summed in 64 bits: an offset near 0xFFFFFFFF plus a length would wrap in 32 bits and seem to
  // fit.
  return *offset >= headerSize && uint64_t(*offset) + *length <= messageSize;
}

}  // namespace

// ---- Secrets ----

Key16::Key16(const Key16& other) { std::memcpy(bytes, other.bytes, 16); }
Key16& Key16::operator=(const Key16& other) {
  std::memcpy(bytes, other.bytes, 16);
  return *this;
}
// SecureZeroMemory rather than memset, which the compiler may drop for an object about to go away.
Key16::~Key16() { SecureZeroMemory(bytes, sizeof bytes); }

void Wipe(Bytes& bytes) {
  // Covers the capacity, not just the size, so that bytes left from longer earlier contents are
  // overwritten too.
  if (bytes.capacity() > 0) SecureZeroMemory(bytes.data(), bytes.capacity());
  bytes.clear();
}

void Wipe(std::u16string& text) {
  if (text.capacity() > 0) SecureZeroMemory(text.data(), text.capacity() * sizeof(char16_t));
  text.clear();
}

Identity::~Identity() {
  Wipe(user);
  Wipe(domain);
}

Responses::~Responses() {
  Wipe(lmResponse);
  Wipe(ntResponse);
}

// ---- Cryptography ----

const Crypto* Crypto::Instance() {
  static std::once_flag once;
  static std::unique_ptr<Crypto> instance;
  // Runs once per process. If Load fails, instance stays null for good: later calls return null
  // without another attempt, and the half-loaded object is freed by its destructor.
  std::call_once(once, [] {
    std::unique_ptr<Crypto> made(new Crypto());
    if (made->Load()) instance = std::move(made);
  });
  return instance.get();
}

bool Crypto::Load() {
  OSSL_LIB_CTX* context = CryptLibraryContext();
  if (!context) return false;
  md4_ = EVP_MD_fetch(context, "MD4", nullptr);
  hmac_ = EVP_MAC_fetch(context, "HMAC", nullptr);
  rc4_ = EVP_CIPHER_fetch(context, "RC4", nullptr);
  return md4_ && hmac_ && rc4_;
}

Crypto::~Crypto() {
  EVP_MD_free(md4_);
  EVP_MAC_free(hmac_);
  EVP_CIPHER_free(rc4_);
}

bool Crypto::Md4(const BYTE* data, size_t size, Key16& out) const {
  unsigned int length = 0;
  return EVP_Digest(data, size, out.bytes, &length, md4_, nullptr) == 1 && length == 16;
}

bool Crypto::HmacMd5(const Key16& key, std::initializer_list<std::basic_string_view<BYTE>> pieces,
                     Key16& out) const {
  EVP_MAC_CTX* mac = EVP_MAC_CTX_new(hmac_);
  if (!mac) return false;
  char digest[] = "MD5";
  // A length of 0 tells OpenSSL to measure the string itself. The array is writable because the
  // call takes a non-const char pointer.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  bool ok = EVP_MAC_init(mac, key.bytes, sizeof key.bytes, params) == 1;
  for (const auto& piece : pieces) {
    // Empty pieces, such as an empty domain, are skipped and add nothing to the MAC. After a
    // failure the remaining updates are skipped as well, but control still reaches the one place
    // that frees the context.
    if (ok && !piece.empty()) ok = EVP_MAC_update(mac, piece.data(), piece.size()) == 1;
  }
  size_t length = 0;
  ok = ok && EVP_MAC_final(mac, out.bytes, &length, sizeof out.bytes) == 1 && length == 16;
  EVP_MAC_CTX_free(mac);
  return ok;
}

// A new context for each call, so the keystream starts afresh every time. The output is as long as
// the input, and size must fit an int.
bool Crypto::Rc4(const Key16& key, const BYTE* in, size_t size, BYTE* out) const {
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  if (!cipher) return false;
  int written = 0;
  int last = 0;
  const bool ok = EVP_EncryptInit_ex2(cipher, rc4_, key.bytes, nullptr, nullptr) == 1 &&
                  EVP_EncryptUpdate(cipher, out, &written, in, int(size)) == 1 &&
                  EVP_EncryptFinal_ex(cipher, out + written, &last) == 1 && size_t(written + last) == size;
  EVP_CIPHER_CTX_free(cipher);
  return ok;
}

// ---- Texts and keys ----

std::u16string UpperCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    // Here a capital lies 0x20 below its small letter: 0x00E9 becomes 0x00C9. 0x00F7 is the
    // division sign and would turn into the multiplication sign, so it is left out.
    if ((c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7)) {
      c = char16_t(c - 0x20);
    } else {
      switch (c) {
        case 0x00FF: c = 0x0178; break;  // ÿ
        case 0x0153: c = 0x0152; break;  // œ
        case 0x0161: c = 0x0160; break;  // š
        case 0x017E: c = 0x017D; break;  // ž
        case 0x0192: c = 0x0191; break;  // ƒ
        default: break;
      }
    }
  }
  return out;
}

Bytes Utf16Le(std::u16string_view text) {
  Bytes out;
  // Reserving the full size avoids regrowth, which would leave copies of a password in freed
  // memory that Wipe cannot reach.
  out.reserve(text.size() * 2);
  for (const char16_t c : text) AppendWord(out, WORD(c));
  return out;
}

bool NtHash(const Crypto& crypto, std::u16string_view password, Key16& out) {
  Bytes bytes = Utf16Le(password);
  const bool ok = crypto.Md4(bytes.data(), bytes.size(), out);
  Wipe(bytes);
  return ok;
}

bool NtowfV2(const Crypto& crypto, const Key16& ntHash, std::u16string_view user, std::u16string_view domain,
             Key16& out) {
  // Only the user is upper-cased. The domain is hashed as given, so a different spelling of its
  // case yields a different key.
  std::u16string upper = UpperCase(user);
  Bytes who = Utf16Le(upper);
  Bytes where = Utf16Le(domain);
  const bool ok = crypto.HmacMd5(ntHash, {View(who), View(where)}, out);
  Wipe(upper);
  Wipe(who);
  Wipe(where);
  return ok;
}

// ---- Challenge ----

SECURITY_STATUS ParseChallenge(const BYTE* data, size_t size, Challenge& out) {
  // Clears results of an earlier parse. On an error the caller may still find flags or a timestamp
  // filled in, so only the status tells whether out can be used.
  out = Challenge();
  // The 32 bytes required here cover the reads of the type at 8, the flags at 20 and the server
  // challenge at 24 to 31.
  if (!data || size < kChallengeHeader || size > kLongestChallenge) return SEC_E_INVALID_TOKEN;
  if (std::memcmp(data, kSignature, sizeof kSignature) != 0 || ReadDword(data + 8) != kChallengeType) {
    return SEC_E_INVALID_TOKEN;
  }
  out.flags = ReadDword(data + 20);
  std::memcpy(out.serverChallenge, data + 24, 8);
  const bool withInfo = (out.flags & NEGOTIATE_TARGET_INFO) != 0;
  // The TargetInfo field occupies bytes 40 to 47, so it may be read only once the longer header is
  // known to be there.
  if (withInfo && size < kChallengeHeaderWithInfo) return SEC_E_INVALID_TOKEN;
  const size_t header = withInfo ? kChallengeHeaderWithInfo : kChallengeHeader;
  // TargetName is never read, so its field is not held against the
  // message: some proxies' helpers leave garbage in its offset.
  if (!withInfo) return SEC_E_OK;
  size_t offset = 0;
  size_t length = 0;
  if (!FieldInside(data + 40, size, header, &offset, &length) || length > kLongestTargetInfo) {
    return SEC_E_INVALID_TOKEN;
  }
  if (length == 0) return SEC_E_OK;
  const BYTE* pairs = data + offset;
  size_t at = 0;
  for (;;) {
    // The subtraction cannot wrap, as each accepted pair keeps at within length. With length 16, a
    // timestamp pair takes 4 + 8 bytes, at becomes 12, and the 4 left just hold MsvAvEOL.
    if (length - at < 4) return SEC_E_INVALID_TOKEN;  // the list ends without MsvAvEOL
    const WORD id = ReadWord(pairs + at);
    const size_t valueSize = ReadWord(pairs + at + 2);
    if (valueSize > length - at - 4) return SEC_E_INVALID_TOKEN;
    // The first MsvAvEOL ends the list; bytes of the field after it are ignored.
    if (id == MsvAvEOL) {
      if (valueSize != 0) return SEC_E_INVALID_TOKEN;
      break;
    }
    if (id == MsvAvTimestamp) {
      if (valueSize != 8) return SEC_E_INVALID_TOKEN;
      out.hasTimestamp = true;
      out.timestamp = ReadQword(pairs + at + 4);
    } else if (id == MsvAvFlags && valueSize != 4) {
      // Authenticate rewrites the value of MsvAvFlags in place as a DWORD, which relies on these 4
      // bytes.
      return SEC_E_INVALID_TOKEN;
    }
    at += 4 + valueSize;
  }
  out.targetInfo.assign(pairs, pairs + at);
  out.hasTargetInfo = true;
  return SEC_E_OK;
}

// ---- Responses ----

bool ComputeResponses(const Crypto& crypto, const Key16& ntowf, const BYTE serverChallenge[8],
                      const BYTE clientChallenge[8], uint64_t time, const Bytes& pairs, bool zeroLm,
                      Responses& out) {
  // The blob: version 1 and 1, six zeros, the time, the client challenge,
  // four zeros, the pairs, four zeros.
  Bytes blob{1, 1, 0, 0, 0, 0, 0, 0};
  // The fixed part before the pairs comes to 8 + 8 + 8 + 4 = 28 bytes, the 28 counted in
  // kMaxTokenSize.
  AppendQword(blob, time);
  AppendBytes(blob, clientChallenge, 8);
  AppendDword(blob, 0);
  blob.insert(blob.end(), pairs.begin(), pairs.end());
  AppendDword(blob, 0);
  if (!crypto.HmacMd5(ntowf, {View(serverChallenge, 8), View(blob)}, out.ntProofStr)) return false;
  // Must follow the line above: the session base key is the HMAC of the proof just computed, under
  // the same key.
  if (!crypto.HmacMd5(ntowf, {View(out.ntProofStr)}, out.sessionBaseKey)) return false;
  // The appends below extend what is there, so a reused Responses has to be emptied first.
  Wipe(out.ntResponse);
  AppendBytes(out.ntResponse, out.ntProofStr.bytes, 16);
  out.ntResponse.insert(out.ntResponse.end(), blob.begin(), blob.end());
  Wipe(out.lmResponse);
  if (zeroLm) {
    out.lmResponse.assign(24, 0);
  } else {
    Key16 lm;
    // The LMv2 response is this 16-byte HMAC followed by the client challenge, 24 bytes as in the
    // zeroed case.
    if (!crypto.HmacMd5(ntowf, {View(serverChallenge, 8), View(clientChallenge, 8)}, lm)) return false;
    AppendBytes(out.lmResponse, lm.bytes, 16);
    AppendBytes(out.lmResponse, clientChallenge, 8);
  }
  return true;
}

// ---- The system's surroundings ----

namespace {

class SystemSurroundings : public Environment {
 public:
  uint64_t Now() override {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  }

  // A larger size would be cut by the cast to ULONG, leaving part of the buffer unfilled while
  // success was reported.
  bool Random(BYTE* out, size_t size) override { return size <= 0xFFFFFFFFu && RtlGenRandom(out, ULONG(size)); }

  Version OsVersion() override {
    OSVERSIONINFOA info{};
    // GetVersionExA needs the structure size set beforehand. If the call fails, the defaults of
    // Version are returned.
    info.dwOSVersionInfoSize = sizeof info;
    Version v;
    if (GetVersionExA(&info)) {
      v.major = BYTE(info.dwMajorVersion);
      v.minor = BYTE(info.dwMinorVersion);
      v.build = WORD(info.dwBuildNumber);
    }
    return v;
  }

  std::u16string Workstation() override {
    const std::string name = ThisComputerNameA();
    if (name.empty()) return {};
    WCHAR wide[MAX_PATH + 1];
    // With an explicit input length no terminator is written, so units counts just the characters
    // of the name.
    const int units = MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), wide, MAX_PATH);
    if (units <= 0) return {};
    return std::u16string(wide, size_t(units) < kLongestText ? size_t(units) : kLongestText);
  }
};

}  // namespace

Environment& SystemEnvironment() {
  static SystemSurroundings system;
  return system;
}

// ---- Client ----

Client::Client(const Crypto& crypto, std::shared_ptr<const Identity> identity, Environment& environment)
    : crypto_(crypto), identity_(std::move(identity)), environment_(environment) {}

Client::~Client() = default;

SECURITY_STATUS Client::Negotiate(Bytes& out) {
  if (step_ != Step::Start) return SEC_E_OUT_OF_SEQUENCE;
  out.assign(kNegotiateSize, 0);
  std::memcpy(out.data(), kSignature, sizeof kSignature);
  PutDword(out.data() + 8, kNegotiateType);
  PutDword(out.data() + 12, kNegotiateFlags);
  // DomainNameFields and WorkstationFields stay empty (bytes 16-31).
  PutVersion(out.data() + 32, environment_.OsVersion());
  // Kept byte for byte, because the MIC in Authenticate covers this message as it was sent.
  negotiate_ = out;
  step_ = Step::Negotiated;
  return SEC_E_OK;
}

SECURITY_STATUS Client::Authenticate(const BYTE* challengeBytes, size_t size, Bytes& out) {
  // Any error return below leaves step_ at Negotiated, so another challenge may still be tried;
  // success moves it to Done.
  if (step_ != Step::Negotiated) return SEC_E_OUT_OF_SEQUENCE;
  Challenge challenge;
  if (const SECURITY_STATUS status = ParseChallenge(challengeBytes, size, challenge); status != SEC_E_OK) {
    return status;
  }
  // Texts go as UTF-16LE: a peer that offers only OEM text is refused.
  if (!(challenge.flags & NEGOTIATE_UNICODE)) return SEC_E_INVALID_TOKEN;
  DWORD flags = (challenge.flags & kEchoedFlags) | REQUEST_TARGET | NEGOTIATE_NTLM |
                NEGOTIATE_EXTENDED_SESSIONSECURITY;
  // Text is sent as UTF-16LE only, so a challenge offering both encodings is answered with Unicode
  // alone.
  flags &= ~NEGOTIATE_OEM;

  BYTE clientChallenge[8];
  if (!environment_.Random(clientChallenge, sizeof clientChallenge)) return SEC_E_INTERNAL_ERROR;
  // A timestamp from the server decides three things together: its time goes into the blob, a MIC
  // is added, and the LM response is zeroed.
  const bool withMic = challenge.hasTimestamp;
  const uint64_t time = withMic ? challenge.timestamp : environment_.Now();

  // The pairs of the blob: the server's, with MsvAvFlags telling of the MIC
  // when there is one, and MsvAvEOL.
  Bytes pairs;
  bool flagged = false;
  for (size_t at = 0; at < challenge.targetInfo.size();) {
    const WORD id = ReadWord(challenge.targetInfo.data() + at);
    const size_t pairSize = 4 + ReadWord(challenge.targetInfo.data() + at + 2);
    const size_t start = pairs.size();
    const auto first = challenge.targetInfo.begin() + long(at);
    pairs.insert(pairs.end(), first, first + long(pairSize));
    if (id == MsvAvFlags && withMic) {
      // The bit is added to the server's value, keeping its other flags. The address is taken from
      // pairs.data() after the insert, which may have moved the buffer.
      PutDword(pairs.data() + start + 4, ReadDword(pairs.data() + start + 4) | MSV_AV_FLAGS_MIC);
      flagged = true;
    }
    at += pairSize;
  }
  // Without a flags pair from the server one is appended. A list holding just a timestamp grows
  // from 12 to 20 bytes, and to 24 with MsvAvEOL.
  if (withMic && !flagged) {
    AppendWord(pairs, MsvAvFlags);
    AppendWord(pairs, 4);
    AppendDword(pairs, MSV_AV_FLAGS_MIC);
  }
  AppendDword(pairs, 0);  // MsvAvEOL

  Key16 ntowf;
  Responses responses;
  if (!NtowfV2(crypto_, identity_->ntHash, identity_->user, identity_->domain, ntowf) ||
      !ComputeResponses(crypto_, ntowf, challenge.serverChallenge, clientChallenge, time, pairs, withMic,
                        responses)) {
    return SEC_E_INTERNAL_ERROR;
  }

  // With key exchange the session key is random and goes out under RC4 of
  // the key exchange key, which for NTLMv2 is the session base key.
  Key16 exportedKey = responses.sessionBaseKey;
  Bytes encryptedKey;
  if (flags & NEGOTIATE_KEY_EXCH) {
    // Replaces the copy of the session base key. Without key exchange that copy stays the exported
    // key and encryptedKey stays empty, giving a field of length 0.
    if (!environment_.Random(exportedKey.bytes, 16)) return SEC_E_INTERNAL_ERROR;
    encryptedKey.resize(16);
    if (!crypto_.Rc4(responses.sessionBaseKey, exportedKey.bytes, 16, encryptedKey.data())) {
      return SEC_E_INTERNAL_ERROR;
    }
  }

  const Bytes domain = Utf16Le(identity_->domain);
  const Bytes user = Utf16Le(identity_->user);
  std::u16string workstationText = environment_.Workstation();
  // Other Environment implementations need not limit the name, and kMaxTokenSize counts on at most
  // kLongestText characters.
  if (workstationText.size() > kLongestText) workstationText.resize(kLongestText);
  const Bytes workstation = Utf16Le(workstationText);

  // The MIC sits at the fixed offset 72, so its presence forces the 8 version bytes in; they stay
  // zero if the version flag was not agreed.
  const bool withVersion = (flags & NEGOTIATE_VERSION) != 0 || withMic;
  // Gives 64 bytes with neither part, 72 with the version alone and 88 with the MIC.
  const size_t header = kAuthenticateHeader + (withVersion ? kVersionSize : 0) + (withMic ? 16 : 0);
  out.assign(header, 0);
  std::memcpy(out.data(), kSignature, sizeof kSignature);
  PutDword(out.data() + 8, kAuthenticateType);
  // The payload in the order domain, user, workstation, LM, NT, key; each
  // field of the header points at its piece.
  auto place = [&out](size_t field, const Bytes& piece) {
    PutWord(out.data() + field, WORD(piece.size()));
    PutWord(out.data() + field + 2, WORD(piece.size()));
    // The current end of out is where the piece will start, so this must precede the insert. After
    // an 88-byte header, a 6-byte domain lies at 88 and the user at 94.
    PutDword(out.data() + field + 4, DWORD(out.size()));
    out.insert(out.end(), piece.begin(), piece.end());
  };
  place(28, domain);
  place(36, user);
  place(44, workstation);
  place(12, responses.lmResponse);
  place(20, responses.ntResponse);
  place(52, encryptedKey);
  PutDword(out.data() + 60, flags);
  if (flags & NEGOTIATE_VERSION) PutVersion(out.data() + kAuthenticateHeader, environment_.OsVersion());
  if (withMic) {
    Key16 mic;
    // Computed last, over the finished message with the MIC bytes still zero. Any change to out
    // after this, apart from storing the MIC, would invalidate it.
    if (!crypto_.HmacMd5(exportedKey, {View(negotiate_), View(challengeBytes, size), View(out)}, mic)) {
      Wipe(out);
      return SEC_E_INTERNAL_ERROR;
    }
    std::memcpy(out.data() + kMicOffset, mic.bytes, 16);
  }
  Wipe(encryptedKey);
  step_ = Step::Done;
  return SEC_E_OK;
}

}  // namespace ntlm
