/*
 * Implements a small part of CryptoAPI over OpenSSL: MD5 hashes, RC2 keys derived from them, and
 * encryption and decryption of whole messages. A handle is a number that g_objects maps to an
 * Object, and g_lock guards the map and the objects in it. A caller acquires a provider, creates a
 * hash under it, feeds it data, derives a key, then encrypts or decrypts. The cipher calls copy
 * the key out under the lock and run RC2 without holding it. Results go through Fail or Succeed,
 * which also set the last error.
 */
#include "platform/crypto/wincrypt.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/crypto/libcontext.h"
#include "platform/win32/misc.h"

namespace {

constexpr size_t kRc2Block = 8;
constexpr size_t kRc2KeyBytes = 16;
constexpr size_t kMd5Bytes = 16;
constexpr size_t kBaseKeyBytes = 5;  // 40 bits of the hash, the rest salt

enum class Kind { Provider, Hash, Key };

// The algorithms, fetched once from the security layer's library context.
// They are kept to the process's end and never freed: the context they
// come from may be gone first.
struct Algorithms {
  EVP_MD* md5 = nullptr;
  EVP_CIPHER* rc2 = nullptr;
};

// Gives both algorithms or null. The attempt is made once, so a failure is remembered and later
// calls return null too.
const Algorithms* LoadedAlgorithms() {
  static std::once_flag once;
  static Algorithms* loaded = nullptr;
  std::call_once(once, [] {
    OSSL_LIB_CTX* context = CryptLibraryContext();
    if (!context) return;
    EVP_MD* md5 = EVP_MD_fetch(context, "MD5", nullptr);
    EVP_CIPHER* rc2 = EVP_CIPHER_fetch(context, "RC2-CBC", nullptr);
    if (md5 && rc2) {
      loaded = new (std::nothrow) Algorithms{md5, rc2};
      if (loaded) return;
    }
    // Reached when a fetch or the allocation failed. The free functions accept null, so whichever
    // one was fetched is released.
    EVP_MD_free(md5);
    EVP_CIPHER_free(rc2);
  });
  return loaded;
}

// One type serves all three kinds of handle: digest is set only for a hash, key is filled only for
// a key, and a provider uses neither.
struct Object {
  Kind kind;
  // A hash: its running digest, until a key is derived from it.
  EVP_MD_CTX* digest = nullptr;
  bool finished = false;
  // A key: its bytes.
  BYTE key[kRc2KeyBytes] = {};

  explicit Object(Kind k) : kind(k) {}
  ~Object() {
    // The digest is null for providers and keys, which the free function accepts. The key bytes
    // are wiped so they do not linger in freed memory.
    EVP_MD_CTX_free(digest);
    SecureZeroMemory(key, sizeof key);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
};

std::mutex g_lock;
std::map<ULONG_PTR, std::unique_ptr<Object>>* g_objects = nullptr;  // guarded by g_lock
// Counting up from 0x1000 keeps 0 free to mean no handle, and the number of a destroyed object is
// not handed to the next one.
ULONG_PTR g_next = 0x1000;                                          // guarded by g_lock

// Callers hold g_lock. The map is made on first use and never deleted, so no static destructor
// takes it away while the process exits.
std::map<ULONG_PTR, std::unique_ptr<Object>>& Objects() {
  if (!g_objects) g_objects = new std::map<ULONG_PTR, std::unique_ptr<Object>>;
  return *g_objects;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL Succeed() {
  SetLastError(NO_ERROR);
  return TRUE;
}

// The object of a handle when it is of that kind; callers hold g_lock.
Object* Find(ULONG_PTR handle, Kind kind) {
  const auto it = Objects().find(handle);
  // A handle of another kind is treated like an unknown one, so a hash handle passed as a key
  // finds nothing.
  return it == Objects().end() || it->second->kind != kind ? nullptr : it->second.get();
}

// Takes ownership of the object; callers hold g_lock.
ULONG_PTR Add(std::unique_ptr<Object> object) {
  const ULONG_PTR handle = g_next++;
  Objects()[handle] = std::move(object);
  return handle;
}

// Takes g_lock itself, so callers must not hold it. Erasing the entry destroys the Object and with
// it the digest or key. Hashes and keys have entries of their own and outlive the release of their
// provider.
BOOL Remove(ULONG_PTR handle, Kind kind, DWORD badHandle) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!Find(handle, kind)) return Fail(badHandle);
  Objects().erase(handle);
  return Succeed();
}

// RC2-CBC with the key's 40 effective bits and a zero IV. The effective
// bits are set before the key, so the key schedule uses them.
bool Rc2(const BYTE key[kRc2KeyBytes], bool encrypt, const BYTE* in, size_t inLength, BYTE* out, size_t* outLength,
         bool* badData) {
  *badData = false;
  const Algorithms* algorithms = LoadedAlgorithms();
  if (!algorithms) return false;
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  if (!cipher) return false;
  // The parameters hold pointers to these two locals, which must stay alive until the first init
  // call has read them.
  size_t keyLength = kRc2KeyBytes;
  size_t keyBits = kCryptRc2EffectiveBits;
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_KEYLEN, &keyLength),
                               OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &keyBits),
                               OSSL_PARAM_construct_end()};
  const BYTE iv[kRc2Block] = {};
  const int enc = encrypt ? 1 : 0;
  bool ok = EVP_CipherInit_ex2(cipher, algorithms->rc2, nullptr, nullptr, enc, params) == 1 &&
            EVP_CipherInit_ex2(cipher, nullptr, key, iv, enc, nullptr) == 1;
  int written = 0;
  int last = 0;
  // Padding is left on, OpenSSL's default, so out needs room for more than inLength when
  // encrypting: up to a full block is added.
  ok = ok && EVP_CipherUpdate(cipher, out, &written, in, int(inLength)) == 1;
  if (ok && EVP_CipherFinal_ex(cipher, out + written, &last) != 1) {
    ok = false;
    *badData = !encrypt;  // a decryption fails only on its padding here
  }
  EVP_CIPHER_CTX_free(cipher);
  if (ok) *outLength = size_t(written) + size_t(last);
  return ok;
}

// Copies the key under the lock, so the cipher can run unlocked even if another thread destroys
// the handle meanwhile. The caller must wipe the copy.
bool CopyKey(HCRYPTKEY handle, BYTE key[kRc2KeyBytes]) {
  std::lock_guard<std::mutex> guard(g_lock);
  const Object* object = Find(handle, Kind::Key);
  if (!object) return false;
  std::memcpy(key, object->key, kRc2KeyBytes);
  return true;
}

}  // namespace

// The container and provider names are ignored. The algorithms are loaded here already, so a
// missing one fails the acquisition and not a later call.
BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR, LPCSTR, DWORD providerType, DWORD flags) {
  if (!provider) return Fail(ERROR_INVALID_PARAMETER);
  *provider = 0;
  if (providerType != PROV_RSA_FULL) return Fail(NTE_BAD_PROV_TYPE);
  // Accepts no flag or exactly one of the two; both together are refused.
  if (flags != 0 && flags != CRYPT_NEWKEYSET && flags != CRYPT_VERIFYCONTEXT) return Fail(NTE_BAD_FLAGS);
  if (!LoadedAlgorithms()) return Fail(NTE_PROVIDER_DLL_FAIL);
  auto object = std::unique_ptr<Object>(new (std::nothrow) Object(Kind::Provider));
  if (!object) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::lock_guard<std::mutex> guard(g_lock);
  *provider = Add(std::move(object));
  return Succeed();
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  return Remove(provider, Kind::Provider, ERROR_INVALID_HANDLE);
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
  if (!hash) return Fail(ERROR_INVALID_PARAMETER);
  *hash = 0;
  if (algorithm != CALG_MD5) return Fail(NTE_BAD_ALGID);
  if (key != 0) return Fail(NTE_BAD_KEY);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  const Algorithms* algorithms = LoadedAlgorithms();
  if (!algorithms) return Fail(NTE_PROVIDER_DLL_FAIL);
  auto object = std::unique_ptr<Object>(new (std::nothrow) Object(Kind::Hash));
  if (!object) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // The object owns the context from here on, so the early returns below free it.
  object->digest = EVP_MD_CTX_new();
  if (!object->digest || EVP_DigestInit_ex2(object->digest, algorithms->md5, nullptr) != 1)
    return Fail(NTE_PROVIDER_DLL_FAIL);
  std::lock_guard<std::mutex> guard(g_lock);
  if (!Find(provider, Kind::Provider)) return Fail(ERROR_INVALID_HANDLE);
  *hash = Add(std::move(object));
  return Succeed();
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (!data && length > 0) return Fail(ERROR_INVALID_PARAMETER);
  // Held through the digest update too, since another thread could otherwise destroy or use the
  // same hash.
  std::lock_guard<std::mutex> guard(g_lock);
  Object* object = Find(hash, Kind::Hash);
  if (!object) return Fail(NTE_BAD_HASH);
  // Once a key has been derived from the hash, it takes no more data.
  if (object->finished) return Fail(NTE_BAD_HASH_STATE);
  if (length > 0 && EVP_DigestUpdate(object->digest, data, length) != 1) return Fail(NTE_PROVIDER_DLL_FAIL);
  return Succeed();
}

BOOL CryptDestroyHash(HCRYPTHASH hash) { return Remove(hash, Kind::Hash, NTE_BAD_HASH); }

BOOL CryptDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH baseData, DWORD flags, HCRYPTKEY* key) {
  if (!key) return Fail(ERROR_INVALID_PARAMETER);
  *key = 0;
  if (algorithm != CALG_RC2) return Fail(NTE_BAD_ALGID);
  // The upper 16 bits of the flags carry the key length, with 0 for the default: 0x00280000 gives
  // 0x28, which is 40 bits.
  const DWORD bits = flags >> 16;
  if ((bits != 0 && bits != kCryptRc2EffectiveBits) || (flags & 0xFFFFu & ~CRYPT_EXPORTABLE) != 0)
    return Fail(NTE_BAD_FLAGS);
  auto made = std::unique_ptr<Object>(new (std::nothrow) Object(Kind::Key));
  if (!made) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::lock_guard<std::mutex> guard(g_lock);
  if (!Find(provider, Kind::Provider)) return Fail(ERROR_INVALID_HANDLE);
  Object* hash = Find(baseData, Kind::Hash);
  if (!hash) return Fail(NTE_BAD_HASH);
  // The digest of a hash that was finished before is kept in its context:
  // a copy is finished each time, so the same hash gives the same key.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  BYTE digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = copy && EVP_MD_CTX_copy_ex(copy, hash->digest) == 1 &&
                  EVP_DigestFinal_ex(copy, digest, &length) == 1 && length == kMd5Bytes;
  EVP_MD_CTX_free(copy);
  if (!ok) {
    SecureZeroMemory(digest, sizeof digest);
    return Fail(NTE_PROVIDER_DLL_FAIL);
  }
  // Set only after the digest succeeded, so a failed derivation leaves the hash open for more
  // data.
  hash->finished = true;
  // Takes 5 of the 16 digest bytes; the other 11 key bytes keep their zeros from the initialiser.
  std::memcpy(made->key, digest, kBaseKeyBytes);  // the salt bytes stay zero
  SecureZeroMemory(digest, sizeof digest);
  *key = Add(std::move(made));
  return Succeed();
}

BOOL CryptDestroyKey(HCRYPTKEY key) { return Remove(key, Kind::Key, NTE_BAD_KEY); }

BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                  DWORD bufferLength) {
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  if (hash != 0) return Fail(NTE_BAD_HASH);
  if (!final || flags != 0) return Fail(NTE_BAD_FLAGS);
  BYTE keyBytes[kRc2KeyBytes];
  if (!CopyKey(key, keyBytes)) return Fail(NTE_BAD_KEY);
  // Padding adds 1 to 8 bytes, so 5 bytes become 8 and 8 become 16. The sum is done in 64 bits
  // because it can exceed a DWORD.
  const uint64_t needed = (uint64_t(*length) / kRc2Block + 1) * kRc2Block;
  if (needed > 0xFFFFFFFFu) {
    SecureZeroMemory(keyBytes, sizeof keyBytes);
    return Fail(NTE_BAD_LEN);
  }
  // Null data asks for the size and succeeds; a buffer that is too small fails with
  // ERROR_MORE_DATA. Both store the needed size in *length.
  if (!data || bufferLength < needed) {
    SecureZeroMemory(keyBytes, sizeof keyBytes);
    *length = DWORD(needed);
    return data ? Fail(ERROR_MORE_DATA) : Succeed();
  }
  // The result goes to a separate buffer, so a failure leaves the caller's data and length as they
  // were.
  std::vector<BYTE> out;
  try {
    out.resize(size_t(needed));
  } catch (const std::bad_alloc&) {
    SecureZeroMemory(keyBytes, sizeof keyBytes);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  size_t written = 0;
  bool badData = false;
  const bool ok = Rc2(keyBytes, true, data, *length, out.data(), &written, &badData);
  SecureZeroMemory(keyBytes, sizeof keyBytes);
  if (ok && written == needed) {
    std::memcpy(data, out.data(), written);
    *length = DWORD(written);
  }
  SecureZeroMemory(out.data(), out.size());
  return ok && written == needed ? Succeed() : Fail(NTE_PROVIDER_DLL_FAIL);
}

BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length) {
  if (!length || (!data && *length > 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (hash != 0) return Fail(NTE_BAD_HASH);
  if (!final || flags != 0) return Fail(NTE_BAD_FLAGS);
  BYTE keyBytes[kRc2KeyBytes];
  if (!CopyKey(key, keyBytes)) return Fail(NTE_BAD_KEY);
  // Padded ciphertext is a whole number of blocks and at least one: 12 bytes leave a remainder of
  // 4 and are refused.
  if (*length == 0 || *length % kRc2Block != 0) {
    SecureZeroMemory(keyBytes, sizeof keyBytes);
    return Fail(NTE_BAD_DATA);
  }
  std::vector<BYTE> out;
  try {
    // OpenSSL asks for one block of room beyond the input when decrypting with padding.
    out.resize(size_t(*length) + kRc2Block);
  } catch (const std::bad_alloc&) {
    SecureZeroMemory(keyBytes, sizeof keyBytes);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  size_t written = 0;
  bool badData = false;
  const bool ok = Rc2(keyBytes, false, data, *length, out.data(), &written, &badData);
  SecureZeroMemory(keyBytes, sizeof keyBytes);
  if (ok) {
    std::memcpy(data, out.data(), written);
    *length = DWORD(written);
  }
  SecureZeroMemory(out.data(), out.size());
  if (ok) return Succeed();
  // Bad padding, the usual sign of a wrong key or damaged data, is reported apart from a failure
  // of the library.
  return Fail(badData ? NTE_BAD_DATA : NTE_PROVIDER_DLL_FAIL);
}
