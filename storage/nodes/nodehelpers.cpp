#include "storage/nodes/nodehelpers.h"

#include "storage/com/classreg.h"
#include "storage/nodes/node.h"
#include "storage/streams/streams.h"
#include "storage/strings/nativestring.h"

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

namespace {

// A number value under key of node, as GetNodePathValue with HSGetU32
// reads it; false when there is none.
bool FindU32(const CHSNode* node, LONG key, DWORD* value) {
  CHSNode* child = node->FindChild(key);
  return child && child->Value()->Tag() == HSV_U32 && SUCCEEDED(child->Value()->GetU32(value));
}

// The text under key of node, as the string data's Load reads it.
StoredStringText FindText(const CHSNode* node, LONG key) {
  CHSNode* child = node->FindChild(key);
  if (!child || child->Value()->Tag() != HSV_BLOB) return {};
  return {true, child->Value()->BlobBytes(), child->Value()->BlobLength()};
}

// The object of a stored string's node form made from the node's values
// themselves, without the interface calls of the general path (same object,
// same answers); S_FALSE when node is of another form.
HRESULT CreateStringFromTree(CHSNode* root, REFIID riid, void** ppv) {
  const LONG tag = root->Value()->Tag();
  if (tag == HSV_INTERFACE || tag == HSV_OBJECT) return S_FALSE;
  uint8_t bytes[16];
  for (int i = 0; i < 4; ++i) {
    DWORD word = 0;
    if (!FindU32(root, kClassIdKeys[i], &word)) return S_FALSE;
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(word >> (8 * b));
  }
  const CLSID clsid = GuidFromBytes(bytes);
  if (!IsStoredStringClass(clsid)) return S_FALSE;
  // A native string holds its string data under key 1.
  const CHSNode* data = IsEqualGUID(clsid, CLSID_CZarnStringData) ? root : root->FindChild(1);
  if (!data) return S_FALSE;
  DWORD numbers[6];
  for (LONG key = 1; key <= 6; ++key)
    if (!FindU32(data, key, &numbers[key - 1])) return S_FALSE;
  return CreateStoredString(clsid, numbers, FindText(data, 7), FindText(data, 8), riid, ppv);
}

}  // namespace

HRESULT CreateObjectFromNode(IUnknown* node, REFIID riid, void** ppv) {
  if (!node || !ppv) return E_INVALIDARG;
  *ppv = nullptr;
  HRESULT hr;
  if (CHSNode* tree = StoredStringShortcut() ? CHSNode::Own(node) : nullptr) {
    hr = CreateStringFromTree(tree, riid, ppv);
    if (hr != S_FALSE) return hr;
  }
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

