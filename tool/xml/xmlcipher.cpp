/*
 * Seals account passwords into hex text and opens them again under one passphrase. The constructor
 * converts the passphrase to UTF-8 and computes the salt; if either fails, usable_ is false and
 * both Seal and Open refuse. Both build the same associated data from element and user name, then
 * call Key(), which runs scrypt once and keeps the result in mutable members. Even const calls
 * therefore change shared state, with no lock.
 */
#include "tool/xml/xmlcipher.h"

#include "platform/nls/nls.h"
#include "tool/xml/xmltext.h"
#include "platform/win32/misc.h"

namespace {

constexpr size_t kSaltBytes = 16;

// The zeroing must come before clear(), which sets the size to 0 and need not erase the bytes in
// the buffer.
void WipeText(std::string* text) {
  SecureZeroMemory(text->data(), text->size());
  text->clear();
}

void WipeText(std::u16string* text) {
  SecureZeroMemory(text->data(), text->size() * sizeof(char16_t));
  text->clear();
}

}  // namespace

CPasswordCipher::CPasswordCipher(std::u16string_view passphrase, std::u16string_view srcLocation) {
  usable_ = Utf16ToUtf8(passphrase, &passphrase_) && Salt(srcLocation, &salt_);
}

CPasswordCipher::~CPasswordCipher() {
  WipeText(&passphrase_);
  SecureZeroMemory(key_, sizeof key_);
}

bool CPasswordCipher::Salt(std::u16string_view srcLocation, std::string* salt) {
  std::string location;
  if (!Utf16ToUtf8(srcLocation, &location)) return false;
  BYTE digest[kSha256Bytes];
  if (!CryptoSha256(kXmlCipherSaltPrefix + location, digest)) return false;
  salt->assign(reinterpret_cast<const char*>(digest), kSaltBytes);
  return true;
}

bool CPasswordCipher::Key() const {
  if (derived_) return true;
  if (!usable_ || passphrase_.empty()) return false;
  // A failure leaves derived_ false, so the next call tries the derivation again.
  derived_ = CryptoScrypt(passphrase_, salt_, kXmlCipherCost, key_, sizeof key_);
  return derived_;
}

std::string CPasswordCipher::AssociatedData(std::u16string_view element, std::u16string_view user, bool* ok) const {
  std::string elementUtf8, userUtf8;
  *ok = Utf16ToUtf8(element, &elementUtf8) && Utf16ToUtf8(user, &userUtf8);
  // The zero byte marks where the element ends: without it, ab with user c and a with user bc
  // would give the same data.
  return elementUtf8 + '\0' + userUtf8;
}

HRESULT CPasswordCipher::Seal(std::u16string_view element, std::u16string_view user, std::u16string_view password,
                              std::string* hex) const {
  hex->clear();
  if (!usable_ || !HasPassphrase() || password.empty()) return E_INVALIDARG;
  bool ok = false;
  const std::string associated = AssociatedData(element, user, &ok);
  std::string plaintext;
  if (!ok || !Utf16ToUtf8(password, &plaintext)) return E_INVALIDARG;
  if (!Key()) return E_FAIL;
  std::string sealed;
  const bool sealedOk = CryptoSivSeal(key_, associated, plaintext, &sealed);
  WipeText(&plaintext);
  if (!sealedOk) return E_FAIL;
  *hex = XmlHexText(std::string(1, char(kXmlCipherVersion)) + sealed);
  return S_OK;
}

HRESULT CPasswordCipher::Open(std::u16string_view element, std::u16string_view user, std::string_view sealed,
                              std::u16string* password) const {
  password->clear();
  // Checked before Key(), so an unknown version does not cost a scrypt run.
  if (!usable_ || !HasPassphrase() || sealed.empty() || BYTE(sealed[0]) != kXmlCipherVersion) return S_FALSE;
  bool ok = false;
  const std::string associated = AssociatedData(element, user, &ok);
  if (!ok) return S_FALSE;
  if (!Key()) return E_FAIL;
  std::string plaintext;
  if (!CryptoSivOpen(key_, associated, sealed.substr(1), &plaintext)) return S_FALSE;
  std::u16string text;
  const bool converted = Utf8ToUtf16(plaintext, &text);
  WipeText(&plaintext);
  if (!converted) {
    WipeText(&text);
    return S_FALSE;
  }
  *password = std::move(text);
  return S_OK;
}
