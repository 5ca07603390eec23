/*
 * Hashes, derives keys and seals data with OpenSSL algorithms that are fetched together on first
 * use. CryptoScrypt can turn a passphrase into the key that CryptoSivSeal and CryptoSivOpen take.
 * Those two share StartSiv, which prepares a cipher context with the key and the associated data,
 * and then they process the body and the tag. Sealed bytes are the tag followed by the ciphertext.
 * Apart from the loaded algorithms no state is kept between calls.
 */
#include "platform/crypto/sealing.h"
#include "platform/win32/misc.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <mutex>
#include <new>

namespace {

// The algorithms, fetched once from the default library context and kept
// to the process's end.
struct Algorithms {
  EVP_MD* sha1 = nullptr;
  EVP_MD* sha256 = nullptr;
  EVP_KDF* scrypt = nullptr;
  EVP_CIPHER* siv = nullptr;
};

// Gives all four algorithms or null: if one cannot be fetched, the others are freed, and even the
// plain hashes fail from then on.
const Algorithms* LoadedAlgorithms() {
  static std::once_flag once;
  static Algorithms* loaded = nullptr;
  std::call_once(once, [] {
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_KDF* scrypt = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
    EVP_CIPHER* siv = EVP_CIPHER_fetch(nullptr, "AES-256-SIV", nullptr);
    if (sha1 && sha256 && scrypt && siv) {
      loaded = new (std::nothrow) Algorithms{sha1, sha256, scrypt, siv};
      if (loaded) return;
    }
    EVP_MD_free(sha1);
    EVP_MD_free(sha256);
    EVP_KDF_free(scrypt);
    EVP_CIPHER_free(siv);
  });
  return loaded;
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// OpenSSL's update calls take int lengths, so larger sizes must be refused before the casts.
bool FitsInt(size_t size) { return size <= size_t(INT_MAX); }

// A cipher context of AES-256-SIV with the key and the associated data
// given; null on failure.
EVP_CIPHER_CTX* StartSiv(const BYTE key[kSivKeyBytes], bool encrypt, std::string_view associated) {
  const Algorithms* algorithms = LoadedAlgorithms();
  if (!algorithms || !FitsInt(associated.size())) return nullptr;
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  if (!cipher) return nullptr;
  int ignored = 0;
  // The order matters: the key goes in first, then the associated data, which an update with a
  // null output marks as such. The body may follow only after that. The caller owns the returned
  // context and frees it.
  if (EVP_CipherInit_ex2(cipher, algorithms->siv, key, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
      EVP_CIPHER_CTX_get_key_length(cipher) == int(kSivKeyBytes) &&
      EVP_CipherUpdate(cipher, nullptr, &ignored, Bytes(associated), int(associated.size())) == 1)
    return cipher;
  EVP_CIPHER_CTX_free(cipher);
  return nullptr;
}

}  // namespace

bool CryptoSha1(std::string_view data, BYTE digest[kSha1Bytes]) {
  const Algorithms* algorithms = LoadedAlgorithms();
  unsigned int length = 0;
  return algorithms && EVP_Digest(data.data(), data.size(), digest, &length, algorithms->sha1, nullptr) == 1 &&
         length == kSha1Bytes;
}

bool CryptoSha256(std::string_view data, BYTE digest[kSha256Bytes]) {
  const Algorithms* algorithms = LoadedAlgorithms();
  unsigned int length = 0;
  return algorithms && EVP_Digest(data.data(), data.size(), digest, &length, algorithms->sha256, nullptr) == 1 &&
         length == kSha256Bytes;
}

bool CryptoScrypt(std::string_view passphrase, std::string_view salt, const ScryptCost& cost, BYTE* key,
                  size_t keySize) {
  const Algorithms* algorithms = LoadedAlgorithms();
  if (!algorithms || !key || keySize == 0) return false;
  EVP_KDF_CTX* kdf = EVP_KDF_CTX_new(algorithms->scrypt);
  if (!kdf) return false;
  // Copies, because the parameter list takes pointers to non-const values and cost is const. They
  // must live until the derivation is done.
  uint64_t n = cost.n;
  uint32_t r = cost.r;
  uint32_t p = cost.p;
  // An empty text still needs a pointer.
  char none = 0;
  // The const_cast only satisfies the parameter type; the derivation reads these bytes and does
  // not change them.
  void* password = passphrase.empty() ? &none : const_cast<char*>(passphrase.data());
  void* saltBytes = salt.empty() ? &none : const_cast<char*>(salt.data());
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, password, passphrase.size()),
                               OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltBytes, salt.size()),
                               OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
                               OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
                               OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
                               OSSL_PARAM_construct_end()};
  const bool ok = EVP_KDF_derive(kdf, key, keySize, params) == 1;
  EVP_KDF_CTX_free(kdf);
  // No partly derived key is left in the caller's buffer.
  if (!ok) SecureZeroMemory(key, keySize);
  return ok;
}

bool CryptoSivSeal(const BYTE key[kSivKeyBytes], std::string_view associated, std::string_view plaintext,
                   std::string* sealed) {
  // Emptied first, so every failure leaves it empty. For the same reason plaintext must not be a
  // view into *sealed.
  sealed->clear();
  if (!FitsInt(plaintext.size())) return false;
  EVP_CIPHER_CTX* cipher = StartSiv(key, true, associated);
  if (!cipher) return false;
  // Room for the tag comes first: 20 bytes of plaintext make 36 sealed bytes, with the ciphertext
  // starting at offset 16.
  std::string out(kSivTagBytes + plaintext.size(), '\0');
  auto* body = reinterpret_cast<unsigned char*>(out.data()) + kSivTagBytes;
  int written = 0;
  int last = 0;
  // The tag can be read only after the final call, and it goes into the 16 bytes reserved at the
  // front.
  const bool ok = EVP_EncryptUpdate(cipher, body, &written, Bytes(plaintext), int(plaintext.size())) == 1 &&
                  EVP_EncryptFinal_ex(cipher, body + written, &last) == 1 &&
                  size_t(written) + size_t(last) == plaintext.size() &&
                  EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_AEAD_GET_TAG, int(kSivTagBytes), out.data()) == 1;
  EVP_CIPHER_CTX_free(cipher);
  if (ok) *sealed = std::move(out);
  return ok;
}

bool CryptoSivOpen(const BYTE key[kSivKeyBytes], std::string_view associated, std::string_view sealed,
                   std::string* plaintext) {
  // Emptied before the input is read, so sealed must not be a view into *plaintext.
  plaintext->clear();
  if (sealed.size() < kSivTagBytes || !FitsInt(sealed.size())) return false;
  EVP_CIPHER_CTX* cipher = StartSiv(key, false, associated);
  if (!cipher) return false;
  const std::string_view body = sealed.substr(kSivTagBytes);
  std::string out(body.size(), '\0');
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  int last = 0;
  // A copy, because the control call takes a pointer to non-const bytes.
  std::string tag(sealed.substr(0, kSivTagBytes));
  // The expected tag must be set before the body is decrypted, since in SIV mode it is also the IV
  // that decryption starts from.
  const bool ok = EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_AEAD_SET_TAG, int(kSivTagBytes), tag.data()) == 1 &&
                  EVP_DecryptUpdate(cipher, outBytes, &written, Bytes(body), int(body.size())) == 1 &&
                  EVP_DecryptFinal_ex(cipher, outBytes + written, &last) == 1 &&
                  size_t(written) + size_t(last) == body.size();
  EVP_CIPHER_CTX_free(cipher);
  if (ok) {
    *plaintext = std::move(out);
  } else {
    // Bytes whose tag did not check are wiped and never reach the caller.
    SecureZeroMemory(out.data(), out.size());
  }
  return ok;
}
