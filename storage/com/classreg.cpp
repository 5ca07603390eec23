/*
 * Keeps an array of class entries sorted by CLSID bytes and creates objects from it, turning to
 * COM when a class is not listed. The Register functions all insert through InsertClassEntry,
 * which keeps the order that the binary search in Find depends on. A lookup uses a listed entry's
 * COM registration, held class object or creator function, in that order. Entry pointers from Find
 * hold only until the table is next changed, as insertion moves entries and revocation frees them.
 */
#include "storage/com/classreg.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr ULONG kGrowthStep = 100;
constexpr DWORD kOutOfProcess = CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;  // 20

struct ClassRegistry {
  ClassRegistryEntry* entries;
  ULONG capacity;
  ULONG count;
  bool initialised;
  BOOL preferOutOfProcess;
};

// Trivially constructed and never destroyed, so a registration from any
// static initialiser, in any order, finds it ready.
ClassRegistry& Registry() {
  static ClassRegistry registry{};
  return registry;
}

ClassRegistryEntry* Find(REFCLSID clsid) {
  auto& r = Registry();
  ULONG index = 0;
  if (!r.entries || !BinarySearch(&clsid, r.entries, sizeof(ClassRegistryEntry), r.count, &index, CompareClassEntry))
    return nullptr;
  return &r.entries[index];
}

}  // namespace

// Narrows lo and hi until they are neighbours or equal, then tests both. For key 25 in {10, 20,
// 30, 40}, hi becomes 2, lo becomes 1, and the result is 0 with index 2, the place to insert.
int BinarySearch(const void* key, const void* base, ULONG elementSize, ULONG count, ULONG* index,
                 BinaryCompare compare) {
  auto at = [&](ULONG i) { return static_cast<const uint8_t*>(base) + size_t(i) * elementSize; };
  if (index) *index = 0;
  if (count == 0) return 0;
  ULONG lo = 0, hi = count - 1, mid = count / 2;
  while (mid != hi) {
    const int c = compare(key, at(mid));
    if (c == 0) {
      // The first of equal entries, found by halving too: a run of equal
      // keys walked one by one would make every search of it linear.
      ULONG first = lo;
      while (first < mid) {
        const ULONG half = first + (mid - first) / 2;
        if (compare(key, at(half)) > 0) {
          first = half + 1;
        } else {
          mid = half;
        }
      }
      if (index) *index = mid;
      return 1;
    }
    if (c > 0) {
      lo = mid;
    } else {
      hi = mid;
    }
    // Rounding up makes mid equal hi as soon as the two bounds are adjacent, which ends the loop.
    // The 64-bit sum cannot wrap for large indexes.
    mid = static_cast<ULONG>((uint64_t(lo) + hi + 1) / 2);
  }
  int c = compare(key, at(lo));
  if (index) *index = lo;
  if (c == 0) return 1;
  if (c < 0) return 0;
  c = compare(key, at(hi));
  if (index) *index = hi;
  if (c == 0) return 1;
  if (c < 0) return 0;
  // Reached only if hi is still the last element, since a lowered hi has already compared greater
  // than the key; the insertion point is therefore count.
  if (index) *index = hi + 1;
  return 0;
}

int CompareClassEntry(const void* clsid, const void* entry) {
  const auto* e = static_cast<const ClassRegistryEntry*>(entry);
  const int c = std::memcmp(clsid, e->clsid, 16);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Adds an entry at its sorted place, or fails without changing the existing entries if the CLSID
// is already present. It takes no reference on classObject; that is left to the caller.
HRESULT InsertClassEntry(const ClassRegistryEntry& entry, const char*) {
  auto& r = Registry();
  if (!r.initialised) {
    r.initialised = true;
    r.entries = nullptr;
    r.capacity = 0;
    r.count = 0;
    // A static's destructor rather than atexit: the compiler binds it to this
    // module, so it runs when the module is unloaded or else at exit, even
    // where atexit is replaced by one that knows no modules (the thread
    // checker's).
    static const struct RevokeAtUnload {
      ~RevokeAtUnload() { RevokeAllClassesAtExit(); }
    } revokeAtUnload;
  }
  // Also covers the empty table, where both are 0: the first insertion allocates 100 entries, the
  // 101st makes it 200.
  if (r.count == r.capacity) {
    auto* grown = static_cast<ClassRegistryEntry*>(
        std::malloc(sizeof(ClassRegistryEntry) * (size_t(r.capacity) + kGrowthStep)));
    if (!grown) return E_OUTOFMEMORY;
    if (r.count) std::memcpy(grown, r.entries, sizeof(ClassRegistryEntry) * r.count);
    std::free(r.entries);
    r.entries = grown;
    r.capacity += kGrowthStep;
  }
  ULONG index = 0;
  if (BinarySearch(entry.clsid, r.entries, sizeof(ClassRegistryEntry), r.count, &index, CompareClassEntry))
    return MakeHr(0x80040204u);
  // The ranges overlap, hence memmove. With 5 entries and index 2, three entries shift up by one;
  // the growth step above guarantees the free slot.
  std::memmove(&r.entries[index + 1], &r.entries[index], sizeof(ClassRegistryEntry) * (r.count - index));
  r.entries[index] = entry;
  ++r.count;
  return S_OK;
}

HRESULT RegisterClassCreator(const CLSID* clsid, ClassCreator creator, const char* className) {
  return InsertClassEntry({clsid, creator, nullptr, 0, 0, 0}, className);
}

HRESULT RegisterClassObjectLocal(const CLSID* clsid, IUnknown* classObject, const char* className) {
  HRESULT hr = InsertClassEntry({clsid, nullptr, classObject, 0, 0, 0}, className);
  // The reference is taken only once the entry is stored, so a refused duplicate leaves the
  // object's count alone. RevokeAllClasses gives it back.
  if (SUCCEEDED(hr) && classObject) classObject->AddRef();
  return hr;
}

HRESULT RegisterClassWithCOM(const CLSID* clsid, IUnknown* classObject, DWORD classContext, DWORD flags,
                             const char* className) {
  DWORD cookie = 0;
  // COM comes first because the entry has to store the cookie needed to revoke the class later.
  HRESULT hr = CoRegisterClassObject(*clsid, classObject, classContext, flags, &cookie);
  if (FAILED(hr)) return hr;
  hr = InsertClassEntry({clsid, nullptr, nullptr, cookie, 1, classContext}, className);
  if (FAILED(hr)) CoRevokeClassObject(cookie);  // keep COM and the registry in step
  return hr;
}

HRESULT GetRegisteredClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (const auto* e = Find(clsid)) {
    // The stored context is used so that COM looks where this class was registered.
    if (e->registeredWithCom) return CoGetClassObject(clsid, e->classContext, nullptr, riid, ppv);
    if (e->classObject) return e->classObject->QueryInterface(riid, ppv);
    // A listed class without an object or creator fails here; the search does not go on to COM.
    return e->creator ? e->creator(riid, ppv) : REGDB_E_CLASSNOTREG;
  }
  if (Registry().preferOutOfProcess) {
    // An instance is created first and held while the class object is fetched, then released. Any
    // failure on this path falls through to the general COM lookup below.
    IUnknown* server = nullptr;
    if (SUCCEEDED(CoCreateInstance(clsid, nullptr, kOutOfProcess, IID_IUnknown, reinterpret_cast<void**>(&server)))) {
      IUnknown* classObject = nullptr;
      HRESULT hr = CoGetClassObject(clsid, kOutOfProcess, nullptr, IID_IUnknown, reinterpret_cast<void**>(&classObject));
      if (SUCCEEDED(hr)) {
        hr = classObject->QueryInterface(riid, ppv);
        classObject->Release();
      }
      server->Release();
      if (SUCCEEDED(hr)) return hr;
    }
  }
  return CoGetClassObject(clsid, CLSCTX_ALL, nullptr, riid, ppv);
}

HRESULT CreateRegisteredInstance(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (const auto* e = Find(clsid)) {
    if (e->registeredWithCom) return CoCreateInstance(clsid, nullptr, e->classContext, riid, ppv);
    IClassFactory* factory = nullptr;
    // This entry is not registered with COM, so the call ends at its held object or its creator.
    HRESULT hr = GetRegisteredClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, riid, ppv);
    factory->Release();
    return hr;
  }
  if (Registry().preferOutOfProcess) {
    HRESULT hr = CoCreateInstance(clsid, nullptr, kOutOfProcess, riid, ppv);
    if (SUCCEEDED(hr)) return hr;
  }
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, riid, ppv);
}

HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  const auto* e = Find(clsid);
  if (!e || e->registeredWithCom) return REGDB_E_CLASSNOTREG;
  if (e->classObject) return e->classObject->QueryInterface(riid, ppv);
  return e->creator ? e->creator(riid, ppv) : REGDB_E_CLASSNOTREG;
}

HRESULT CreateLocalInstance(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = GetLocalClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, riid, ppv);
  factory->Release();
  return hr;
}

// Returns the former setting so that a caller can restore it.
BOOL SetPreferOutOfProcess(BOOL prefer) {
  auto& r = Registry();
  const BOOL previous = r.preferOutOfProcess;
  r.preferOutOfProcess = prefer;
  return previous;
}

// Releases held objects, revokes COM registrations and frees the array. A repeated call finds no
// entries and does nothing, which matters because it also runs at unload. Classes can be
// registered again afterwards, as the fields are back to an empty table.
void RevokeAllClasses() {
  auto& r = Registry();
  if (!r.entries) return;
  for (ULONG i = 0; i < r.count; ++i) {
    auto& e = r.entries[i];
    if (e.classObject) {
      e.classObject->Release();
      e.classObject = nullptr;
    }
    if (e.registeredWithCom) CoRevokeClassObject(e.registerCookie);
  }
  std::free(r.entries);
  r.entries = nullptr;
  r.capacity = 0;
  r.count = 0;
}

void RevokeAllClassesAtExit() { RevokeAllClasses(); }

void GetClassRegistrySize(ULONG* count, ULONG* capacity) {
  const auto& r = Registry();
  if (count) *count = r.count;
  if (capacity) *capacity = r.capacity;
}

const CLSID* GetClassRegistryClsid(ULONG index) {
  const auto& r = Registry();
  return index < r.count ? r.entries[index].clsid : nullptr;
}

bool GetClassRegistryEntry(ULONG index, ClassRegistryEntry* entry) {
  const auto& r = Registry();
  if (!entry || index >= r.count) return false;
  *entry = r.entries[index];
  return true;
}
