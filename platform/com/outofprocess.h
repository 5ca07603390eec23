// Activation out of process (internal to the layer).
#pragma once

#include "platform/com/unknwn.h"

// Starts serving this process's endpoint when the call layer is part of
// the process; S_OK without it (the class stays in this process's table).
HRESULT ComPublishLocalServer();
// The class object of a class served by another process, as the activator
// names it: REGDB_E_CLASSNOTREG without a local or remote server context,
// without an activator, or when the activator knows no server.
HRESULT ComRemoteClassObject(REFCLSID clsid, DWORD context, const OLECHAR* computer, REFIID riid, void** ppv);
