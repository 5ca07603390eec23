#include "storage/nodes/node.h"

#include <new>
#include <typeinfo>

#include "storage/nodes/nodehelpers.h"
#include "storage/streams/membytes.h"
#include "storage/streams/storable.h"
#include "storage/streams/streams.h"

REGISTER_STORABLE_CLASS(CHSNode, CLSID_CHSNode);


CHSNode::CHSNode() : value_(this) {}

CHSNode* CHSNode::Own(IUnknown* object) {
  // The complete object's type, then its address: no reference is taken.
  if (!object || typeid(*object) != typeid(CHSNode)) return nullptr;
  return static_cast<CHSNode*>(dynamic_cast<void*>(object));
}

CHSNode::~CHSNode() { DropChildren(); }

void* CHSNode::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRHSNode) || IsEqualIID(riid, IID_IWHSNode) ||
      IsEqualIID(riid, IID_IHSNodeMarker))
    return static_cast<IWHSNode*>(this);
  if (IsEqualIID(riid, IID_IRHSNodeData) || IsEqualIID(riid, IID_IWHSNodeData))
    return static_cast<IWHSNodeData*>(&value_);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  if (IsEqualIID(riid, IID_IHSNodeByteLoad)) return static_cast<IHSNodeByteLoad*>(this);
  if (IsEqualIID(riid, IID_IHSNodeByteSave)) return static_cast<IHSNodeByteSave*>(this);
  return nullptr;
}

void CHSNode::DropChildren() {
  ChildMap children;
  children.swap(children_);
  for (auto& [key, child] : children) {
    child->parent_ = nullptr;
    child->Release();
  }
}

HRESULT CHSNode::GetChild(LONG key, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  auto it = children_.find(DWORD(key));
  if (it == children_.end()) return HS_E_NO_CHILD;
  return it->second->QueryInterface(riid, ppv);
}

HRESULT CHSNode::GetParent(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return parent_ ? parent_->QueryInterface(riid, ppv) : HS_E_NO_CHILD;
}

HRESULT CHSNode::GetChildCount(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = LONG(children_.size());
  return S_OK;
}

HRESULT CHSNode::EnumChildren(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return ComGuard([&] {
    auto* e = new CHSNodeEnum(this);
    HRESULT hr = e->QueryInterface(riid, ppv);
    e->Release();
    return hr;
  });
}

HRESULT CHSNode::GetKey(LONG* key) {
  if (!key) return E_INVALIDARG;
  *key = key_;
  return S_OK;
}

HRESULT CHSNode::GetData(REFIID riid, void** ppv) { return QueryInterface(riid, ppv); }

CHSNode* CHSNode::CloneTree(LONG key) const {
  auto* copy = new (std::nothrow) CHSNode;
  if (!copy) return nullptr;
  copy->key_ = key;
  if (FAILED(copy->value_.CopyFrom(const_cast<HSNodeValue*>(&value_)))) {
    copy->Release();
    return nullptr;
  }
  for (const auto& [k, child] : children_) {
    CHSNode* c = child->CloneTree(child->key_);
    if (!c) {
      copy->Release();
      return nullptr;
    }
    c->parent_ = copy;
    copy->children_.emplace(k, c);
  }
  return copy;
}

HRESULT CHSNode::Clone(LONG newKey, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return ComGuard([&] {
    CHSNode* copy = CloneTree(newKey);
    if (!copy) return E_OUTOFMEMORY;
    HRESULT hr = copy->QueryInterface(riid, ppv);
    copy->Release();
    return hr;
  });
}

HRESULT CHSNode::IsEqual(IRHSNode* other) {
  if (!other) return E_INVALIDARG;
  LONG key = 0, count = 0;
  HRESULT hr = other->GetKey(&key);
  if (FAILED(hr)) return hr;
  if (key != key_) return S_FALSE;
  IRHSNodeData* data = nullptr;
  if (FAILED(hr = other->GetData(IID_IRHSNodeData, reinterpret_cast<void**>(&data)))) return hr;
  hr = value_.IsEqual(data);
  data->Release();
  if (hr != S_OK) return hr == HS_E_ABSENT ? S_FALSE : hr;
  if (FAILED(hr = other->GetChildCount(&count))) return hr;
  if (size_t(count) != children_.size()) return S_FALSE;
  for (const auto& [k, child] : children_) {
    IRHSNode* peer = nullptr;
    hr = other->GetChild(LONG(k), IID_IRHSNode, reinterpret_cast<void**>(&peer));
    if (hr == HS_E_NO_CHILD) return S_FALSE;
    if (FAILED(hr)) return hr;
    hr = child->IsEqual(peer);
    peer->Release();
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT CHSNode::RemoveAllChildren() {
  DropChildren();
  return S_OK;
}

HRESULT CHSNode::CreateChild(LONG key, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  auto it = children_.find(DWORD(key));
  if (it != children_.end()) {
    HRESULT hr = it->second->QueryInterface(riid, ppv);
    return FAILED(hr) ? hr : MakeHr(0x00040502u);
  }
  return ComGuard([&] {
    auto* child = new CHSNode;
    child->key_ = key;
    child->parent_ = this;
    children_.emplace(DWORD(key), child);  // the map holds the creation reference
    return child->QueryInterface(riid, ppv);
  });
}

HRESULT CHSNode::RemoveChild(LONG key) {
  if (children_.empty()) return S_OK;
  auto it = children_.find(DWORD(key));
  if (it == children_.end()) return HS_E_NO_CHILD;
  CHSNode* child = it->second;
  children_.erase(it);
  child->parent_ = nullptr;
  child->Release();
  return S_OK;
}

HRESULT CHSNode::CopyFrom(BOOL recursive, IRHSNode* source) {
  if (!source) return E_INVALIDARG;
  if (source == static_cast<IRHSNode*>(this)) return S_OK;
  // The source may hang below this node: keep it alive while the children go.
  source->AddRef();
  HRESULT hr = CopyFromHeld(recursive, source);
  source->Release();
  return hr;
}

HRESULT CHSNode::CopyFromHeld(BOOL recursive, IRHSNode* source) {
  DropChildren();
  LONG key = 0;
  HRESULT hr = source->GetKey(&key);
  if (FAILED(hr)) return hr;
  if (parent_ && key != key_) {
    auto& siblings = parent_->children_;
    auto it = siblings.find(DWORD(key));
    if (it != siblings.end()) {
      // The sibling under the new key gives way to this node.
      CHSNode* displaced = it->second;
      siblings.erase(it);
      displaced->parent_ = nullptr;
      displaced->Release();
    }
    siblings.erase(DWORD(key_));
    siblings.emplace(DWORD(key), this);
  }
  key_ = key;
  IRHSNodeData* data = nullptr;
  if (FAILED(hr = source->GetData(IID_IRHSNodeData, reinterpret_cast<void**>(&data)))) return hr;
  hr = value_.CopyFrom(data);
  data->Release();
  if (FAILED(hr) || !recursive) return hr;
  IHSNodeEnum* e = nullptr;
  if (FAILED(hr = source->EnumChildren(IID_IHSNodeEnum, reinterpret_cast<void**>(&e)))) return hr;
  IRHSNode* child = nullptr;
  ULONG fetched = 0;
  while (SUCCEEDED(hr) && e->Next(1, &child, &fetched) == S_OK && fetched == 1) {
    LONG childKey = 0;
    IWHSNode* mine = nullptr;
    hr = child->GetKey(&childKey);
    if (SUCCEEDED(hr)) hr = CreateChild(childKey, IID_IWHSNode, reinterpret_cast<void**>(&mine));
    if (SUCCEEDED(hr)) {
      hr = mine->CopyFrom(TRUE, child);
      mine->Release();
    }
    child->Release();
  }
  e->Release();
  return FAILED(hr) ? hr : S_OK;
}

// The node inside another node: below the target's child 1, under its own key.

HRESULT CHSNode::Save(IWHSNode* target) {
  if (!target) return E_INVALIDARG;
  IWHSNode* holder = nullptr;
  HRESULT hr = OpenNodePath(TRUE, target, IID_IWHSNode, reinterpret_cast<void**>(&holder), {1, 1});
  if (FAILED(hr)) return hr;
  hr = holder->CopyFrom(TRUE, this);
  holder->Release();
  return hr;
}

HRESULT CHSNode::SaveWithClassId(IWHSNode* target) { return SaveNodeWithClassId(this, target, CLSID_CHSNode); }

HRESULT CHSNode::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  IRHSNode* holder = nullptr;
  HRESULT hr = node->GetChild(1, IID_IRHSNode, reinterpret_cast<void**>(&holder));
  if (FAILED(hr)) return hr;
  IHSNodeEnum* e = nullptr;
  hr = holder->EnumChildren(IID_IHSNodeEnum, reinterpret_cast<void**>(&e));
  holder->Release();
  if (FAILED(hr)) return hr;
  IRHSNode* first = nullptr;
  ULONG fetched = 0;
  hr = e->Next(1, &first, &fetched) == S_OK ? S_OK : HS_E_NO_CHILD;
  e->Release();
  if (FAILED(hr)) return hr;
  hr = CopyFrom(TRUE, first);
  first->Release();
  return hr;
}

// The node-tree stream form: per node, a header byte (size classes of the
// key and of the child count), the key, the value, the count, the children.

HRESULT CHSNode::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  const DWORD count = DWORD(children_.size());
  const int keyClass = HSValueSizeClass(DWORD(key_)), countClass = HSValueSizeClass(count);
  const BYTE header = BYTE(keyClass | (countClass << 3));
  if (FAILED(stream->Write(&header, 1, nullptr)) || FAILED(WriteSizedNumber(stream, DWORD(key_), keyClass)) ||
      FAILED(value_.WriteTo(stream)) || FAILED(WriteSizedNumber(stream, count, countClass)))
    return E_INVALIDARG;
  for (const auto& [k, child] : children_) {
    HRESULT hr = child->Save(stream);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CHSNode::SaveWithClassId(IoutStream* stream) { return SaveStreamWithClassId(this, stream, CLSID_CHSNode); }

HRESULT CHSNode::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  ReadNestingGuard nesting;
  if (nesting.TooDeep()) return HS_E_DAMAGED;
  DropChildren();
  BYTE header = 0;
  ULONG got = 0;
  HRESULT hr = stream->Read(&header, 1, &got);
  if (FAILED(hr)) return hr;
  if (got != 1 || (header & 0xC0)) return HS_E_DAMAGED;
  DWORD key = 0, count = 0;
  const int keyClass = header & 7;
  if (keyClass > 4) return HS_E_DAMAGED;
  // The key and the value's header byte in one read.
  BYTE bytes[5] = {};
  const ULONG wanted = ULONG(keyClass) + 1;
  got = 0;
  hr = stream->Read(bytes, wanted, &got);
  if (FAILED(hr) || got != wanted) {
    if (got >= ULONG(keyClass)) value_.Clear();  // the key was whole: the value's read had begun
    return FAILED(hr) ? hr : HS_E_DAMAGED;
  }
  for (int i = keyClass - 1; i >= 0; --i) key = (key << 8) | bytes[i];
  if (FAILED(hr = value_.ReadAfterHeader(stream, bytes[keyClass]))) return hr;
  if (FAILED(hr = ReadSizedNumber(stream, (header >> 3) & 7, &count))) return hr;
  if (parent_ && LONG(key) != key_) {
    // Loaded as someone's child: re-file under the stored key.
    parent_->children_.erase(DWORD(key_));
    parent_->children_.emplace(key, this);
  }
  key_ = LONG(key);
  for (DWORD i = 0; i < count; ++i) {
    // Each child costs at least two bytes, so the count never drives an
    // allocation beyond what was read.
    auto* child = new (std::nothrow) CHSNode;
    if (!child) return E_OUTOFMEMORY;
    hr = ComGuard([&] { return child->Load(stream); });
    if (FAILED(hr)) {
      child->Release();
      return hr == HS_S_SHORT_READ ? HS_E_DAMAGED : hr;
    }
    child->parent_ = this;
    // Children are stored in key order: the hint makes each insertion O(1).
    const auto it = children_.emplace_hint(children_.end(), DWORD(child->key_), child);
    if (it->second != child) {
      // Two children with one key: the later one wins, as a re-insert would.
      it->second->parent_ = nullptr;
      it->second->Release();
      it->second = child;
    }
  }
  return S_OK;
}

HRESULT CHSNode::LoadFromBytes(IUnknown* byteReader) {
  HRESULT hr = S_OK;
  auto* stream = new (std::nothrow) CByteReaderInStream(byteReader, &hr);
  if (!stream) return E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = Load(static_cast<IinStream*>(stream));
  stream->Release();
  return hr;
}

HRESULT CHSNode::SaveToBytes(IUnknown* byteWriter) {
  HRESULT hr = S_OK;
  auto* stream = new (std::nothrow) CByteWriterOutStream(byteWriter, &hr);
  if (!stream) return E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = Save(static_cast<IoutStream*>(stream));
  stream->Release();
  return hr;
}

HRESULT CHSNode::SaveToMemory(BYTE** buffer, ULONG* size) {
  if (!buffer || !size) return E_INVALIDARG;
  *buffer = nullptr;
  *size = 0;
  auto* writer = new (std::nothrow) CMemoryByteWriter(buffer, size, 0);
  if (!writer) return E_OUTOFMEMORY;
  HRESULT hr = SaveToBytes(static_cast<IByteWriter*>(writer));
  writer->Release();
  if (FAILED(hr)) {
    CoTaskMemFree(*buffer);
    *buffer = nullptr;
    *size = 0;
  }
  return hr;
}

// The enumerator.

CHSNodeEnum::CHSNodeEnum(CHSNode* node) : node_(node), position_(node->Children().begin()) {
  static_cast<IWHSNode*>(node_)->AddRef();
}

CHSNodeEnum::~CHSNodeEnum() { static_cast<IWHSNode*>(node_)->Release(); }

HRESULT CHSNodeEnum::Next(ULONG count, IRHSNode** items, ULONG* fetched) {
  if (fetched) *fetched = 0;
  if (!items && count) return E_INVALIDARG;
  for (ULONG i = 0; i < count; ++i) items[i] = nullptr;
  ULONG given = 0;
  while (given < count && position_ != node_->Children().end()) {
    IRHSNode* child = static_cast<IWHSNode*>(position_->second);
    child->AddRef();
    items[given++] = child;
    ++position_;
  }
  if (fetched) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT CHSNodeEnum::Skip(ULONG count) {
  while (count > 0 && position_ != node_->Children().end()) {
    ++position_;
    --count;
  }
  return count == 0 ? S_OK : S_FALSE;
}

HRESULT CHSNodeEnum::Reset() {
  position_ = node_->Children().begin();
  return S_OK;
}

HRESULT CHSNodeEnum::Clone(IHSNodeEnum** copy) {
  if (!copy) return E_INVALIDARG;
  return ComGuard([&] {
    auto* e = new CHSNodeEnum(node_);
    e->position_ = position_;
    *copy = e;
    return S_OK;
  });
}

HRESULT CloneStoredObject(IUnknown* source, REFIID riid, void** ppv) {
  if (!source || !ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IHSNodeByteSave* saver = nullptr;
  HRESULT hr = source->QueryInterface(IID_IHSNodeByteSave, reinterpret_cast<void**>(&saver));
  if (FAILED(hr)) return hr;
  BYTE* block = nullptr;
  ULONG size = 0;
  hr = saver->SaveToMemory(&block, &size);
  saver->Release();
  if (FAILED(hr)) return hr;
  IHSNodeByteLoad* node = nullptr;
  hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IHSNodeByteLoad, reinterpret_cast<void**>(&node));
  if (SUCCEEDED(hr)) {
    auto* reader = new (std::nothrow) CMemoryByteReader(block, size);
    hr = reader ? node->LoadFromBytes(static_cast<IByteReader*>(reader)) : E_OUTOFMEMORY;
    if (reader) reader->Release();
    IRHSNode* root = nullptr;
    if (SUCCEEDED(hr)) hr = node->QueryInterface(IID_IRHSNode, reinterpret_cast<void**>(&root));
    if (SUCCEEDED(hr)) {
      hr = CreateObjectFromNode(root, riid, ppv);
      root->Release();
    }
    node->Release();
  }
  CoTaskMemFree(block);
  return hr;
}
