/*
 * Keeps a text-to-text map by forwarding its operations to one pair array, which the constructor
 * obtains through the class registry. Lookup and removal take two steps: Find turns the key into
 * an index, which then goes to GetAt or RemoveAt. Enumeration uses the array's own cursor, so the
 * map holds no position itself. If the array could not be created, pairs_ stays null and the
 * methods answer E_UNEXPECTED once their pointer checks pass.
 */
#include "storage/strings/str2strmap.h"

#include <new>

#include "storage/com/classreg.h"

namespace {

// The map is not storable: its factory only makes empty maps.
class CStr2StrMapFactory final : public IClassFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }

  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    HRESULT hr = S_OK;
    auto* map = new (std::nothrow) CStr2StrMap(&hr);
    if (!map) return E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = map->QueryInterface(riid, ppv);
    // Drops the creator's reference: after a successful QueryInterface the caller's is the only
    // one left, and after a failure this destroys the map.
    map->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }
};

HRESULT CreateStr2StrMapFactory(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  auto* factory = new (std::nothrow) CStr2StrMapFactory;
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

}  // namespace

const HRESULT g_registerCStr2StrMap = RegisterClassCreator(&CLSID_CStr2StrMap, CreateStr2StrMapFactory, "CStr2StrMap");

CStr2StrMap::CStr2StrMap(HRESULT* hr) {
  const HRESULT result =
      CreateRegisteredInstance(CLSID_CStr2StrMapArray, IID_IStr2StrMapArray, reinterpret_cast<void**>(&pairs_));
  if (hr) *hr = result;
}

CStr2StrMap::~CStr2StrMap() {
  if (pairs_) pairs_->Release();
}

HRESULT CStr2StrMap::Add(const char* key, const char* value) {
  return pairs_ ? pairs_->Add(key, value, nullptr) : E_UNEXPECTED;
}

HRESULT CStr2StrMap::GetValue(const char* key, const char** value) {
  if (!value) return E_INVALIDARG;
  *value = nullptr;
  if (!pairs_) return E_UNEXPECTED;
  ULONG index = 0;
  HRESULT hr = pairs_->Find(key, &index);
  // Compares with S_OK, not SUCCEEDED: S_FALSE for an absent key is a success code too, but index
  // then names no match.
  if (hr != S_OK) return hr;
  Str2StrItem item{};
  hr = pairs_->GetAt(&item, index);
  if (SUCCEEDED(hr)) *value = item.value;
  return hr;
}

HRESULT CStr2StrMap::Reset() { return pairs_ ? pairs_->Reset() : E_UNEXPECTED; }

HRESULT CStr2StrMap::Next(const char** key, const char** value) {
  if (!key || !value) return E_INVALIDARG;
  *key = *value = nullptr;
  if (!pairs_) return E_UNEXPECTED;
  Str2StrItem item{};
  HRESULT hr = pairs_->Next(1, &item, nullptr);
  if (hr != S_OK) return hr;
  *key = item.key;
  *value = item.value;
  return hr;
}

HRESULT CStr2StrMap::Remove(const char* key) {
  if (!pairs_) return E_UNEXPECTED;
  ULONG index = 0;
  // Any Find result but S_OK, a real failure included, is answered as E_INVALIDARG.
  if (pairs_->Find(key, &index) != S_OK) return E_INVALIDARG;
  return pairs_->RemoveAt(index);
}

HRESULT CStr2StrMap::RemoveAll() { return pairs_ ? pairs_->RemoveAll() : E_UNEXPECTED; }
