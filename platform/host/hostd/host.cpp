// The daemon's object: every interface of hostapi.h, each call checked
// against its caller as hostapi.h says.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/eventlog/eventlog.h"
#include "platform/host/hostapi.h"
#include "platform/host/hostd/hostd.h"
#include "platform/host/hostwire.h"
#include "platform/service/winsvc.h"
#include "platform/netapi/lmaccess.h"
#include "platform/netapi/lmserver.h"
#include "platform/netapi/lmshare.h"
#include "platform/netmsg/lmmsg.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/secrets/lsa.h"
#include "platform/win32/accounts.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace hostd {
namespace {

using namespace hostwire;

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8Replacing(text); }

std::u16string Utf16(const std::string& text) {
  std::u16string out;
  Utf8ToUtf16(text, &out);
  return out;
}

void Wipe(std::string* s) { SecureZeroMemory(s->data(), s->size()); }

HRESULT Denied() { return FromWin32(ERROR_ACCESS_DENIED); }

// The caller of this call, or none (a call without a context is refused).
bool Caller(Principal* p) { return CurrentCaller(p); }

bool Administrator() {
  Principal p;
  return Caller(&p) && IsAdministrator(p);
}

bool LocalCaller(Principal* p) { return Caller(p) && p->local; }

// ---- The registry ---------------------------------------------------------------------------

// Rights that change a key or what is under it.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x00010000 /* DELETE */ |
                                0x00040000 /* WRITE_DAC */ | 0x00080000 /* WRITE_OWNER */ |
                                0x40000000 /* GENERIC_WRITE */ | 0x10000000 /* GENERIC_ALL */;
constexpr REGSAM kMaximumAllowed = 0x02000000;

class Key final : public CountedObject<IHostRegistryKey> {
 public:
  Key(HKEY key, bool writable) : key_(key), writable_(writable) {}

  HRESULT OpenKey(BSTR subKey, DWORD access, IHostRegistryKey** key) override {
    if (!key) return E_POINTER;
    *key = nullptr;
    REGSAM granted = access;
    if (!Grant(&granted)) return Denied();
    HKEY child = nullptr;
    const LONG error = RegOpenKeyExW(key_, Text(subKey).c_str(), 0, granted, &child);
    if (error != ERROR_SUCCESS) return FromWin32(DWORD(error));
    *key = new Key(child, writable_);
    return S_OK;
  }
  HRESULT CreateKey(BSTR subKey, BSTR keyClass, DWORD options, DWORD access, IHostRegistryKey** key,
                    DWORD* disposition) override {
    if (!key || !disposition) return E_POINTER;
    *key = nullptr;
    if (!writable_) {
      // An existing key opens; making one is a change.
      const HRESULT hr = OpenKey(subKey, access, key);
      if (SUCCEEDED(hr)) *disposition = REG_OPENED_EXISTING_KEY;
      return hr == FromWin32(ERROR_FILE_NOT_FOUND) ? Denied() : hr;
    }
    std::u16string cls = Text(keyClass);
    HKEY child = nullptr;
    const LONG error = RegCreateKeyExW(key_, Text(subKey).c_str(), 0, keyClass ? cls.data() : nullptr, options,
                                       access, nullptr, &child, disposition);
    if (error != ERROR_SUCCESS) return FromWin32(DWORD(error));
    *key = new Key(child, writable_);
    return S_OK;
  }
  HRESULT SetValue(BSTR name, DWORD type, const BYTE* data, DWORD size) override {
    if (!writable_) return Denied();
    return FromWin32(DWORD(RegSetValueExW(key_, name, 0, type, data, size)));
  }
  HRESULT QueryValue(BSTR name, DWORD* type, BSTR* data, DWORD* size) override {
    if (!type || !data || !size) return E_POINTER;
    *data = nullptr;
    DWORD bytes = 0;
    LONG error = RegQueryValueExW(key_, name, nullptr, type, nullptr, &bytes);
    std::string value(bytes, '\0');
    if (error == ERROR_SUCCESS)
      error = RegQueryValueExW(key_, name, nullptr, type, reinterpret_cast<BYTE*>(value.data()), &bytes);
    if (error != ERROR_SUCCESS) return FromWin32(DWORD(error));
    value.resize(bytes);
    *data = BytesToBstr(value);
    *size = bytes;
    return S_OK;
  }
  HRESULT DeleteKey(BSTR subKey) override {
    if (!writable_) return Denied();
    return FromWin32(DWORD(RegDeleteKeyW(key_, Text(subKey).c_str())));
  }
  HRESULT DeleteValue(BSTR name) override {
    if (!writable_) return Denied();
    return FromWin32(DWORD(RegDeleteValueW(key_, name)));
  }
  HRESULT EnumKey(DWORD index, BSTR* name, BSTR* keyClass, ULONGLONG* written) override {
    if (!name || !keyClass || !written) return E_POINTER;
    WCHAR n[256], c[256];
    DWORD ns = 256, cs = 256;
    FILETIME when{};
    const LONG error = RegEnumKeyExW(key_, index, n, &ns, nullptr, c, &cs, &when);
    if (error != ERROR_SUCCESS) return FromWin32(DWORD(error));
    *name = SysAllocStringLen(n, ns);
    *keyClass = SysAllocStringLen(c, cs);
    *written = (ULONGLONG(when.dwHighDateTime) << 32) | when.dwLowDateTime;
    return S_OK;
  }
  HRESULT EnumValue(DWORD index, BSTR* name, DWORD* type, BSTR* data, DWORD* size) override {
    if (!name || !type || !data || !size) return E_POINTER;
    DWORD maxName = 0, maxData = 0;
    LONG error = RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                                  &maxData, nullptr, nullptr);
    if (error != ERROR_SUCCESS) return FromWin32(DWORD(error));
    std::u16string n(maxName + 1, u'\0');
    std::string value(maxData, '\0');
    DWORD ns = maxName + 1, ds = maxData;
    error = RegEnumValueW(key_, index, n.data(), &ns, nullptr, type, reinterpret_cast<BYTE*>(value.data()), &ds);
    if (error != ERROR_SUCCESS) return FromWin32(DWORD(error));
    value.resize(ds);
    *name = SysAllocStringLen(n.data(), ns);
    *data = BytesToBstr(value);
    *size = ds;
    return S_OK;
  }
  HRESULT QueryInfo(BSTR* keyClass, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values,
                    DWORD* maxValueNameLen, DWORD* maxValueLen, ULONGLONG* written) override {
    if (!keyClass || !written) return E_POINTER;
    WCHAR c[256];
    DWORD cs = 256;
    FILETIME when{};
    const LONG error = RegQueryInfoKeyW(key_, c, &cs, nullptr, subKeys, maxSubKeyLen, maxClassLen, values,
                                        maxValueNameLen, maxValueLen, nullptr, &when);
    if (error != ERROR_SUCCESS) return FromWin32(DWORD(error));
    *keyClass = SysAllocStringLen(c, cs);
    *written = (ULONGLONG(when.dwHighDateTime) << 32) | when.dwLowDateTime;
    return S_OK;
  }

 private:
  ~Key() override { RegCloseKey(key_); }
  // A caller that may not write gets what it asks only when it asks no
  // right to write (the most it is allowed, asked for so, is reading).
  bool Grant(REGSAM* access) const {
    if (writable_) return true;
    if (*access & kMaximumAllowed) {
      *access = KEY_READ;
      return true;
    }
    return (*access & kWriteRights) == 0;
  }

  HKEY key_;
  const bool writable_;
};

// ---- Lists ---------------------------------------------------------------------------------

std::u16string AccountRecord(const LocalAccount& a) {
  return PackList({a.name, a.comment, Number(a.enabled ? 0 : 1), Number(a.hidden ? 1 : 0), a.unixUser, Number(a.rid)});
}

std::vector<std::u16string> ListOf(BSTR packed, bool* ok) {
  std::vector<std::u16string> out;
  *ok = UnpackList(Text(packed), &out);
  return out;
}

// ---- The object -------------------------------------------------------------------------------

class Host final : public IClassActivator,
                   public IHostRegistry,
                   public IHostAccounts,
                   public IHostSecrets,
                   public IHostEventLog,
                   public IHostMessenger,
                   public IHostShares,
                   public IHostServiceManager,
                   public IHostControl {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassActivator))
      *ppv = static_cast<IClassActivator*>(this);
    else if (IsEqualIID(riid, IID_IHostRegistry))
      *ppv = static_cast<IHostRegistry*>(this);
    else if (IsEqualIID(riid, IID_IHostAccounts))
      *ppv = static_cast<IHostAccounts*>(this);
    else if (IsEqualIID(riid, IID_IHostSecrets))
      *ppv = static_cast<IHostSecrets*>(this);
    else if (IsEqualIID(riid, IID_IHostEventLog))
      *ppv = static_cast<IHostEventLog*>(this);
    else if (IsEqualIID(riid, IID_IHostMessenger))
      *ppv = static_cast<IHostMessenger*>(this);
    else if (IsEqualIID(riid, IID_IHostShares))
      *ppv = static_cast<IHostShares*>(this);
    else if (IsEqualIID(riid, IID_IHostServiceManager))
      *ppv = static_cast<IHostServiceManager*>(this);
    else if (IsEqualIID(riid, IID_IHostControl))
      *ppv = static_cast<IHostControl*>(this);
    else if (IsEqualIID(riid, IID_IHostTasks) || IsEqualIID(riid, IID_IHostLogons))
      return NewTaskService()->QueryInterface(riid, ppv);
    else if (IsEqualIID(riid, IID_IHostSessions))
      return NewSessions()->QueryInterface(riid, ppv);
    else
      return E_NOINTERFACE;
    return S_OK;
  }
  // One object for the daemon's life.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  // ---- IClassActivator: this computer's callers.
  HRESULT GetClassEndpoint(REFCLSID clsid, BSTR computer, DWORD, BSTR* endpoint) override {
    if (!endpoint) return E_POINTER;
    *endpoint = nullptr;
    Principal p;
    if (!LocalCaller(&p)) return E_ACCESSDENIED;
    if (computer && computer[0] && !IsThisComputer(computer)) return REGDB_E_CLASSNOTREG;
    std::u16string at;
    const HRESULT hr = ActivateClass(p, clsid, &at);
    if (SUCCEEDED(hr)) *endpoint = Bstr(at);
    return hr;
  }

  // ---- IHostRegistry
  HRESULT OpenRoot(DWORD hive, IHostRegistryKey** key) override {
    if (!key) return E_POINTER;
    *key = nullptr;
    Principal p;
    if (!Caller(&p)) return Denied();
    const HKEY predefined = TARNHOLD_PREDEFINED_KEY(hive);
    HKEY opened = nullptr;
    bool writable = IsAdministrator(p);
    LONG error;
    if (predefined == HKEY_CURRENT_USER) {
      if (!p.local) return Denied();
      error = RegOpenCurrentUserOf(uint32_t(p.caller.uid), KEY_ALL_ACCESS, &opened);
      writable = true;
    } else if (predefined == HKEY_LOCAL_MACHINE || predefined == HKEY_CLASSES_ROOT || predefined == HKEY_USERS) {
      error = RegConnectRegistryW(nullptr, predefined, &opened);
    } else {
      return FromWin32(ERROR_INVALID_HANDLE);
    }
    if (error != ERROR_SUCCESS) return FromWin32(DWORD(error));
    *key = new Key(opened, writable);
    return S_OK;
  }

  // ---- IHostAccounts
  HRESULT UserAdd(BSTR name, BSTR password, BSTR comment, DWORD flags, BOOL hidden, BSTR unixUser) override {
    if (!Administrator()) return Denied();
    LocalAccount a;
    a.name = Text(name);
    a.comment = Text(comment);
    a.enabled = !(flags & 1);
    a.hidden = hidden != FALSE;
    a.unixUser = Text(unixUser);
    std::string pw = Utf8(Text(password));
    const DWORD error = AccountAdd(a, pw);
    Wipe(&pw);
    return FromWin32(error);
  }
  HRESULT UserDelete(BSTR name) override {
    if (!Administrator()) return Denied();
    return FromWin32(AccountDelete(Text(name)));
  }
  HRESULT UserGet(BSTR name, BSTR* record) override {
    if (!record) return E_POINTER;
    LocalAccount a;
    const DWORD error = AccountGet(Text(name), &a);
    *record = error ? nullptr : Bstr(AccountRecord(a));
    return FromWin32(error);
  }
  HRESULT UserSet(BSTR name, DWORD fields, BSTR password, BSTR comment, DWORD flags, BOOL hidden,
                  BSTR unixUser) override {
    if (!Administrator()) return Denied();
    LocalAccount v;
    v.comment = Text(comment);
    v.enabled = !(flags & 1);
    v.hidden = hidden != FALSE;
    v.unixUser = Text(unixUser);
    std::string pw = Utf8(Text(password));
    const DWORD error = AccountSet(Text(name), fields, v, pw);
    Wipe(&pw);
    return FromWin32(error);
  }
  HRESULT UserList(BSTR* records) override {
    if (!records) return E_POINTER;
    std::vector<LocalAccount> all;
    const DWORD error = AccountList(&all);
    std::u16string packed;
    for (const auto& a : all) packed += AccountRecord(a);
    *records = Bstr(packed);
    return FromWin32(error);
  }
  HRESULT UserNameOfUid(DWORD uid, BSTR* name) override {
    if (!name) return E_POINTER;
    std::u16string n;
    const DWORD error = AccountNameOfUid(uid, &n);
    *name = Bstr(n);
    return FromWin32(error);
  }
  HRESULT VerifyPassword(BSTR name, BSTR password, BSTR* record) override {
    if (!record) return E_POINTER;
    *record = nullptr;
    Principal p;
    if (!LocalCaller(&p)) return Denied();
    std::string pw = Utf8(Text(password));
    LocalAccount a;
    const DWORD error = AccountVerifyPassword(Text(name), pw, &a);
    Wipe(&pw);
    if (error != NO_ERROR) {
      // Whatever failed, the answer and its wait are the same.
      Sleep(kLogonFailureDelayMs);
      return FromWin32(ERROR_LOGON_FAILURE);
    }
    *record = Bstr(AccountRecord(a));
    return S_OK;
  }
  HRESULT GroupAdd(BSTR name, BSTR comment) override {
    if (!Administrator()) return Denied();
    return FromWin32(::GroupAdd(Text(name), Text(comment)));
  }
  HRESULT GroupDelete(BSTR name) override {
    if (!Administrator()) return Denied();
    return FromWin32(::GroupDelete(Text(name)));
  }
  HRESULT GroupList(BSTR* records) override {
    if (!records) return E_POINTER;
    std::vector<LocalGroup> groups;
    const DWORD error = ::GroupList(&groups);
    std::u16string packed;
    for (const auto& g : groups) packed += PackList({g.name, g.comment, Number(g.rid), Number(g.builtin ? 1 : 0)});
    *records = Bstr(packed);
    return FromWin32(error);
  }
  HRESULT GroupAddMembers(BSTR group, BSTR names) override {
    if (!Administrator()) return Denied();
    bool ok = false;
    const std::vector<std::u16string> list = ListOf(names, &ok);
    if (!ok) return E_INVALIDARG;
    // The names as a level-3 call gives them: this computer finds their SIDs.
    std::vector<LOCALGROUP_MEMBERS_INFO_3> info;
    for (const auto& n : list) info.push_back({const_cast<LPWSTR>(n.c_str())});
    const std::u16string g = Text(group);
    return FromWin32(NetLocalGroupAddMembers(nullptr, g.c_str(), 3, reinterpret_cast<LPBYTE>(info.data()),
                                             DWORD(info.size())));
  }
  HRESULT GroupDeleteMembers(BSTR group, BSTR names) override {
    if (!Administrator()) return Denied();
    bool ok = false;
    const std::vector<std::u16string> list = ListOf(names, &ok);
    if (!ok) return E_INVALIDARG;
    return FromWin32(::GroupDeleteMembers(Text(group), list));
  }
  HRESULT GroupMembers(BSTR group, BSTR* records) override {
    if (!records) return E_POINTER;
    std::vector<GroupMember> members;
    const DWORD error = ::GroupMembers(Text(group), &members);
    std::u16string packed;
    for (const auto& m : members) packed += PackList({m.name, Utf16(m.sid), Number(DWORD(m.use))});
    *records = Bstr(packed);
    return FromWin32(error);
  }
  HRESULT RightsAdd(BSTR sid, BSTR rights) override {
    if (!Administrator()) return Denied();
    bool ok = false;
    const std::vector<std::u16string> list = ListOf(rights, &ok);
    return ok ? FromWin32(::RightsAdd(Utf8(Text(sid)), list)) : E_INVALIDARG;
  }
  HRESULT RightsRemove(BSTR sid, BSTR rights, BOOL all) override {
    if (!Administrator()) return Denied();
    bool ok = false;
    const std::vector<std::u16string> list = ListOf(rights, &ok);
    return ok ? FromWin32(::RightsRemove(Utf8(Text(sid)), list, all != FALSE)) : E_INVALIDARG;
  }
  HRESULT RightsList(BSTR sid, BSTR* rights) override {
    if (!rights) return E_POINTER;
    std::vector<std::u16string> list;
    const DWORD error = ::RightsList(Utf8(Text(sid)), &list);
    *rights = Bstr(PackList(list));
    return FromWin32(error);
  }
  HRESULT LookupSid(BSTR sid, BSTR* domain, BSTR* name, DWORD* use) override {
    if (!domain || !name || !use) return E_POINTER;
    std::u16string d, n;
    SID_NAME_USE u = SidTypeUnknown;
    const DWORD error = LookupLocalSid(Utf8(Text(sid)), &d, &n, &u);
    *domain = Bstr(d);
    *name = Bstr(n);
    *use = DWORD(u);
    return FromWin32(error);
  }
  HRESULT LookupName(BSTR name, BSTR* sid, BSTR* domain, BSTR* canonical, DWORD* use) override {
    if (!sid || !domain || !canonical || !use) return E_POINTER;
    std::string s;
    std::u16string d, c;
    SID_NAME_USE u = SidTypeUnknown;
    const DWORD error = LookupLocalName(Text(name), &s, &d, &c, &u);
    *sid = Bstr(Utf16(s));
    *domain = Bstr(d);
    *canonical = Bstr(c);
    *use = DWORD(u);
    return FromWin32(error);
  }

  // ---- IHostSecrets: this computer's Administrators only.
  HRESULT Retrieve(BSTR key, BSTR* data, DWORD* size) override {
    if (!data || !size) return E_POINTER;
    *data = nullptr;
    *size = 0;
    Principal p;
    if (!LocalCaller(&p) || !IsAdministrator(p)) return HRESULT(STATUS_ACCESS_DENIED);
    std::u16string k = Text(key);
    LSA_UNICODE_STRING name{USHORT(k.size() * 2), USHORT(k.size() * 2), k.data()};
    LSA_HANDLE policy = nullptr;
    NTSTATUS status = LsaOpenPolicy(nullptr, nullptr, POLICY_GET_PRIVATE_INFORMATION, &policy);
    if (status != STATUS_SUCCESS) return HRESULT(status);
    PLSA_UNICODE_STRING secret = nullptr;
    status = LsaRetrievePrivateData(policy, &name, &secret);
    LsaClose(policy);
    if (status != STATUS_SUCCESS) return HRESULT(status);
    *data = BytesToBstr(std::string_view(reinterpret_cast<const char*>(secret->Buffer), secret->Length));
    *size = secret->Length;
    LsaFreeMemory(secret);
    return S_OK;
  }
  HRESULT Store(BSTR key, BOOL remove, const BYTE* data, DWORD size) override {
    Principal p;
    if (!LocalCaller(&p) || !IsAdministrator(p)) return HRESULT(STATUS_ACCESS_DENIED);
    if (size > 0xFFFE || size % 2) return HRESULT(STATUS_INVALID_PARAMETER);
    std::u16string k = Text(key);
    LSA_UNICODE_STRING name{USHORT(k.size() * 2), USHORT(k.size() * 2), k.data()};
    LSA_UNICODE_STRING value{USHORT(size), USHORT(size), reinterpret_cast<WCHAR*>(const_cast<BYTE*>(data))};
    LSA_HANDLE policy = nullptr;
    NTSTATUS status = LsaOpenPolicy(nullptr, nullptr, POLICY_CREATE_SECRET, &policy);
    if (status != STATUS_SUCCESS) return HRESULT(status);
    status = LsaStorePrivateData(policy, &name, remove ? nullptr : &value);
    LsaClose(policy);
    return HRESULT(status);
  }

  // ---- IHostEventLog: any account of this computer.
  HRESULT Report(BSTR source, DWORD type, DWORD category, DWORD eventId, BSTR userSid, BSTR strings,
                 const BYTE* data, DWORD size) override {
    Principal p;
    if (!LocalCaller(&p)) return Denied();
    if (type > 0xFFFF || category > 0xFFFF) return FromWin32(ERROR_INVALID_PARAMETER);
    bool ok = false;
    const std::vector<std::u16string> list = ListOf(strings, &ok);
    if (!ok) return FromWin32(ERROR_INVALID_PARAMETER);
    std::vector<std::string> texts;
    for (const auto& s : list) texts.push_back(Utf8(s));
    return FromWin32(EventLogWrite(Utf8(Text(source)), WORD(type), WORD(category), eventId, Utf8(Text(userSid)), texts,
                                   std::string(reinterpret_cast<const char*>(data), data ? size : 0)));
  }

  // ---- IHostMessenger: every caller; another computer's message is from it.
  HRESULT Send(BSTR recipient, BSTR from, BSTR text) override {
    Principal p;
    if (!Caller(&p)) return Denied();
    std::u16string sender = Text(from);
    if (!p.local) sender = p.caller.computer;
    if (sender.empty()) sender = ThisComputerName();
    return FromWin32(NetMessageDeliver(Text(recipient), sender, Text(text)));
  }

  // ---- IHostShares
  HRESULT ShareInfo(BSTR name, BSTR* path, DWORD* type) override {
    if (!path || !type) return E_POINTER;
    std::u16string p;
    const DWORD error = LocalShareInfo(Text(name), &p, type);
    *path = Bstr(p);
    return FromWin32(error);
  }
  HRESULT ShareAdd(BSTR name, BSTR path) override {
    if (!Administrator()) return Denied();
    return FromWin32(LocalShareAdd(Text(name), Text(path)));
  }
  HRESULT ShareDelete(BSTR name) override {
    if (!Administrator()) return Denied();
    return FromWin32(LocalShareDel(Text(name)));
  }
  HRESULT ServerRole(BSTR* record) override {
    if (!record) return E_POINTER;
    const DomainRole role = ReadDomainRole();
    const DWORD kind = role.kind == DomainRole::Kind::Controller ? 1 : role.kind == DomainRole::Kind::Backup ? 2 : 0;
    *record = Bstr(PackList({ThisComputerName(), Number(kind), role.domain, role.primary}));
    return S_OK;
  }

  // ---- IHostServiceManager
  HRESULT Create(BSTR name, BSTR display, DWORD type, DWORD start, BSTR imagePath, BSTR account,
                 BSTR password) override {
    (void)password;  // the daemon runs a service as its account without it; it is kept nowhere
    if (!Administrator()) return Denied();
    return FromWin32(ServiceCreate(Text(name), Text(display), type, start, Text(imagePath), Text(account)));
  }
  HRESULT Delete(BSTR name) override {
    if (!Administrator()) return Denied();
    return FromWin32(ServiceDelete(Text(name)));
  }
  HRESULT Exists(BSTR name, BSTR* canonical) override {
    if (!canonical) return E_POINTER;
    std::u16string c;
    const DWORD error = ServiceExists(Text(name), &c);
    *canonical = error ? nullptr : Bstr(c);
    return FromWin32(error);
  }
  HRESULT Start(BSTR name, BSTR args) override {
    if (!Administrator()) return Denied();
    bool ok = false;
    const std::vector<std::u16string> list = ListOf(args, &ok);
    if (!ok) return E_INVALIDARG;
    return FromWin32(ServiceStart(Text(name), list));
  }
  HRESULT Control(BSTR name, DWORD control, DWORD* state, DWORD* exitCode, DWORD* specificExitCode,
                  DWORD* pid) override {
    if (!state || !exitCode || !specificExitCode || !pid) return E_POINTER;
    if (control == SERVICE_CONTROL_INTERROGATE)
      return FromWin32(ServiceQuery(Text(name), state, exitCode, specificExitCode, pid));
    if (control != SERVICE_CONTROL_STOP) return FromWin32(ERROR_INVALID_SERVICE_CONTROL);
    if (!Administrator()) return Denied();
    return FromWin32(ServiceStop(Text(name), state, exitCode, specificExitCode, pid));
  }
  HRESULT Query(BSTR name, DWORD* type, DWORD* state, DWORD* controls, DWORD* exitCode, DWORD* specificExitCode,
                DWORD* pid) override {
    if (!type || !state || !controls || !exitCode || !specificExitCode || !pid) return E_POINTER;
    const DWORD error = ServiceQuery(Text(name), state, exitCode, specificExitCode, pid);
    *type = SERVICE_WIN32_OWN_PROCESS;
    *controls = *state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    return FromWin32(error);
  }
  HRESULT ChangeConfig(BSTR name, DWORD type, DWORD start, BSTR imagePath, BSTR display, BSTR account,
                       BSTR password) override {
    (void)password;
    if (!Administrator()) return Denied();
    const std::u16string i = Text(imagePath), d = Text(display), a = Text(account);
    return FromWin32(ServiceChange(Text(name), type, start, imagePath ? &i : nullptr, display ? &d : nullptr,
                                   account ? &a : nullptr));
  }
  HRESULT List(BSTR* records) override {
    if (!records) return E_POINTER;
    std::vector<ServiceRow> rows;
    const DWORD error = ServiceList(&rows);
    std::u16string packed;
    for (const auto& r : rows)
      packed += PackList({r.name, r.display, Number(r.start), Number(r.state), Number(r.pid)});
    *records = Bstr(packed);
    return FromWin32(error);
  }
  HRESULT QueryProgress(BSTR name, DWORD* checkPoint, DWORD* waitHint) override {
    if (!checkPoint || !waitHint) return E_POINTER;
    return FromWin32(ServiceProgress(Text(name), checkPoint, waitHint));
  }

  // ---- IHostControl
  HRESULT Processes(BSTR* records) override {
    if (!records) return E_POINTER;
    std::u16string packed;
    for (const Child& c : RunningProcesses()) {
      std::u16string kind;
      Utf8ToUtf16(KindName(c.kind), &kind);
      packed += PackList({Number(uint64_t(c.pid)), kind, c.name, c.account, Number(uint64_t(c.uid))});
    }
    *records = Bstr(packed);
    return S_OK;
  }
  HRESULT Retire(DWORD idleMs) override {
    Principal p;
    if (!LocalCaller(&p)) return Denied();
    return RetireSurrogate(p, std::chrono::milliseconds(idleMs));
  }
};

}  // namespace

IUnknown* NewHostObject() {
  static Host host;
  return static_cast<IClassActivator*>(&host);
}

}  // namespace hostd
