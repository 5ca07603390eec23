// Ordered collections of string objects: the general array, and the
// translatable string whose items are the variants of one text.
#pragma once

#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"
#include "storage/strings/stringdata.h"

COM_INTERFACE(IZarnStringEnum) : IUnknown {
  virtual HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IZarnStringEnum** copy) = 0;
  virtual HRESULT CloneAs(REFIID riid, void** ppv) = 0;

 protected:
  ~IZarnStringEnum() = default;
};
DECLARE_IID(IZarnStringEnum, "{C3199784-910A-11D3-B0BC-00105A305A2B}");

COM_INTERFACE(IZarnStringArray) : IZarnStringEnum {
  virtual HRESULT Find(IUnknown* item, ULONG* index) = 0;
  virtual HRESULT Add(IUnknown* item, ULONG* index) = 0;
  virtual HRESULT RemoveAt(ULONG index) = 0;
  virtual HRESULT InsertAt(IUnknown* item, ULONG index) = 0;
  virtual HRESULT RemoveAll() = 0;
  virtual HRESULT GetCurrentIndex(ULONG* index) = 0;
  virtual HRESULT SetAt(IUnknown* item, ULONG index) = 0;
  virtual HRESULT GetAt(IUnknown** item, ULONG index) = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;
  virtual HRESULT SetSorted(ULONG sorted) = 0;
  virtual HRESULT SetAllowDuplicates(ULONG allow) = 0;

 protected:
  ~IZarnStringArray() = default;
};
DECLARE_IID(IZarnStringArray, "{C3199783-910A-11D3-B0BC-00105A305A2B}");

inline constexpr CLSID CLSID_CZarnStringArray = MakeGuid("{4BDE4BB1-3DFA-11D4-B161-00105A305A2B}");
inline constexpr CLSID CLSID_CTranslatableString = MakeGuid("{C3199785-910A-11D3-B0BC-00105A305A2B}");

// Items are kept in the order of their pointer values while the array is
// sorted (identity order, not text order); a duplicate is the same pointer.
class CZarnStringArray : public IZarnStringArray, public IHSStorable, public IStreamable, public CObjectBase {
 public:
  CZarnStringArray() = default;
  ~CZarnStringArray() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IZarnStringEnum** copy) override;
  HRESULT CloneAs(REFIID riid, void** ppv) override;

  HRESULT Find(IUnknown* item, ULONG* index) override;
  HRESULT Add(IUnknown* item, ULONG* index) override;
  HRESULT RemoveAt(ULONG index) override;
  HRESULT InsertAt(IUnknown* item, ULONG index) override;
  HRESULT RemoveAll() override;
  HRESULT GetCurrentIndex(ULONG* index) override;
  HRESULT SetAt(IUnknown* item, ULONG index) override;
  HRESULT GetAt(IUnknown** item, ULONG index) override;
  HRESULT GetCount(ULONG* count) override;
  HRESULT SetSorted(ULONG sorted) override;
  HRESULT SetAllowDuplicates(ULONG allow) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  // Makes room for (n / 2 + 1) * 2 items (nothing for 0); E_OUTOFMEMORY
  // leaves the array as it was, and a room smaller than the count is refused.
  HRESULT Reserve(ULONG n);
  ULONG Capacity() const { return capacity_; }

 protected:
  virtual const CLSID& ClassId() const { return CLSID_CZarnStringArray; }

 private:
  // The room a load makes before its items arrive; more comes as they do.
  static constexpr ULONG kLoadReserveLimit = 256;
  HRESULT GrowForOne();
  // Sets the flags and adds count items, each from read(index, &item).
  template <typename ReadItem>
  HRESULT LoadItems(DWORD count, bool sorted, bool allowDuplicates, ReadItem&& read);

  IUnknown** items_ = nullptr;  // one reference held on each
  ULONG count_ = 0;
  ULONG capacity_ = 0;
  ULONG cursor_ = 0;
  ULONG sorted_ = 1;
  ULONG allowDuplicates_ = 0;
};

// The language and encoding variants of one text, with a digest that does
// not depend on their order.
class CTranslatableString final : public CZarnStringArray, public IHashable {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT GetHash(BYTE* digest) override;

 protected:
  const CLSID& ClassId() const override { return CLSID_CTranslatableString; }
};

DECLARE_CLASS_REGISTRATION(CZarnStringArray);
DECLARE_CLASS_REGISTRATION(CTranslatableString);
