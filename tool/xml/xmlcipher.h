// The cipher of the account passwords in a configuration file (see
// tool/FORMAT.md). Passwords are sealed under a passphrase that the user
// gives: the key is scrypt of the passphrase with a salt taken from the
// file's srclocation, the cipher AES-256-SIV with the account's element and
// user name as associated data. The same configuration therefore exports to
// the same bytes, and a password moved to another account does not open.
//
// One object serves one file on one thread; the key is derived on its
// first use and wiped with the object.
#pragma once

#include <string>
#include <string_view>

#include "platform/crypto/sealing.h"
#include "platform/types/hresult.h"

// The cost of the key derivation, and the version byte before the tag.
inline constexpr ScryptCost kXmlCipherCost{1u << 15, 8, 1};
constexpr BYTE kXmlCipherVersion = 0x01;
inline constexpr char kXmlCipherSaltPrefix[] = "quillet-v1:";

class CPasswordCipher {
 public:
  // An empty passphrase seals nothing and opens nothing: passwords are left
  // out of the file.
  CPasswordCipher(std::u16string_view passphrase, std::u16string_view srcLocation);
  ~CPasswordCipher();
  CPasswordCipher(const CPasswordCipher&) = delete;
  CPasswordCipher& operator=(const CPasswordCipher&) = delete;

  bool HasPassphrase() const { return !passphrase_.empty(); }

  // The password attribute of an account: the hex text ("%02X") of the
  // version byte, the SIV tag and the ciphertext. E_INVALIDARG without a
  // passphrase, for an empty password, or for texts that are not valid
  // UTF-16; E_FAIL when the primitives fail.
  HRESULT Seal(std::u16string_view element, std::u16string_view user, std::u16string_view password,
               std::string* hex) const;
  // The password of sealed bytes (the attribute's hex already decoded):
  // S_OK; S_FALSE when they do not open (no passphrase, a wrong one, bytes
  // changed or moved to another account, an unknown version), with
  // *password empty; E_FAIL when the key cannot be derived.
  HRESULT Open(std::u16string_view element, std::u16string_view user, std::string_view sealed,
               std::u16string* password) const;

  // The salt for a source location: the first 16 bytes of SHA-256 of
  // "quillet-v1:" and the location's UTF-8. False for a location that is
  // not valid UTF-16.
  static bool Salt(std::u16string_view srcLocation, std::string* salt);

 private:
  // The key, derived on first use; false when it cannot be.
  bool Key() const;
  std::string AssociatedData(std::u16string_view element, std::u16string_view user, bool* ok) const;

  std::string passphrase_;  // UTF-8
  std::string salt_;
  bool usable_ = true;  // the passphrase and the location converted
  mutable bool derived_ = false;
  mutable BYTE key_[kSivKeyBytes] = {};
};
