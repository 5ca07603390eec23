// The node of the hierarchical store and its tagged value.
#pragma once

#include <map>

#include "storage/com/objectbase.h"
#include "storage/interfaces.h"

// One tagged value, living inside its node: its IUnknown is the node's.
class HSNodeValue final : public IWHSNodeData {
 public:
  explicit HSNodeValue(CObjectBase* owner) : owner_(owner) {}
  ~HSNodeValue();
  HSNodeValue(const HSNodeValue&) = delete;
  HSNodeValue& operator=(const HSNodeValue&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }

  HRESULT GetType(LONG* type) override;
  HRESULT IsEqual(IRHSNodeData* other) override;
  HRESULT GetBool(LONG* value) override;
  HRESULT GetS08(char* value) override;
  HRESULT GetU08(BYTE* value) override;
  HRESULT GetS16(SHORT* value) override;
  HRESULT GetU16(WORD* value) override;
  HRESULT GetS32(LONG* value) override;
  HRESULT GetU32(DWORD* value) override;
  HRESULT GetBlob(BYTE* buffer, ULONG size, ULONG* length) override;
  HRESULT GetString16(WCHAR* buffer, ULONG size, ULONG* length) override;
  HRESULT GetString08(char* buffer, ULONG size, ULONG* length) override;
  HRESULT GetObject(REFIID riid, void** ppv) override;

  HRESULT SetBool(LONG value) override;
  HRESULT SetS08(char value) override;
  HRESULT SetU08(BYTE value) override;
  HRESULT SetS16(SHORT value) override;
  HRESULT SetU16(WORD value) override;
  HRESULT SetS32(LONG value) override;
  HRESULT SetU32(DWORD value) override;
  HRESULT SetString16(const WCHAR* text) override;
  HRESULT SetString08(const char* text) override;
  HRESULT SetBlob(const BYTE* data, ULONG length) override;
  HRESULT CopyFrom(IRHSNodeData* source) override;
  HRESULT SetInterface(IUnknown* object) override;
  HRESULT SetObject(IUnknown* object) override;

  // The compact stream form.
  HRESULT WriteTo(IoutStream* stream);
  HRESULT ReadFrom(IinStream* stream);
  // The same once the value's header byte has been read.
  HRESULT ReadAfterHeader(IinStream* stream, BYTE header);

  LONG Tag() const { return tag_; }
  // A blob value's bytes (null when empty or not a blob) and length.
  const BYTE* BlobBytes() const { return tag_ == HSV_BLOB ? static_cast<const BYTE*>(owned_) : nullptr; }
  ULONG BlobLength() const { return tag_ == HSV_BLOB ? length_ : 0; }
  void Clear();

 private:
  HRESULT SetNumber(LONG tag, DWORD value);
  HRESULT GetNumber(LONG tag, DWORD* value);
  HRESULT SetOwned(LONG tag, const void* data, size_t bytes, ULONG length);
  void SetHeld(LONG tag, IUnknown* object);  // takes over one reference

  CObjectBase* owner_;
  LONG tag_ = HSV_EMPTY;
  DWORD number_ = 0;
  void* owned_ = nullptr;  // texts (with their NUL) and blobs
  ULONG length_ = 0;       // blob bytes; text units or bytes without the NUL
  IUnknown* held_ = nullptr;
};

// How many bytes a stored number takes: the hexadecimal digits of its low
// 16 bits, or all four bytes when it is larger than 0xFFFF.
int HSValueSizeClass(DWORD value);

// A number in as many little-endian bytes as its size class says; a size
// class above 4, or fewer bytes than it needs, is damaged data.
HRESULT WriteSizedNumber(IoutStream* stream, DWORD value, int sizeClass);
HRESULT ReadSizedNumber(IinStream* stream, int sizeClass, DWORD* value);

class CHSNode final : public IWHSNode,
                      public IHSStorable,
                      public IStreamable,
                      public IHSNodeByteLoad,
                      public IHSNodeByteSave,
                      public CObjectBase {
 public:
  CHSNode();
  ~CHSNode() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT GetChild(LONG key, REFIID riid, void** ppv) override;
  HRESULT GetParent(REFIID riid, void** ppv) override;
  HRESULT GetChildCount(LONG* count) override;
  HRESULT EnumChildren(REFIID riid, void** ppv) override;
  HRESULT GetKey(LONG* key) override;
  HRESULT GetData(REFIID riid, void** ppv) override;
  HRESULT Clone(LONG newKey, REFIID riid, void** ppv) override;
  HRESULT IsEqual(IRHSNode* other) override;
  HRESULT RemoveAllChildren() override;
  HRESULT CreateChild(LONG key, REFIID riid, void** ppv) override;
  HRESULT RemoveChild(LONG key) override;
  HRESULT CopyFrom(BOOL recursive, IRHSNode* source) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  HRESULT LoadFromBytes(IUnknown* byteReader) override;
  HRESULT SaveToMemory(BYTE** buffer, ULONG* size) override;
  HRESULT SaveToBytes(IUnknown* byteWriter) override;

  // Children in key order, compared as unsigned numbers.
  using ChildMap = std::map<DWORD, CHSNode*>;
  const ChildMap& Children() const { return children_; }

  // The node behind object when it is one of this class, else null; not
  // counted: it lives as long as the caller's reference to object.
  static CHSNode* Own(IUnknown* object);
  // The child under key, or null; not counted.
  CHSNode* FindChild(LONG key) const {
    const auto it = children_.find(DWORD(key));
    return it == children_.end() ? nullptr : it->second;
  }
  HSNodeValue* Value() { return &value_; }

 private:
  CHSNode* CloneTree(LONG key) const;
  HRESULT CopyFromHeld(BOOL recursive, IRHSNode* source);
  // Drops every child, releasing it; parent links are cleared.
  void DropChildren();

  LONG key_ = -1;
  HSNodeValue value_;
  ChildMap children_;
  CHSNode* parent_ = nullptr;  // not counted
};

class CHSNodeEnum final : public IHSNodeEnum, public CObjectBase {
 public:
  explicit CHSNodeEnum(CHSNode* node);
  ~CHSNodeEnum() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IHSNodeEnum>(this, riid); }

  HRESULT Next(ULONG count, IRHSNode** items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IHSNodeEnum** copy) override;

 private:
  CHSNode* node_;
  CHSNode::ChildMap::const_iterator position_;
};

// A deep copy of a stored object through its node's byte form.
HRESULT CloneStoredObject(IUnknown* source, REFIID riid, void** ppv);
