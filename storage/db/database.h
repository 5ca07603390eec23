// The object database: records under 32-bit ids, found by id or by MCIDID,
// saved as a node tree and as a stream, and merged with another database
// by the import.
#pragma once

#include <cstring>
#include <vector>

#include "storage/arrays/arrays.h"
#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/db/dbinterfaces.h"
#include "storage/db/dbrecord.h"

// Answered by a database object whose copy needs to know which records the
// running import made for the source's records that have no MCIDID: before
// the import calls CopyFrom on a new object it hands over the id map of the
// source record's database (source id -> id in the destination), and takes
// it back (null) after the copy.
COM_INTERFACE(IHSImportIdMapTarget) : IUnknown {
  virtual HRESULT SetImportIdMap(IUnknown* idMap) = 0;

 protected:
  ~IHSImportIdMapTarget() = default;
};
DECLARE_IID(IHSImportIdMapTarget, "{7B1E4D22-5A3C-4E61-9F0B-2D6C8A41E303}");

// Record ids run from 1 to this value.
inline constexpr DWORD kLastRecordId = 0xFFFF0000u;
// How deep one import follows links.
inline constexpr int kMaxImportDepth = 1000;

class CHSDataBase final : public IHSDataBase,
                          public IHSStorable,
                          public IStreamable,
                          public IHSDataBaseMCIDIndex,
                          public CObjectBase {
 public:
  CHSDataBase();
  ~CHSDataBase() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT CreateRecord(REFIID riid, void** ppv) override;
  HRESULT CreateObject(REFCLSID clsid, REFIID riid, void** ppv) override;
  HRESULT GetObjectByMCIDID(const GUID* mcidid, REFIID riid, void** ppv) override;
  HRESULT GetObjectById(DWORD id, REFIID riid, void** ppv) override;
  HRESULT Reserved1(IUnknown*) override { return E_NOTIMPL; }
  HRESULT Reserved2(IUnknown*) override { return E_NOTIMPL; }
  HRESULT IndexRecordMCIDID(IUnknown* recordData) override;
  HRESULT ImportRecord(DWORD mode, IUnknown* sourceIdMap, IUnknown* record, IUnknown* otherIdMap,
                       IUnknown* otherDataBase) override;
  HRESULT ImportObject(DWORD mode, IUnknown* sourceIdMap, IUnknown* object, IUnknown* otherIdMap,
                       IUnknown* otherDataBase) override;
  HRESULT ImportRecordAs(DWORD mode, IUnknown* sourceIdMap, IUnknown* record, IUnknown* otherIdMap,
                         IUnknown* otherDataBase, REFIID riid, void** ppv) override;
  HRESULT ImportObjectAs(DWORD mode, IUnknown* sourceIdMap, IUnknown* object, IUnknown* otherIdMap,
                         IUnknown* otherDataBase, REFIID riid, void** ppv) override;
  HRESULT CreateIdMap(IUnknown** map) override;
  HRESULT ReleaseObject(IUnknown* object) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  HRESULT LookupMCIDID(const GUID* mcidid, DWORD* id) override;
  HRESULT UnindexMCIDID(const GUID* mcidid, DWORD id) override;

  // For inspection: the records' data in id order, and the next id.
  ULONG RecordCount();
  HRESULT GetRecordDataAt(ULONG index, REFIID riid, void** ppv);
  DWORD NextId() const { return nextId_; }

 private:
  struct ImportContext;
  HRESULT FindRecordData(DWORD id, IHSDataBaseRecordData** data);
  HRESULT AddLoadedRecord(DWORD id, IHSDataBaseRecordData* data);
  HRESULT NewRecordData(CHSDataBaseRecordData** data);
  void Empty();
  HRESULT ImportDirected(ImportContext& context, DWORD mode, IUnknown* sourceIdMap, IUnknown* record,
                         IUnknown* otherIdMap, IUnknown* otherDataBase, REFIID riid, void** ppv);
  HRESULT ImportCopy(ImportContext& context, DWORD mode, IUnknown* sourceIdMap, IUnknown* record,
                     IUnknown* otherIdMap, IUnknown* otherDataBase, REFIID riid, void** ppv);
  HRESULT ImportLinks(ImportContext& context, DWORD mode, IU32u32Array* idMap, IHSDataBaseRecord* source,
                      IHSDataBaseRecord* destination, IUnknown* otherIdMap, IUnknown* otherDataBase);

  // MCIDID -> record id, for the records that have an MCIDID: one flat
  // table probed in line, so a load of many records costs one cache line
  // per record rather than a node of its own.
  class McididIndex {
   public:
    // Null when absent.
    const DWORD* Find(const GUID& key) const;
    // false when the key is there already; throws std::bad_alloc.
    bool Insert(const GUID& key, DWORD id);
    void Erase(const GUID& key);
    void Clear();

   private:
    struct Slot {
      GUID key;
      DWORD id;
      bool used;
    };
    static size_t Hash(const GUID& guid) {
      uint64_t words[2];
      std::memcpy(words, &guid, sizeof words);
      const uint64_t mixed = (words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
      return size_t(mixed ^ (mixed >> 31));
    }
    size_t SlotOf(const GUID& key) const;  // the key's slot, or the free one where it would go
    void Grow();

    std::vector<Slot> slots_;  // a power of two in size, at most half used
    size_t count_ = 0;
  };

  CU32ObjBaseArray* records_;
  McididIndex index_;
  DWORD nextId_ = 1;
  ImportContext* import_ = nullptr;
};

DECLARE_CLASS_REGISTRATION(CHSDataBase);
