// The providers the platform's layers find in the host link library: each
// turns the layer's calls into calls of the host daemon's interfaces.
#include <cstring>
#include <string>
#include <vector>

#include "platform/eventlog/eventlog.h"
#include "platform/host/hostapi.h"
#include "platform/host/hostwire.h"
#include "platform/host/link/daemon.h"
#include "platform/netapi/lmshare.h"
#include "platform/netmsg/lmmsg.h"
#include "platform/nls/nls.h"
#include "platform/registry/remote.h"
#include "platform/rpc/rpc.h"
#include "platform/secrets/lsa.h"
#include "platform/win32/accounts.h"
#include "platform/win32/misc.h"
#include "platform/win32/processtable.h"
#include "platform/wnet/wnetsessions.h"

using namespace hostwire;
using hostlink::Held;
using hostlink::HeldBstr;

// The plain C name and the default visibility let a provider function be looked up by name in the
// loaded library, even if the library is built with hidden symbols.
#define HOSTLINK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  Utf8ToUtf16(utf8, &out);
  return out;
}

// Replaces what cannot be converted instead of failing, so callers have no error to handle here.
std::string Utf8(std::u16string_view text) { return Utf16ToUtf8Replacing(text); }

// ---- The registry ---------------------------------------------------------------------------

class RemoteKey final : public RegistryRemoteKey {
 public:
  // Takes over the caller's reference without an AddRef; Close gives it back.
  explicit RemoteKey(IHostRegistryKey* key) : key_(key) {}

  LONG OpenKey(std::u16string_view subKey, REGSAM desired, RegistryRemoteKey** key) override {
    HeldBstr sub(Bstr(subKey));
    IHostRegistryKey* child = nullptr;
    const LONG error = Code(key_->OpenKey(sub.p, desired, &child));
    // Made settles who owns child on both the good and the bad path, so child must not be touched
    // after this.
    return Made(error, child, key);
  }
  LONG CreateKey(std::u16string_view subKey, const std::u16string* keyClass, DWORD options, REGSAM desired,
                 RegistryRemoteKey** key, DWORD* disposition) override {
    HeldBstr sub(Bstr(subKey));
    // A missing class stays a null BSTR, so the daemon's interface can tell it from a class that
    // is an empty text.
    HeldBstr cls(keyClass ? Bstr(*keyClass) : nullptr);
    IHostRegistryKey* child = nullptr;
    DWORD made = 0;
    const LONG error = Code(key_->CreateKey(sub.p, cls.p, options, desired, &child, &made));
    // The caller may pass no disposition, and one that is passed changes only when the call
    // succeeded.
    if (error == ERROR_SUCCESS && disposition) *disposition = made;
    return Made(error, child, key);
  }
  LONG SetValue(std::u16string_view name, DWORD type, std::string_view data) override {
    HeldBstr n(Bstr(name));
    // Data goes out as a pointer with a byte count, while QueryValue and EnumValue get theirs back
    // packed in a BSTR.
    return Code(key_->SetValue(n.p, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())));
  }
  LONG QueryValue(std::u16string_view name, DWORD* type, std::string* data) override {
    HeldBstr n(Bstr(name));
    HeldBstr bytes;
    DWORD size = 0;
    const LONG error = Code(key_->QueryValue(n.p, type, bytes.Put(), &size));
    if (error != ERROR_SUCCESS) return error;
    // The call itself worked, but a byte count that does not fit the returned units means the
    // reply cannot be read. For example, a size of 5 needs exactly 3 units.
    return BstrToBytes(bytes.p, size, data) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
  }
  LONG DeleteKey(std::u16string_view subKey) override {
    HeldBstr sub(Bstr(subKey));
    return Code(key_->DeleteKey(sub.p));
  }
  LONG DeleteValue(std::u16string_view name) override {
    HeldBstr n(Bstr(name));
    return Code(key_->DeleteValue(n.p));
  }
  LONG EnumKey(DWORD index, std::u16string* name, std::u16string* keyClass, int64_t* written) override {
    HeldBstr n, c;
    ULONGLONG when = 0;
    const LONG error = Code(key_->EnumKey(index, n.Put(), c.Put(), &when));
    // On an error, the end of an enumeration included, the caller's name, class and time stay as
    // they were.
    if (error != ERROR_SUCCESS) return error;
    *name = Text(n.p);
    *keyClass = Text(c.p);
    *written = int64_t(when);
    return ERROR_SUCCESS;
  }
  LONG EnumValue(DWORD index, std::u16string* name, DWORD* type, std::string* data) override {
    HeldBstr n, bytes;
    DWORD size = 0;
    const LONG error = Code(key_->EnumValue(index, n.Put(), type, bytes.Put(), &size));
    if (error != ERROR_SUCCESS) return error;
    *name = Text(n.p);
    // The name is already set when the data turns out to be unreadable, so a caller should use the
    // outputs only after ERROR_SUCCESS.
    return BstrToBytes(bytes.p, size, data) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
  }
  LONG QueryInfo(RegistryRemoteInfo* info) override {
    HeldBstr c;
    ULONGLONG when = 0;
    // The counts and lengths are written straight into the caller's struct; only the class and the
    // time need converting afterwards.
    const LONG error = Code(key_->QueryInfo(c.Put(), &info->subKeys, &info->maxSubKeyLen, &info->maxClassLen,
                                            &info->values, &info->maxValueNameLen, &info->maxValueLen, &when));
    // Done whether or not the call succeeded: a class that was not returned becomes an empty text
    // and an unset time becomes 0.
    info->keyClass = Text(c.p);
    info->written = int64_t(when);
    return error;
  }
  // Ends both the daemon's key reference and this object, so it must be the last call on the key.
  // The private destructor keeps outside code from deleting a key directly and leaking that
  // reference.
  void Close() override {
    key_->Release();
    delete this;
  }

  // Static and public because Registry::Connect needs the same mapping before there is a
  // RemoteKey. A connection that failed becomes ERROR_BAD_NETPATH; a Win32 code comes through as
  // itself.
  static LONG Code(HRESULT hr) { return LONG(ToWin32(hr, ERROR_BAD_NETPATH)); }

 private:
  ~RemoteKey() = default;
  // Turns the outcome of an open or create into a new RemoteKey. It owns child from here on: the
  // reference moves into the new object on success and is released on an error. A success that
  // brought no child becomes ERROR_BAD_NETPATH, since there is nothing to wrap. *key is written
  // only on success.
  static LONG Made(LONG error, IHostRegistryKey* child, RegistryRemoteKey** key) {
    if (error != ERROR_SUCCESS) {
      if (child) child->Release();
      return error;
    }
    if (!child) return ERROR_BAD_NETPATH;
    *key = new RemoteKey(child);
    return ERROR_SUCCESS;
  }
  IHostRegistryKey* key_;
};

class Registry final : public RegistryRemote {
 public:
  LONG Connect(const char16_t* machine, HKEY predefined, RegistryRemoteKey** key) override {
    Held<IHostRegistry> registry;
    HRESULT hr = hostlink::Daemon(machine, IID_IHostRegistry, registry.Put());
    // Whatever kept the daemon from being reached or from offering this interface is reported as
    // ERROR_BAD_NETPATH; only a failing OpenRoot below keeps a code of its own.
    if (FAILED(hr)) return ERROR_BAD_NETPATH;
    IHostRegistryKey* root = nullptr;
    // A predefined key is a number held in a pointer, and only its low 32 bits travel. A
    // sign-extended and a zero-extended form of the same constant therefore send the same value.
    hr = registry->OpenRoot(DWORD(reinterpret_cast<uintptr_t>(predefined)), &root);
    if (FAILED(hr)) {
      if (root) root->Release();
      return RemoteKey::Code(hr);
    }
    *key = new RemoteKey(root);
    return ERROR_SUCCESS;
  }
};

// ---- Accounts -------------------------------------------------------------------------------

DWORD AccountCode(HRESULT hr) { return ToWin32(hr, RPC_S_SERVER_UNAVAILABLE); }

// Reads one account record: name, comment, disabled flag, hidden flag, Unix user, RID. The order
// is part of the wire form, and the size check makes the indexing below valid. A record of another
// length leaves *a unchanged.
bool AccountOf(const std::vector<std::u16string>& r, LocalAccount* a) {
  if (r.size() != 6) return false;
  a->name = r[0];
  a->comment = r[1];
  a->enabled = NumberOf(r[2]) == 0;  // flags: 1 when disabled
  a->hidden = NumberOf(r[3]) != 0;
  a->unixUser = r[4];
  a->rid = DWORD(NumberOf(r[5]));
  return true;
}

// The account calls of the platform, forwarded to the daemon of the named server, or of this
// computer when server is null. Each method hands Call a lambda that builds its BSTRs, makes one
// interface call and unpacks the reply. The lambda runs only once the daemon's interface is at
// hand, and the BSTRs are freed when it returns.
class Accounts final : public AccountsRemote {
 public:
  DWORD AccountAdd(const char16_t* server, const LocalAccount& a, std::string_view password) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr name(Bstr(a.name)), pw(Bstr(Utf16(password))), comment(Bstr(a.comment)), unix(Bstr(a.unixUser));
      // The enabled state is sent inverted, as a flag that is 1 for a disabled account; AccountOf
      // turns it back when reading.
      const HRESULT hr = h->UserAdd(name.p, pw.p, comment.p, a.enabled ? 0 : 1, a.hidden, unix.p);
      Wipe(pw.p);
      return hr;
    });
  }
  DWORD AccountDelete(const char16_t* server, std::u16string_view name) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr n(Bstr(name));
      return h->UserDelete(n.p);
    });
  }
  DWORD AccountGet(const char16_t* server, std::u16string_view name, LocalAccount* a) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr n(Bstr(name)), record;
      HRESULT hr = h->UserGet(n.p, record.Put());
      std::vector<std::u16string> fields;
      // A reply that does not unpack turns success into E_UNEXPECTED, which AccountCode then
      // reports as ERROR_GEN_FAILURE, since that HRESULT is neither a Win32 code nor one of the
      // unreachable ones.
      if (SUCCEEDED(hr) && !(UnpackList(Text(record.p), &fields) && AccountOf(fields, a))) hr = E_UNEXPECTED;
      return hr;
    });
  }
  DWORD AccountSet(const char16_t* server, std::u16string_view name, DWORD fields, const LocalAccount& v,
                   std::string_view password) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr n(Bstr(name)), pw(Bstr(Utf16(password))), comment(Bstr(v.comment)), unix(Bstr(v.unixUser));
      // All values travel on each call, and the fields mask goes along to say which of them are
      // meant.
      const HRESULT hr = h->UserSet(n.p, fields, pw.p, comment.p, v.enabled ? 0 : 1, v.hidden, unix.p);
      Wipe(pw.p);
      return hr;
    });
  }
  DWORD AccountList(const char16_t* server, std::vector<LocalAccount>* accounts) override {
    accounts->clear();
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr records;
      HRESULT hr = h->UserList(records.Put());
      std::vector<std::vector<std::u16string>> rows;
      // Rows stay empty when the call failed or the text did not unpack, because UnpackRecords
      // fills them only on success. The loop below then adds nothing and the list stays empty.
      if (SUCCEEDED(hr) && !UnpackRecords(Text(records.p), 6, &rows)) hr = E_UNEXPECTED;
      for (const auto& r : rows) {
        LocalAccount a;
        if (AccountOf(r, &a)) accounts->push_back(a);
      }
      return hr;
    });
  }
  DWORD AccountNameOfUid(uint32_t uid, std::u16string* name) override {
    // The null server means this computer: the caller gives a uid and no machine to look it up on.
    return Call(nullptr, [&](IHostAccounts* h) {
      HeldBstr n;
      const HRESULT hr = h->UserNameOfUid(uid, n.Put());
      *name = Text(n.p);
      return hr;
    });
  }
  DWORD AccountVerifyPassword(std::u16string_view name, std::string_view password, LocalAccount* a) override {
    const DWORD error = Call(nullptr, [&](IHostAccounts* h) {
      HeldBstr n(Bstr(name)), pw(Bstr(Utf16(password))), record;
      HRESULT hr = h->VerifyPassword(n.p, pw.p, record.Put());
      Wipe(pw.p);
      std::vector<std::u16string> fields;
      if (SUCCEEDED(hr) && !(UnpackList(Text(record.p), &fields) && AccountOf(fields, a))) hr = E_UNEXPECTED;
      return hr;
    });
    // A log-on that could not be checked because the daemon was out of reach counts as a failed
    // log-on, so the caller gets an ordinary refusal and not an RPC code.
    return error == RPC_S_SERVER_UNAVAILABLE ? DWORD(ERROR_LOGON_FAILURE) : error;
  }
  DWORD GroupAdd(const char16_t* server, std::u16string_view name, std::u16string_view comment) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr n(Bstr(name)), c(Bstr(comment));
      return h->GroupAdd(n.p, c.p);
    });
  }
  DWORD GroupDelete(const char16_t* server, std::u16string_view name) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr n(Bstr(name));
      return h->GroupDelete(n.p);
    });
  }
  DWORD GroupList(const char16_t* server, std::vector<LocalGroup>* groups) override {
    groups->clear();
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr records;
      HRESULT hr = h->GroupList(records.Put());
      std::vector<std::vector<std::u16string>> rows;
      if (SUCCEEDED(hr) && !UnpackRecords(Text(records.p), 4, &rows)) hr = E_UNEXPECTED;
      // Indexing up to r[3] relies on the width of 4 asked for above; the two numbers must change
      // together.
      for (const auto& r : rows) groups->push_back({r[0], r[1], DWORD(NumberOf(r[2])), NumberOf(r[3]) != 0});
      return hr;
    });
  }
  DWORD GroupAddMembers(const char16_t* server, std::u16string_view group,
                        const std::vector<std::u16string>& names) override {
    return Call(server, [&](IHostAccounts* h) {
      // All names go in one BSTR as a packed list, so one call covers the whole set. No names give
      // an empty BSTR.
      HeldBstr g(Bstr(group)), n(Bstr(PackList(names)));
      return h->GroupAddMembers(g.p, n.p);
    });
  }
  DWORD GroupDeleteMembers(const char16_t* server, std::u16string_view group,
                           const std::vector<std::u16string>& names) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr g(Bstr(group)), n(Bstr(PackList(names)));
      return h->GroupDeleteMembers(g.p, n.p);
    });
  }
  DWORD GroupMembers(const char16_t* server, std::u16string_view group, std::vector<GroupMember>* members) override {
    members->clear();
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr g(Bstr(group)), records;
      HRESULT hr = h->GroupMembers(g.p, records.Put());
      std::vector<std::vector<std::u16string>> rows;
      if (SUCCEEDED(hr) && !UnpackRecords(Text(records.p), 3, &rows)) hr = E_UNEXPECTED;
      // The second field is kept as UTF-8 and the third is the number of a SID_NAME_USE value; the
      // width of 3 above covers both.
      for (const auto& r : rows) members->push_back({r[0], Utf8(r[1]), SID_NAME_USE(NumberOf(r[2]))});
      return hr;
    });
  }
  DWORD RightsAdd(const char16_t* server, const std::string& sid, const std::vector<std::u16string>& rights) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr s(Bstr(Utf16(sid))), r(Bstr(PackList(rights)));
      return h->RightsAdd(s.p, r.p);
    });
  }
  DWORD RightsRemove(const char16_t* server, const std::string& sid, const std::vector<std::u16string>& rights,
                     bool all) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr s(Bstr(Utf16(sid))), r(Bstr(PackList(rights)));
      // The list is sent even when all is set; the flag travels beside it.
      return h->RightsRemove(s.p, r.p, all);
    });
  }
  DWORD RightsList(const char16_t* server, const std::string& sid, std::vector<std::u16string>* rights) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr s(Bstr(Utf16(sid))), list;
      HRESULT hr = h->RightsList(s.p, list.Put());
      // The caller's list is cleared only when unpacking starts, so after a failed call it still
      // holds what it held before.
      if (SUCCEEDED(hr) && !UnpackList(Text(list.p), rights)) hr = E_UNEXPECTED;
      return hr;
    });
  }
  DWORD LookupSid(const char16_t* server, const std::string& sid, std::u16string* domain, std::u16string* name,
                  SID_NAME_USE* use) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr s(Bstr(Utf16(sid))), d, n;
      DWORD u = 0;
      // The outputs are assigned below whatever hr says: BSTRs that were not returned become empty
      // texts, and use becomes 0. They stay untouched only when the daemon could not be reached,
      // as this lambda does not run then.
      const HRESULT hr = h->LookupSid(s.p, d.Put(), n.Put(), &u);
      *domain = Text(d.p);
      *name = Text(n.p);
      *use = SID_NAME_USE(u);
      return hr;
    });
  }
  DWORD LookupName(const char16_t* server, std::u16string_view name, std::string* sid, std::u16string* domain,
                   std::u16string* canonical, SID_NAME_USE* use) override {
    return Call(server, [&](IHostAccounts* h) {
      HeldBstr n(Bstr(name)), s, d, c;
      DWORD u = 0;
      // The SID comes back as text and is turned into UTF-8, the form the account layer uses for
      // SIDs. As in LookupSid, the outputs are overwritten on failure too.
      const HRESULT hr = h->LookupName(n.p, s.Put(), d.Put(), c.Put(), &u);
      *sid = Utf8(Text(s.p));
      *domain = Text(d.p);
      *canonical = Text(c.p);
      *use = SID_NAME_USE(u);
      return hr;
    });
  }

 private:
  // Gets the daemon's accounts interface, runs f on it and maps the result. Failing to reach the
  // daemon and failing inside f go through the same mapping, so a connection lost halfway looks to
  // the caller like one never made. The interface is released after f returns, so f must not keep
  // the pointer.
  template <typename F>
  static DWORD Call(const char16_t* server, F&& f) {
    Held<IHostAccounts> accounts;
    const HRESULT hr = hostlink::Daemon(server, IID_IHostAccounts, accounts.Put());
    if (FAILED(hr)) return AccountCode(hr);
    return AccountCode(f(accounts.p));
  }
  static void Wipe(BSTR text) {
    // The length is in bytes, two for each unit, so the whole text is covered. It has to run
    // before the HeldBstr goes, which frees the memory without clearing it.
    if (text) SecureZeroMemory(text, SysStringByteLen(text));
  }
};

// ---- Shares, secrets, the event log, messages --------------------------------------------

class Shares final : public SharesRemote {
 public:
  NET_API_STATUS GetInfo(const char16_t* server, std::u16string_view name, std::u16string* path, DWORD* type) override {
    return Call(server, [&](IHostShares* s) {
      HeldBstr n(Bstr(name)), p;
      // The type is written by the call itself, while the path is set afterwards and becomes empty
      // if none came back.
      const HRESULT hr = s->ShareInfo(n.p, p.Put(), type);
      *path = Text(p.p);
      return hr;
    });
  }
  NET_API_STATUS Add(const char16_t* server, std::u16string_view name, std::u16string_view path) override {
    return Call(server, [&](IHostShares* s) {
      HeldBstr n(Bstr(name)), p(Bstr(path));
      return s->ShareAdd(n.p, p.p);
    });
  }
  NET_API_STATUS Del(const char16_t* server, std::u16string_view name) override {
    return Call(server, [&](IHostShares* s) {
      HeldBstr n(Bstr(name));
      return s->ShareDelete(n.p);
    });
  }
  NET_API_STATUS ServerRole(const char16_t* server, std::vector<std::u16string>* fields) override {
    return Call(server, [&](IHostShares* s) {
      HeldBstr record;
      HRESULT hr = s->ServerRole(record.Put());
      // Anything but four fields is refused, so a caller may index the result after success. After
      // a failure the list may hold a partial or odd-sized reply.
      if (SUCCEEDED(hr) && !(UnpackList(Text(record.p), fields) && fields->size() == 4)) hr = E_UNEXPECTED;
      return hr;
    });
  }

 private:
  // Works as the Call of Accounts does, but a server out of reach gives ERROR_BAD_NETPATH in place
  // of an RPC code.
  template <typename F>
  static NET_API_STATUS Call(const char16_t* server, F&& f) {
    Held<IHostShares> shares;
    const HRESULT hr = hostlink::Daemon(server, IID_IHostShares, shares.Put());
    if (FAILED(hr)) return ToWin32(hr, ERROR_BAD_NETPATH);
    return ToWin32(f(shares.p), ERROR_BAD_NETPATH);
  }
};

// Reads and writes secrets through this computer's daemon only; the null computer in both methods
// leaves no way to name another. Results are NTSTATUS values and so go through Status, not
// ToWin32.
class Secrets final : public SecretsRemote {
 public:
  NTSTATUS Retrieve(std::u16string_view key, std::string* data) override {
    Held<IHostSecrets> secrets;
    HRESULT hr = hostlink::Daemon(nullptr, IID_IHostSecrets, secrets.Put());
    if (FAILED(hr)) return Status(hr);
    HeldBstr k(Bstr(key)), bytes;
    DWORD size = 0;
    hr = secrets->Retrieve(k.p, bytes.Put(), &size);
    if (FAILED(hr)) return Status(hr);
    // The bytes are copied out first, because the next step clears the BSTR before its holder
    // frees it. The outcome is kept in ok so that the clearing also happens for a reply that does
    // not fit its size.
    const bool ok = BstrToBytes(bytes.p, size, data);
    if (bytes.p) SecureZeroMemory(bytes.p, SysStringByteLen(bytes.p));
    return ok ? STATUS_SUCCESS : STATUS_INTERNAL_DB_ERROR;
  }
  NTSTATUS Store(std::u16string_view key, const std::string* data) override {
    Held<IHostSecrets> secrets;
    const HRESULT hr = hostlink::Daemon(nullptr, IID_IHostSecrets, secrets.Put());
    if (FAILED(hr)) return Status(hr);
    HeldBstr k(Bstr(key));
    // A flag of its own marks null data, so that it differs from an empty secret, which has a size
    // of 0 as well.
    return Status(secrets->Store(k.p, data == nullptr, data ? reinterpret_cast<const BYTE*>(data->data()) : nullptr,
                                 data ? DWORD(data->size()) : 0));
  }

 private:
  // The daemon answers NTSTATUS values; what did not reach it is
  // STATUS_ACCESS_DENIED, as the stores themselves would answer.
  static NTSTATUS Status(HRESULT hr) {
    if (SUCCEEDED(hr)) return STATUS_SUCCESS;
    if (Unreachable(hr)) return STATUS_ACCESS_DENIED;
    // A failing NTSTATUS has its top bit set and so already reads as a failed HRESULT.
    // STATUS_OBJECT_NAME_NOT_FOUND, 0xC0000034, comes back unchanged, where ToWin32 would flatten
    // it to ERROR_GEN_FAILURE.
    return NTSTATUS(hr);
  }
};

// Reports events to this computer's daemon. Both a failed connection and a failed call come back
// as ERROR_ACCESS_DENIED when the daemon was out of reach.
class EventLog final : public EventLogRemote {
 public:
  DWORD Report(const std::string& source, WORD type, WORD category, DWORD eventId, const std::string& userSid,
               const std::vector<std::string>& strings, const std::string& data) override {
    Held<IHostEventLog> log;
    HRESULT hr = hostlink::Daemon(nullptr, IID_IHostEventLog, log.Put());
    if (FAILED(hr)) return ToWin32(hr, ERROR_ACCESS_DENIED);
    std::vector<std::u16string> texts;
    for (const std::string& s : strings) texts.push_back(Utf16(s));
    // The strings share one packed list, which keeps their number and any empty ones. The raw data
    // goes separately with its byte count, so zeros in it do no harm.
    HeldBstr src(Bstr(Utf16(source))), sid(Bstr(Utf16(userSid))), list(Bstr(PackList(texts)));
    hr = log->Report(src.p, type, category, eventId, sid.p, list.p, reinterpret_cast<const BYTE*>(data.data()),
                     DWORD(data.size()));
    return ToWin32(hr, ERROR_ACCESS_DENIED);
  }
};

class Messages final : public NetMessageRemote {
 public:
  NET_API_STATUS Send(const char16_t* server, std::u16string_view recipient, std::u16string_view from,
                      std::u16string_view text) override {
    Held<IHostMessenger> messenger;
    HRESULT hr = hostlink::Daemon(server, IID_IHostMessenger, messenger.Put());
    // With a server named, no connection means a bad network path; without one it means the local
    // daemon could not be used, reported as access denied. The same choice serves the connection
    // and the send.
    const DWORD unreachable = server ? DWORD(ERROR_BAD_NETPATH) : DWORD(ERROR_ACCESS_DENIED);
    if (FAILED(hr)) return ToWin32(hr, unreachable);
    HeldBstr r(Bstr(recipient)), f(Bstr(from)), t(Bstr(text));
    return ToWin32(messenger->Send(r.p, f.p, t.p), unreachable);
  }
};

// ---- Activation ------------------------------------------------------------------------------

// The activator of a process that has none of its own: this computer's
// classes from its daemon, another computer's through the relay.
class Activator final : public IClassActivator {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // No AddRef is needed before handing the pointer out, since this object does not count its
    // references.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassActivator)) {
      *ppv = static_cast<IClassActivator*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: the one Activator is a static inside TarnholdHostActivator, so no reference
  // keeps it alive and no Release may destroy it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetClassEndpoint(REFCLSID clsid, BSTR computer, DWORD context, BSTR* endpoint) override {
    if (!endpoint) return E_POINTER;
    *endpoint = nullptr;
    // Without a daemon, activation out of process is as it was without one.
    if (!hostlink::DaemonSocketThere()) return REGDB_E_CLASSNOTREG;
    // For another computer the endpoint is built from the name alone, without asking a daemon
    // whether the class exists there: a computer named alpha gives "host:alpha". A null or empty
    // name, or this computer's own, goes on to the local daemon.
    if (computer && computer[0] && !CoIsThisComputer(computer)) {
      *endpoint = Bstr(u"host:" + Text(computer));
      return S_OK;
    }
    Held<IClassActivator> daemon;
    const HRESULT hr = hostlink::Daemon(nullptr, IID_IClassActivator, daemon.Put());
    // A socket with no working daemon behind it gives the same answer as no socket at all, so the
    // caller has one case to handle.
    if (FAILED(hr)) return REGDB_E_CLASSNOTREG;
    // The computer is passed as null because only local requests get this far. The endpoint BSTR
    // the daemon returns goes straight to the caller, who frees it.
    return daemon->GetClassEndpoint(clsid, nullptr, context, endpoint);
  }
};

// ---- Log-on sessions of network connections ------------------------------------------------

class WNetSessions final : public WNetSessionsRemote {
 public:
  DWORD Open(const std::u16string& server, const std::u16string& share, const std::u16string& user,
             std::string_view passwordUtf8) override {
    Held<IHostSessions> sessions;
    HRESULT hr = hostlink::Daemon(nullptr, IID_IHostSessions, sessions.Put());
    // The BSTRs, the password's among them, are made only once there is an interface to send them
    // to. A failed connection skips to the mapping below with its own hr.
    if (SUCCEEDED(hr)) {
      HeldBstr s(Bstr(server)), sh(Bstr(share)), u(Bstr(user)), p(Bstr(Utf16(passwordUtf8)));
      hr = sessions->SessionOpen(s.p, sh.p, u.p, p.p);
      if (p.p) SecureZeroMemory(p.p, SysStringLen(p.p) * sizeof(OLECHAR));
    }
    const DWORD error = ToWin32(hr, ERROR_BAD_NETPATH);
    if (error == RPC_S_SERVER_UNAVAILABLE) return ERROR_BAD_NETPATH;
    // Only a session that opened drops the kept daemon object; after a failure the existing
    // connection goes on being used. The next call for this server then connects anew.
    if (error == NO_ERROR) hostlink::ForgetDaemon(server);
    return error;
  }
  DWORD Close(const std::u16string& server) override {
    Held<IHostSessions> sessions;
    HRESULT hr = hostlink::Daemon(nullptr, IID_IHostSessions, sessions.Put());
    if (SUCCEEDED(hr)) {
      HeldBstr s(Bstr(server));
      hr = sessions->SessionClose(s.p);
    }
    // Unlike Open, this forgets the server even when the close failed or the daemon was out of
    // reach, so that later calls do not go on over a connection made under the old session.
    hostlink::ForgetDaemon(server);
    return ToWin32(hr, ERROR_BAD_NETPATH);
  }
};

// ---- The processes the daemon knows -----------------------------------------------------------

class ProcessTable final : public ProcessTableRemote {
 public:
  DWORD List(std::vector<ProcessTableEntry>* entries) override {
    entries->clear();
    Held<IHostLogons> logons;
    HRESULT hr = hostlink::Daemon(nullptr, IID_IHostLogons, logons.Put());
    HeldBstr records;
    if (SUCCEEDED(hr)) hr = logons->LogonProcesses(records.Put());
    std::vector<std::vector<std::u16string>> rows;
    // Every failure, from a missing daemon to an unreadable reply, becomes
    // ERROR_INVALID_PARAMETER, and the list stays empty as cleared above.
    if (FAILED(hr) || !UnpackRecords(Text(records.p), 3, &rows)) return ERROR_INVALID_PARAMETER;
    for (const auto& r : rows) {
      ProcessTableEntry e;
      e.pid = DWORD(NumberOf(r[0]));
      e.userSid = Utf8(r[1]);
      const std::string groups = Utf8(r[2]);
      // Splits the comma-separated group SIDs and skips empty pieces. For "a,b," the starts are 0,
      // 2 and 4; 4 equals the size, which substr allows, and gives an empty piece that is dropped
      // before the loop ends. An empty text takes one pass and adds nothing.
      for (size_t start = 0; start <= groups.size();) {
        const size_t comma = groups.find(',', start);
        const std::string one = groups.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!one.empty()) e.groupSids.push_back(one);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      entries->push_back(std::move(e));
    }
    return NO_ERROR;
  }
};

}  // namespace

// Here and in the functions below, the provider is a local static: built on the first call, even
// if several threads arrive at once, and the same object for each caller. The library keeps
// ownership, so callers must not delete it.
HOSTLINK_EXPORT ProcessTableRemote* TarnholdProcessTable() {
  static ProcessTable provider;
  return &provider;
}
HOSTLINK_EXPORT WNetSessionsRemote* TarnholdWNetSessions() {
  static WNetSessions provider;
  return &provider;
}
// One Registry serves all machines, as it holds no state; what belongs to a connection lives in
// the RemoteKey objects that Connect hands out.
HOSTLINK_EXPORT RegistryRemote* TarnholdRegistryRemote() {
  static Registry provider;
  return &provider;
}
HOSTLINK_EXPORT AccountsRemote* TarnholdAccountsRemote() {
  static Accounts provider;
  return &provider;
}
HOSTLINK_EXPORT SharesRemote* TarnholdSharesRemote() {
  static Shares provider;
  return &provider;
}
HOSTLINK_EXPORT SecretsRemote* TarnholdSecretsRemote() {
  static Secrets provider;
  return &provider;
}
HOSTLINK_EXPORT EventLogRemote* TarnholdEventLogRemote() {
  static EventLog provider;
  return &provider;
}
HOSTLINK_EXPORT NetMessageRemote* TarnholdNetMessageRemote() {
  static Messages provider;
  return &provider;
}
// The static lifetime is what the fixed counts of AddRef and Release rest on; an Activator made
// with new would never be freed by them.
HOSTLINK_EXPORT IClassActivator* TarnholdHostActivator() {
  static Activator provider;
  return &provider;
}
