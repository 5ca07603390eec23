// The typed array family: growable blocks of fixed-size items, kept in
// ascending key order when sorted, free of equal keys unless duplicates are
// allowed, with a cursor of their own, stored in nodes and in streams.
//
// One class template serves every member; a member is named by its item
// traits (the stored item, its key and order, the duplicate default, the
// growth step and whether the items have a stored form).
#pragma once

#include <initializer_list>
#include <type_traits>

#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"
#include "storage/nodes/nodehelpers.h"

// The arguments that carry one item into Add, InsertAt and SetAt.
template <typename... A>
struct ArrayItemArgs {};

// The enumeration part of every array interface.
template <typename Items>
struct TArrayEnum : IUnknown {
  virtual HRESULT Next(ULONG count, typename Items::Out* items, ULONG* fetched) = 0;
  // Moves the cursor on by count, at most to the end: S_FALSE when the end
  // came first.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(TArrayEnum** copy) = 0;
  virtual HRESULT CloneAs(REFIID riid, void** ppv) = 0;

 protected:
  ~TArrayEnum() = default;
};

template <typename Items, typename In = typename Items::In>
struct TArray;

template <typename Items, typename... A>
struct TArray<Items, ArrayItemArgs<A...>> : TArrayEnum<Items> {
  virtual HRESULT Find(typename Items::Key key, ULONG* index) = 0;
  virtual HRESULT Add(A... item, ULONG* index) = 0;
  virtual HRESULT RemoveAt(ULONG index) = 0;
  virtual HRESULT InsertAt(A... item, ULONG index) = 0;
  virtual HRESULT RemoveAll() = 0;
  virtual HRESULT GetCurrentIndex(ULONG* index) = 0;
  virtual HRESULT SetAt(A... item, ULONG index) = 0;
  virtual HRESULT GetAt(typename Items::Out* item, ULONG index) = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;
  virtual HRESULT SetSorted(BOOL sorted) = 0;
  virtual HRESULT SetAllowDuplicates(BOOL allow) = 0;

 protected:
  ~TArray() = default;
};

// The item records of the pair and object arrays.
struct U32u32Item {
  DWORD key;
  DWORD value1;
  DWORD value2;
};
struct GUIDu32Item {
  GUID key;
  DWORD value;
};
// An item of a GUID-keyed number array as handed out: the key is lent from
// the array's storage and stays valid until the array next changes.
struct GUIDu32Ref {
  const GUID* key;
  DWORD value;
};
// The object is lent when handed out.
struct U32UnkItem {
  DWORD key;
  IUnknown* object;
};
struct GuidUnkItem {
  GUID key;
  IUnknown* object;
};
// A text pair as handed out: both texts are lent from the shared record.
struct Str2StrItem {
  const char* key;
  const char* value;
};
// A text pair shared by the arrays that hold it; the last holder frees it.
struct Str2StrRecord {
  char* key;
  char* value;
  ULONG holders;
};

// What an array's stored form holds.
enum class ArrayForm {
  kItems,             // the header, then every item
  kHeaderMarksChild1, // the header only; a non-empty array also marks child 1 of its node
  kHeaderOnly,        // the header only
};

// Scalar items: the value is the key.
template <typename T, typename Order, typename W, HRESULT (IWHSNodeData::*kSet)(T),
          HRESULT (IRHSNodeData::*kGet)(T*), HRESULT (IoutStream::*kWrite)(W), HRESULT (IinStream::*kRead)(T*)>
struct ScalarItems {
  using Stored = T;
  using Key = T;
  using Out = T;
  using In = ArrayItemArgs<T>;
  static constexpr ULONG kStep = 10;
  static constexpr BOOL kAllowDuplicates = TRUE;
  static constexpr ArrayForm kForm = ArrayForm::kItems;

  static T KeyOf(const T& item) { return item; }
  static int Compare(const T& key, const T& item) {
    const Order a = static_cast<Order>(key), b = static_cast<Order>(item);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  static HRESULT Make(T* out, T value) {
    *out = value;
    return S_OK;
  }
  static void Hold(const T&) {}
  static void Drop(T&) {}
  static T ToOut(const T& item) { return item; }
  static HRESULT SaveNode(IWHSNode* node, const T& item);
  static HRESULT LoadNode(IRHSNode* node, T* item);
  static HRESULT SaveStream(IoutStream* stream, const T& item) { return (stream->*kWrite)(W(item)); }
  static HRESULT LoadStream(IinStream* stream, T* item) { return (stream->*kRead)(item); }
};

#define TARNHOLD_SCALAR_ITEMS(Name, T, Order, W, Suffix, clsid)                                                  \
  struct Name : ScalarItems<T, Order, W, &IWHSNodeData::Set##Suffix, &IRHSNodeData::Get##Suffix,               \
                            &IoutStream::Write##Suffix, &IinStream::Read##Suffix> {                            \
    static constexpr CLSID kClsid = MakeGuid(clsid);                                                            \
  }
TARNHOLD_SCALAR_ITEMS(U32Items, DWORD, uint32_t, DWORD, U32, "{5CC73402-7662-11D3-871B-00104BB79039}");
TARNHOLD_SCALAR_ITEMS(U16Items, WORD, uint16_t, DWORD, U16, "{267196A6-7715-11D3-871C-00104BB79039}");
TARNHOLD_SCALAR_ITEMS(U08Items, BYTE, uint8_t, DWORD, U08, "{267196A3-7715-11D3-871C-00104BB79039}");
TARNHOLD_SCALAR_ITEMS(S32Items, LONG, int32_t, LONG, S32, "{267196A9-7715-11D3-871C-00104BB79039}");
TARNHOLD_SCALAR_ITEMS(S16Items, SHORT, int16_t, LONG, S16, "{267196AF-7715-11D3-871C-00104BB79039}");
TARNHOLD_SCALAR_ITEMS(S08Items, char, int8_t, LONG, S08, "{267196AC-7715-11D3-871C-00104BB79039}");
#undef TARNHOLD_SCALAR_ITEMS

// Items without references to keep: copied as they are.
struct PlainItems {
  template <typename S>
  static void Hold(const S&) {}
  template <typename S>
  static void Drop(S&) {}
};

// The 16 key bytes in memory order, each unsigned.
int CompareGuidBytes(const GUID& a, const GUID& b);

// How the key of a keyed item compares and where it is stored: in a node,
// at a child of the item's node; in a stream, after the object.
struct U32KeyForm {
  static int Compare(DWORD key, DWORD item) { return key < item ? -1 : (key > item ? 1 : 0); }
  static HRESULT SaveNode(IWHSNode* node, LONG child, DWORD key);
  static HRESULT LoadNode(IRHSNode* node, LONG child, DWORD* key);
  static HRESULT Write(IoutStream* stream, DWORD key) { return stream->WriteU32(key); }
  static HRESULT Read(IinStream* stream, DWORD* key) { return stream->ReadU32(key); }
};
struct GuidKeyForm {
  static int Compare(const GUID& key, const GUID& item) { return CompareGuidBytes(key, item); }
  static HRESULT SaveNode(IWHSNode* node, LONG child, const GUID& key);
  static HRESULT LoadNode(IRHSNode* node, LONG child, GUID* key);
  static HRESULT Write(IoutStream* stream, const GUID& key) { return stream->WriteGUID(&key); }
  static HRESULT Read(IinStream* stream, GUID* key) { return stream->ReadGUID(key); }
};

struct GuidItems : PlainItems {
  using Stored = GUID;
  using Key = REFGUID;
  using Out = GUID;
  using In = ArrayItemArgs<GUID>;
  static constexpr ULONG kStep = 32;
  static constexpr BOOL kAllowDuplicates = FALSE;
  static constexpr ArrayForm kForm = ArrayForm::kHeaderMarksChild1;
  static constexpr CLSID kClsid = MakeGuid("{E3E0EEC4-36F5-11D4-87C1-00104BB79039}");

  static const GUID& KeyOf(const GUID& item) { return item; }
  static int Compare(const GUID& key, const GUID& item) { return CompareGuidBytes(key, item); }
  static HRESULT Make(GUID* out, GUID value) {
    *out = value;
    return S_OK;
  }
  static GUID ToOut(const GUID& item) { return item; }
};

struct U32u32Items : PlainItems {
  using Stored = U32u32Item;
  using Key = DWORD;
  using Out = U32u32Item;
  using In = ArrayItemArgs<U32u32Item>;
  static constexpr ULONG kStep = 4;
  static constexpr BOOL kAllowDuplicates = FALSE;
  static constexpr ArrayForm kForm = ArrayForm::kItems;
  static constexpr CLSID kClsid = MakeGuid("{A447F574-B16E-11D3-8753-00104BB79039}");

  static DWORD KeyOf(const U32u32Item& item) { return item.key; }
  static int Compare(const DWORD& key, const U32u32Item& item) { return U32KeyForm::Compare(key, item.key); }
  static HRESULT Make(U32u32Item* out, U32u32Item value) {
    *out = value;
    return S_OK;
  }
  static U32u32Item ToOut(const U32u32Item& item) { return item; }
  static HRESULT SaveNode(IWHSNode* node, const U32u32Item& item);
  static HRESULT LoadNode(IRHSNode* node, U32u32Item* item);
  static HRESULT SaveStream(IoutStream* stream, const U32u32Item& item);
  static HRESULT LoadStream(IinStream* stream, U32u32Item* item);
};

struct GUIDu32Items : PlainItems {
  using Stored = GUIDu32Item;
  using Key = REFGUID;
  using Out = GUIDu32Ref;
  using In = ArrayItemArgs<REFGUID, DWORD>;
  static constexpr ULONG kStep = 32;
  static constexpr BOOL kAllowDuplicates = FALSE;
  static constexpr ArrayForm kForm = ArrayForm::kItems;
  static constexpr CLSID kClsid = MakeGuid("{8BCABAE4-4E88-11D4-87E0-00104BB79039}");

  static const GUID& KeyOf(const GUIDu32Item& item) { return item.key; }
  static int Compare(const GUID& key, const GUIDu32Item& item) { return CompareGuidBytes(key, item.key); }
  static HRESULT Make(GUIDu32Item* out, REFGUID key, DWORD value) {
    *out = {key, value};
    return S_OK;
  }
  static GUIDu32Ref ToOut(const GUIDu32Item& item) { return {&item.key, item.value}; }
  static HRESULT SaveNode(IWHSNode* node, const GUIDu32Item& item);
  static HRESULT LoadNode(IRHSNode* node, GUIDu32Item* item);
  static HRESULT SaveStream(IoutStream* stream, const GUIDu32Item& item);
  static HRESULT LoadStream(IinStream* stream, GUIDu32Item* item);
};

// Items that hold an object: the array keeps one reference on every
// non-null object it stores.
struct ObjectHolding {
  static void HoldObject(IUnknown* object) {
    if (object) object->AddRef();
  }
  static void DropObject(IUnknown*& object) {
    if (object) object->Release();
    object = nullptr;
  }
};

struct UnkItems : ObjectHolding {
  using Stored = IUnknown*;
  using Key = IUnknown*;
  using Out = IUnknown*;
  using In = ArrayItemArgs<IUnknown*>;
  static constexpr ULONG kStep = 8;
  static constexpr BOOL kAllowDuplicates = FALSE;
  static constexpr ArrayForm kForm = ArrayForm::kItems;
  static constexpr CLSID kClsid = MakeGuid("{20396A86-2B0C-11D4-87B7-00104BB79039}");

  static IUnknown* KeyOf(IUnknown* const& item) { return item; }
  static int Compare(IUnknown* const& key, IUnknown* const& item);
  static HRESULT Make(IUnknown** out, IUnknown* object) {
    HoldObject(object);
    *out = object;
    return S_OK;
  }
  static void Hold(IUnknown* const& item) { HoldObject(item); }
  static void Drop(IUnknown*& item) { DropObject(item); }
  // Handed out with a reference for the caller.
  static IUnknown* ToOut(IUnknown* const& item) {
    HoldObject(item);
    return item;
  }
  static HRESULT SaveNode(IWHSNode* node, IUnknown* const& item);
  static HRESULT LoadNode(IRHSNode* node, IUnknown** item);
  static HRESULT SaveStream(IoutStream* stream, IUnknown* const& item) { return stream->WriteObject(item); }
  static HRESULT LoadStream(IinStream* stream, IUnknown** item) {
    return stream->ReadObject(IID_IUnknown, reinterpret_cast<void**>(item));
  }
};

// A key and an object; the object is lent when handed out. Node: child 1
// the object, child 2 the key. Stream: the object, then the key.
template <typename Item, typename KeyArg, typename KeyForm>
struct KeyedObjectItems : ObjectHolding {
  using Stored = Item;
  using Key = KeyArg;
  using Out = Item;
  using In = ArrayItemArgs<Item>;
  static constexpr BOOL kAllowDuplicates = FALSE;

  static KeyArg KeyOf(const Item& item) { return item.key; }
  static int Compare(const std::remove_cvref_t<KeyArg>& key, const Item& item) { return KeyForm::Compare(key, item.key); }
  static HRESULT Make(Item* out, Item value) {
    HoldObject(value.object);
    *out = value;
    return S_OK;
  }
  static void Hold(const Item& item) { HoldObject(item.object); }
  static void Drop(Item& item) { DropObject(item.object); }
  // Brings the start of the item's object into the cache ahead of its use.
  static void Prefetch(const Item& item) { __builtin_prefetch(item.object); }
  static Item ToOut(const Item& item) { return item; }
  static HRESULT SaveNode(IWHSNode* node, const Item& item);
  static HRESULT LoadNode(IRHSNode* node, Item* item);
  static HRESULT SaveStream(IoutStream* stream, const Item& item);
  static HRESULT LoadStream(IinStream* stream, Item* item);
};

struct U32UnkItems : KeyedObjectItems<U32UnkItem, DWORD, U32KeyForm> {
  static constexpr ULONG kStep = 8;
  static constexpr ArrayForm kForm = ArrayForm::kItems;
  static constexpr CLSID kClsid = MakeGuid("{D5B2E913-9113-11D3-8734-00104BB79039}");
};

struct GuidUnkItems : KeyedObjectItems<GuidUnkItem, REFGUID, GuidKeyForm> {
  static constexpr ULONG kStep = 32;
  static constexpr ArrayForm kForm = ArrayForm::kItems;
  static constexpr CLSID kClsid = MakeGuid("{776D96B8-CEF8-4EBC-A810-45B622C2D940}");
};

// The records array of the object database: ids and the objects they name.
struct U32ObjBaseItems : KeyedObjectItems<U32UnkItem, DWORD, U32KeyForm> {
  static constexpr ULONG kStep = 32;
  static constexpr ArrayForm kForm = ArrayForm::kHeaderOnly;
  static constexpr CLSID kClsid = MakeGuid("{ED7233D3-B20A-11D3-8754-00104BB79039}");
};

struct Str2StrItems {
  using Stored = Str2StrRecord*;
  using Key = const char*;
  using Out = Str2StrItem;
  using In = ArrayItemArgs<const char*, const char*>;
  static constexpr ULONG kStep = 8;
  static constexpr BOOL kAllowDuplicates = FALSE;
  static constexpr ArrayForm kForm = ArrayForm::kHeaderMarksChild1;
  static constexpr CLSID kClsid = MakeGuid("{C466CE92-9E6A-11D3-8743-00104BB79039}");

  static const char* KeyOf(Str2StrRecord* const& item) { return item->key; }
  // Byte by byte as unsigned characters; a null text counts as empty.
  static int Compare(const char* const& key, Str2StrRecord* const& item);
  // A new record holding copies of both texts, with one hold for the caller.
  static HRESULT Make(Str2StrRecord** out, const char* key, const char* value);
  static void Hold(Str2StrRecord* const& item) { ++item->holders; }
  static void Drop(Str2StrRecord*& item);
  static Str2StrItem ToOut(Str2StrRecord* const& item) { return {item->key, item->value}; }
};

// An array of the member named by Items.
template <typename Items, typename In = typename Items::In>
class CTypedArray;

template <typename Items, typename... A>
class CTypedArray<Items, ArrayItemArgs<A...>> final : public TArray<Items>,
                                                      public IHSStorable,
                                                      public IStreamable,
                                                      public CObjectBase {
 public:
  using Stored = typename Items::Stored;
  using Key = typename Items::Key;
  using Out = typename Items::Out;
  using Enum = TArrayEnum<Items>;

  CTypedArray();
  ~CTypedArray() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT Next(ULONG count, Out* items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(Enum** copy) override;
  HRESULT CloneAs(REFIID riid, void** ppv) override;
  HRESULT Find(Key key, ULONG* index) override;
  HRESULT Add(A... item, ULONG* index) override;
  HRESULT RemoveAt(ULONG index) override;
  HRESULT InsertAt(A... item, ULONG index) override;
  HRESULT RemoveAll() override;
  HRESULT GetCurrentIndex(ULONG* index) override;
  HRESULT SetAt(A... item, ULONG index) override;
  HRESULT GetAt(Out* item, ULONG index) override;
  HRESULT GetCount(ULONG* count) override;
  HRESULT SetSorted(BOOL sorted) override;
  HRESULT SetAllowDuplicates(BOOL allow) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  // Makes room for count items: (count / step + 1) * step of them.
  HRESULT Reserve(ULONG count);
  ULONG Capacity() const { return capacity_; }

 private:
  static int CompareKey(const void* key, const void* element);
  // The internal insertion: the key's place by Find and the duplicate rule.
  HRESULT InsertItem(const Stored& item);
  // Stores item at index, taking the array's own hold on it.
  HRESULT InsertStored(const Stored& item, ULONG index);
  // Room for at least one more item when the array is full.
  HRESULT GrowForInsert();
  HRESULT AddStored(const Stored& item, ULONG* index);
  HRESULT SetStored(const Stored& item, ULONG index);
  // Loading: a bounded room up front, then growth as items arrive.
  HRESULT ReserveForLoad(DWORD stored);
  HRESULT GrowForLoad(DWORD stored);
  template <typename Read>
  HRESULT LoadItems(DWORD stored, Read&& read);

  Stored* items_ = nullptr;
  ULONG count_ = 0;
  ULONG capacity_ = 0;
  ULONG cursor_ = 0;
  BOOL sorted_ = TRUE;
  BOOL allowDuplicates_ = Items::kAllowDuplicates;
};

// The members, their interfaces and CLSIDs.
#define TARNHOLD_ARRAY_MEMBER(Class, Items, ArrayI, EnumI, arrayIid, enumIid) \
  using ArrayI = TArray<Items>;                                               \
  using EnumI = TArrayEnum<Items>;                                            \
  DECLARE_IID(ArrayI, arrayIid);                                              \
  DECLARE_IID(EnumI, enumIid);                                                \
  using Class = CTypedArray<Items>;                                           \
  inline constexpr CLSID CLSID_##Class = Items::kClsid;                       \
  extern template class CTypedArray<Items>;                                   \
  DECLARE_CLASS_REGISTRATION(Class)

TARNHOLD_ARRAY_MEMBER(CU32Array, U32Items, IU32Array, IU32Enum, "{5CC73401-7662-11D3-871B-00104BB79039}",
                      "{5CC73402-7662-11D3-871B-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CU16Array, U16Items, IU16Array, IU16Enum, "{267196A4-7715-11D3-871C-00104BB79039}",
                      "{267196A5-7715-11D3-871C-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CU08Array, U08Items, IU08Array, IU08Enum, "{267196A1-7715-11D3-871C-00104BB79039}",
                      "{267196A2-7715-11D3-871C-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CS32Array, S32Items, IS32Array, IS32Enum, "{267196A7-7715-11D3-871C-00104BB79039}",
                      "{267196A8-7715-11D3-871C-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CS16Array, S16Items, IS16Array, IS16Enum, "{267196AD-7715-11D3-871C-00104BB79039}",
                      "{267196AE-7715-11D3-871C-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CS08Array, S08Items, IS08Array, IS08Enum, "{267196AA-7715-11D3-871C-00104BB79039}",
                      "{267196AB-7715-11D3-871C-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CGUIDArray, GuidItems, IGUIDArray, IGUIDEnum, "{E3E0EEC2-36F5-11D4-87C1-00104BB79039}",
                      "{E3E0EEC3-36F5-11D4-87C1-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CU32u32Array, U32u32Items, IU32u32Array, IU32u32Enum, "{A447F572-B16E-11D3-8753-00104BB79039}",
                      "{A447F573-B16E-11D3-8753-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CGUIDu32Array, GUIDu32Items, IGUIDu32Array, IGUIDu32Enum,
                      "{8BCABAE1-4E88-11D4-87E0-00104BB79039}", "{8BCABAE2-4E88-11D4-87E0-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CUnkArray, UnkItems, IUnkArray, IUnkEnum, "{20396A84-2B0C-11D4-87B7-00104BB79039}",
                      "{20396A85-2B0C-11D4-87B7-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CU32UnkArray, U32UnkItems, IU32UnkArray, IU32UnkEnum, "{D5B2E911-9113-11D3-8734-00104BB79039}",
                      "{D5B2E912-9113-11D3-8734-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CGuidUnkArray, GuidUnkItems, IGuidUnkArray, IGuidUnkEnum,
                      "{20396A81-2B0C-11D4-87B7-00104BB79039}", "{20396A82-2B0C-11D4-87B7-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CStr2StrMapArray, Str2StrItems, IStr2StrMapArray, IStr2StrMapEnum,
                      "{C466CE93-9E6A-11D3-8743-00104BB79039}", "{C466CE94-9E6A-11D3-8743-00104BB79039}");
TARNHOLD_ARRAY_MEMBER(CU32ObjBaseArray, U32ObjBaseItems, IU32ObjBaseArray, IU32ObjBaseEnum,
                      "{ED7233D1-B20A-11D3-8754-00104BB79039}", "{ED7233D2-B20A-11D3-8754-00104BB79039}");
#undef TARNHOLD_ARRAY_MEMBER

// Reads the value at the end of a path of child keys without creating
// anything: a missing child answers 0x80040501.
HRESULT ReadNodeField(IUnknown* node, const HSGetter& getter, std::initializer_list<LONG> keys);

// What an array's stored forms begin with: its count and its sorted and
// allow-duplicates flags, the flags as stored (the loader decides what a
// value other than 0 or 1 means).
struct ArrayHeader {
  DWORD count = 0;
  LONG sorted = 0;
  LONG allowDuplicates = 0;
};
// Stream form: count (u32), sorted (u8), allow-duplicates (u8).
HRESULT SaveArrayHeader(IoutStream* stream, const ArrayHeader& header);
HRESULT LoadArrayHeader(IinStream* stream, ArrayHeader* header);
// Node form: child 0 holds the count (u32) at its child 0 and the flags
// (bools) at its children 1 and 2; loading creates nothing, and a missing
// one answers 0x80040501.
HRESULT SaveArrayHeader(IWHSNode* node, const ArrayHeader& header);
HRESULT LoadArrayHeader(IRHSNode* node, ArrayHeader* header);
