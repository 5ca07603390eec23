#include "scheduler/accounts.h"

#include <cstdio>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "libfiles/netshare.h"
#include "platform/com/comptr.h"
#include "platform/com/remote.h"
#include "platform/nls/nls.h"
#include "platform/secrets/lsa.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"
#include "scheduler/parentsecrets.h"
#include "storage/com/objectbase.h"

namespace {

// Every call of the store, and every share test, one at a time.
std::mutex g_storeLock;
std::mutex g_shareTestLock;

constexpr int kAddAttempts = 16;

HRESULT CheckText(std::u16string_view text, size_t maxChars) {
  return text.size() > maxChars || text.find(u'\0') != std::u16string_view::npos ? E_INVALIDARG : S_OK;
}

std::string SubKeyOf(LONG id) {
  char name[16];
  std::snprintf(name, sizeof name, "%ld", static_cast<long>(id));
  return name;
}

HRESULT FromWin32(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(error)); }

// An account's key: E_INVALIDARG when there is none.
HRESULT OpenAccount(LONG id, REGSAM access, HKEY* key) {
  *key = nullptr;
  if (id < 1) return E_INVALIDARG;
  const std::string path = std::string(kSecureKeyPath) + "\\" + SubKeyOf(id);
  const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key);
  return opened == ERROR_FILE_NOT_FOUND ? E_INVALIDARG : FromWin32(opened);
}

struct KeyCloser {
  HKEY key = nullptr;
  ~KeyCloser() {
    if (key) RegCloseKey(key);
  }
};

// ---- The key material -------------------------------------------------------------------

HRESULT FromStatus(NTSTATUS status) {
  return status == STATUS_SUCCESS ? S_OK : HRESULT_FROM_WIN32(LsaNtStatusToWinError(status));
}

// The key material's secret, made of random bytes when it is missing.
HRESULT EnsureKeyMaterial() {
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  NTSTATUS status =
      LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION | POLICY_CREATE_SECRET, &policy);
  if (status != STATUS_SUCCESS) return FromStatus(status);
  LSA_UNICODE_STRING name{};
  name.Buffer = const_cast<WCHAR*>(kKeyMaterialSecret);
  name.Length = USHORT((std::size(kKeyMaterialSecret) - 1) * sizeof(WCHAR));
  name.MaximumLength = USHORT(std::size(kKeyMaterialSecret) * sizeof(WCHAR));
  PLSA_UNICODE_STRING stored = nullptr;
  status = LsaRetrievePrivateData(policy, &name, &stored);
  if (stored) LsaFreeMemory(stored);  // wiped as it is freed
  if (status == STATUS_OBJECT_NAME_NOT_FOUND) {
    WCHAR material[kKeyMaterialRandomBytes / sizeof(WCHAR)];
    if (RtlGenRandom(material, sizeof material)) {
      LSA_UNICODE_STRING data{USHORT(sizeof material), USHORT(sizeof material), material};
      status = LsaStorePrivateData(policy, &name, &data);
    } else {
      status = STATUS_INTERNAL_DB_ERROR;
    }
    SecureZeroMemory(material, sizeof material);
  }
  LsaClose(policy);
  return FromStatus(status);
}

// The password's UTF-16LE units and NUL, encrypted with the store's key.
HRESULT EncryptPassword(std::u16string_view password, std::vector<BYTE>* cipher) {
  HRESULT hr = EnsureKeyMaterial();
  if (FAILED(hr)) return hr;
  CCredentialKey key;
  if (!key.Acquire()) return E_UNEXPECTED;
  SecretBytes plain;
  const size_t plainBytes = (password.size() + 1) * sizeof(WCHAR);
  if (!plain.Allocate(plainBytes + 8)) return E_OUTOFMEMORY;
  for (size_t i = 0; i < password.size(); ++i) {
    plain.Data()[2 * i] = BYTE(password[i] & 0xFF);
    plain.Data()[2 * i + 1] = BYTE(password[i] >> 8);
  }
  DWORD length = DWORD(plainBytes);
  if (!key.Encrypt(plain.Data(), &length, DWORD(plain.Size()))) return E_UNEXPECTED;
  return ComGuard([&] {
    cipher->assign(plain.Data(), plain.Data() + length);
    return S_OK;
  });
}

// ---- The values -------------------------------------------------------------------------

LONG WriteUserName(HKEY account, std::u16string_view userName) {
  const std::u16string text(userName);
  return RegSetValueExW(account, u"Username", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        DWORD((text.size() + 1) * sizeof(WCHAR)));
}

LONG WritePassword(HKEY account, const std::vector<BYTE>& cipher) {
  return RegSetValueExW(account, u"Password", 0, REG_BINARY, cipher.data(), DWORD(cipher.size()));
}

// UTF-16LE bytes up to their NUL (or their end) as text.
std::u16string TextOf(const BYTE* bytes, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = char16_t(bytes[i] | (char16_t(bytes[i + 1]) << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

bool IsIdName(const char* name, LONG* id) {
  const size_t length = std::char_traits<char>::length(name);
  if (length == 0 || length > 10 || name[0] == '0') return false;
  long long value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + (name[i] - '0');
  }
  if (value > 0x7FFFFFFF) return false;
  *id = LONG(value);
  return true;
}

std::u16string_view View(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// ---- The share test ---------------------------------------------------------------------

// A text of the ANSI code page without its line ends and trailing blanks.
std::u16string WideLine(const std::string& text) {
  std::u16string wide = CodePageToUtf16(CP_ACP, text);
  while (!wide.empty() && (wide.back() == u'\r' || wide.back() == u'\n' || wide.back() == u' ')) wide.pop_back();
  return wide;
}

std::u16string SystemText(HRESULT hr) {
  char* text = nullptr;
  std::u16string wide;
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, DWORD(hr), LANG_NEUTRAL_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr) &&
      text)
    wide = WideLine(text);
  LocalFree(text);
  if (wide.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
    wide = WideLine(code);
  }
  return wide;
}

// The service's own account reaches a share when its path is a directory
// it can see.
HRESULT ReachAsService(std::u16string_view share) {
  const std::u16string path(share);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error ? error : DWORD(ERROR_BAD_NETPATH));
  }
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? S_OK : HRESULT_FROM_WIN32(ERROR_DIRECTORY);
}

// Tries the share with the account once; *reason receives the system's
// text of a failure.
HRESULT TryShare(std::u16string_view userName, std::u16string_view password, std::u16string_view share,
                 std::u16string* reason) {
  SecretText user, secret, remote;
  if (!NarrowSecretText(userName, &user) || !NarrowSecretText(password, &secret) ||
      !NarrowSecretText(share, &remote))
    return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(g_shareTestLock);
  // The connection's end cancels it.
  CNetShareConnection connection;
  HRESULT hr = connection.Connect(remote.c_str(), user.c_str(), secret.c_str());
  secret.Wipe();
  // No user name is the service's own account, which needs no connection.
  if (SUCCEEDED(hr) && userName.empty()) hr = ReachAsService(share);
  if (FAILED(hr)) {
    *reason = userName.empty() ? std::u16string() : WideLine(connection.ResultText());
    if (reason->empty()) *reason = SystemText(hr);
  }
  return hr;
}

// ---- The manager ------------------------------------------------------------------------

// S_OK for a call at packet privacy; E_ACCESSDENIED below it and for a
// call without a caller.
HRESULT DemandPrivacy() {
  ComPtr<IServerSecurity> context;
  DWORD level = RPC_C_AUTHN_LEVEL_NONE;
  if (FAILED(CoGetCallContext(IID_IServerSecurity, context.PutVoid())) || !context ||
      FAILED(context->QueryBlanket(nullptr, nullptr, nullptr, &level, nullptr, nullptr, nullptr)))
    return E_ACCESSDENIED;
  return level >= RPC_C_AUTHN_LEVEL_PKT_PRIVACY ? S_OK : E_ACCESSDENIED;
}

class CSSAccountManager final : public ISSAccountManager, public ISSParentSecrets, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<ISSAccountManager, ISSParentSecrets>(this, riid);
  }

  HRESULT SetParentPassword(BSTR libraryPath, LONG slot, LONG kind, BSTR password) override {
    if (FAILED(DemandPrivacy())) return E_ACCESSDENIED;
    const std::u16string_view path = View(libraryPath), given = View(password);
    if (path.empty() || (slot != 1 && slot != 2) || (kind != kSSParentWebPassword && kind != kSSParentProxyPassword) ||
        given.size() > 255 || given.find(u'\0') != std::u16string_view::npos ||
        path.find(u'\0') != std::u16string_view::npos)
      return E_INVALIDARG;
    return ComGuard([&] {
      bool lossy = false;
      const std::string ansiPath = Utf16ToCodePage(CP_ACP, path, &lossy);
      if (lossy) return E_INVALIDARG;
      std::string secret = Utf16ToCodePage(CP_ACP, given, &lossy);
      HRESULT hr = E_INVALIDARG;
      if (!lossy)
        hr = StoreParentSecret(ansiPath, slot, kind == kSSParentProxyPassword, secret);
      SecureZeroMemory(secret.data(), secret.size());
      return hr;
    });
  }

  HRESULT AddAccount(BSTR userName, BSTR password, LONG* id) override {
    if (id) *id = 0;
    if (FAILED(DemandPrivacy())) return E_ACCESSDENIED;
    return CSSAccountStore::Add(View(userName), View(password), id);
  }

  HRESULT SetAccount(BSTR userName, BSTR password, LONG id) override {
    if (FAILED(DemandPrivacy())) return E_ACCESSDENIED;
    const std::u16string_view given = View(password);
    return CSSAccountStore::Set(id, View(userName), password ? &given : nullptr);
  }

  HRESULT GetAccount(LONG id, BSTR* userName, BSTR* password) override {
    if (password) *password = nullptr;
    if (userName) *userName = nullptr;
    if (FAILED(DemandPrivacy())) return E_ACCESSDENIED;
    if (!userName) return E_POINTER;
    std::u16string name;
    const HRESULT hr = CSSAccountStore::GetUserName(id, &name);
    if (FAILED(hr)) return hr;
    *userName = SysAllocStringLen(name.data(), UINT(name.size()));
    return *userName ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT RemoveAccount(LONG id) override {
    if (FAILED(DemandPrivacy())) return E_ACCESSDENIED;
    return CSSAccountStore::Remove(id);
  }

  HRESULT TestShareAccess(BSTR userName, BSTR password, BSTR share, BSTR* message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    return ComGuard([&] {
      std::u16string reason;
      const HRESULT hr = TryShare(View(userName), View(password), View(share), &reason);
      const std::u16string text =
          SUCCEEDED(hr) ? u"The share " + std::u16string(View(share)) + u" was reached as " +
                              std::u16string(View(userName)) + u"."
                        : u"The share " + std::u16string(View(share)) + u" could not be reached as " +
                              std::u16string(View(userName)) + u": " + reason;
      *message = SysAllocStringLen(text.data(), UINT(text.size()));
      if (!*message) return E_OUTOFMEMORY;
      return SUCCEEDED(hr) ? S_OK : S_FALSE;
    });
  }
};

}  // namespace

// ---- CSSAccountStore --------------------------------------------------------------------

HRESULT CSSAccountStore::LowestUnusedId(HKEY secure, LONG* id) {
  *id = 0;
  std::set<LONG> used;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD size = sizeof name;
    const LONG read = RegEnumKeyExA(secure, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (read == ERROR_NO_MORE_ITEMS) break;
    if (read != ERROR_SUCCESS) return FromWin32(read);
    LONG taken = 0;
    if (IsIdName(name, &taken)) used.insert(taken);
  }
  LONG next = 1;
  for (const LONG taken : used) {
    if (taken != next) break;
    if (next == 0x7FFFFFFF) return E_OUTOFMEMORY;
    ++next;
  }
  *id = next;
  return S_OK;
}

HRESULT CSSAccountStore::Add(std::u16string_view userName, std::u16string_view password, LONG* id) {
  if (!id) return E_POINTER;
  *id = 0;
  if (FAILED(CheckText(userName, kMaxAccountUserNameChars)) || FAILED(CheckText(password, kMaxAccountPasswordChars)))
    return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(g_storeLock);
  std::vector<BYTE> cipher;
  HRESULT hr = EncryptPassword(password, &cipher);
  if (FAILED(hr)) return hr;
  KeyCloser secure;
  hr = FromWin32(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSecureKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &secure.key, nullptr));
  // A key that another writer made between the enumeration and the
  // creation is left to it, and the next id is tried.
  for (int attempt = 0; SUCCEEDED(hr) && attempt < kAddAttempts; ++attempt) {
    LONG next = 0;
    hr = LowestUnusedId(secure.key, &next);
    if (FAILED(hr)) break;
    const std::string subKey = SubKeyOf(next);
    KeyCloser account;
    DWORD disposition = 0;
    hr = FromWin32(RegCreateKeyExA(secure.key, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &account.key,
                                   &disposition));
    if (FAILED(hr)) break;
    if (disposition != REG_CREATED_NEW_KEY) continue;
    hr = FromWin32(WriteUserName(account.key, userName));
    if (SUCCEEDED(hr)) hr = FromWin32(WritePassword(account.key, cipher));
    if (FAILED(hr)) {
      RegCloseKey(std::exchange(account.key, nullptr));
      RegDeleteKeyA(secure.key, subKey.c_str());
      break;
    }
    *id = next;
    return S_OK;
  }
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CSSAccountStore::Set(LONG id, std::u16string_view userName, const std::u16string_view* password) {
  if (FAILED(CheckText(userName, kMaxAccountUserNameChars)) ||
      (password && FAILED(CheckText(*password, kMaxAccountPasswordChars))))
    return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(g_storeLock);
  KeyCloser account;
  HRESULT hr = OpenAccount(id, KEY_READ | KEY_SET_VALUE, &account.key);
  if (FAILED(hr)) return hr;
  // Everything that can fail before anything is written.
  std::vector<BYTE> cipher;
  if (password) {
    hr = EncryptPassword(*password, &cipher);
    if (FAILED(hr)) return hr;
  }
  hr = FromWin32(WriteUserName(account.key, userName));
  if (SUCCEEDED(hr) && password) hr = FromWin32(WritePassword(account.key, cipher));
  return hr;
}

HRESULT CSSAccountStore::GetUserName(LONG id, std::u16string* userName) {
  userName->clear();
  std::lock_guard<std::mutex> guard(g_storeLock);
  KeyCloser account;
  HRESULT hr = OpenAccount(id, KEY_READ, &account.key);
  if (FAILED(hr)) return hr;
  BYTE buffer[kLibraryAccountValueBytes];
  DWORD size = sizeof buffer, type = 0;
  hr = FromWin32(RegQueryValueExW(account.key, u"Username", nullptr, &type, buffer, &size));
  if (FAILED(hr)) return hr;
  if (type != REG_SZ) return HRESULT_FROM_WIN32(ERROR_BADKEY);
  *userName = TextOf(buffer, size);
  return S_OK;
}

HRESULT CSSAccountStore::ReadAccount(LONG id, std::u16string* userName, SecretWideText* password) {
  userName->clear();
  password->Wipe();
  std::lock_guard<std::mutex> guard(g_storeLock);
  KeyCloser account;
  HRESULT hr = OpenAccount(id, KEY_READ, &account.key);
  if (FAILED(hr)) return hr;
  SecretBytes user, secret;
  KeyCloser secure;
  hr = FromWin32(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecureKeyPath, 0, KEY_READ, &secure.key));
  if (FAILED(hr)) return hr;
  // The longest password's ciphertext is 520 bytes.
  if (!ReadStoredAccount(secure.key, SubKeyOf(id).c_str(), kCidAccountValueBytes, &user, &secret))
    return HRESULT_FROM_WIN32(ERROR_CANTREAD);
  CCredentialKey key;
  DWORD length = DWORD(secret.Size());
  if (!key.Acquire() || !key.Decrypt(secret.Data(), &length)) return E_UNEXPECTED;
  return ComGuard([&] {
    *userName = TextOf(user.Data(), user.Size());
    std::u16string& text = password->Text();
    text.reserve(length / 2);
    for (DWORD i = 0; i + 1 < length; i += 2) {
      const char16_t unit = char16_t(secret.Data()[i] | (char16_t(secret.Data()[i + 1]) << 8));
      if (unit == 0) break;
      text.push_back(unit);
    }
    return S_OK;
  });
}

HRESULT CSSAccountStore::Remove(LONG id) {
  std::lock_guard<std::mutex> guard(g_storeLock);
  KeyCloser account;
  HRESULT hr = OpenAccount(id, KEY_READ, &account.key);
  if (FAILED(hr)) return hr;
  RegCloseKey(std::exchange(account.key, nullptr));
  KeyCloser secure;
  hr = FromWin32(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecureKeyPath, 0, KEY_ALL_ACCESS, &secure.key));
  if (SUCCEEDED(hr)) hr = FromWin32(RegDeleteKeyA(secure.key, SubKeyOf(id).c_str()));
  return hr;
}

HRESULT CreateAccountManager(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return ComGuard([&] {
    auto* manager = new CSSAccountManager;
    const HRESULT hr = manager->QueryInterface(riid, ppv);
    manager->Release();
    return hr;
  });
}
