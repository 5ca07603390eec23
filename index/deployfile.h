// The deployment file list: entries of a value, a 16-byte key and five
// object slots, held by a list kept in ascending key order. The CID update
// keeps it in each CID as the CID file list, an unsealed object-tree file.
#pragma once

#include <memory>

#include "platform/com/comptr.h"
#include "storage/arrays/arrays.h"
#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"

COM_INTERFACE(IDeployFile) : IUnknown {
  virtual HRESULT SetValue(DWORD value) = 0;
  virtual HRESULT GetValue(DWORD* value) = 0;
  virtual HRESULT SetKey(const GUID* key) = 0;
  virtual HRESULT GetKey(GUID* key) = 0;
  // Each slot keeps one reference; the getters answer 0x80040203 while
  // the slot is empty.
  virtual HRESULT SetObject1(IUnknown* object) = 0;
  virtual HRESULT GetObject1(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetObject2(IUnknown* object) = 0;
  virtual HRESULT GetObject2(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetObject3(IUnknown* object) = 0;
  virtual HRESULT GetObject3(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetObject4(IUnknown* object) = 0;
  virtual HRESULT GetObject4(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetObject5(IUnknown* object) = 0;
  virtual HRESULT GetObject5(REFIID riid, void** ppv) = 0;

 protected:
  ~IDeployFile() = default;
};
DECLARE_IID(IDeployFile, "{FB12FEF1-6940-11D4-87FD-00104BB79039}");

// Answered by the entries of this module: the text a slot holds as it was
// read from a stream, without the slot's string object being made.
COM_INTERFACE(IDeployFileText) : IUnknown {
  // S_OK with the 8-bit ANSI text (no terminator counted) of the slot, 0-4
  // for objects 1-5, as read from a stream; the text stays valid until the
  // slot is set or read as an object, or the entry is loaded again.
  // S_FALSE when the slot holds no such text: an object of its own (set, or
  // read through a getter) or nothing; its getter then tells.
  virtual HRESULT PeekSlotText(ULONG slot, const char** text, ULONG* length) = 0;

 protected:
  ~IDeployFileText() = default;
};
DECLARE_IID(IDeployFileText, "{9206D0F6-CC29-4196-8384-C927F8D4B5A0}");

// The five slots of an entry, objects 1 to 5 (PeekSlotText numbers them 0 to
// 4), as the CID update fills them.
enum class DeployFileSlot : ULONG {
  kName,               // the file's name
  kLibraryLocation,    // its location in the library, as the index gives it
  kLibraryNativePath,  // the library copy's native path
  kCidLocation,        // its location in the CID
  kCidNativePath,      // the CID copy's native path
};
constexpr ULONG kDeployFileSlots = 5;

// The object a slot of an entry holds, as its GetObject1 to GetObject5 give
// it, and a new one for the slot.
HRESULT GetDeployFileSlot(IDeployFile* entry, DeployFileSlot slot, REFIID riid, void** ppv);
HRESULT SetDeployFileSlot(IDeployFile* entry, DeployFileSlot slot, IUnknown* object);

COM_INTERFACE(IDeployFileArray);

// The first five slots of the list's table.
COM_INTERFACE(IDeployFileEnum) : IUnknown {
  // S_FALSE at the end, with *fetched (when given) the number handed out.
  virtual HRESULT Next(ULONG count, IDeployFile** items, ULONG* fetched) = 0;
  // Moves the cursor on by count, at most to the end.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IDeployFileArray** copy) = 0;
  virtual HRESULT CloneAs(REFIID riid, void** ppv) = 0;

 protected:
  ~IDeployFileEnum() = default;
};
DECLARE_IID(IDeployFileEnum, "{8F37C643-69FB-11D4-87FE-00104BB79039}");

COM_INTERFACE(IDeployFileArray) : IDeployFileEnum {
  virtual HRESULT Find(GUID key, ULONG* index) = 0;
  virtual HRESULT Add(IDeployFile* item, ULONG* index) = 0;
  virtual HRESULT RemoveAt(ULONG index) = 0;
  virtual HRESULT InsertAt(IDeployFile* item, ULONG index) = 0;
  virtual HRESULT RemoveAll() = 0;
  virtual HRESULT GetCurrentIndex(ULONG* index) = 0;
  virtual HRESULT SetAt(IDeployFile* item, ULONG index) = 0;
  virtual HRESULT GetAt(IDeployFile** item, ULONG index) = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;
  virtual HRESULT SetSorted(BOOL sorted) = 0;
  virtual HRESULT SetAllowDuplicates(BOOL allow) = 0;

 protected:
  ~IDeployFileArray() = default;
};
DECLARE_IID(IDeployFileArray, "{8F37C642-69FB-11D4-87FE-00104BB79039}");

inline constexpr CLSID CLSID_CDeployFile = MakeGuid("{FB12FEF2-6940-11D4-87FD-00104BB79039}");
inline constexpr CLSID CLSID_CDeployFileArray = MakeGuid("{8F37C644-69FB-11D4-87FE-00104BB79039}");

// The longest text an entry's stream form may hold, in bytes.
constexpr ULONG kDeployFileMaxText = 4095;

// One entry: value 2 and the all-zero key until set, five empty slots.
//   node:   children 0-4 the objects (an empty slot has no child), child 5
//           the value (u32), child 6 the key as a class id (-2..-5 of 6);
//   stream: the five slots as counted 8-bit texts (an empty slot is the
//           empty text), the value (u32), the key (16 bytes).
// The texts read from a stream are kept in one block; a slot's string
// object is made the first time the slot is read as an object.
class CDeployFile final : public IDeployFile,
                          public IDeployFileText,
                          public IHSStorable,
                          public IStreamable,
                          public CObjectBase {
 public:
  CDeployFile() = default;
  ~CDeployFile() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT SetValue(DWORD value) override;
  HRESULT GetValue(DWORD* value) override;
  HRESULT SetKey(const GUID* key) override;
  HRESULT GetKey(GUID* key) override;
  HRESULT SetObject1(IUnknown* object) override { return SetSlot(0, object); }
  HRESULT GetObject1(REFIID riid, void** ppv) override { return GetSlot(0, riid, ppv); }
  HRESULT SetObject2(IUnknown* object) override { return SetSlot(1, object); }
  HRESULT GetObject2(REFIID riid, void** ppv) override { return GetSlot(1, riid, ppv); }
  HRESULT SetObject3(IUnknown* object) override { return SetSlot(2, object); }
  HRESULT GetObject3(REFIID riid, void** ppv) override { return GetSlot(2, riid, ppv); }
  HRESULT SetObject4(IUnknown* object) override { return SetSlot(3, object); }
  HRESULT GetObject4(REFIID riid, void** ppv) override { return GetSlot(3, riid, ppv); }
  HRESULT SetObject5(IUnknown* object) override { return SetSlot(4, object); }
  HRESULT GetObject5(REFIID riid, void** ppv) override { return GetSlot(4, riid, ppv); }

  HRESULT PeekSlotText(ULONG slot, const char** text, ULONG* length) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  // A text of more than kDeployFileMaxText bytes answers 0x80040200.
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

 private:
  static constexpr int kSlots = 5;
  HRESULT SetSlot(int slot, IUnknown* object);
  HRESULT GetSlot(int slot, REFIID riid, void** ppv);
  // The string object of a slot that holds a text read from a stream.
  HRESULT MakeSlotObject(int slot);
  bool HoldsText(int slot) const { return (textSlots_ >> slot) & 1u; }
  const char* Texts() const { return bigTexts_ ? bigTexts_.get() : texts_; }
  void ReleaseSlots();

  DWORD value_ = 2;
  GUID key_{};
  IUnknown* slots_[kSlots] = {};

  // The texts read from a stream, each followed by a zero byte, at their
  // offsets in one block: the entry's own room when they fit, else a block
  // of their size. Bit i of textSlots_ is set while slot i holds its text
  // and no object.
  static constexpr size_t kTextRoom = 256;
  ULONG textAt_[kSlots] = {};
  ULONG textLength_[kSlots] = {};
  unsigned textSlots_ = 0;
  std::unique_ptr<char[]> bigTexts_;
  char texts_[kTextRoom];
};

// The list: new lists are sorted and allow duplicate keys; storage grows
// in steps of 32 entries. The entries are ordered by the key each had when
// it went in. IDeployFileEnum is answered by the same table.
//   node:   child 0 the header (count u32 at 0, sorted and duplicates
//           allowed as bools at 1 and 2), child i the entry i - 1 as an
//           object; saving first removes every child;
//   stream: count (u32), sorted (u8), duplicates allowed (u8), then the
//           entries as objects.
// Loading adds each entry as Add does; a null entry, an entry refused as
// a duplicate or data that ends before the count is filled fails the load
// and leaves the list empty. Room is taken as entries arrive, never from
// the stored count.
class CDeployFileArray final : public IDeployFileArray, public IHSStorable, public IStreamable, public CObjectBase {
 public:
  explicit CDeployFileArray(HRESULT* hr);
  ~CDeployFileArray() override = default;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT Next(ULONG count, IDeployFile** items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override { return entries_->Skip(count); }
  HRESULT Reset() override { return entries_->Reset(); }
  HRESULT Clone(IDeployFileArray** copy) override;
  HRESULT CloneAs(REFIID riid, void** ppv) override;
  HRESULT Find(GUID key, ULONG* index) override { return entries_->Find(key, index); }
  HRESULT Add(IDeployFile* item, ULONG* index) override;
  HRESULT RemoveAt(ULONG index) override { return entries_->RemoveAt(index); }
  HRESULT InsertAt(IDeployFile* item, ULONG index) override;
  HRESULT RemoveAll() override { return entries_->RemoveAll(); }
  HRESULT GetCurrentIndex(ULONG* index) override { return entries_->GetCurrentIndex(index); }
  HRESULT SetAt(IDeployFile* item, ULONG index) override;
  HRESULT GetAt(IDeployFile** item, ULONG index) override;
  HRESULT GetCount(ULONG* count) override { return entries_->GetCount(count); }
  HRESULT SetSorted(BOOL sorted) override;
  HRESULT SetAllowDuplicates(BOOL allow) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  // Entries the storage has room for.
  ULONG Capacity() const { return entries_->Capacity(); }

 private:
  // Over the given keyed list (a clone's), taking over its reference.
  CDeployFileArray(CGuidUnkArray* entries, BOOL sorted, BOOL allowDuplicates);
  // An entry with the key it holds now; a null entry is refused.
  static HRESULT Keyed(IDeployFile* item, GuidUnkItem* keyed);
  HRESULT AddLoaded(IUnknown* item);
  void ApplyFlags(BOOL sorted, BOOL allowDuplicates);

  // The entries under their keys: each object is the IDeployFile pointer.
  ComPtr<CGuidUnkArray> entries_;
  BOOL sorted_ = TRUE;
  BOOL allowDuplicates_ = TRUE;
};

DECLARE_CLASS_REGISTRATION(CDeployFile);
DECLARE_CLASS_REGISTRATION(CDeployFileArray);
