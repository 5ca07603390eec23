// The host link's way to the host daemons (internal to the link library).
#pragma once

#include <string>

#include "platform/com/com.h"

namespace hostlink {

// The daemon object of this computer (computer null or this one's name)
// or of another, asked for riid; RPC_S_SERVER_UNAVAILABLE as an HRESULT
// when there is no daemon to ask (no socket, or one of an account that is
// neither root nor the data root's owner).
HRESULT Daemon(const char16_t* computer, REFIID riid, void** ppv);
// Drops the daemon object of another computer that the link keeps, so
// that the next call reaches it anew (with the log-on session the relay
// then presents).
void ForgetDaemon(const std::u16string& computer);
// Whether this computer's daemon has its socket up (a cheap look).
bool DaemonSocketThere();
void UseProxyStubs();

// A counted pointer that releases itself.
template <typename T>
struct Held {
  T* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  void** Put() { return reinterpret_cast<void**>(&p); }
};

// A BSTR freed when it goes.
struct HeldBstr {
  BSTR p = nullptr;
  HeldBstr() = default;
  explicit HeldBstr(BSTR b) : p(b) {}
  HeldBstr(const HeldBstr&) = delete;
  HeldBstr& operator=(const HeldBstr&) = delete;
  ~HeldBstr() { SysFreeString(p); }
  BSTR* Put() { return &p; }
};

}  // namespace hostlink
