/*
 * Turns a password into a salted text from which it can later be checked, and does that check.
 * Making one draws a random salt, derives a key and writes scheme, iterations, salt and key joined
 * by "$". Checking parses that text, derives a key again with the stored salt and iterations, and
 * compares the two. Parse is the one reader of the format, so what it accepts must stay in step
 * with what MakePasswordVerifier writes.
 */
#include "platform/win32/verifier.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <vector>

#include "platform/nls/nls.h"
#include "platform/win32/misc.h"

namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;

std::string Hex(const unsigned char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Accepts exactly the given number of bytes, in lowercase digits only, as Hex writes them: "3f"
// becomes 3 * 16 + 15 = 63.
bool FromHex(std::string_view text, size_t bytes, std::string* out) {
  if (text.size() != bytes * 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const char c = text[j];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    *out += char(value);
  }
  return true;
}

bool ParseIterations(std::string_view text, uint32_t* out) {
  // Nine digits at most keep the value below 2^32, so the sum can't wrap before the range is
  // checked.
  if (text.empty() || text.size() > 9) return false;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint32_t(c - '0');
  }
  if (value < kVerifierMinIterations || value > kVerifierMaxIterations) return false;
  *out = value;
  return true;
}

struct Parsed {
  uint32_t iterations = 0;
  std::string salt;  // raw bytes
  std::string key;   // raw bytes
};

// Empty parts are kept, so a trailing "$" makes a fifth part and the text is refused. On failure p
// may be partly filled.
bool Parse(std::string_view text, Parsed* p) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('$', start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts.size() == 4 && parts[0] == kScheme && ParseIterations(parts[1], &p->iterations) &&
         FromHex(parts[2], kSaltBytes, &p->salt) && FromHex(parts[3], kKeyBytes, &p->key);
}

bool Derive(std::string_view password, const unsigned char* salt, size_t saltSize, uint32_t iterations,
            unsigned char* key) {
  return PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, int(saltSize), int(iterations), EVP_sha256(),
                           int(kKeyBytes), key) == 1;
}

// Only the success of the conversion matters; its result is dropped.
bool IsUtf8(std::string_view text) {
  std::u16string ignored;
  return Utf8ToUtf16(text, &ignored);
}

}  // namespace

bool MakePasswordVerifier(std::string_view passwordUtf8, uint32_t iterations, std::string* verifier) {
  // Cleared first, so a failure leaves an empty string. passwordUtf8 must therefore not be a view
  // of this same string.
  verifier->clear();
  if (passwordUtf8.size() > kVerifierMaxPasswordBytes || !IsUtf8(passwordUtf8) ||
      iterations < kVerifierMinIterations || iterations > kVerifierMaxIterations) {
    return false;
  }
  unsigned char salt[kSaltBytes];
  unsigned char key[kKeyBytes];
  // A new salt for each call gives the same password a different verifier every time.
  if (!RtlGenRandom(salt, sizeof salt)) return false;
  const bool derived = Derive(passwordUtf8, salt, sizeof salt, iterations, key);
  if (derived) {
    *verifier = std::string(kScheme) + "$" + std::to_string(iterations) + "$" + Hex(salt, sizeof salt) + "$" +
                Hex(key, sizeof key);
  }
  // Wipes the key whether or not the derivation worked; a plain memset of a variable no longer
  // used could be optimised away.
  SecureZeroMemory(key, sizeof key);
  return derived;
}

bool IsPasswordVerifier(std::string_view verifier) {
  Parsed p;
  return Parse(verifier, &p);
}

// Uses the iterations stored in the text, so verifiers made with another count still match. The
// keys are compared only if the derivation succeeded.
bool CheckPasswordVerifier(std::string_view verifier, std::string_view passwordUtf8) {
  Parsed p;
  if (!Parse(verifier, &p)) return false;
  unsigned char key[kKeyBytes];
  const bool matches =
      Derive(passwordUtf8, reinterpret_cast<const unsigned char*>(p.salt.data()), p.salt.size(), p.iterations, key) &&
      CRYPTO_memcmp(key, p.key.data(), kKeyBytes) == 0;
  SecureZeroMemory(key, sizeof key);
  return matches;
}
