// Log-on sessions between computers: the ones this computer's processes
// hold with others (their tokens kept here, for the relay), and the ones
// other computers hold with this one (the accounts the tokens stand for).
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/host/hostapi.h"
#include "platform/host/hostclient.h"
#include "platform/host/hostd/hostd.h"
#include "platform/host/hostwire.h"
#include "platform/netapi/lmshare.h"
#include "platform/nls/nls.h"
#include "platform/rpc/rpc.h"
#include "platform/win32/accounts.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/securityapi.h"

namespace hostd {
namespace {

using namespace hostwire;

constexpr DWORD kNotFound = 1168;      // ERROR_NOT_FOUND
constexpr DWORD kNotConnected = 2250;  // ERROR_NOT_CONNECTED

// A process of this computer: its pid and when it started, so that a pid
// used again is another process.
struct Holder {
  long pid = -1;
  unsigned long long started = 0;
  bool operator<(const Holder& o) const { return pid != o.pid ? pid < o.pid : started < o.started; }
};

// The start time of a process (field 22 of its stat), 0 when it is gone.
unsigned long long StartTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

struct Held {
  Holder holder;
  std::u16string computer;  // upper case
  std::u16string token;
};

struct Granted {
  std::u16string computer;  // the computer that presents it
  std::u16string account;   // this computer's account
};

std::mutex g_sessionsLock;
std::vector<Held>* g_held = nullptr;                        // guarded by g_sessionsLock
std::map<std::u16string, Granted>* g_granted = nullptr;     // by token; guarded by g_sessionsLock

std::vector<Held>& HeldSessions() {
  if (!g_held) g_held = new std::vector<Held>;
  return *g_held;
}
std::map<std::u16string, Granted>& GrantedSessions() {
  if (!g_granted) g_granted = new std::map<std::u16string, Granted>;
  return *g_granted;
}

std::u16string NewToken() {
  std::u16string token;
  for (int i = 0; i < 2; ++i) {
    GUID g{};
    if (FAILED(CoCreateGuid(&g))) return {};
    OLECHAR text[39];
    StringFromGUID2(g, text, 39);
    token += std::u16string(text + 1, 36);
  }
  return token;
}

std::u16string Bare(const std::u16string& computer) {
  std::u16string name = computer;
  while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
  return U16Upper(name);
}

// Tells the other computer that its session ended; nobody waits for it.
void ReleaseThere(const std::u16string& computer, const std::u16string& token) {
  std::thread([computer, token] {
    IHostSessions* there = nullptr;
    if (SUCCEEDED(HostDaemonObject(computer.c_str(), IID_IHostSessions, reinterpret_cast<void**>(&there)))) {
      BSTR t = Bstr(token);
      there->SessionRelease(t);
      SysFreeString(t);
      there->Release();
    }
  }).detach();
}

// The relay's hook: the token of the caller's process for the computer.
std::u16string Relayed(const COM_CALLER& caller, const std::u16string& computer) {
  if (caller.transport != COM_TRANSPORT_LOCAL) return {};
  const Holder h{caller.pid, StartTime(caller.pid)};
  const std::u16string name = Bare(computer);
  std::lock_guard<std::mutex> guard(g_sessionsLock);
  for (const Held& s : HeldSessions()) {
    if (s.holder.pid == h.pid && s.holder.started == h.started && s.computer == name) return s.token;
  }
  return {};
}

// hello's hook: the account of a token that the calling computer presents.
bool Resolve(const std::u16string& callingComputer, const std::u16string& token, std::u16string* account) {
  std::lock_guard<std::mutex> guard(g_sessionsLock);
  const auto it = GrantedSessions().find(token);
  if (it == GrantedSessions().end() || it->second.computer != U16Upper(callingComputer)) return false;
  *account = it->second.account;
  return true;
}

// The sessions of processes that ended end too.
void Sweep() {
  std::vector<Held> ended;
  {
    std::lock_guard<std::mutex> guard(g_sessionsLock);
    auto& held = HeldSessions();
    for (auto it = held.begin(); it != held.end();) {
      if (StartTime(it->holder.pid) != it->holder.started) {
        ended.push_back(*it);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const Held& s : ended) ReleaseThere(s.computer, s.token);
}

class Sessions final : public IHostSessions {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IHostSessions)) return E_NOINTERFACE;
    *ppv = static_cast<IHostSessions*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT SessionOpen(BSTR computer, BSTR share, BSTR account, BSTR password) override {
    Principal p;
    if (!CurrentCaller(&p) || !p.local) {
      WipeText(password);
      return E_ACCESSDENIED;
    }
    const std::u16string name = Bare(Text(computer));
    if (name.empty() || IsThisComputer(name) || name.find_first_of(u"\\/:") != std::u16string::npos) {
      WipeText(password);
      return E_INVALIDARG;
    }
    const Holder h{p.caller.pid, StartTime(p.caller.pid)};
    if (h.started == 0) {
      WipeText(password);
      return E_ACCESSDENIED;
    }
    IHostSessions* there = nullptr;
    HRESULT hr = HostDaemonObject(name.c_str(), IID_IHostSessions, reinterpret_cast<void**>(&there));
    BSTR token = nullptr;
    if (SUCCEEDED(hr)) {
      hr = there->SessionAccept(share, account, password, &token);
      there->Release();
    }
    WipeText(password);
    if (FAILED(hr)) return hr;
    Held held{h, name, Text(token)};
    SysFreeString(token);
    std::vector<Held> replaced;
    {
      std::lock_guard<std::mutex> guard(g_sessionsLock);
      auto& all = HeldSessions();
      for (auto it = all.begin(); it != all.end();) {
        if (it->holder.pid == h.pid && it->computer == name) {
          replaced.push_back(*it);
          it = all.erase(it);
        } else {
          ++it;
        }
      }
      all.push_back(held);
    }
    for (const Held& s : replaced) ReleaseThere(s.computer, s.token);
    return S_OK;
  }

  HRESULT SessionClose(BSTR computer) override {
    Principal p;
    if (!CurrentCaller(&p) || !p.local) return E_ACCESSDENIED;
    const std::u16string name = Bare(Text(computer));
    std::vector<Held> closed;
    {
      std::lock_guard<std::mutex> guard(g_sessionsLock);
      auto& all = HeldSessions();
      for (auto it = all.begin(); it != all.end();) {
        if (it->holder.pid == p.caller.pid && it->computer == name) {
          closed.push_back(*it);
          it = all.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const Held& s : closed) ReleaseThere(s.computer, s.token);
    return closed.empty() ? FromWin32(kNotConnected) : S_OK;
  }

  HRESULT SessionAccept(BSTR share, BSTR account, BSTR password, BSTR* token) override {
    if (!token) return E_POINTER;
    *token = nullptr;
    Principal p;
    // Only another computer's daemon asks, for one of its processes.
    if (!CurrentCaller(&p) || p.local || p.caller.transport != COM_TRANSPORT_TLS) {
      WipeText(password);
      return E_ACCESSDENIED;
    }
    std::u16string name = Text(account);
    if (const size_t slash = name.find(u'\\'); slash != std::u16string::npos) {
      const std::u16string domain = name.substr(0, slash);
      name = domain == u"." || IsThisComputer(domain) ? name.substr(slash + 1) : std::u16string();
    }
    std::string pw;
    Utf16ToUtf8(Text(password), &pw);
    WipeText(password);
    LocalAccount a;
    const DWORD error = name.empty() ? ERROR_LOGON_FAILURE : AccountVerifyPassword(name, pw, &a);
    SecureZeroMemory(pw.data(), pw.size());
    if (error != NO_ERROR) {
      // Whatever failed, the answer and its wait are the same.
      Sleep(kLogonFailureDelayMs);
      return FromWin32(ERROR_LOGON_FAILURE);
    }
    std::u16string path;
    DWORD type = 0;
    if (LocalShareInfo(Text(share), &path, &type) != NERR_Success) return FromWin32(ERROR_BAD_NET_NAME);
    if (type == STYPE_SPECIAL) {
      bool member = false;
      if (GroupIsMember(u"Administrators", a.name, &member) != NO_ERROR || !member)
        return FromWin32(ERROR_ACCESS_DENIED);
    }
    const std::u16string t = NewToken();
    if (t.empty()) return E_FAIL;
    {
      std::lock_guard<std::mutex> guard(g_sessionsLock);
      GrantedSessions()[t] = Granted{U16Upper(p.caller.computer), a.name};
    }
    *token = Bstr(t);
    return S_OK;
  }

  HRESULT SessionRelease(BSTR token) override {
    Principal p;
    if (!CurrentCaller(&p) || p.local) return E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(g_sessionsLock);
    const auto it = GrantedSessions().find(Text(token));
    // Only the computer that holds it ends it.
    if (it == GrantedSessions().end()) return FromWin32(kNotFound);
    if (U16Upper(p.caller.computer) != it->second.computer) return E_ACCESSDENIED;
    GrantedSessions().erase(it);
    return S_OK;
  }

 private:
  static void WipeText(BSTR text) {
    if (text) SecureZeroMemory(text, SysStringLen(text) * sizeof(OLECHAR));
  }
};

}  // namespace

IUnknown* NewSessions() {
  static Sessions sessions;
  return static_cast<IHostSessions*>(&sessions);
}

void StartSessions() {
  RpcSetSessionHooks(Relayed, Resolve);
  OnEachRound(Sweep);
}

}  // namespace hostd
