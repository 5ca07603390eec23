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
#include <vector>

#include "platform/crypto/wincrypt.h"
#include "platform/registry/registry.h"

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

// An 8-bit text that is wiped when it goes.
class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { Wipe(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  void Wipe();
  std::string& Text() { return text_; }
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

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

// The user name (UTF-16 up to its NUL) as 8-bit text of the ANSI code page.
bool AccountUserName(SecretBytes& userName, std::string* text);
// Decrypts the password in place with the key and converts its UTF-16
// text (up to its NUL) to 8-bit text; false when it does not decrypt or
// convert.
bool DecryptAccountPassword(CCredentialKey& key, SecretBytes& password, SecretText* text);
