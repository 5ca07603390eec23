// Finding in-process servers through the registry (internal to the layer).
#pragma once

#include "platform/com/unknwn.h"

// The class object of a class whose module HKCR\CLSID\{...}\InprocServer32
// names: REGDB_E_CLASSNOTREG without an entry, CO_E_DLLNOTFOUND unless the
// entry names an absolute path of a regular file, CO_E_ERRORINDLL for a
// module without DllGetClassObject.
HRESULT GetRegisteredServerClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv);
