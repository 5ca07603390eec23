// Typed access to the fields of stored objects: a field is the value of the
// child with the field's key; objects keep their class id in -2..-5.
#pragma once

#include <initializer_list>

#include "storage/interfaces.h"
#include "storage/status.h"

// Walks the keys from node (a key of -1 ends the list early). With create
// set, a missing child is made; without it the walk answers 0x80040501.
HRESULT OpenNodePath(BOOL create, IUnknown* node, REFIID riid, void** ppv, std::initializer_list<LONG> keys);

// Value setters and getters: one operation, applied to a node's value.
struct HSSetter {
  virtual HRESULT Apply(IWHSNodeData* data) const = 0;

 protected:
  ~HSSetter() = default;
};
struct HSGetter {
  virtual HRESULT Apply(IRHSNodeData* data) const = 0;

 protected:
  ~HSGetter() = default;
};

#define HS_NUMBER_ACCESSORS(Name, Type)                                                      \
  struct HSSet##Name final : HSSetter {                                                      \
    explicit HSSet##Name(Type v) : value(v) {}                                               \
    HRESULT Apply(IWHSNodeData* data) const override { return data->Set##Name(value); }      \
    Type value;                                                                              \
  };                                                                                         \
  struct HSGet##Name final : HSGetter {                                                      \
    explicit HSGet##Name(Type* v) : value(v) {}                                              \
    HRESULT Apply(IRHSNodeData* data) const override { return data->Get##Name(value); }      \
    Type* value;                                                                             \
  };
HS_NUMBER_ACCESSORS(Bool, LONG)
HS_NUMBER_ACCESSORS(S08, char)
HS_NUMBER_ACCESSORS(U08, BYTE)
HS_NUMBER_ACCESSORS(S16, SHORT)
HS_NUMBER_ACCESSORS(U16, WORD)
HS_NUMBER_ACCESSORS(S32, LONG)
HS_NUMBER_ACCESSORS(U32, DWORD)
#undef HS_NUMBER_ACCESSORS

struct HSSetString16 final : HSSetter {
  explicit HSSetString16(const WCHAR* t) : text(t) {}
  HRESULT Apply(IWHSNodeData* data) const override { return data->SetString16(text); }
  const WCHAR* text;
};
struct HSSetString08 final : HSSetter {
  explicit HSSetString08(const char* t) : text(t) {}
  HRESULT Apply(IWHSNodeData* data) const override { return data->SetString08(text); }
  const char* text;
};
struct HSSetBlob final : HSSetter {
  HSSetBlob(const BYTE* d, ULONG n) : bytes(d), length(n) {}
  HRESULT Apply(IWHSNodeData* data) const override { return data->SetBlob(bytes, length); }
  const BYTE* bytes;
  ULONG length;
};
struct HSGetString16 final : HSGetter {
  HSGetString16(WCHAR* b, ULONG s, ULONG* l) : buffer(b), size(s), length(l) {}
  HRESULT Apply(IRHSNodeData* data) const override { return data->GetString16(buffer, size, length); }
  WCHAR* buffer;
  ULONG size;
  ULONG* length;
};
struct HSGetString08 final : HSGetter {
  HSGetString08(char* b, ULONG s, ULONG* l) : buffer(b), size(s), length(l) {}
  HRESULT Apply(IRHSNodeData* data) const override { return data->GetString08(buffer, size, length); }
  char* buffer;
  ULONG size;
  ULONG* length;
};
struct HSGetBlob final : HSGetter {
  HSGetBlob(BYTE* b, ULONG s, ULONG* l) : buffer(b), size(s), length(l) {}
  HRESULT Apply(IRHSNodeData* data) const override { return data->GetBlob(buffer, size, length); }
  BYTE* buffer;
  ULONG size;
  ULONG* length;
};

HRESULT SetNodePathValue(IUnknown* node, const HSSetter& setter, std::initializer_list<LONG> keys);
HRESULT SetNodePathValueIfEmpty(IUnknown* node, const HSSetter& setter, std::initializer_list<LONG> keys);
// Creates the missing children it walks: a missing field leaves an empty
// child behind and answers 0x80040500.
HRESULT GetNodePathValue(IUnknown* node, const HSGetter& getter, std::initializer_list<LONG> keys);

HRESULT WriteNodeClassId(IUnknown* node, const CLSID* clsid);
HRESULT ReadNodeClassId(IUnknown* node, CLSID* clsid);

HRESULT SaveStorableToNode(IUnknown* node, IUnknown* object);
HRESULT LoadStorableFromNode(IUnknown* node, IUnknown* object);
HRESULT StoreObjectValue(IUnknown* node, IUnknown* object);
HRESULT SaveObjectToNode(IUnknown* node, IUnknown* object);
// Objects named by stored data come only from this module's own registry.
HRESULT CreateObjectFromNode(IUnknown* node, REFIID riid, void** ppv);

HRESULT LoadStorableAtPath(IUnknown* node, IUnknown* object, std::initializer_list<LONG> keys);
HRESULT SaveStorableAtPath(IUnknown* node, IUnknown* object, std::initializer_list<LONG> keys);
HRESULT SaveObjectAtPath(IUnknown* node, IUnknown* object, std::initializer_list<LONG> keys);
HRESULT CreateObjectAtPath(IUnknown* node, REFIID riid, void** ppv, std::initializer_list<LONG> keys);

class CANSIString;
class CMBCSString;
// The native string object stored under key, as MBCS text (through the MBCS
// native string factory).
HRESULT GetMBCSStringAt(IUnknown* node, LONG key, CMBCSString* text);
// A new MBCS native string of the text, stored under key as an object.
HRESULT SetMBCSStringAt(IUnknown* node, LONG key, const CMBCSString& text);
// The 8-bit text value under key, through a 2048-byte buffer: a text of 2048
// bytes or more answers 0x80040200.
HRESULT GetANSIStringAt(IUnknown* node, LONG key, CANSIString* text);
HRESULT SetANSIStringAt(IUnknown* node, LONG key, const CANSIString& text);

// The chained node holders: every call returns the holder and does nothing
// once a call has failed; the caller reads Result() once at the end.
template <typename Self, typename Node>
class HSNodePtrBase {
 public:
  HSNodePtrBase() = default;
  explicit HSNodePtrBase(IUnknown* node) {
    hr_ = node ? node->QueryInterface(IidOf<Node>(), reinterpret_cast<void**>(&node_)) : HS_E_ABSENT;
    if (FAILED(hr_)) node_ = nullptr;
  }
  ~HSNodePtrBase() {
    if (node_) node_->Release();
  }
  HSNodePtrBase(const HSNodePtrBase&) = delete;
  HSNodePtrBase& operator=(const HSNodePtrBase&) = delete;

  HRESULT Result() const { return hr_; }
  Node* Get() const { return node_; }
  // Takes over one reference to node, with its result.
  void Reset(Node* node, HRESULT hr) {
    if (node_) node_->Release();
    node_ = node;
    hr_ = hr;
  }

  Self& GetU32(LONG key, DWORD* value) { return Get(key, HSGetU32(value)); }
  Self& GetU16(LONG key, WORD* value) { return Get(key, HSGetU16(value)); }
  Self& GetU08(LONG key, BYTE* value) { return Get(key, HSGetU08(value)); }
  Self& GetS32(LONG key, LONG* value) { return Get(key, HSGetS32(value)); }
  Self& GetS16(LONG key, SHORT* value) { return Get(key, HSGetS16(value)); }
  Self& GetS08(LONG key, char* value) { return Get(key, HSGetS08(value)); }
  Self& Get(LONG key, const HSGetter& getter) {
    return Do([&] { return GetNodePathValue(node_, getter, {key}); });
  }
  Self& GetObject(IUnknown** object) {
    return Do([&] { return CreateObjectFromNode(node_, IID_IUnknown, reinterpret_cast<void**>(object)); });
  }
  Self& GetClassId(CLSID* clsid) {
    return Do([&] { return ReadNodeClassId(node_, clsid); });
  }
  Self& GetMBCSString(LONG key, CMBCSString* text) {
    return Do([&] { return GetMBCSStringAt(node_, key, text); });
  }
  Self& GetANSIString(LONG key, CANSIString* text) {
    return Do([&] { return GetANSIStringAt(node_, key, text); });
  }
  // The child under key, handed to out with the result; a reader's holder
  // never creates it, a writer's does.
  Self& Child(Self& out, LONG key) {
    return Do([&] {
      Node* child = nullptr;
      HRESULT hr = OpenNodePath(Self::kCreates, node_, IidOf<Node>(), reinterpret_cast<void**>(&child), {key});
      out.Reset(child, hr);
      return hr;
    });
  }

 protected:
  template <typename F>
  Self& Do(F&& call) {
    if (SUCCEEDED(hr_)) hr_ = node_ ? call() : HS_E_ABSENT;
    return static_cast<Self&>(*this);
  }

  Node* node_ = nullptr;
  HRESULT hr_ = S_OK;
};

class IRHSNodePtr : public HSNodePtrBase<IRHSNodePtr, IRHSNode> {
 public:
  static constexpr BOOL kCreates = FALSE;
  using HSNodePtrBase::HSNodePtrBase;
};

class IWHSNodePtr : public HSNodePtrBase<IWHSNodePtr, IWHSNode> {
 public:
  static constexpr BOOL kCreates = TRUE;
  using HSNodePtrBase::HSNodePtrBase;

  IWHSNodePtr& SetU32(LONG key, DWORD value) { return Set(key, HSSetU32(value)); }
  IWHSNodePtr& SetU16(LONG key, WORD value) { return Set(key, HSSetU16(value)); }
  IWHSNodePtr& SetU08(LONG key, BYTE value) { return Set(key, HSSetU08(value)); }
  IWHSNodePtr& SetS32(LONG key, LONG value) { return Set(key, HSSetS32(value)); }
  IWHSNodePtr& SetS16(LONG key, SHORT value) { return Set(key, HSSetS16(value)); }
  IWHSNodePtr& SetS08(LONG key, char value) { return Set(key, HSSetS08(value)); }
  IWHSNodePtr& Set(LONG key, const HSSetter& setter) {
    return Do([&] { return SetNodePathValue(node_, setter, {key}); });
  }
  IWHSNodePtr& SetObject(IUnknown* object) {
    return Do([&] { return SaveObjectToNode(node_, object); });
  }
  IWHSNodePtr& SetClassId(const CLSID* clsid) {
    return Do([&] { return WriteNodeClassId(node_, clsid); });
  }
  IWHSNodePtr& SetMBCSString(LONG key, const CMBCSString& text) {
    return Do([&] { return SetMBCSStringAt(node_, key, text); });
  }
  IWHSNodePtr& SetANSIString(LONG key, const CANSIString& text) {
    return Do([&] { return SetANSIStringAt(node_, key, text); });
  }
  // A type without a node form only records E_NOTIMPL.
  template <typename T>
  IWHSNodePtr& SetValue(LONG, const T&) {
    return Do([] { return E_NOTIMPL; });
  }
};
