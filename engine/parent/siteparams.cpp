#include "engine/parent/siteparams.h"

#include <cstring>

#include "platform/secrets/lsa.h"
#include "platform/win32/misc.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringbuffers.h"
#include "storage/win32/win32util.h"

namespace {

// Reads one optional value; a failure leaves the value as it was.
void ReadWord(IUnknown* settings, LONG key, WORD* value) {
  WORD read = 0;
  if (SUCCEEDED(GetNodePathValue(settings, HSGetU16(&read), {key}))) *value = read;
}

bool ReadText(IUnknown* settings, LONG key, std::string* value) {
  CMBCSString text;
  if (FAILED(GetMBCSStringAt(settings, key, &text))) return false;
  value->assign(text.GetBuffer() ? text.GetBuffer() : "");
  return true;
}

// The secret's name as the secrets store takes it; false when the text
// cannot be converted.
bool SecretKey(const std::string& name, WCHAR** wide, LSA_UNICODE_STRING* key) {
  if (!UtilAnsiToWideAlloc(name.c_str(), wide) || !*wide) return false;
  size_t units = 0;
  while ((*wide)[units]) ++units;
  if (units * sizeof(WCHAR) > 0xFFFC) return false;
  key->Buffer = *wide;
  key->Length = USHORT(units * sizeof(WCHAR));
  key->MaximumLength = USHORT(key->Length + sizeof(WCHAR));
  return true;
}

HRESULT HresultOfStatus(NTSTATUS status) {
  if (status == STATUS_SUCCESS) return S_OK;
  if (status == STATUS_OBJECT_NAME_NOT_FOUND) return S_FALSE;
  if (status == STATUS_ACCESS_DENIED) return E_ACCESSDENIED;
  if (status == STATUS_NO_MEMORY) return E_OUTOFMEMORY;
  return E_FAIL;
}

}  // namespace

SiteSettings::~SiteSettings() {
  SecureZeroMemory(password.data(), password.size());
  SecureZeroMemory(proxyPassword.data(), proxyPassword.size());
}

DWORD SiteProxyMode(WORD useProxy, WORD useScript, WORD autoDetect) {
  DWORD mode = useProxy ? 1 : 0;
  if (useScript) mode |= 2;
  if (autoDetect) mode |= 3;
  return mode;
}

SiteConnectionParams SiteSettings::Params() const {
  SiteConnectionParams params{};
  params.userAgent = kParentUserAgent;
  params.userName = user.c_str();
  params.password = password.c_str();
  params.domain = nullptr;
  params.port = kParentPort;
  params.options = SiteProxyMode(useProxy, useScript, autoDetect);
  params.proxyServer = proxyServer.c_str();
  params.proxyUserName = proxyUser.c_str();
  params.proxyPassword = proxyPassword.c_str();
  params.proxyDomain = nullptr;
  params.proxyPort = proxyPort;
  params.extraText = script ? script->c_str() : nullptr;
  params.extraNumber = 0;
  return params;
}

HRESULT ReadSiteSettings(IUnknown* settings, SiteSettings* site) {
  if (!settings || !site) return E_INVALIDARG;
  CMBCSString url;
  HRESULT hr = GetMBCSStringAt(settings, kParentUrlKey, &url);
  if (FAILED(hr)) return hr;
  site->url.assign(url.GetBuffer() ? url.GetBuffer() : "");
  // The optional keys, in their order of reading.
  ReadWord(settings, kParentUseAccountKey, &site->useAccount);
  ReadWord(settings, kParentProxyAuthKey, &site->proxyAuth);
  if (site->useAccount == 1) {
    ReadText(settings, kParentUserKey, &site->user);
    ReadText(settings, kParentPasswordKey, &site->password);
  }
  if (site->proxyAuth == 1) {
    ReadText(settings, kParentProxyUserKey, &site->proxyUser);
    ReadText(settings, kParentProxyPasswordKey, &site->proxyPassword);
  }
  ReadWord(settings, kParentUseProxyKey, &site->useProxy);
  if (site->useProxy) {
    ReadText(settings, kParentProxyServerKey, &site->proxyServer);
    ReadWord(settings, kParentProxyPortKey, &site->proxyPort);
  }
  ReadWord(settings, kParentAutoDetectKey, &site->autoDetect);
  ReadWord(settings, kParentUseScriptKey, &site->useScript);
  if (site->useScript) {
    std::string script;
    if (ReadText(settings, kParentScriptKey, &script)) site->script = script;
  }
  return S_OK;
}

// ---- The passwords in the secrets store -------------------------------------------

std::string ParentSecretName(const std::string& libraryPath, LONG parent, ParentSecret kind) {
  std::string path;
  for (char c : libraryPath) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // Runs of separators count as one, except the two of a UNC name.
    if (c == '\\' && !path.empty() && path.back() == '\\' && path.size() > 1) continue;
    path.push_back(c);
  }
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  return "Tarnhold:Parent:" + path + ":" + std::to_string(parent) + ":" +
         (kind == ParentSecret::Web ? "web" : "proxy");
}

HRESULT StoreParentPassword(const std::string& libraryPath, LONG parent, ParentSecret kind,
                            const std::string& password) {
  if (password.size() > 0xFFFC) return E_INVALIDARG;
  WCHAR* wide = nullptr;
  LSA_UNICODE_STRING key{};
  if (!SecretKey(ParentSecretName(libraryPath, parent, kind), &wide, &key)) {
    if (wide) LocalFree(wide);
    return E_INVALIDARG;
  }
  // The password's bytes as they are, in the secret's buffer.
  std::string bytes = password;
  LSA_UNICODE_STRING data{};
  data.Buffer = reinterpret_cast<WCHAR*>(bytes.data());
  data.Length = USHORT(bytes.size());
  data.MaximumLength = USHORT(bytes.size());
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy);
  if (status == STATUS_SUCCESS) {
    status = LsaStorePrivateData(policy, &key, password.empty() ? nullptr : &data);
    LsaClose(policy);
  }
  SecureZeroMemory(bytes.data(), bytes.size());
  LocalFree(wide);
  // Deleting a secret that is not there leaves nothing to do.
  if (password.empty() && status == STATUS_OBJECT_NAME_NOT_FOUND) return S_OK;
  const HRESULT hr = HresultOfStatus(status);
  return hr == S_FALSE ? E_FAIL : hr;
}

HRESULT ReadParentPassword(const std::string& libraryPath, LONG parent, ParentSecret kind, std::string* password) {
  if (!password) return E_INVALIDARG;
  password->clear();
  WCHAR* wide = nullptr;
  LSA_UNICODE_STRING key{};
  if (!SecretKey(ParentSecretName(libraryPath, parent, kind), &wide, &key)) {
    if (wide) LocalFree(wide);
    return E_INVALIDARG;
  }
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  PLSA_UNICODE_STRING data = nullptr;
  NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, &policy);
  if (status == STATUS_SUCCESS) {
    status = LsaRetrievePrivateData(policy, &key, &data);
    LsaClose(policy);
  }
  LocalFree(wide);
  if (status == STATUS_SUCCESS && data && data->Buffer && data->Length > 0)
    password->assign(reinterpret_cast<const char*>(data->Buffer), data->Length);
  if (data) LsaFreeMemory(data);  // wiped as it is freed
  return HresultOfStatus(status);
}
