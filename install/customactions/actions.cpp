// The custom actions.
#include <exception>
#include <string>

#include "install/customactions/exports.h"
#include "install/customactions/fennick.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/secrets/lsa.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "tasks/taskregistration.h"

using namespace fennick;

namespace {

// The reading and cutting of a share's, group's or rollback's data: 0 with
// at least two fields, else the message 1 with the action's tag and 1603.
UINT ReadTwoFields(MSIHANDLE install, const char16_t* tag, std::vector<std::u16string>* fields) {
  std::u16string data;
  UINT error = ReadDataNotEmpty(install, &data);
  if (error == ERROR_SUCCESS) {
    *fields = SplitAtFirstTwo(data);
    if (fields->size() < 2) error = ERROR_INSTALL_FAILURE;
  }
  SecureZeroMemory(data.data(), data.size() * sizeof(char16_t));
  if (error == ERROR_SUCCESS) return ERROR_SUCCESS;
  Report(install, Kind::Warning, IDS_NO_CUSTOM_ACTION_DATA, error, tag);
  return ERROR_INSTALL_FAILURE;
}

// A Win32 code for a failed registration: the code of an HRESULT of the
// Win32 facility, else the installer's failure; never 0.
UINT RegistrationFailure(HRESULT hr) {
  const uint32_t facility = (uint32_t(hr) >> 16) & 0x1FFF;
  if (facility == 7 && HRESULT_CODE(hr) != 0) return HRESULT_CODE(hr);
  return ERROR_INSTALL_FAILURE;
}

UINT LastErrorOrFailure() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_INSTALL_FAILURE;
}

DWORD MajorVersion() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) ? version.dwMajorVersion : 0;
}

LONG SetString(HKEY key, const char16_t* name, const std::u16string& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

UINT GetDomainInformation(MSIHANDLE install) {
  DomainInfo info;
  const NET_API_STATUS status = GetServerAndDomainName(&info);
  if (status != NERR_Success) {
    Report(install, Kind::Warning, IDS_NO_DOMAIN_INFORMATION, status);
    return status;
  }
  if (info.isController) {
    MsiSetPropertyW(install, u"ARE_WE_ON_A_DOMAIN", u"yes");
    MsiSetPropertyW(install, u"DOMAIN_NAME", info.domain.c_str());
  }
  return ERROR_SUCCESS;
}

UINT GetLibraryLocation(MSIHANDLE install) {
  std::u16string share = Property(install, u"LibraryShareName");
  if (share.empty()) return ERROR_SUCCESS;
  LPBYTE buffer = nullptr;
  if (NetShareGetInfo(nullptr, share.data(), 502, &buffer) != NERR_Success) return ERROR_SUCCESS;
  std::u16string path = reinterpret_cast<SHARE_INFO_502*>(buffer)->shi502_path;
  NetApiBufferFree(buffer);
  if (path.size() >= 7) path.resize(path.size() - 7);
  MsiSetPropertyW(install, u"LibraryLocation", path.c_str());
  return ERROR_SUCCESS;
}

UINT RegisterDLL(MSIHANDLE install) {
  std::u16string data;
  const UINT read = ReadData(install, &data);
  if (read != ERROR_SUCCESS) {
    Report(install, Kind::Warning, IDS_NO_CUSTOM_ACTION_DATA, read, u"(RegisterDLL):");
    return read;
  }
  std::vector<std::u16string> fields = SplitAll(data);
  SecureZeroMemory(data.data(), data.size() * sizeof(char16_t));
  const bool explicitAccount = fields.size() > 3 && fields[3] == u"yes";
  if (fields.size() < (explicitAccount ? 6u : 4u)) {
    Wipe(&fields);
    Report(install, Kind::Warning, IDS_NO_CUSTOM_ACTION_DATA, ERROR_INSTALL_FAILURE, u"(RegisterDLL):");
    return ERROR_INSTALL_FAILURE;
  }
  const std::u16string surrogate = fields[0] + u"\\Brossel.exe";
  const std::u16string library = fields[1] + u"\\Pardo.dll";
  std::u16string account, password;
  if (explicitAccount) {
    account = fields[4];
    password = fields[5];
  } else {
    password = fields[2];
    account = kServiceAccount;
    DomainInfo info;
    if (GetServerAndDomainName(&info) == NERR_Success && info.isController) account = info.domain + u"\\" + account;
  }
  Wipe(&fields);
  UINT result = ERROR_SUCCESS;
  const HMODULE pardo = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!pardo) {
    result = LastErrorOrFailure();
    Report(install, Kind::Warning, IDS_CANNOT_LOAD_PARDO);
  } else {
    const auto registerEx =
        reinterpret_cast<DllRegisterServerExFunction>(GetProcAddress(pardo, kDllRegisterServerExName));
    if (!registerEx) {
      result = LastErrorOrFailure();
      Report(install, Kind::Warning, IDS_NO_REGISTER_EXPORT);
    } else {
      const HRESULT hr = registerEx(TRUE, surrogate.c_str(), account.c_str(), password.c_str());
      if (FAILED(hr)) {
        result = RegistrationFailure(hr);
        Report(install, Kind::Warning, IDS_REGISTER_FAILED);
      }
    }
    FreeLibrary(pardo);
  }
  SecureZeroMemory(password.data(), password.size() * sizeof(char16_t));
  return result;
}

UINT DeleteServerRegistry(MSIHANDLE install) {
  HKEY key = nullptr;
  const LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE, &key);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) {
    Report(install, Kind::Warning, IDS_DELETE_REGISTRY_FAILED, DWORD(error));
    return ERROR_SUCCESS;
  }
  for (const char16_t* name : {u"ActiveLocation", u"SiteLocation", u"SchedulerActive", u"SchedulerInitialised"})
    RegDeleteValueW(key, name);
  RegCloseKey(key);
  return ERROR_SUCCESS;
}

UINT DeleteServerRegistryRollback(MSIHANDLE install) {
  std::vector<std::u16string> fields;
  if (ReadTwoFields(install, u"(DeleteServerRegistryRollback):", &fields) != ERROR_SUCCESS)
    return ERROR_INSTALL_FAILURE;
  HKEY key = nullptr;
  LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                               nullptr, &key, nullptr);
  if (error == ERROR_SUCCESS) {
    error = SetString(key, u"ActiveLocation", fields[0]);
    if (error == ERROR_SUCCESS) error = SetString(key, u"SiteLocation", fields[1]);
    RegCloseKey(key);
  }
  return UINT(error);
}

UINT CreateShare(MSIHANDLE install) {
  std::vector<std::u16string> fields;
  if (ReadTwoFields(install, u"(CreateShare):", &fields) != ERROR_SUCCESS) return ERROR_INSTALL_FAILURE;
  std::u16string directory = fields[1];
  if (!directory.empty() && directory.back() == u'\\') directory.pop_back();
  if (directory.empty()) {
    Report(install, Kind::Error, IDS_CREATE_SHARE_FAILED, ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  constexpr DWORD kAllPermissions = 127;
  SHARE_INFO_2 info{fields[0].data(),
                    STYPE_DISKTREE,
                    fields.size() > 2 ? fields[2].data() : nullptr,
                    kAllPermissions,
                    SHI_USES_UNLIMITED,
                    0,
                    directory.data(),
                    nullptr};
  DWORD parameter = 0;
  const NET_API_STATUS status = NetShareAdd(nullptr, 2, reinterpret_cast<LPBYTE>(&info), &parameter);
  if (status != NERR_Success && status != NERR_DuplicateShare)
    Report(install, Kind::Error, IDS_CREATE_SHARE_FAILED, status);
  return ERROR_SUCCESS;
}

UINT DeleteShare(MSIHANDLE install) {
  std::vector<std::u16string> fields;
  if (ReadTwoFields(install, u"(DeleteShare):", &fields) != ERROR_SUCCESS) return ERROR_INSTALL_FAILURE;
  const NET_API_STATUS status = NetShareDel(nullptr, fields[0].data(), 0);
  if (status != NERR_Success && status != NERR_NetNameNotFound)
    Report(install, Kind::Warning, IDS_DELETE_SHARE_FAILED, status);
  return ERROR_SUCCESS;
}

UINT CreateGroup(MSIHANDLE install) {
  std::vector<std::u16string> fields;
  if (ReadTwoFields(install, u"(CreateGroup): ", &fields) != ERROR_SUCCESS) return ERROR_INSTALL_FAILURE;
  const LocalGroupCalls& groups = CurrentLocalGroupCalls();
  DomainInfo info;
  NET_API_STATUS status = GetServerAndDomainName(&info);
  const std::u16string& server = info.server;  // empty: this computer
  if (status == NERR_Success) {
    status = groups.add(server, fields[0], fields[1]);
    if (status == ERROR_ALIAS_EXISTS || status == NERR_GroupExists) status = NERR_Success;
  }
  if (status != NERR_Success) {
    Report(install, Kind::Error, IDS_CREATE_GROUP_FAILED, status);
    return status;
  }
  std::u16string administrators;
  if (groups.administratorsName(server, &administrators) != ERROR_SUCCESS) return ERROR_SUCCESS;
  std::vector<std::string> members;
  status = groups.members(server, administrators, &members);
  if (status == NERR_Success) status = groups.addMembers(server, fields[0], members);
  if (status == NERR_Success || status == ERROR_MEMBER_IN_ALIAS) return ERROR_SUCCESS;
  Report(install, Kind::Error, IDS_CREATE_GROUP_FAILED, status);
  return status;
}

UINT DeleteGroup(MSIHANDLE install) {
  std::vector<std::u16string> fields;
  if (ReadTwoFields(install, u"(DeleteGroup): ", &fields) != ERROR_SUCCESS) return ERROR_INSTALL_FAILURE;
  DomainInfo info;
  NET_API_STATUS status = GetServerAndDomainName(&info);
  if (info.isController) return ERROR_SUCCESS;
  if (status == NERR_Success) {
    status = CurrentLocalGroupCalls().remove(info.server, fields[0]);
    if (status == ERROR_NO_SUCH_ALIAS || status == NERR_UserNotFound) status = NERR_Success;
  }
  if (status != NERR_Success) Report(install, Kind::Warning, IDS_DELETE_GROUP_FAILED, status);
  return ERROR_SUCCESS;
}

UINT SetSpecialUser(MSIHANDLE) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpecialAccountsKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    const DWORD hidden = 0;
    RegSetValueExW(key, kServiceAccount, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&hidden), sizeof hidden);
    RegCloseKey(key);
  }
  return ERROR_SUCCESS;
}

UINT MsiGetComputerName(MSIHANDLE install) {
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  bool named = GetComputerNameW(name, &size);
  DWORD error = named ? DWORD(ERROR_SUCCESS) : GetLastError();
  if (!named && MajorVersion() >= 5) {
    // The DNS host name, by a function looked up at run time.
    using NameEx = BOOL (*)(int format, LPWSTR buffer, LPDWORD size);
    const HMODULE kernel = LoadLibraryA("kernel32.dll");
    const auto nameEx = kernel ? reinterpret_cast<NameEx>(GetProcAddress(kernel, "GetComputerNameExW")) : nullptr;
    constexpr int kDnsHostname = 1;
    size = MAX_COMPUTERNAME_LENGTH + 1;
    named = nameEx && nameEx(kDnsHostname, name, &size);
    if (!named) error = GetLastError();
    if (kernel) FreeLibrary(kernel);
  }
  if (!named) {
    const std::u16string system = SystemText(error);
    SendMessage(install, Kind::Error,
                u"MsiGetComputerName Failed to get computer name, setup cannot continue" +
                    (system.empty() ? std::u16string(u".") : u": " + system));
    return ERROR_INSTALL_FAILURE;
  }
  const UINT set = MsiSetPropertyW(install, u"COMPUTER_NAME", name);
  if (set != ERROR_SUCCESS) {
    Report(install, Kind::Error, IDS_SET_COMPUTER_NAME_FAILED, set);
    return set;
  }
  return ERROR_SUCCESS;
}

UINT GetOldAccount(MSIHANDLE install) {
  const std::u16string productKey = std::u16string(kProductKey) + u"\\";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, productKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    Report(install, Kind::Error, IDS_NO_OLD_SETTINGS);
    MsiSetPropertyW(install, u"UseOldName", u"no");
    return 1;
  }
  constexpr DWORD kAccountBytes = 1024;
  WCHAR stored[kAccountBytes / sizeof(WCHAR) + 1] = {};
  DWORD type = 0, size = kAccountBytes;
  DWORD error = DWORD(RegQueryValueExW(key, u"ActivityUser0", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size));
  RegCloseKey(key);
  if (error == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) error = ERROR_INVALID_DATA;

  constexpr size_t kPasswordRoom = 256;
  std::u16string password;
  if (error == ERROR_SUCCESS) {
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    NTSTATUS nt = LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, &policy);
    if (nt == STATUS_SUCCESS) {
      // The key counted with its NUL, as the task library stores it.
      std::u16string secretName = kOldPasswordSecret;
      const USHORT bytes = USHORT((secretName.size() + 1) * sizeof(WCHAR));
      LSA_UNICODE_STRING name{bytes, bytes, secretName.data()};
      LSA_UNICODE_STRING* data = nullptr;
      nt = LsaRetrievePrivateData(policy, &name, &data);
      if (nt == STATUS_SUCCESS && data) {
        std::u16string value(data->Buffer, data->Length / sizeof(WCHAR));
        const size_t end = value.find(u'\0');
        if (end != std::u16string::npos) value.resize(end);
        if (value.size() >= kPasswordRoom) error = ERROR_INSUFFICIENT_BUFFER;
        else password = value;
        SecureZeroMemory(value.data(), value.size() * sizeof(WCHAR));
        LsaFreeMemory(data);
      }
      LsaClose(policy);
    }
    if (error == ERROR_SUCCESS && nt != STATUS_SUCCESS) error = LsaNtStatusToWinError(nt);
  }

  std::u16string account = stored;
  DomainInfo info;
  if (GetServerAndDomainName(&info) == NERR_Success && info.isController) {
    const size_t slash = account.rfind(u'\\');
    account = info.domain + (slash == std::u16string::npos ? u"\\" + account : account.substr(slash));
  }
  if (error == ERROR_SUCCESS) error = MsiSetPropertyW(install, u"OldUserName", account.c_str());
  if (error == ERROR_SUCCESS) error = MsiSetPropertyW(install, u"OldPassword", password.c_str());
  if (error == ERROR_SUCCESS) error = MsiSetPropertyW(install, u"UseOldName", u"yes");
  SecureZeroMemory(password.data(), password.size() * sizeof(WCHAR));
  if (error == ERROR_SUCCESS) return ERROR_SUCCESS;
  Report(install, Kind::Error, IDS_NO_OLD_ACCOUNT, error);
  MsiSetPropertyW(install, u"UseOldName", u"no");
  return error;
}

UINT HideCancelButton(MSIHANDLE install) {
  const MSIHANDLE record = MsiCreateRecord(2);
  if (!record) return ERROR_INSTALL_FAILURE;
  constexpr int kCancelButton = 2, kHidden = 0;
  if (MsiRecordSetInteger(record, 1, kCancelButton) != ERROR_SUCCESS ||
      MsiRecordSetInteger(record, 2, kHidden) != ERROR_SUCCESS) {
    MsiCloseHandle(record);
    return ERROR_INSTALL_FAILURE;
  }
  MsiProcessMessage(install, INSTALLMESSAGE_COMMONDATA, record);
  MsiCloseHandle(record);
  return ERROR_SUCCESS;
}

UINT CheckNT4BDCWithPDCDown(MSIHANDLE install) { return CheckPrimaryControllerDown(install, MajorVersion()); }

UINT GetPassword(MSIHANDLE install) {
  try {
    std::u16string password;
    if (!DrawPasswordCharacters(kPasswordLength, &password)) return ERROR_INSTALL_FAILURE;
    const UINT set = MsiSetPropertyW(install, u"VESKLIBUSER1_PASSWORD", password.c_str());
    SecureZeroMemory(password.data(), password.size() * sizeof(WCHAR));
    if (set != ERROR_SUCCESS) {
      Report(install, Kind::Error, IDS_NO_PASSWORD);
      return set;
    }
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_INSTALL_FAILURE;
  }
}

UINT StopServices(MSIHANDLE install) {
  try {
    for (const char16_t* name : kOldServices) {
      const DWORD error = StopOneService(name);
      if (error != ERROR_SUCCESS) {
        Report(install, Kind::Error, IDS_STOP_SERVICE_FAILED, error);
        return error;
      }
    }
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_INSTALL_FAILURE;
  }
}

int ExistShare(const char* shareName, const char* path) {
  if (!shareName || !path || !*path) return int(ERROR_INVALID_PARAMETER);
  std::u16string name = CodePageToUtf16(CP_ACP, shareName);
  const std::u16string wanted = CodePageToUtf16(CP_ACP, path);
  LPBYTE buffer = nullptr;
  const NET_API_STATUS status = NetShareGetInfo(nullptr, name.data(), 502, &buffer);
  if (status == NERR_NetNameNotFound) return 1;
  if (status != NERR_Success) return int(status);
  const bool same = wanted == reinterpret_cast<SHARE_INFO_502*>(buffer)->shi502_path;
  NetApiBufferFree(buffer);
  return same ? 1 : 0;
}
