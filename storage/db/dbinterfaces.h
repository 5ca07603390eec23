// The interfaces of the object database: the database, its records and
// their data, the link enumerator, database objects, the generic
// enumerators over lists of record ids and the factories of the classes
// that live in records.
#pragma once

#include "storage/interfaces.h"

COM_INTERFACE(IHSDataBaseRecord);

// Import mode bits.
inline constexpr DWORD kImportFollowAll = 0x80000000u;       // follow links of flag-0 records too
inline constexpr DWORD kImportCreationDepth = 0x40000000u;   // count in bits 0-7
inline constexpr DWORD kImportNeverCreate = 0x20000000u;     // create no record the destination lacks
inline constexpr DWORD kImportUpdate = 0x10000000u;          // merge into records the destination has
inline constexpr DWORD kImportNotThisRecord = 0x02000000u;   // do not create the record of this call
inline constexpr DWORD kImportUpdateDepth = 0x01000000u;     // count in bits 8-15

COM_INTERFACE(IHSDataBase) : IUnknown {
  virtual HRESULT CreateRecord(REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateObject(REFCLSID clsid, REFIID riid, void** ppv) = 0;
  virtual HRESULT GetObjectByMCIDID(const GUID* mcidid, REFIID riid, void** ppv) = 0;
  // The record object of that id (not the object attached to it).
  virtual HRESULT GetObjectById(DWORD id, REFIID riid, void** ppv) = 0;
  virtual HRESULT Reserved1(IUnknown* argument) = 0;
  virtual HRESULT Reserved2(IUnknown* argument) = 0;
  virtual HRESULT IndexRecordMCIDID(IUnknown* recordData) = 0;
  virtual HRESULT ImportRecord(DWORD mode, IUnknown* sourceIdMap, IUnknown* record, IUnknown* otherIdMap,
                               IUnknown* otherDataBase) = 0;
  virtual HRESULT ImportObject(DWORD mode, IUnknown* sourceIdMap, IUnknown* object, IUnknown* otherIdMap,
                               IUnknown* otherDataBase) = 0;
  virtual HRESULT ImportRecordAs(DWORD mode, IUnknown* sourceIdMap, IUnknown* record, IUnknown* otherIdMap,
                                 IUnknown* otherDataBase, REFIID riid, void** ppv) = 0;
  virtual HRESULT ImportObjectAs(DWORD mode, IUnknown* sourceIdMap, IUnknown* object, IUnknown* otherIdMap,
                                 IUnknown* otherDataBase, REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateIdMap(IUnknown** map) = 0;
  virtual HRESULT ReleaseObject(IUnknown* object) = 0;

 protected:
  ~IHSDataBase() = default;
};
DECLARE_IID(IHSDataBase, "{A447F571-B16E-11D3-8753-00104BB79039}");

inline constexpr CLSID CLSID_CHSDataBase = MakeGuid("{61CADFF1-B300-11D3-8755-00104BB79039}");

// The plain fields of a record, kept by the database under the record's id.
COM_INTERFACE(IHSDataBaseRecordData) : IHSStorable {
  virtual HRESULT GetId(DWORD* id) = 0;
  // S_FALSE while the MCIDID is unset.
  virtual HRESULT GetMCIDID(const GUID** mcidid) = 0;
  virtual HRESULT GetFlags(DWORD* flags) = 0;
  virtual HRESULT GetDataBase(REFIID riid, void** ppv) = 0;
  // The record object; 0x80040203 while there is none.
  virtual HRESULT GetObject(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetNode(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetId(DWORD id) = 0;
  // 0x80040204 when the MCIDID is already indexed, for this record or
  // another; nothing changes then.
  virtual HRESULT SetMCIDID(const GUID* mcidid) = 0;
  virtual HRESULT SetFlags(DWORD flags) = 0;
  virtual HRESULT SetDataBase(IUnknown* database) = 0;
  virtual HRESULT SetObject(IUnknown* record) = 0;
  virtual HRESULT SetNode(IUnknown* node) = 0;
  virtual HRESULT GetUseCount(DWORD* count) = 0;
  virtual HRESULT AddUse() = 0;
  virtual HRESULT ReleaseUse() = 0;
  virtual HRESULT SetRolloutNumber(DWORD number) = 0;
  virtual HRESULT NextRolloutNumber(DWORD* number) = 0;
  virtual HRESULT GetRolloutNumber(DWORD* number) = 0;

 protected:
  ~IHSDataBaseRecordData() = default;
};
DECLARE_IID(IHSDataBaseRecordData, "{6692DD21-B237-11D3-8754-00104BB79039}");

// A record: its data's fields, its links to other records under numeric
// keys and the one database object that lives in it.
COM_INTERFACE(IHSDataBaseRecord) : IUnknown {
  virtual HRESULT GetId(DWORD* id) = 0;
  virtual HRESULT GetMCIDID(const GUID** mcidid) = 0;
  virtual HRESULT GetFlags(DWORD* flags) = 0;
  virtual HRESULT GetDataBase(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetNode(REFIID riid, void** ppv) = 0;
  virtual HRESULT TestFlag0() = 0;
  virtual HRESULT TestFlag1() = 0;
  virtual HRESULT SetFlag0(BOOL on) = 0;
  virtual HRESULT SetFlag1(BOOL on) = 0;
  virtual HRESULT SetId(DWORD id) = 0;
  virtual HRESULT SetMCIDID(const GUID* mcidid) = 0;
  virtual HRESULT SetFlags(DWORD flags) = 0;
  virtual HRESULT SetDataBase(IUnknown* database) = 0;
  virtual HRESULT SetNode(IUnknown* node) = 0;
  virtual HRESULT GetUseCount(DWORD* count) = 0;
  virtual HRESULT AddUse() = 0;
  virtual HRESULT ReleaseUse() = 0;
  virtual HRESULT SetRolloutNumber(DWORD number) = 0;
  virtual HRESULT NextRolloutNumber(DWORD* number) = 0;
  virtual HRESULT GetRolloutNumber(DWORD* number) = 0;
  // S_FALSE when there is no link under key.
  virtual HRESULT GetLinkId(DWORD key, DWORD* id, DWORD* data) = 0;
  // The first link to id in key order; position receives the index after it.
  virtual HRESULT FindLink(DWORD id, DWORD* position, DWORD* data) = 0;
  virtual HRESULT GetLinkedRecord(DWORD key, DWORD* data, REFIID riid, void** ppv) = 0;
  virtual HRESULT SetLinkRecord(DWORD* key, IUnknown* record, DWORD data) = 0;
  virtual HRESULT SetLinkObject(DWORD* key, IUnknown* object, DWORD data) = 0;
  // A key of 0 (or none) lets the record choose one, 257 and up; the key
  // used is written back.
  virtual HRESULT SetLink(DWORD* key, DWORD id, DWORD data) = 0;
  virtual HRESULT RemoveLink(DWORD key) = 0;
  virtual HRESULT RemoveLinkTo(DWORD id) = 0;
  virtual HRESULT EnumLinkIds(REFIID riid, void** ppv, BOOL sorted) = 0;
  virtual HRESULT EnumLinkedRecords(REFIID riid, void** ppv, BOOL sorted) = 0;
  virtual HRESULT EnumLinkedObjects(REFIID riid, void** ppv, BOOL sorted) = 0;
  virtual HRESULT GetObject(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetObject(IUnknown* object) = 0;
  virtual HRESULT EnumLinkedAs(REFCLSID enumClass, REFIID riid, void** ppv, BOOL sorted) = 0;
  virtual HRESULT EnumLinks(REFIID riid, void** ppv) = 0;

 protected:
  ~IHSDataBaseRecord() = default;
};
DECLARE_IID(IHSDataBaseRecord, "{6692DD22-B237-11D3-8754-00104BB79039}");

COM_INTERFACE(IHSDataBaseLinkEnum) : IUnknown {
  virtual HRESULT Reset() = 0;
  // The next link's key, data and linked record; S_FALSE at the end.
  virtual HRESULT Next(DWORD* key, DWORD* data, REFIID riid, void** ppv) = 0;

 protected:
  ~IHSDataBaseLinkEnum() = default;
};
DECLARE_IID(IHSDataBaseLinkEnum, "{6C2CF6C1-D7F5-11D3-876F-00104BB79039}");

// What every object that lives in a record answers.
COM_INTERFACE(IHSDataBaseObject) : IUnknown {
  virtual HRESULT AttachRecord(IUnknown* record) = 0;
  virtual HRESULT QueryRecord(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetId(DWORD* id) = 0;
  virtual HRESULT GetMCIDID(const GUID** mcidid) = 0;
  virtual HRESULT SetMCIDID(const GUID* mcidid) = 0;
  virtual HRESULT CopyFrom(BOOL copyAll, IUnknown* source) = 0;
  virtual HRESULT GetClassID(const CLSID** clsid) = 0;
  virtual HRESULT TestFlag0() = 0;
  virtual HRESULT SetFlag0(BOOL on) = 0;
  virtual HRESULT TestFlag1() = 0;
  virtual HRESULT SetFlag1(BOOL on) = 0;
  virtual HRESULT SetRolloutNumber(DWORD number) = 0;
  virtual HRESULT NextRolloutNumber(DWORD* number) = 0;
  virtual HRESULT GetRolloutNumber(DWORD* number) = 0;
  virtual HRESULT CopyBaseFrom(IUnknown* source) = 0;

 protected:
  ~IHSDataBaseObject() = default;
};
DECLARE_IID(IHSDataBaseObject, "{61CADFF2-B300-11D3-8755-00104BB79039}");

// The generic enumerators over a list of record ids and a database: one
// hands out the records' objects, the other the records.
template <typename Self>
struct TRecordIdEnum : IUnknown {
  virtual HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  // Moves the list's cursor on by count, at most to its end.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // Clones share the id list, and so its cursor.
  virtual HRESULT Clone(Self** copy) = 0;
  virtual HRESULT NextAs(ULONG count, REFIID riid, void** items, ULONG* fetched) = 0;
  virtual HRESULT Add(IUnknown* item) = 0;
  virtual HRESULT Remove(IUnknown* item) = 0;
  virtual HRESULT AddIds(IUnknown* ids) = 0;
  virtual HRESULT Merge(IUnknown* other) = 0;
  // 0x80040203 while there is no id list or no database.
  virtual HRESULT GetIdList(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetDataBase(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;

 protected:
  ~TRecordIdEnum() = default;
};

COM_INTERFACE(IIndexObjectEnum) : TRecordIdEnum<IIndexObjectEnum> {
 protected:
  ~IIndexObjectEnum() = default;
};
DECLARE_IID(IIndexObjectEnum, "{9C7AB7C2-B462-11D3-8757-00104BB79039}");

COM_INTERFACE(IHSDataBaseRecordEnum) : TRecordIdEnum<IHSDataBaseRecordEnum> {
 protected:
  ~IHSDataBaseRecordEnum() = default;
};
DECLARE_IID(IHSDataBaseRecordEnum, "{9C7AB7C1-B462-11D3-8757-00104BB79039}");

// The factory of every class whose objects live in records.
COM_INTERFACE(IIndexObjectFactory) : IHSStorableFactory {
  // A new object attached to record and made its object.
  virtual HRESULT CreateForRecord(IHSDataBaseRecord* record, REFIID riid, void** ppv) = 0;

 protected:
  ~IIndexObjectFactory() = default;
};
DECLARE_IID(IIndexObjectFactory, "{D056A051-C29E-11D3-875C-00104BB79039}");

// The factory of every enumerator class over record ids.
COM_INTERFACE(IIndexEnumFactory) : IClassFactory {
  virtual HRESULT CreateFromEnum(IUnknown* source, REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateFromEnum2(IUnknown* source, REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateFromIds(IUnknown* ids, IUnknown* database, REFIID riid, void** ppv) = 0;

 protected:
  ~IIndexEnumFactory() = default;
};
DECLARE_IID(IIndexEnumFactory, "{5D7C1CB1-C4F2-11D3-875F-00104BB79039}");

// The back pointers between the database, its records and their objects
// hold no reference: *held becomes object's I, or null when object is null
// or the query fails (whose code is returned).
template <typename I>
HRESULT KeepUncounted(IUnknown* object, I** held) {
  *held = nullptr;
  if (!object) return S_OK;
  I* found = nullptr;
  HRESULT hr = object->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&found));
  if (FAILED(hr)) return hr;
  found->Release();
  *held = found;
  return S_OK;
}
