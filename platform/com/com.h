// The COM run time of one process: initialisation, the in-process class
// table, task memory, BSTRs and GUID texts.
#pragma once

#include <new>
#include <string>
#include <vector>

#include "platform/com/unknwn.h"

#define COMAPI extern "C" __attribute__((visibility("default")))

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
  REGCLS_SURROGATE = 8,
};

enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
};

using BSTR = OLECHAR*;

// The boolean of automation: all bits set for true.
using VARIANT_BOOL = SHORT;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A server on another computer; only this computer is served.
struct COSERVERINFO {
  DWORD dwReserved1;
  OLECHAR* pwszName;
  void* pAuthInfo;
  DWORD dwReserved2;
};

struct MULTI_QI {
  const IID* pIID;
  IUnknown* pItf;
  HRESULT hr;
};



COMAPI HRESULT CoInitialize(void* reserved);
COMAPI HRESULT CoInitializeEx(void* reserved, DWORD coinit);
COMAPI void CoUninitialize();

COMAPI HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags,
                                     DWORD* cookie);
COMAPI HRESULT CoRevokeClassObject(DWORD cookie);
COMAPI HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* server, REFIID riid,
                                void** ppv);
COMAPI HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                                void** ppv);

COMAPI HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD context, COSERVERINFO* server,
                                  DWORD count, MULTI_QI* results);
// Unloads every loaded server module whose DllCanUnloadNow answers S_OK.
COMAPI void CoFreeUnusedLibraries();
// The native path of the module that HKCR\CLSID\{...}\InprocServer32 names,
// by the rule in-process activation follows: REGDB_E_CLASSNOTREG without an
// entry, CO_E_DLLNOTFOUND unless it names an absolute path (native, drive
// or UNC) of a regular file.
COMAPI HRESULT CoGetInprocServerPath(REFCLSID clsid, std::string* nativePath);
COMAPI HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);
// The ProgID in CoTaskMem memory, which the caller frees.
COMAPI HRESULT ProgIDFromCLSID(REFCLSID clsid, OLECHAR** progId);

COMAPI void* CoTaskMemAlloc(size_t size);
COMAPI void* CoTaskMemRealloc(void* block, size_t size);
COMAPI void CoTaskMemFree(void* block);

COMAPI BSTR SysAllocString(const OLECHAR* text);
COMAPI BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
COMAPI BSTR SysAllocStringByteLen(const char* bytes, UINT length);
COMAPI BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
COMAPI void SysFreeString(BSTR text);
COMAPI UINT SysStringLen(BSTR text);
COMAPI UINT SysStringByteLen(BSTR text);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; answers 39 (the
// units written, NUL included), or 0 when the buffer is shorter.
COMAPI int StringFromGUID2(REFGUID guid, OLECHAR* buffer, int units);
// The braced form, hex digits in either case; anything else CO_E_CLASSSTRING.
COMAPI HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid);
COMAPI HRESULT IIDFromString(const OLECHAR* text, IID* iid);
// A new random identifier (version 4, variant bits 10) from the system's
// random source; E_INVALIDARG for a null pointer, the HRESULT of the
// source's error when it gives no bytes.
COMAPI HRESULT CoCreateGuid(GUID* guid);

// The record of calls into the class table, for tests.
struct ComCallRecord {
  std::string function;  // "CoCreateInstance", "CoGetClassObject", ...
  CLSID clsid;
  DWORD context;
};
COMAPI void ComCallLogEnable(BOOL on);
COMAPI void ComCallLogClear();
// Copies the log into the caller's vector.
COMAPI void ComCallLogRead(std::vector<ComCallRecord>* out);

// The 38-character braced text of a GUID as UTF-8.
std::string GuidToString(REFGUID guid);

// Runs an interface method's body so that no exception leaves it:
// std::bad_alloc answers E_OUTOFMEMORY, anything else E_UNEXPECTED.
template <typename F>
HRESULT ComGuard(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
