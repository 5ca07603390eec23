// A record of the object database: its data (the plain fields the database
// keeps by id), the record object (links and the attached object) and the
// enumerator over its links.
#pragma once

#include "storage/arrays/arrays.h"
#include "storage/com/objectbase.h"
#include "storage/db/dbinterfaces.h"

// Answered by the database to the data of its records: the MCIDID index
// behind IndexRecordMCIDID.
COM_INTERFACE(IHSDataBaseMCIDIndex) : IUnknown {
  // S_OK with the id that holds mcidid, 0x80040203 when none does.
  virtual HRESULT LookupMCIDID(const GUID* mcidid, DWORD* id) = 0;
  // Drops the entry of mcidid when it names record id.
  virtual HRESULT UnindexMCIDID(const GUID* mcidid, DWORD id) = 0;

 protected:
  ~IHSDataBaseMCIDIndex() = default;
};
DECLARE_IID(IHSDataBaseMCIDIndex, "{7B1E4D20-5A3C-4E61-9F0B-2D6C8A41E301}");

// Answered by a record object to its data: the data is going away.
COM_INTERFACE(IHSRecordDataHolder) : IUnknown {
  virtual void DataGone() = 0;

 protected:
  ~IHSRecordDataHolder() = default;
};
DECLARE_IID(IHSRecordDataHolder, "{7B1E4D21-5A3C-4E61-9F0B-2D6C8A41E302}");

class CHSDataBaseRecordData final : public IHSDataBaseRecordData, public IStreamable, public CObjectBase {
 public:
  // database is required: without one *hr receives E_INVALIDARG.
  CHSDataBaseRecordData(IHSDataBase* database, HRESULT* hr);
  ~CHSDataBaseRecordData() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT GetId(DWORD* id) override;
  HRESULT GetMCIDID(const GUID** mcidid) override;
  HRESULT GetFlags(DWORD* flags) override;
  HRESULT GetDataBase(REFIID riid, void** ppv) override;
  HRESULT GetObject(REFIID riid, void** ppv) override;
  HRESULT GetNode(REFIID riid, void** ppv) override;
  HRESULT SetId(DWORD id) override;
  HRESULT SetMCIDID(const GUID* mcidid) override;
  HRESULT SetFlags(DWORD flags) override;
  HRESULT SetDataBase(IUnknown* database) override;
  HRESULT SetObject(IUnknown* record) override;
  HRESULT SetNode(IUnknown* node) override;
  HRESULT GetUseCount(DWORD* count) override;
  HRESULT AddUse() override;
  HRESULT ReleaseUse() override;
  HRESULT SetRolloutNumber(DWORD number) override;
  HRESULT NextRolloutNumber(DWORD* number) override;
  HRESULT GetRolloutNumber(DWORD* number) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode*) override { return E_NOTIMPL; }
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream*) override { return E_NOTIMPL; }

 private:
  GUID mcidid_ = UNSET_GUID;
  DWORD flags_ = 0;
  DWORD useCount_ = 1;
  DWORD rollout_ = 0;
  DWORD id_ = 0;
  IRHSNode* node_ = nullptr;
  IUnknown* record_ = nullptr;      // counted
  IHSDataBase* database_ = nullptr;  // not counted
};

class CHSDataBaseRecord final : public IHSDataBaseRecord,
                                public IHSStorable,
                                public IStreamable,
                                public IHSRecordDataHolder,
                                public CObjectBase {
 public:
  // data is required: without it *hr receives E_INVALIDARG and the record
  // has no link table. The record makes itself its data's record object.
  CHSDataBaseRecord(IHSDataBaseRecordData* data, HRESULT* hr);
  ~CHSDataBaseRecord() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT GetId(DWORD* id) override;
  HRESULT GetMCIDID(const GUID** mcidid) override;
  HRESULT GetFlags(DWORD* flags) override;
  HRESULT GetDataBase(REFIID riid, void** ppv) override;
  HRESULT GetNode(REFIID riid, void** ppv) override;
  HRESULT TestFlag0() override { return TestFlag(1); }
  HRESULT TestFlag1() override { return TestFlag(2); }
  HRESULT SetFlag0(BOOL on) override { return SetFlag(1, on); }
  HRESULT SetFlag1(BOOL on) override { return SetFlag(2, on); }
  HRESULT SetId(DWORD id) override;
  HRESULT SetMCIDID(const GUID* mcidid) override;
  HRESULT SetFlags(DWORD flags) override;
  HRESULT SetDataBase(IUnknown* database) override;
  HRESULT SetNode(IUnknown* node) override;
  HRESULT GetUseCount(DWORD* count) override;
  HRESULT AddUse() override;
  HRESULT ReleaseUse() override;
  HRESULT SetRolloutNumber(DWORD number) override;
  HRESULT NextRolloutNumber(DWORD* number) override;
  HRESULT GetRolloutNumber(DWORD* number) override;
  HRESULT GetLinkId(DWORD key, DWORD* id, DWORD* data) override;
  HRESULT FindLink(DWORD id, DWORD* position, DWORD* data) override;
  HRESULT GetLinkedRecord(DWORD key, DWORD* data, REFIID riid, void** ppv) override;
  HRESULT SetLinkRecord(DWORD* key, IUnknown* record, DWORD data) override;
  HRESULT SetLinkObject(DWORD* key, IUnknown* object, DWORD data) override;
  HRESULT SetLink(DWORD* key, DWORD id, DWORD data) override;
  HRESULT RemoveLink(DWORD key) override;
  HRESULT RemoveLinkTo(DWORD id) override;
  HRESULT EnumLinkIds(REFIID riid, void** ppv, BOOL sorted) override;
  HRESULT EnumLinkedRecords(REFIID riid, void** ppv, BOOL sorted) override;
  HRESULT EnumLinkedObjects(REFIID riid, void** ppv, BOOL sorted) override;
  HRESULT GetObject(REFIID riid, void** ppv) override;
  HRESULT SetObject(IUnknown* object) override;
  HRESULT EnumLinkedAs(REFCLSID enumClass, REFIID riid, void** ppv, BOOL sorted) override;
  HRESULT EnumLinks(REFIID riid, void** ppv) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode*) override { return E_NOTIMPL; }
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream*) override { return E_NOTIMPL; }

  void DataGone() override { data_ = nullptr; }
  // The attached object is asked for its record while this one goes away:
  // the reference that query takes must not end it a second time.
  void DeleteThis() override {
    if (dying_) return;
    dying_ = true;
    delete this;
  }

 private:
  HRESULT TestFlag(DWORD bit);
  HRESULT SetFlag(DWORD bit, BOOL on);
  HRESULT LinkedIds(BOOL sorted, IU32Array** ids);
  template <typename Enumerator>
  HRESULT EnumLinkedWith(REFIID riid, void** ppv, BOOL sorted);
  HRESULT OwnDataBase(IHSDataBase** database);
  // Makes object the attached object, bound to this record.
  HRESULT Attach(IHSDataBaseObject* object);
  void DropObject();

  IHSDataBaseRecordData* data_ = nullptr;  // not counted
  IU32u32Array* links_ = nullptr;
  IHSDataBaseObject* object_ = nullptr;
  bool dying_ = false;
};

class CHSDataBaseLinkEnum final : public IHSDataBaseLinkEnum, public CObjectBase {
 public:
  // Works on its own copy of links; both arguments are required.
  CHSDataBaseLinkEnum(IU32u32Array* links, IHSDataBase* database, HRESULT* hr);
  ~CHSDataBaseLinkEnum() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IHSDataBaseLinkEnum>(this, riid); }

  HRESULT Reset() override;
  HRESULT Next(DWORD* key, DWORD* data, REFIID riid, void** ppv) override;

 private:
  IU32u32Array* links_ = nullptr;
  IHSDataBase* database_ = nullptr;
};

// The key-0 element of a link table counts the keys handed out.
inline constexpr DWORD kFirstLinkCounter = 256;
