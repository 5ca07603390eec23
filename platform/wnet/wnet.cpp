// Connections to shares through the computer's tables and account table.
#include "platform/wnet/wnet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/nls/nls.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/hostlink.h"
#include "platform/wnet/wnetaccounts.h"
#include "platform/wnet/wnetsessions.h"

namespace {

// Record drops the oldest entries beyond this count, so a long-running process does not grow its
// record without end.
constexpr size_t kMaxRecords = 256;

struct Connection {
  // The whole remote name as given, with any path below the share. \\srv\data and \\srv\data\x are
  // therefore two connections, and each is cancelled under its own name.
  std::u16string remote;
  // Parsed out of remote once, so that the conflict checks and the search for a server's last
  // session can compare servers directly.
  std::u16string server;
  std::u16string user;  // as given; empty for the process's own account
  bool session = false; // a log-on session on a computer of the hosts table
};

// Not recursive: Record takes it itself, so AddConnection and CancelConnection must have released
// it before their callers record the result. It is also not held while the file system, the
// account table or another computer is asked.
std::mutex g_lock;
// Guarded by g_lock; allocated once and kept, so that no exit-time
// destructor runs while another thread may still call in.
std::vector<Connection>& Connections() {
  static auto* connections = new std::vector<Connection>;
  return *connections;
}
std::deque<WNetCallRecord>& Records() {
  static auto* records = new std::deque<WNetCallRecord>;
  return *records;
}
std::vector<std::pair<std::u16string, DWORD>>& Faults() {
  static auto* faults = new std::vector<std::pair<std::u16string, DWORD>>;
  return *faults;
}

struct ExtendedError {
  DWORD code = 0;
  std::string text;
};
// One per thread, so it needs no lock, and WNetGetLastErrorA must be called on the thread whose
// connection failed.
thread_local ExtendedError t_extended;

bool SameNoCase(const std::u16string& a, const std::u16string& b) { return U16CompareNoCase(a.c_str(), b.c_str()) == 0; }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Passing -1 makes the count include the terminator: "ab" gives n = 3, and pop_back brings the
// string back to two characters. Empty text succeeds without a conversion. After a false return
// the content of out must not be used.
bool Widen(const char* text, std::u16string* out) {
  out->clear();
  if (!*text) return true;
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return false;
  out->resize(size_t(n));
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, out->data(), n) != n) return false;
  out->pop_back();
  return true;
}

// Gives an empty string when the conversion fails. The result goes into call records and the
// extended error's text, never into a comparison.
std::string Narrow(const std::u16string& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  return Utf16ToUtf8(text, &out) ? out : std::string();
}

// The password as UTF-8 in a buffer of its own that is wiped when it goes.
// It is converted here, into memory sized once, so that no copy is left in
// a buffer that grew on the way.
class PasswordText {
 public:
  PasswordText() = default;
  ~PasswordText() { Wipe(); }
  // A copy would put the password into a second buffer, so the object is passed by reference only.
  PasswordText(const PasswordText&) = delete;
  PasswordText& operator=(const PasswordText&) = delete;

  bool From(const char16_t* text, size_t length) {
    Wipe();
    // Each UTF-16 unit needs at least one byte of UTF-8, so more units than the byte limit cannot
    // fit and are refused before anything is converted.
    if (length > kAccountMaxPasswordBytes) return false;
    // One unit becomes at most three bytes, and a surrogate pair four bytes for its two units.
    // This capacity is therefore enough for the whole loop, and the appends below never move the
    // text to a new buffer.
    utf8_.reserve(length * 3 + 1);
    for (size_t i = 0; i < length; ++i) {
      uint32_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF) {
        // A high surrogate without its low half has no UTF-8 form. The part converted so far stays
        // until the next Wipe, so a caller must not use Utf8() after a false return.
        if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
        // Joins the pair and steps past its low half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        return false;
      }
      if (c < 0x80) {
        utf8_ += char(c);
      } else if (c < 0x800) {
        // Two bytes: U+00E9 becomes C3 A9.
        utf8_ += char(0xC0 | (c >> 6));
        utf8_ += char(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        // Three bytes: U+20AC becomes E2 82 AC.
        utf8_ += char(0xE0 | (c >> 12));
        utf8_ += char(0x80 | ((c >> 6) & 0x3F));
        utf8_ += char(0x80 | (c & 0x3F));
      } else {
        // Four bytes: U+1F600 becomes F0 9F 98 80.
        utf8_ += char(0xF0 | (c >> 18));
        utf8_ += char(0x80 | ((c >> 12) & 0x3F));
        utf8_ += char(0x80 | ((c >> 6) & 0x3F));
        utf8_ += char(0x80 | (c & 0x3F));
      }
    }
    return true;
  }
  bool From(const WCHAR* text) { return From(text, U16Length(text)); }
  bool From(const char* text) {
    const size_t length = std::strlen(text);
    // MultiByteToWideChar treats a length of 0 as an error, so an empty password must not reach
    // it.
    if (length == 0) return From(u"", 0);
    if (length > kAccountMaxPasswordBytes) return false;
    std::vector<char16_t> wide(length + 1, u'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text, int(length), wide.data(), int(wide.size()));
    const bool ok = n > 0 && From(wide.data(), size_t(n));
    // The wide copy holds the password too. It is wiped before the vector frees it, whether or not
    // the conversion worked.
    SecureZeroMemory(wide.data(), wide.size() * sizeof(char16_t));
    return ok;
  }
  const std::string& Utf8() const { return utf8_; }

 private:
  void Wipe() {
    // Covers the capacity and not just the current length, since an earlier, longer value may have
    // left bytes behind the end. It has to come before clear(), which resets the length but does
    // not erase the bytes.
    if (utf8_.capacity()) SecureZeroMemory(utf8_.data(), utf8_.capacity());
    utf8_.clear();
  }
  std::string utf8_;
};

void Record(const char* call, std::string remote, std::string user, DWORD result) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto& records = Records();
  records.push_back({call, std::move(remote), std::move(user), result});
  while (records.size() > kMaxRecords) records.pop_front();
}

// \\server\share[\path]: the server and the share, neither empty.
bool ParseRemote(const std::u16string& remote, std::u16string* server, std::u16string* share) {
  if (remote.size() < 2 || !IsSeparator(remote[0]) || !IsSeparator(remote[1])) return false;
  size_t pos = 2;
  // npos is the largest size_t, so min picks the nearer separator, or npos when there is neither.
  // For \\srv\data\x the server ends at index 5 and the share at 10, giving "srv" and "data";
  // \\srv alone has no separator after the server and is refused.
  const size_t serverEnd = std::min(remote.find(u'\\', pos), remote.find(u'/', pos));
  if (serverEnd == std::u16string::npos || serverEnd == pos) return false;
  *server = remote.substr(pos, serverEnd - pos);
  pos = serverEnd + 1;
  const size_t shareEnd = std::min(remote.find(u'\\', pos), remote.find(u'/', pos));
  *share = remote.substr(pos, shareEnd == std::u16string::npos ? std::u16string::npos : shareEnd - pos);
  return !share->empty();
}

// Whether a server is another computer that the hosts table names.
bool OtherComputerOfTheHosts(const std::u16string& server) {
  std::string value;
  // Only the presence of the entry counts, not its value. A hosts entry that names this computer
  // does not make it another one.
  return !IsThisComputer(server) && ComputerTableLookup(ComputerTable::Hosts, Utf8(server), &value);
}

// Whether the account given for the connection is accepted there.
bool Accepted(const std::u16string& server, const std::u16string& share, const std::u16string& user,
              const PasswordText& password) {
  if (user.empty()) return password.Utf8().empty();  // the process's own account
  std::u16string domain, name = user;
  // Splits at the first backslash: "DOM\ann" gives domain "DOM" and name "ann", while a plain
  // "ann" leaves the domain empty. "DOM\" ends with an empty name and is refused below.
  if (const size_t slash = user.find(u'\\'); slash != std::u16string::npos) {
    domain = user.substr(0, slash);
    name = user.substr(slash + 1);
  }
  if (name.empty()) return false;
  return WNetAccountAccepts(Utf8(server), Utf8(domain), Utf8(name), Utf8(share), password.Utf8());
}

// 0 when the share's directory can be used; else the error the provider
// reports with ERROR_EXTENDED_ERROR. ERROR_BAD_NETPATH and ERROR_BAD_NET_NAME
// come back as they are.
DWORD ReachShare(const std::u16string& server, const std::u16string& share) {
  const std::u16string root = u"\\\\" + server + u"\\" + share;
  std::string native;
  switch (const DWORD error = Win32NativePathW(root.c_str(), &native)) {
    case NO_ERROR:
      break;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return error;
    // A server or share text that cannot form a path is answered like a share that does not exist.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ERROR_BAD_NET_NAME;
    default:
      return error;
  }
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) return Win32ErrorFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  // The directory must be both listable and enterable; a share that merely exists is reported as
  // unreachable.
  if (access(native.c_str(), R_OK | X_OK) != 0) return Win32ErrorFromErrno(errno);
  return NO_ERROR;
}

template <typename Resource>
DWORD CheckResource(const Resource* resource) {
  if (!resource || !resource->lpRemoteName) return ERROR_INVALID_PARAMETER;
  if (resource->dwType != RESOURCETYPE_ANY && resource->dwType != RESOURCETYPE_DISK) return ERROR_BAD_DEV_TYPE;
  // An empty local name counts as none, just like a null pointer.
  if (resource->lpLocalName && resource->lpLocalName[0]) return ERROR_BAD_DEVICE;
  return NO_ERROR;
}

// Tries the planted faults first, then parses the name, then takes one of two routes: a session on
// another computer, or the share table with the local account table. accountOk says only that the
// password and user name could be converted; whether they are right is decided further down.
DWORD AddConnection(const std::u16string& remote, const std::u16string& user, const PasswordText& password,
                    bool accountOk) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const auto& [name, result] : Faults()) {
      if (SameNoCase(name, remote)) return result;
    }
  }
  std::u16string server, share;
  if (!ParseRemote(remote, &server, &share)) return ERROR_BAD_NET_NAME;
  // Another computer of the hosts table proves the account itself.
  if (!user.empty() && OtherComputerOfTheHosts(server)) {
    // Without a provider the call falls through to the share table route below, as if the server
    // were not in the hosts table.
    if (auto* sessions = HostLinkProvider<WNetSessionsRemote>("TarnholdWNetSessions")) {
      if (!accountOk) return ERROR_LOGON_FAILURE;
      {
        std::lock_guard<std::mutex> guard(g_lock);
        for (const Connection& c : Connections()) {
          // Checked before Open, so that a second user name for the same server is refused without
          // asking the other computer.
          if (c.session && SameNoCase(c.server, server) && !SameNoCase(c.user, user))
            return ERROR_SESSION_CREDENTIAL_CONFLICT;
        }
      }
      if (const DWORD error = sessions->Open(server, share, user, password.Utf8())) return error;
      std::lock_guard<std::mutex> guard(g_lock);
      for (const Connection& c : Connections()) {
        // The name may already be recorded, from an earlier call or from another thread while Open
        // ran without the lock. It is not entered twice, so one cancel removes it.
        if (SameNoCase(c.remote, remote)) return NO_ERROR;
      }
      Connections().push_back({remote, server, user, true});
      return NO_ERROR;
    }
  }
  const DWORD reach = ReachShare(server, share);
  // An unknown server or share is answered before the account is looked at. Other failures wait in
  // reach until the account has been accepted, so a wrong password gives ERROR_LOGON_FAILURE even
  // when the directory is missing.
  if (reach == ERROR_BAD_NETPATH || reach == ERROR_BAD_NET_NAME) return reach;
  if (!accountOk || !Accepted(server, share, user, password)) return ERROR_LOGON_FAILURE;

  std::lock_guard<std::mutex> guard(g_lock);
  auto& connections = Connections();
  for (const Connection& c : connections) {
    // An empty user on either side conflicts with no one. With \\srv\a open as "ann", \\srv\b as
    // "bob" is refused and as "ANN" is allowed. The names are compared as given, so "ann" and
    // "DOM\ann" count as different users.
    if (!user.empty() && !c.user.empty() && SameNoCase(c.server, server) && !SameNoCase(c.user, user)) {
      return ERROR_SESSION_CREDENTIAL_CONFLICT;
    }
  }
  if (reach != NO_ERROR) {
    // The one place that sets the extended error. Later successes leave it as it is.
    t_extended.code = reach;
    t_extended.text = "The directory of the share \\\\" + Narrow(server) + "\\" + Narrow(share) +
                      " is missing or cannot be reached.";
    return ERROR_EXTENDED_ERROR;
  }
  for (Connection& c : connections) {
    if (SameNoCase(c.remote, remote)) {
      // A connection first made under the process's own account takes on the user name given now,
      // and from then on it counts in the conflict check.
      if (c.user.empty()) c.user = user;
      return NO_ERROR;
    }
  }
  connections.push_back({remote, server, user});
  return NO_ERROR;
}

// Finds the connection by its whole remote name. A session on the server is closed only when its
// last session connection goes: with \\srv\a and \\srv\b open, cancelling the first leaves the
// session alone and cancelling the second closes it.
DWORD CancelConnection(const std::u16string& name) {
  std::u16string ended;  // a server whose last session connection this was
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto& connections = Connections();
    auto it = connections.begin();
    while (it != connections.end() && !SameNoCase(it->remote, name)) ++it;
    if (it == connections.end()) return ERROR_NOT_CONNECTED;
    // Copied because erase invalidates the iterator, while the server and session flag are still
    // needed.
    const Connection gone = *it;
    connections.erase(it);
    bool more = false;
    for (const Connection& c : connections) more = more || (c.session && SameNoCase(c.server, gone.server));
    if (gone.session && !more) ended = gone.server;
  }
  if (!ended.empty()) {
    if (auto* sessions = HostLinkProvider<WNetSessionsRemote>("TarnholdWNetSessions")) sessions->Close(ended);
  }
  return NO_ERROR;
}

std::string ForRecord(const char* text) { return text ? text : ""; }
std::string ForRecord(const WCHAR* text) { return text ? Narrow(text) : ""; }

// Shared body of the A and W calls. It checks the resource, converts the texts, connects, and then
// records the outcome and sets the last error, also when the resource itself was refused.
template <typename C>
DWORD AddConnectionImpl(const char* call, const Win32NetResource<C>* resource, const C* password, const C* userName) {
  const C* remoteText = resource ? resource->lpRemoteName : nullptr;
  DWORD result = CheckResource(resource);
  if (result == NO_ERROR) {
    std::u16string remote, user;
    PasswordText secret;
    // A password or user name that does not convert matches no account.
    bool accountOk = password ? secret.From(password) : secret.From(u"", 0);
    bool remoteOk = true;
    if constexpr (sizeof(C) == 1) {
      remoteOk = Widen(remoteText, &remote);
      // Widen stands on the left so that user is filled even when the password did not convert;
      // AddConnection chooses its route by it.
      accountOk = (!userName || Widen(userName, &user)) && accountOk;
    } else {
      remote = remoteText;
      if (userName) user = userName;
    }
    result = !remoteOk ? ERROR_BAD_NET_NAME : AddConnection(remote, user, secret, accountOk);
  }
  Record(call, ForRecord(remoteText), ForRecord(userName), result);
  // Set after Record, so that the conversions made for the record cannot change the value the
  // caller reads.
  SetLastError(result);
  return result;
}

}  // namespace

DWORD WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR userName, DWORD) {
  return AddConnectionImpl("WNetAddConnection2A", resource, password, userName);
}

DWORD WNetAddConnection2W(LPNETRESOURCEW resource, LPCWSTR password, LPCWSTR userName, DWORD) {
  return AddConnectionImpl("WNetAddConnection2W", resource, password, userName);
}

DWORD WNetCancelConnection2A(LPCSTR name, DWORD, BOOL) {
  std::u16string wide;
  // A name that does not convert cannot equal a recorded one, so it is answered as not connected.
  const DWORD result = !name ? ERROR_INVALID_PARAMETER : !Widen(name, &wide) ? ERROR_NOT_CONNECTED : CancelConnection(wide);
  Record("WNetCancelConnection2A", ForRecord(name), "", result);
  SetLastError(result);
  return result;
}

DWORD WNetCancelConnection2W(LPCWSTR name, DWORD, BOOL) {
  const DWORD result = !name ? ERROR_INVALID_PARAMETER : CancelConnection(name);
  Record("WNetCancelConnection2W", ForRecord(name), "", result);
  SetLastError(result);
  return result;
}

DWORD WNetGetLastErrorA(LPDWORD error, LPSTR errorText, DWORD errorSize, LPSTR nameText, DWORD nameSize) {
  if (!error || !errorText || !nameText || errorSize == 0 || nameSize == 0) return ERROR_INVALID_ADDRESS;
  const ExtendedError& e = t_extended;
  *error = e.code;
  const std::string name = e.code ? kShareTableProvider : "";
  // One byte is kept for the terminator: a buffer of 10 takes at most 9 bytes of text. The check
  // for size 0 above keeps this subtraction from wrapping.
  const size_t textBytes = std::min<size_t>(e.text.size(), errorSize - 1);
  std::memcpy(errorText, e.text.data(), textBytes);
  errorText[textBytes] = '\0';
  const size_t nameBytes = std::min<size_t>(name.size(), nameSize - 1);
  std::memcpy(nameText, name.data(), nameBytes);
  nameText[nameBytes] = '\0';
  return NO_ERROR;
}

std::vector<WNetCallRecord> WNetCallRecords() {
  std::lock_guard<std::mutex> guard(g_lock);
  return {Records().begin(), Records().end()};
}

void WNetClearCallRecords() {
  std::lock_guard<std::mutex> guard(g_lock);
  Records().clear();
}

void WNetSetConnectFault(const std::string& remoteName, DWORD result) {
  std::u16string remote;
  if (!Widen(remoteName.c_str(), &remote)) return;
  std::lock_guard<std::mutex> guard(g_lock);
  auto& faults = Faults();
  // The old fault goes first, so a name has at most one, and a result of 0 simply leaves it
  // removed. A name that does not convert changes nothing.
  std::erase_if(faults, [&](const auto& f) { return SameNoCase(f.first, remote); });
  if (result != NO_ERROR) faults.emplace_back(remote, result);
}

// Call records are kept; WNetClearCallRecords drops those. Extended errors of other threads stay
// too.
void WNetResetConnections() {
  t_extended = {};
  std::lock_guard<std::mutex> guard(g_lock);
  Connections().clear();
  Faults().clear();
}
