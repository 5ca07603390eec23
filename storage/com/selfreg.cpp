#include "storage/com/selfreg.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/netapi/lmshare.h"
#include "platform/nls/nls.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

std::string ClsidText(const CLSID& clsid) {
  char text[39];
  CLSIDToAnsiString(clsid, text, sizeof text);
  return text;
}

// CP_ACP text to UTF-16 (false when it does not convert).
bool Widen(const char* text, std::u16string* out) {
  out->clear();
  if (!text) return false;
  if (!*text) return true;
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return false;
  out->resize(size_t(n));
  MultiByteToWideChar(CP_ACP, 0, text, -1, out->data(), n);
  out->pop_back();
  return true;
}

// Wipes a text's storage before it goes.
void Wipe(std::u16string* s) {
  SecureZeroMemory(s->data(), s->size() * sizeof(char16_t));
  s->clear();
}

LSA_UNICODE_STRING LsaString(std::u16string* s, bool countNul) {
  const size_t bytes = s->size() * 2 + (countNul ? 2 : 0);
  return LSA_UNICODE_STRING{USHORT(bytes), USHORT(s->size() * 2 + 2), s->data()};
}

}  // namespace

bool SplitUncName(const char* unc, std::string* server, std::string* share, std::string* rest) {
  if (!unc || unc[0] != '\\' || unc[1] != '\\' || std::strlen(unc) > kMaxUncPath) return false;
  const char* p = unc + 2;
  const char* end = std::strchr(p, '\\');
  if (!end || end == p || size_t(end - p) > kMaxServerName) return false;
  *server = std::string(p, end);
  p = end + 1;
  end = std::strchr(p, '\\');
  if (!end) end = p + std::strlen(p);
  if (end == p || size_t(end - p) > kMaxShareName) return false;
  *share = std::string(p, end);
  *rest = end;
  return true;
}

BOOL CLSIDToAnsiString(const CLSID& clsid, char* buffer, ULONG size) {
  if (!buffer || size < 39) return FALSE;
  OLECHAR wide[39];
  StringFromGUID2(clsid, wide, 39);
  for (int i = 0; i < 39; ++i) buffer[i] = char(wide[i]);
  return TRUE;
}

HRESULT AnsiStringToCLSID(const void* text, ULONG length, BOOL wide, CLSID* clsid) {
  if (!text || !clsid || length > 39) return E_INVALIDARG;
  std::u16string units;
  if (wide) {
    const auto* w = static_cast<const WCHAR*>(text);
    for (ULONG i = 0; i < length && w[i]; ++i) units.push_back(w[i]);
  } else {
    const std::string narrow(static_cast<const char*>(text), strnlen(static_cast<const char*>(text), length));
    if (!Widen(narrow.c_str(), &units)) return CO_E_CLASSSTRING;
  }
  return CLSIDFromString(units.c_str(), clsid);
}

LONG DeleteRegistryKeyTree(HKEY root, const char* path) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
  if (result != ERROR_SUCCESS) return result;
  for (;;) {
    char name[256];
    DWORD size = sizeof name;
    result = RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result == ERROR_SUCCESS) result = DeleteRegistryKeyTree(key, name);
    if (result != ERROR_SUCCESS) {
      RegCloseKey(key);
      return result;
    }
  }
  RegCloseKey(key);
  return RegDeleteKeyA(root, path);
}

BOOL SetRegistryKeyValue(HKEY root, const char* path, const char* subkey, const char* value) {
  const std::string full = subkey ? std::string(path) + "\\" + subkey : std::string(path);
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  LONG result = ERROR_SUCCESS;
  if (value)
    result = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

BOOL SetRegistryValue(HKEY root, const char* path, const char* name, const char* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return FALSE;
  LONG result = ERROR_SUCCESS;
  if (value)
    result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

BOOL DeleteRegistryValue(HKEY root, const char* path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return FALSE;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
  return TRUE;
}

DWORD GetWindowsVersionCode() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return 0;
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s: return 4;
    case VER_PLATFORM_WIN32_WINDOWS: return info.dwMinorVersion == 0 ? 8 : 12;
    case VER_PLATFORM_WIN32_NT:
      if (info.dwMajorVersion < 3) return 20;
      if (info.dwMajorVersion == 3) return 24;
      return info.dwMajorVersion == 4 ? 28 : 32;
    default: return 0;
  }
}

int ParseUncServerName(const char* unc, char* localPath, ULONG size) {
  std::string server, share, rest;
  if (!localPath || size == 0 || !SplitUncName(unc, &server, &share, &rest)) return -1;
  if (GetWindowsVersionCode() < 24) return -1;
  std::u16string wideServer, wideShare;
  if (!Widen(server.c_str(), &wideServer) || !Widen(share.c_str(), &wideShare)) return -1;
  wideServer.insert(0, u"\\\\");
  LPBYTE buffer = nullptr;
  if (NetShareGetInfo(wideServer.data(), wideShare.data(), 502, &buffer) != NERR_Success) return -1;
  const auto* info = reinterpret_cast<const SHARE_INFO_502*>(buffer);
  int result = -1;
  if (info->shi502_type == STYPE_DISKTREE || info->shi502_type == STYPE_SPECIAL) {
    const std::u16string path = info->shi502_path ? info->shi502_path : u"";
    const int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n > 0) {
      std::string narrow(size_t(n), '\0');
      WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow.data(), n, nullptr, nullptr);
      narrow.pop_back();
      while (!narrow.empty() && (narrow.back() == '\\' || narrow.back() == '/') && !rest.empty()) narrow.pop_back();
      const std::string local = narrow + rest;
      if (local.size() < size) {
        std::memcpy(localPath, local.c_str(), local.size() + 1);
        result = 0;
      }
    }
  }
  NetApiBufferFree(buffer);
  return result;
}

LONG RegisterComServer(HMODULE module, const CLSID& clsid, const char* description,
                       const char* versionIndependentProgId, const char* progId, const char* threadingModel,
                       const char* localService) {
  char fileName[MAX_PATH + 1] = {};
  if (!GetModuleFileNameA(module, fileName, MAX_PATH)) return LONG(GetLastError());
  return RegisterComServerFile(fileName, clsid, description, versionIndependentProgId, progId, threadingModel,
                               localService);
}

LONG RegisterComServerFile(const char* fileName, const CLSID& clsid, const char* description,
                           const char* versionIndependentProgId, const char* progId, const char* threadingModel,
                           const char* localService) {
  if (!fileName || std::strlen(fileName) > MAX_PATH) return LONG(ERROR_BAD_NETPATH);
  std::string registered = fileName;
  HKEY root = HKEY_CLASSES_ROOT;
  bool remote = false;
  if (registered.rfind("\\\\", 0) == 0) {
    std::string server, share, rest;
    if (!SplitUncName(registered.c_str(), &server, &share, &rest)) return LONG(ERROR_BAD_NETPATH);
    if (!IsThisComputer(server.c_str())) {
      const LONG connected = RegConnectRegistryA(server.c_str(), HKEY_CLASSES_ROOT, &root);
      if (connected != ERROR_SUCCESS) return connected;
      remote = true;
    }
    char local[MAX_PATH + 1];
    if (ParseUncServerName(registered.c_str(), local, sizeof local) == 0) registered = local;
  }
  const std::string id = ClsidText(clsid);
  const std::string classKey = "CLSID\\" + id;
  const std::string appKey = "AppID\\" + id;
  // The single writes report nothing: a write that fails is skipped.
  SetRegistryKeyValue(root, classKey.c_str(), nullptr, description);
  SetRegistryValue(root, classKey.c_str(), "AppID", id.c_str());
  SetRegistryKeyValue(root, appKey.c_str(), nullptr, description);
  if (localService) SetRegistryValue(root, appKey.c_str(), "LocalService", localService);
  if (std::strstr(fileName, ".exe")) {
    SetRegistryKeyValue(root, classKey.c_str(), "LocalServer32", registered.c_str());
  } else {
    SetRegistryKeyValue(root, classKey.c_str(), "InprocServer32", registered.c_str());
    SetRegistryValue(root, (classKey + "\\InprocServer32").c_str(), "ThreadingModel", threadingModel);
  }
  SetRegistryKeyValue(root, classKey.c_str(), "ProgID", progId);
  SetRegistryKeyValue(root, classKey.c_str(), "VersionIndependentProgID", versionIndependentProgId);
  SetRegistryKeyValue(root, versionIndependentProgId, nullptr, description);
  SetRegistryKeyValue(root, versionIndependentProgId, "CLSID", id.c_str());
  SetRegistryKeyValue(root, versionIndependentProgId, "CurVer", progId);
  SetRegistryKeyValue(root, progId, nullptr, description);
  SetRegistryKeyValue(root, progId, "CLSID", id.c_str());
  if (remote) RegCloseKey(root);
  return 0;
}

LONG UnregisterComServer(const CLSID& clsid, const char* versionIndependentProgId, const char* progId) {
  const std::string id = ClsidText(clsid);
  DeleteRegistryKeyTree(HKEY_CLASSES_ROOT, ("CLSID\\" + id).c_str());
  if (versionIndependentProgId) DeleteRegistryKeyTree(HKEY_CLASSES_ROOT, versionIndependentProgId);
  if (progId) DeleteRegistryKeyTree(HKEY_CLASSES_ROOT, progId);
  DeleteRegistryKeyTree(HKEY_CLASSES_ROOT, ("AppID\\" + id).c_str());
  return 0;
}

DWORD GetProcessUserSid(PSID* sid) {
  if (!sid) return ERROR_INVALID_PARAMETER;
  *sid = nullptr;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  DWORD error = 0;
  if (!GetTokenInformation(token, TokenUser, info.data(), needed, &needed)) error = GetLastError();
  CloseHandle(token);
  if (error) return error;
  PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  const DWORD length = GetLengthSid(user);
  *sid = LocalAlloc(LPTR, length);
  if (!*sid) return ERROR_NOT_ENOUGH_MEMORY;
  CopySid(length, *sid, user);
  return 0;
}

DWORD LookupAccountSidByName(const char* machine, const char* account, PSID* sid) {
  if (!sid || !account) return ERROR_INVALID_PARAMETER;
  *sid = nullptr;
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use{};
  if (!LookupAccountNameA(machine, account, nullptr, &sidSize, nullptr, &domainSize, &use)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) return error;
  }
  if (domainSize < 256) domainSize = 256;  // the domain name buffer of 255 characters
  std::vector<char> domain(domainSize);
  *sid = LocalAlloc(LPTR, sidSize);
  if (!*sid) return ERROR_NOT_ENOUGH_MEMORY;
  if (!LookupAccountNameA(machine, account, *sid, &sidSize, domain.data(), &domainSize, &use)) {
    const DWORD error = GetLastError();
    LocalFree(*sid);
    *sid = nullptr;
    return error;
  }
  return 0;
}

LONG GrantAccountRight(const char* machine, const char* account, const char* right) {
  std::u16string wideMachine, wideRight;
  if (machine && !Widen(machine, &wideMachine)) return LONG(ERROR_INVALID_PARAMETER);
  if (!Widen(right, &wideRight)) return LONG(ERROR_INVALID_PARAMETER);
  LSA_UNICODE_STRING machineName = LsaString(&wideMachine, false);
  LSA_HANDLE policy = nullptr;
  LSA_OBJECT_ATTRIBUTES attributes{};
  NTSTATUS status =
      LsaOpenPolicy(machine ? &machineName : nullptr, &attributes, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy);
  if (status != STATUS_SUCCESS) return status;
  PSID sid = nullptr;
  const DWORD lookup = LookupAccountSidByName(machine, account, &sid);
  if (lookup != 0) {
    LsaClose(policy);
    return LONG(lookup);
  }
  LSA_UNICODE_STRING rightName = LsaString(&wideRight, false);
  status = LsaAddAccountRights(policy, sid, &rightName, 1);
  LocalFree(sid);
  LsaClose(policy);
  return status;
}

LONG SetAppIdRunAsPassword(const char* machine, const char* appId, const char* account, const char* password) {
  std::u16string wideMachine, wideAppId, widePassword;
  if (machine && !Widen(machine, &wideMachine)) return LONG(ERROR_INVALID_PARAMETER);
  if (!Widen(appId, &wideAppId)) return LONG(ERROR_INVALID_PARAMETER);
  if (!Widen(password ? password : "", &widePassword)) return LONG(ERROR_INVALID_PARAMETER);
  std::u16string keyName = u"SCM:" + wideAppId;
  LSA_UNICODE_STRING key = LsaString(&keyName, true);
  LSA_UNICODE_STRING data = LsaString(&widePassword, true);
  LSA_UNICODE_STRING machineName = LsaString(&wideMachine, false);
  LSA_HANDLE policy = nullptr;
  LSA_OBJECT_ATTRIBUTES attributes{};
  NTSTATUS status = LsaOpenPolicy(machine ? &machineName : nullptr, &attributes, POLICY_CREATE_SECRET, &policy);
  if (status == STATUS_SUCCESS) {
    status = LsaStorePrivateData(policy, &key, &data);
    LsaClose(policy);
  }
  Wipe(&widePassword);
  if (status != STATUS_SUCCESS) return status;
  return GrantAccountRight(machine, account, "SeBatchLogonRight");
}
