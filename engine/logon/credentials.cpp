#include "engine/logon/credentials.h"

#include <cstring>
#include <iterator>
#include <new>

#include "platform/nls/nls.h"
#include "platform/secrets/lsa.h"
#include "platform/win32/misc.h"

bool SecretBytes::Allocate(size_t size) {
  Wipe();
  try {
    bytes_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void SecretBytes::Wipe() {
  SecureZeroMemory(bytes_.data(), bytes_.capacity());
  bytes_.clear();
}

void SecretText::Wipe() {
  SecureZeroMemory(text_.data(), text_.capacity());
  text_.clear();
}

// ---- The key ------------------------------------------------------------------

bool CCredentialKey::ReadSecureKeyMaterial(BYTE* buffer, DWORD* size) {
  if (!buffer || !size) return false;
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  if (LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, &policy) != STATUS_SUCCESS) return false;
  LSA_UNICODE_STRING name{};
  name.Buffer = const_cast<WCHAR*>(kKeyMaterialSecret);
  name.Length = USHORT((std::size(kKeyMaterialSecret) - 1) * sizeof(WCHAR));
  name.MaximumLength = USHORT(std::size(kKeyMaterialSecret) * sizeof(WCHAR));
  PLSA_UNICODE_STRING data = nullptr;
  const NTSTATUS status = LsaRetrievePrivateData(policy, &name, &data);
  LsaClose(policy);
  bool read = false;
  if (status == STATUS_SUCCESS && data) {
    if (data->Length <= *size && (data->Buffer || data->Length == 0)) {
      if (data->Length > 0) std::memcpy(buffer, data->Buffer, data->Length);
      *size = data->Length;
      read = true;
    }
  }
  if (data) LsaFreeMemory(data);  // wiped as it is freed
  return read;
}

bool CCredentialKey::Acquire() {
  Release();
  bool ok = CryptAcquireContextA(&provider_, kCredentialContainer, MS_DEF_PROV_A, PROV_RSA_FULL, 0) ||
            CryptAcquireContextA(&provider_, kCredentialContainer, MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET) ||
            CryptAcquireContextA(&provider_, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
  ok = ok && CryptCreateHash(provider_, CALG_MD5, 0, 0, &hash_);
  BYTE material[kKeyMaterialBytes];
  DWORD size = sizeof material;
  ok = ok && ReadSecureKeyMaterial(material, &size);
  ok = ok && CryptHashData(hash_, material, size, 0);
  SecureZeroMemory(material, sizeof material);
  ok = ok && CryptDeriveKey(provider_, CALG_RC2, hash_, CRYPT_EXPORTABLE, &key_);
  if (!ok) Release();
  return ok;
}

void CCredentialKey::Release() {
  if (hash_) CryptDestroyHash(hash_);
  if (key_) CryptDestroyKey(key_);
  if (provider_) CryptReleaseContext(provider_, 0);
  hash_ = 0;
  key_ = 0;
  provider_ = 0;
}

bool CCredentialKey::Decrypt(BYTE* data, DWORD* length) {
  return key_ != 0 && CryptDecrypt(key_, 0, TRUE, 0, data, length);
}

// ---- Accounts -----------------------------------------------------------------

namespace {

bool ReadValue(HKEY key, const char16_t* name, DWORD limit, SecretBytes* out) {
  if (!out->Allocate(limit)) return false;
  DWORD size = limit;
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, out->Data(), &size) != ERROR_SUCCESS) {
    out->Wipe();
    return false;
  }
  out->Bytes().resize(size);
  return true;
}

// The UTF-16 text of the bytes up to its NUL (or their end) as 8-bit text.
bool NarrowOf(const std::vector<BYTE>& bytes, std::string* text) {
  text->clear();
  const size_t units = bytes.size() / sizeof(WCHAR);
  size_t length = 0;
  const auto unitAt = [&](size_t i) { return WCHAR(bytes[2 * i] | (WCHAR(bytes[2 * i + 1]) << 8)); };
  while (length < units && unitAt(length) != 0) ++length;
  if (length == 0) return true;
  std::u16string wide;
  bool ok = true;
  try {
    wide.resize(length);
    for (size_t i = 0; i < length; ++i) wide[i] = unitAt(i);
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(length), nullptr, 0, nullptr, nullptr);
    ok = needed > 0;
    if (ok) {
      text->resize(size_t(needed));
      ok = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(length), text->data(), needed, nullptr, nullptr) ==
           needed;
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  SecureZeroMemory(wide.data(), wide.capacity() * sizeof(WCHAR));
  if (!ok) {
    SecureZeroMemory(text->data(), text->capacity());
    text->clear();
  }
  return ok;
}

}  // namespace

bool ReadStoredAccount(HKEY secure, const char* subKey, DWORD limit, SecretBytes* userName, SecretBytes* password) {
  HKEY account = nullptr;
  if (RegOpenKeyExA(secure, subKey, 0, KEY_READ, &account) != ERROR_SUCCESS) return false;
  const bool ok = ReadValue(account, u"Username", limit, userName) && ReadValue(account, u"Password", limit, password);
  RegCloseKey(account);
  if (!ok) {
    userName->Wipe();
    password->Wipe();
  }
  return ok;
}

bool AccountUserName(SecretBytes& userName, std::string* text) { return NarrowOf(userName.Bytes(), text); }

bool DecryptAccountPassword(CCredentialKey& key, SecretBytes& password, SecretText* text) {
  DWORD length = DWORD(password.Size());
  if (!key.Decrypt(password.Data(), &length)) return false;
  if (length < password.Size()) SecureZeroMemory(password.Data() + length, password.Size() - length);
  password.Bytes().resize(length);
  return NarrowOf(password.Bytes(), &text->Text());
}
