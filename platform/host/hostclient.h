// The host daemon's object for a process that speaks to it itself (hostctl
// and the tests; the platform's layers reach it through their providers).
#pragma once

#include "platform/com/com.h"

// The daemon object of this computer (computer null or this one's name) or
// of another through the relay, asked for an interface of hostapi.h;
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) when no daemon runs here.
HRESULT HostDaemonObject(const char16_t* computer, REFIID riid, void** ppv);
// The interfaces of hostapi.h (and the object directory's) taken from the
// system's proxy/stub module beside the platform's layers, not from HKCR:
// for the daemon, and for processes that cannot read the registry yet.
void HostUseProxyStubs();
