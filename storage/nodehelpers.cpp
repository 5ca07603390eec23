#include "storage/nodehelpers.h"

#include "storage/classreg.h"
#include "storage/node.h"

namespace {

template <typename I>
I* Query(IUnknown* object, HRESULT* hr) {
  I* out = nullptr;
  *hr = object ? object->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&out)) : E_INVALIDARG;
  return SUCCEEDED(*hr) ? out : nullptr;
}

// The node at the end of keys below one of our own nodes, or null when the
// path leaves the existing nodes (or node is not ours).
CHSNode* OwnNodeAt(IUnknown* node, std::initializer_list<LONG> keys) {
  CHSNode* at = CHSNode::Own(node);
  for (LONG key : keys) {
    if (!at || key == -1) break;
    at = at->FindChild(key);
  }
  return at;
}

// The value of a node, for reading or writing.
template <typename Data>
HRESULT WithPathValue(IUnknown* node, BOOL create, std::initializer_list<LONG> keys, Data** data) {
  *data = nullptr;
  if (CHSNode* own = OwnNodeAt(node, keys)) {
    // The common case, without a reference taken on each node of the path.
    *data = own->Value();
    (*data)->AddRef();
    return S_OK;
  }
  IRHSNode* last = nullptr;
  HRESULT hr = OpenNodePath(create, node, IID_IRHSNode, reinterpret_cast<void**>(&last), keys);
  if (FAILED(hr)) return hr;
  hr = last->GetData(IidOf<Data>(), reinterpret_cast<void**>(data));
  last->Release();
  return hr;
}

constexpr LONG kClassIdKeys[4] = {-2, -3, -4, -5};

}  // namespace

HRESULT OpenNodePath(BOOL create, IUnknown* node, REFIID riid, void** ppv, std::initializer_list<LONG> keys) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (CHSNode* own = OwnNodeAt(node, keys)) return static_cast<IWHSNode*>(own)->QueryInterface(riid, ppv);
  HRESULT hr;
  IRHSNode* current = Query<IRHSNode>(node, &hr);
  if (!current) return hr;
  for (LONG key : keys) {
    if (key == -1) break;
    IRHSNode* next = nullptr;
    hr = current->GetChild(key, IID_IRHSNode, reinterpret_cast<void**>(&next));
    if (hr == HS_E_NO_CHILD && create) {
      IWHSNode* writable = Query<IWHSNode>(current, &hr);
      if (writable) {
        hr = writable->CreateChild(key, IID_IRHSNode, reinterpret_cast<void**>(&next));
        writable->Release();
      }
    }
    current->Release();
    if (FAILED(hr)) return hr;
    current = next;
  }
  hr = current->QueryInterface(riid, ppv);
  current->Release();
  return hr;
}

HRESULT SetNodePathValue(IUnknown* node, const HSSetter& setter, std::initializer_list<LONG> keys) {
  IWHSNodeData* data = nullptr;
  HRESULT hr = WithPathValue(node, TRUE, keys, &data);
  if (FAILED(hr)) return hr;
  hr = setter.Apply(data);
  data->Release();
  return hr;
}

HRESULT SetNodePathValueIfEmpty(IUnknown* node, const HSSetter& setter, std::initializer_list<LONG> keys) {
  IWHSNodeData* data = nullptr;
  HRESULT hr = WithPathValue(node, TRUE, keys, &data);
  if (FAILED(hr)) return hr;
  LONG tag = HSV_EMPTY;
  hr = data->GetType(&tag);
  if (SUCCEEDED(hr) && tag == HSV_EMPTY) hr = setter.Apply(data);
  data->Release();
  return hr;
}

HRESULT GetNodePathValue(IUnknown* node, const HSGetter& getter, std::initializer_list<LONG> keys) {
  IRHSNodeData* data = nullptr;
  HRESULT hr = WithPathValue(node, TRUE, keys, &data);
  if (FAILED(hr)) return hr;
  hr = getter.Apply(data);
  data->Release();
  return hr;
}

HRESULT WriteNodeClassId(IUnknown* node, const CLSID* clsid) {
  if (!node || !clsid) return E_INVALIDARG;
  const auto bytes = GuidToBytes(*clsid);
  for (int i = 0; i < 4; ++i) {
    const DWORD word = DWORD(bytes[4 * i]) | (DWORD(bytes[4 * i + 1]) << 8) | (DWORD(bytes[4 * i + 2]) << 16) |
                       (DWORD(bytes[4 * i + 3]) << 24);
    if (FAILED(SetNodePathValue(node, HSSetU32(word), {kClassIdKeys[i]}))) return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT ReadNodeClassId(IUnknown* node, CLSID* clsid) {
  if (!node || !clsid) return E_INVALIDARG;
  uint8_t bytes[16];
  for (int i = 0; i < 4; ++i) {
    DWORD word = 0;
    if (FAILED(GetNodePathValue(node, HSGetU32(&word), {kClassIdKeys[i]}))) return E_UNEXPECTED;
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(word >> (8 * b));
  }
  *clsid = GuidFromBytes(bytes);
  return S_OK;
}

HRESULT SaveStorableToNode(IUnknown* node, IUnknown* object) {
  if (!node || !object) return E_INVALIDARG;
  HRESULT hr;
  IWHSNode* target = Query<IWHSNode>(node, &hr);
  if (!target) return hr;
  IHSStorable* storable = Query<IHSStorable>(object, &hr);
  if (storable) {
    hr = storable->Save(target);
    storable->Release();
  }
  target->Release();
  return hr;
}

HRESULT LoadStorableFromNode(IUnknown* node, IUnknown* object) {
  if (!node || !object) return E_INVALIDARG;
  HRESULT hr;
  IRHSNode* source = Query<IRHSNode>(node, &hr);
  if (!source) return hr;
  IRHSNodeData* data = nullptr;
  LONG tag = HSV_EMPTY;
  hr = source->GetData(IID_IRHSNodeData, reinterpret_cast<void**>(&data));
  if (SUCCEEDED(hr)) {
    hr = data->GetType(&tag);
    data->Release();
  }
  if (SUCCEEDED(hr) && (tag == HSV_INTERFACE || tag == HSV_OBJECT)) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) {
    IHSStorable* storable = Query<IHSStorable>(object, &hr);
    if (storable) {
      hr = storable->Load(source);
      storable->Release();
    }
  }
  source->Release();
  return hr;
}

HRESULT StoreObjectValue(IUnknown* node, IUnknown* object) {
  if (!node || !object) return E_INVALIDARG;
  HRESULT hr;
  IWHSNodeData* data = Query<IWHSNodeData>(node, &hr);
  if (!data) return hr;
  hr = data->SetObject(object);
  data->Release();
  return hr;
}

HRESULT SaveObjectToNode(IUnknown* node, IUnknown* object) {
  if (!node || !object) return E_INVALIDARG;
  HRESULT hr;
  if (IStreamable* streamable = Query<IStreamable>(object, &hr)) {
    streamable->Release();
    IWHSNodeData* data = Query<IWHSNodeData>(node, &hr);
    if (!data) return hr;
    hr = data->SetInterface(object);
    data->Release();
    return hr;
  }
  IHSStorable* storable = Query<IHSStorable>(object, &hr);
  if (!storable) return hr;
  IWHSNode* target = Query<IWHSNode>(node, &hr);
  if (target) {
    hr = storable->SaveWithClassId(target);
    target->Release();
  }
  storable->Release();
  return hr;
}

HRESULT CreateObjectFromNode(IUnknown* node, REFIID riid, void** ppv) {
  if (!node || !ppv) return E_INVALIDARG;
  *ppv = nullptr;
  HRESULT hr;
  IRHSNode* source = Query<IRHSNode>(node, &hr);
  if (!source) return hr;
  IRHSNodeData* data = nullptr;
  LONG tag = HSV_EMPTY;
  hr = source->GetData(IID_IRHSNodeData, reinterpret_cast<void**>(&data));
  if (SUCCEEDED(hr)) hr = data->GetType(&tag);
  if (SUCCEEDED(hr) && (tag == HSV_INTERFACE || tag == HSV_OBJECT)) {
    hr = data->GetObject(riid, ppv);
  } else if (SUCCEEDED(hr)) {
    CLSID clsid;
    hr = ReadNodeClassId(source, &clsid);
    IHSStorableFactory* factory = nullptr;
    if (SUCCEEDED(hr)) hr = GetLocalClassObject(clsid, IID_IHSStorableFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) {
      hr = factory->CreateFromNode(source, riid, ppv);
      factory->Release();
    }
  }
  if (data) data->Release();
  source->Release();
  return hr;
}

namespace {
template <typename F>
HRESULT AtPath(IUnknown* node, BOOL create, std::initializer_list<LONG> keys, F&& operation) {
  if (!node) return E_INVALIDARG;
  IUnknown* reached = nullptr;
  HRESULT hr = OpenNodePath(create, node, IID_IUnknown, reinterpret_cast<void**>(&reached), keys);
  if (FAILED(hr)) return hr;
  hr = operation(reached);
  reached->Release();
  return hr;
}
}  // namespace

HRESULT LoadStorableAtPath(IUnknown* node, IUnknown* object, std::initializer_list<LONG> keys) {
  if (!object) return E_INVALIDARG;
  return AtPath(node, FALSE, keys, [&](IUnknown* n) { return LoadStorableFromNode(n, object); });
}

HRESULT SaveStorableAtPath(IUnknown* node, IUnknown* object, std::initializer_list<LONG> keys) {
  if (!object) return E_INVALIDARG;
  return AtPath(node, TRUE, keys, [&](IUnknown* n) { return SaveStorableToNode(n, object); });
}

HRESULT SaveObjectAtPath(IUnknown* node, IUnknown* object, std::initializer_list<LONG> keys) {
  if (!object) return E_INVALIDARG;
  return AtPath(node, TRUE, keys, [&](IUnknown* n) { return SaveObjectToNode(n, object); });
}

HRESULT CreateObjectAtPath(IUnknown* node, REFIID riid, void** ppv, std::initializer_list<LONG> keys) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return AtPath(node, FALSE, keys, [&](IUnknown* n) { return CreateObjectFromNode(n, riid, ppv); });
}

