// The base of every object that lives in a record of the object database,
// with the helpers that keep lists behind link keys, and the two generic
// enumerators over a list of record ids.
#pragma once

#include "storage/arrays/arrays.h"
#include "storage/com/objectbase.h"
#include "storage/db/dbinterfaces.h"

// An object bound to one record through an uncounted pointer: the record
// holds the counted reference the other way. Derived classes give CopyFrom,
// GetClassID, FindInterface (answering IHSDataBaseObject through
// FindDataBaseObject) and the IUnknown entries (OBJECT_BASE_UNKNOWN).
class CHSDataBaseObject : public IHSDataBaseObject, public CObjectBase {
 public:
  HRESULT AttachRecord(IUnknown* record) override;
  HRESULT QueryRecord(REFIID riid, void** ppv) override;
  HRESULT GetId(DWORD* id) override;
  HRESULT GetMCIDID(const GUID** mcidid) override;
  HRESULT SetMCIDID(const GUID* mcidid) override;
  HRESULT TestFlag0() override;
  HRESULT SetFlag0(BOOL on) override;
  HRESULT TestFlag1() override;
  HRESULT SetFlag1(BOOL on) override;
  HRESULT SetRolloutNumber(DWORD number) override;
  HRESULT NextRolloutNumber(DWORD* number) override;
  HRESULT GetRolloutNumber(DWORD* number) override;
  HRESULT CopyBaseFrom(IUnknown* source) override;

 protected:
  CHSDataBaseObject() = default;
  ~CHSDataBaseObject() override = default;

  void* FindDataBaseObject(REFIID riid);
  IHSDataBaseRecord* Record() const { return record_; }

  // The object of the record linked under key.
  HRESULT GetLinkObject(DWORD key, REFIID riid, void** ppv);
  // The objects of the list under key; an empty enumerator when there is
  // no list yet.
  HRESULT EnumLinkObjects(DWORD key, REFIID riid, void** ppv, BOOL sorted);
  // The same as an enumerator of class enumClass.
  HRESULT GetLinkedObject(DWORD key, REFCLSID enumClass, REFIID riid, void** ppv, BOOL sorted);
  HRESULT LinkObject(DWORD* key, DWORD data, IUnknown* object);
  // A new record (without object) of this record's database, linked from
  // this record.
  HRESULT CreateLinkedRecord(DWORD* key, DWORD data, REFIID riid, void** ppv);
  // Links item's record from the list record under listKey, making the
  // list record on first use; *itemKey of 0 takes a key of the list's own.
  HRESULT AddToList(DWORD listKey, DWORD* itemKey, DWORD data, IUnknown* item);
  HRESULT RemoveFromList(DWORD listKey, IUnknown* item);

 private:
  IHSDataBaseRecord* record_ = nullptr;  // not counted
};

// The enumerators over a list of record ids; clones share the list and so
// its cursor. Generic is the class a Clone makes.
template <typename Interface, typename Generic, bool kObjects>
class CRecordIdEnumBase : public Interface, public CObjectBase {
 public:
  // Over ids (asked for IU32Array and reset), or over a new list without
  // duplicates, sorted as asked; the database is kept when given.
  CRecordIdEnumBase(IUnknown* ids, IUnknown* database, BOOL sorted, HRESULT* hr);
  // Over another enumerator's list (reset) and database; no source gives
  // an empty enumerator.
  CRecordIdEnumBase(IUnknown* source, BOOL sorted, HRESULT* hr);
  ~CRecordIdEnumBase() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<Interface>(this, riid); }

  HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(Interface** copy) override;
  HRESULT NextAs(ULONG count, REFIID riid, void** items, ULONG* fetched) override;
  HRESULT Add(IUnknown* item) override;
  HRESULT Remove(IUnknown* item) override;
  HRESULT AddIds(IUnknown* ids) override;
  HRESULT Merge(IUnknown* other) override;
  HRESULT GetIdList(REFIID riid, void** ppv) override;
  HRESULT GetDataBase(REFIID riid, void** ppv) override;
  HRESULT GetCount(ULONG* count) override;

 protected:
  HRESULT Fetch(DWORD id, REFIID riid, void** ppv);
  HRESULT NewList(BOOL sorted);

  IU32Array* ids_ = nullptr;
  IHSDataBase* database_ = nullptr;
};

// Hands out the objects of the records.
class CIndexObjectEnum : public CRecordIdEnumBase<IIndexObjectEnum, CIndexObjectEnum, true> {
 public:
  using CRecordIdEnumBase::CRecordIdEnumBase;
};

// Hands out the records.
class CHSDataBaseRecordEnum final : public CRecordIdEnumBase<IHSDataBaseRecordEnum, CHSDataBaseRecordEnum, false> {
 public:
  using CRecordIdEnumBase::CRecordIdEnumBase;
};

extern template class CRecordIdEnumBase<IIndexObjectEnum, CIndexObjectEnum, true>;
extern template class CRecordIdEnumBase<IHSDataBaseRecordEnum, CHSDataBaseRecordEnum, false>;
