#include "platform/com/com.h"

#include "platform/com/outofprocess.h"
#include "platform/com/remote.h"
#include "platform/com/servers.h"
#include "platform/win32/misc.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

thread_local int t_initCount = 0;

struct ClassTableEntry {
  CLSID clsid;
  IUnknown* object;
  DWORD context;
  DWORD cookie;
};

struct ClassTable {
  std::mutex lock;
  std::vector<ClassTableEntry> entries;
  DWORD nextCookie = 1;
  bool logOn = false;
  std::vector<ComCallRecord> log;
};

ClassTable& Table() {
  static ClassTable* table = new ClassTable;  // lives until the process ends
  return *table;
}

void LogCall(ClassTable& t, const char* function, REFCLSID clsid, DWORD context) {
  if (t.logOn) t.log.push_back({function, clsid, context});
}

// The class object registered for clsid in one of the asked contexts, with a
// reference for the caller; null when there is none.
IUnknown* FindClassObject(ClassTable& t, REFCLSID clsid, DWORD context) {
  for (auto& e : t.entries) {
    if (IsEqualGUID(e.clsid, clsid) && (e.context & context) != 0) {
      e.object->AddRef();
      return e.object;
    }
  }
  return nullptr;
}

}  // namespace

std::string GuidToString(REFGUID guid) {
  OLECHAR buffer[39];
  StringFromGUID2(guid, buffer, 39);
  return std::string(buffer, buffer + 38);
}

COMAPI HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

COMAPI HRESULT CoInitializeEx(void*, DWORD) {
  // Every thread is free-threaded; a nested call answers S_FALSE as it does
  // on Windows.
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

COMAPI void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

COMAPI HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD,
                                     DWORD* cookie) {
  if (!object || !cookie) return E_INVALIDARG;
  // A class for other processes is served at the process's endpoint, which
  // the call layer opens first.
  if (context & CLSCTX_LOCAL_SERVER) {
    const HRESULT published = ComPublishLocalServer();
    if (FAILED(published)) return published;
  }
  return ComGuard([&] {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    LogCall(t, "CoRegisterClassObject", clsid, context);
    t.entries.push_back({clsid, object, context, t.nextCookie});
    object->AddRef();
    *cookie = t.nextCookie++;
    return S_OK;
  });
}

COMAPI HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* released = nullptr;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
      if (it->cookie == cookie) {
        LogCall(t, "CoRevokeClassObject", it->clsid, it->context);
        released = it->object;
        t.entries.erase(it);
        break;
      }
    }
  }
  if (!released) return CO_E_OBJNOTREG;
  released->Release();
  return S_OK;
}

namespace {

bool NamesOtherComputer(const COSERVERINFO* server) {
  return server && server->pwszName && server->pwszName[0] && !CoIsThisComputer(server->pwszName);
}

// The class object for a caller: this process's table, then the in-process
// servers of the registry, then a server of another process as the
// activator names it (another computer: only that).
HRESULT FindClassObjectFor(const char* function, REFCLSID clsid, DWORD context, const COSERVERINFO* server,
                           REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (NamesOtherComputer(server)) {
    {
      auto& t = Table();
      std::lock_guard<std::mutex> guard(t.lock);
      LogCall(t, function, clsid, context);
    }
    return ComRemoteClassObject(clsid, context & CLSCTX_REMOTE_SERVER, server->pwszName, riid, ppv);
  }
  IUnknown* object;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    LogCall(t, function, clsid, context);
    object = FindClassObject(t, clsid, context);
  }
  if (object) {
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT hr = GetRegisteredServerClassObject(clsid, context, riid, ppv);
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  return ComRemoteClassObject(clsid, context & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER), nullptr, riid, ppv);
}

HRESULT CreateInstanceAt(REFCLSID clsid, IUnknown* outer, DWORD context, const COSERVERINFO* server, REFIID riid,
                         void** ppv) {
  IClassFactory* factory = nullptr;
  HRESULT hr =
      FindClassObjectFor("CoCreateInstance", clsid, context, server, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

}  // namespace

COMAPI HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* server, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  return FindClassObjectFor("CoGetClassObject", clsid, context, server, riid, ppv);
}

COMAPI HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return CreateInstanceAt(clsid, outer, context, nullptr, riid, ppv);
}

COMAPI HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD context, COSERVERINFO* server,
                                  DWORD count, MULTI_QI* results) {
  if (count == 0 || !results) return E_INVALIDARG;
  for (DWORD i = 0; i < count; ++i) {
    results[i].pItf = nullptr;
    results[i].hr = E_NOINTERFACE;
  }
  IUnknown* object = nullptr;
  HRESULT hr = CreateInstanceAt(clsid, outer, context, server, *results[0].pIID, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) {
    for (DWORD i = 0; i < count; ++i) results[i].hr = hr;
    return hr;
  }
  DWORD answered = 0;
  for (DWORD i = 0; i < count; ++i) {
    results[i].hr = object->QueryInterface(*results[i].pIID, reinterpret_cast<void**>(&results[i].pItf));
    if (SUCCEEDED(results[i].hr)) ++answered;
  }
  object->Release();
  if (answered == 0) return E_NOINTERFACE;
  return answered == count ? S_OK : MakeHr(0x00080012u);  // CO_S_NOTALLINTERFACES
}

COMAPI HRESULT CoGetPublishedClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IUnknown* object;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    object = FindClassObject(t, clsid, CLSCTX_LOCAL_SERVER);
  }
  if (!object) return REGDB_E_CLASSNOTREG;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

COMAPI void ComCallLogEnable(BOOL on) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.logOn = on != 0;
}

COMAPI void ComCallLogClear() {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.log.clear();
}

COMAPI void ComCallLogRead(std::vector<ComCallRecord>* out) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  *out = t.log;
}

// Task memory.

COMAPI void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
COMAPI void* CoTaskMemRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }
COMAPI void CoTaskMemFree(void* block) { std::free(block); }

// BSTR: a u32 byte count, then the units, then a NUL unit. The pointer
// handed out points at the first unit.

namespace {
BSTR AllocBstrBytes(const void* data, uint64_t bytes) {
  if (bytes > 0xFFFFFFF0u) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(4 + bytes + 2));
  if (!block) return nullptr;
  const auto count = static_cast<uint32_t>(bytes);
  std::memcpy(block, &count, 4);
  if (data) {
    std::memcpy(block + 4, data, bytes);
  } else {
    std::memset(block + 4, 0, bytes);
  }
  block[4 + bytes] = 0;
  block[4 + bytes + 1] = 0;
  return reinterpret_cast<BSTR>(block + 4);
}

size_t Units(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}
}  // namespace

COMAPI BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return AllocBstrBytes(text, uint64_t(Units(text)) * 2);
}

COMAPI BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocBstrBytes(text, uint64_t(length) * 2);
}

COMAPI BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocBstrBytes(bytes, length); }

COMAPI BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  BSTR fresh = AllocBstrBytes(text, text ? uint64_t(Units(text)) * 2 : 0);
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

COMAPI void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - 4);
}

COMAPI UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t count;
  std::memcpy(&count, reinterpret_cast<uint8_t*>(text) - 4, 4);
  return count;
}

COMAPI UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

// GUID texts.

COMAPI int StringFromGUID2(REFGUID guid, OLECHAR* buffer, int units) {
  if (!buffer || units < 39) return 0;
  static const char hex[] = "0123456789ABCDEF";
  const uint8_t b[16] = {uint8_t(guid.Data1 >> 24), uint8_t(guid.Data1 >> 16), uint8_t(guid.Data1 >> 8),
                         uint8_t(guid.Data1),       uint8_t(guid.Data2 >> 8),  uint8_t(guid.Data2),
                         uint8_t(guid.Data3 >> 8),  uint8_t(guid.Data3),       guid.Data4[0],
                         guid.Data4[1],             guid.Data4[2],             guid.Data4[3],
                         guid.Data4[4],             guid.Data4[5],             guid.Data4[6],
                         guid.Data4[7]};
  int o = 0;
  buffer[o++] = u'{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) buffer[o++] = u'-';
    buffer[o++] = static_cast<OLECHAR>(hex[b[i] >> 4]);
    buffer[o++] = static_cast<OLECHAR>(hex[b[i] & 15]);
  }
  buffer[o++] = u'}';
  buffer[o++] = 0;
  return o;
}

COMAPI HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) return CO_E_CLASSSTRING;
  const size_t n = Units(text);
  GUID g{};
  if (n != 38 || !guid_detail::Parse(text, n, g)) return CO_E_CLASSSTRING;
  *clsid = g;
  return S_OK;
}

COMAPI HRESULT IIDFromString(const OLECHAR* text, IID* iid) { return CLSIDFromString(text, iid); }

COMAPI HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  uint8_t b[16];
  if (!RtlGenRandom(b, sizeof b)) return HRESULT_FROM_WIN32(GetLastError());
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // the variant of RFC 4122
  guid->Data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  guid->Data2 = uint16_t(b[4] << 8 | b[5]);
  guid->Data3 = uint16_t(b[6] << 8 | b[7]);
  std::memcpy(guid->Data4, b + 8, 8);
  return S_OK;
}
