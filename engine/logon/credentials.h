// The scheduler's credential store as the engine reads it: the accounts
// under the Secure key of the registry, each a "Username" (REG_SZ) and a
// "Password" (REG_BINARY, the UTF-16 text with its NUL, encrypted with RC2),
// and the key material that the RC2 key is derived from (an MD5 hash of
// it). The key material is kept in the computer's secrets store, not in
// the registry next to the ciphertexts it opens; whoever can read both
// stores can still read the passwords, so this stays an obfuscation.
//
// Every buffer that held key material, a decrypted password or a copy of
// it is wiped before it goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/wincrypt.h"
#include "platform/types/hresult.h"
#include "platform/registry/registry.h"
#include "platform/win32/misc.h"

inline constexpr char kSecureKeyPath[] = "SOFTWARE\\Veltra\\Tarnhold\\Scheduler Service\\Secure";
inline constexpr char kLibrariesKeyPath[] = "SOFTWARE\\Veltra\\Tarnhold\\Scheduler Service\\Libraries";
// The secret that holds the key material.
inline constexpr char16_t kKeyMaterialSecret[] = u"Tarnhold:Secure:Password";
// The container the provider context is first asked for.
inline constexpr char kCredentialContainer[] = "Software\\Veltra\\Tarnhold";
constexpr DWORD kKeyMaterialBytes = 512;
// The longest values read of an account: the CID accounts' and the
// library account's.
constexpr DWORD kCidAccountValueBytes = 65536;
constexpr DWORD kLibraryAccountValueBytes = 512;

// Bytes that are wiped when they go.
class SecretBytes {
 public:
  SecretBytes() = default;
  ~SecretBytes() { Wipe(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // size zeroed bytes; false when there is no memory.
  bool Allocate(size_t size);
  void Wipe();
  BYTE* Data() { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  std::vector<BYTE>& Bytes() { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

// A text that is wiped when it goes: SecretText of 8-bit characters,
// SecretWideText of UTF-16 units.
template <typename C>
class BasicSecretText {
 public:
  BasicSecretText() = default;
  ~BasicSecretText() { Wipe(); }
  BasicSecretText(const BasicSecretText&) = delete;
  BasicSecretText& operator=(const BasicSecretText&) = delete;
  void Wipe() {
    SecureZeroMemory(text_.data(), text_.capacity() * sizeof(C));
    text_.clear();
  }
  std::basic_string<C>& Text() { return text_; }
  const C* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }

 private:
  std::basic_string<C> text_;
};
using SecretText = BasicSecretText<char>;
using SecretWideText = BasicSecretText<char16_t>;

// The credential context: a provider context, an MD5 hash and the RC2 key
// derived from it, each 0 while not held.
class CCredentialKey {
 public:
  CCredentialKey() = default;
  ~CCredentialKey() { Release(); }
  CCredentialKey(const CCredentialKey&) = delete;
  CCredentialKey& operator=(const CCredentialKey&) = delete;

  // The key material into the buffer (*size in: its size; out: the bytes
  // read); false when the secret is missing, unreadable or longer than
  // the buffer.
  static bool ReadSecureKeyMaterial(BYTE* buffer, DWORD* size);
  // The provider context (the container, the container made anew, no
  // container), the hash of the key material, the key. False, with nothing
  // held, when a step fails.
  bool Acquire();
  // The hash, the key, then the context, each when held.
  void Release();
  // In place, one final block without a hash.
  bool Decrypt(BYTE* data, DWORD* length);
  // In place, one final block without a hash: *length bytes of data in a
  // buffer of bufferLength bytes become the padded ciphertext (up to 8
  // bytes more); false when it does not fit.
  bool Encrypt(BYTE* data, DWORD* length, DWORD bufferLength);
  bool Held() const { return key_ != 0; }

 private:
  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
  HCRYPTKEY key_ = 0;
};

// An account's two values as they are stored, read from its sub-key
// (named by `subKey`) under the open Secure key, each at most `limit`
// bytes: a value that is missing or longer gives false.
bool ReadStoredAccount(HKEY secure, const char* subKey, DWORD limit, SecretBytes* userName, SecretBytes* password);

// A UTF-16 text (up to a NUL or its end) as 8-bit text of the ANSI code
// page, in *text; every copy made on the way is wiped, and so is *text when
// the text does not convert.
bool NarrowSecretText(std::u16string_view wide, SecretText* text);

// The user name (UTF-16 up to its NUL) as 8-bit text of the ANSI code page.
bool AccountUserName(SecretBytes& userName, std::string* text);
// Decrypts the password in place with the key and converts its UTF-16
// text (up to its NUL) to 8-bit text; false when it does not decrypt or
// convert.
bool DecryptAccountPassword(CCredentialKey& key, SecretBytes& password, SecretText* text);

// The library's account number: the value "Key" of its entry under the
// Libraries key, found by the name the writers give it (the path without
// its leading and trailing backslashes), else by the path as it is given.
// False when there is no such entry or value.
bool ReadLibraryAccountNumber(const std::string& libraryPath, LONG* number);

// The stored account with that number, read as the engine reads a CID's:
// its user name and its password decrypted, each as 8-bit text of the ANSI
// code page from values of at most `limit` bytes. S_OK; S_FALSE when the
// store holds no such account (or a value is longer); E_ACCESSDENIED when
// the store's key cannot be opened for reading; E_UNEXPECTED when the key
// cannot be prepared or the password does not decrypt. Nothing is
// recorded.
HRESULT ReadAccountOfStore(DWORD number, DWORD limit, std::string* user, SecretText* password);
