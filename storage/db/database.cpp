/*
 * Keeps records in an array ordered by record id, beside a hash index from MCIDID to id, and
 * creates, finds, imports, saves and loads them. The array holds the record data; the record
 * objects callers work with are built on that data and reached through it, so a lookup goes from
 * MCIDID to id to data to object. An import recurses from ImportDirected, which picks the copy,
 * through ImportCopy, which finds or makes the destination, to ImportLinks, which starts again for
 * linked records; these calls share one ImportContext. Both Load forms empty the database first
 * and register what they read through AddLoadedRecord.
 */
#include "storage/db/database.h"

#include <new>
#include <unordered_set>

#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/storable.h"

REGISTER_STORABLE_CLASS(CHSDataBase, CLSID_CHSDataBase);

namespace {

// Zero is not an id, so it can stand for none; ids run from 1 to kLastRecordId inclusive.
bool IsRecordId(DWORD id) { return id != 0 && id <= kLastRecordId; }

// Converts through one named interface, so the IUnknown stored in the array is the same base of
// the record data at each place that adds one.
IUnknown* AsUnknown(IHSDataBaseRecordData* data) { return data; }

}  // namespace

// What one import remembers from its first call down: the source records
// whose links it has followed and how deep it is.
struct CHSDataBase::ImportContext {
  std::unordered_set<IUnknown*> followed;
  int depth = 0;
};

CHSDataBase::CHSDataBase() : records_(new CU32ObjBaseArray) {}

// Empty needs records_ and must run before the array is released. Record data that others still
// hold would otherwise keep a pointer to a destroyed database.
CHSDataBase::~CHSDataBase() {
  Empty();
  records_->Release();
}

// The result is a void pointer, so each branch must cast to the exact base asked for. IUnknown is
// answered through IHSDataBase, which gives the object one fixed COM identity.
void* CHSDataBase::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IHSDataBase)) return static_cast<IHSDataBase*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  if (IsEqualIID(riid, IID_IHSDataBaseMCIDIndex)) return static_cast<IHSDataBaseMCIDIndex*>(this);
  return nullptr;
}

// The records' data no longer reach this database once it lets them go.
void CHSDataBase::Empty() {
  // Entries without an object or without the record data interface are passed over here but still
  // removed below. nextId_ is left as it is, so emptying does not by itself make old ids available
  // again.
  ULONG count = 0;
  records_->GetCount(&count);
  for (ULONG i = 0; i < count; ++i) {
    U32UnkItem item{};
    ComPtr<IHSDataBaseRecordData> data;
    if (SUCCEEDED(records_->GetAt(&item, i)) && item.object &&
        SUCCEEDED(item.object->QueryInterface(IID_IHSDataBaseRecordData, data.PutVoid())))
      data->SetDataBase(nullptr);
  }
  records_->RemoveAll();
  index_.Clear();
}

ULONG CHSDataBase::RecordCount() {
  ULONG count = 0;
  records_->GetCount(&count);
  return count;
}

// Takes a position in the array, not a record id. An entry whose object is null answers
// HS_E_ABSENT.
HRESULT CHSDataBase::GetRecordDataAt(ULONG index, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  U32UnkItem item{};
  HRESULT hr = records_->GetAt(&item, index);
  if (FAILED(hr)) return hr;
  return item.object ? item.object->QueryInterface(riid, ppv) : HS_E_ABSENT;
}

HRESULT CHSDataBase::FindRecordData(DWORD id, IHSDataBaseRecordData** data) {
  *data = nullptr;
  ULONG at = 0;
  HRESULT hr = records_->Find(id, &at);
  if (FAILED(hr)) return hr;
  // Find reports a missing id with a success code other than S_OK, which is turned into a failure
  // here so that callers need only test FAILED. The data pointer is not checked and must be valid.
  if (hr != S_OK) return HS_E_ABSENT;
  return GetRecordDataAt(at, IID_IHSDataBaseRecordData, reinterpret_cast<void**>(data));
}

// The constructor reports through hr, so an object can exist and still have failed; it is then
// released and the pointer cleared. On success the caller owns the one reference, which the
// callers here take over with Adopt.
HRESULT CHSDataBase::NewRecordData(CHSDataBaseRecordData** data) {
  HRESULT hr = S_OK;
  *data = new (std::nothrow) CHSDataBaseRecordData(static_cast<IHSDataBase*>(this), &hr);
  if (!*data) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    (*data)->Release();
    *data = nullptr;
  }
  return hr;
}

// Adds the record data to the array first, then builds the record object on it and answers the
// interface asked for.
HRESULT CHSDataBase::CreateRecord(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!IsRecordId(nextId_)) return E_UNEXPECTED;  // the ids have run out
  CHSDataBaseRecordData* made = nullptr;
  HRESULT hr = NewRecordData(&made);
  if (FAILED(hr)) return hr;
  auto data = ComPtr<CHSDataBaseRecordData>::Adopt(made);
  const DWORD id = nextId_;
  data->SetId(id);
  hr = records_->Add({id, AsUnknown(data.Get())}, nullptr);
  if (FAILED(hr)) return hr;
  // The id is used up only once the array has accepted the data, so a failed Add leaves it for the
  // next call. A failure after this point does not give it back.
  ++nextId_;
  auto* record = new (std::nothrow) CHSDataBaseRecord(data.Get(), &hr);
  if (!record) return E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = record->QueryInterface(riid, ppv);
  // Drops the reference from construction. The caller's reference comes from QueryInterface, so if
  // that failed the record object goes away here.
  record->Release();
  return hr;
}

HRESULT CHSDataBase::CreateObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IIndexObjectFactory> factory;
  ComPtr<IHSDataBaseRecord> record;
  // The class factory is looked up before the record is made, so that an unknown class does not
  // leave a new record behind.
  HRESULT hr = GetLocalClassObject(clsid, IID_IIndexObjectFactory, factory.PutVoid());
  if (SUCCEEDED(hr)) hr = CreateRecord(IID_IHSDataBaseRecord, record.PutVoid());
  return FAILED(hr) ? hr : factory->CreateForRecord(record.Get(), riid, ppv);
}

// Linear probing: returns the slot that holds the key, or else the free slot where it belongs. The
// mask works because the table size is a power of two: with 64 slots a hash of 130 starts at slot
// 2. The table must not be empty, and the loop ends only because Insert keeps at least half the
// slots free.
size_t CHSDataBase::McididIndex::SlotOf(const GUID& key) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = Hash(key) & mask;; at = (at + 1) & mask)
    if (!slots_[at].used || IsEqualGUID(slots_[at].key, key)) return at;
}

const DWORD* CHSDataBase::McididIndex::Find(const GUID& key) const {
  // Also covers the table that has no slots yet, which SlotOf could not probe.
  if (count_ == 0) return nullptr;
  const Slot& slot = slots_[SlotOf(key)];
  return slot.used ? &slot.id : nullptr;
}

// Starts at 64 slots and doubles, then places each entry anew because its home slot depends on the
// table size. The new table is allocated before the swap, so running out of memory throws with the
// old one still intact.
void CHSDataBase::McididIndex::Grow() {
  std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
  old.swap(slots_);
  for (const Slot& slot : old)
    if (slot.used) slots_[SlotOf(slot.key)] = slot;
}

bool CHSDataBase::McididIndex::Insert(const GUID& key, DWORD id) {
  // Keeps the table at most half full: with 64 slots the 33rd entry gives 33 * 2 = 66 and grows it
  // to 128. This has to come before the slot is looked up, since growing moves the entries.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  Slot& slot = slots_[SlotOf(key)];
  // The first id indexed for a key stays; a duplicate changes nothing and is reported to the
  // caller.
  if (slot.used) return false;
  slot = Slot{key, id, true};
  ++count_;
  return true;
}

// Removes without leaving a marker. Simply freeing the slot would break the run, and a later
// search would stop at the gap before reaching keys that had been pushed past it.
void CHSDataBase::McididIndex::Erase(const GUID& key) {
  if (count_ == 0) return;
  const size_t mask = slots_.size() - 1;
  size_t hole = SlotOf(key);
  if (!slots_[hole].used) return;
  slots_[hole].used = false;
  --count_;
  // Later entries of the run move back into the hole when their home slot
  // does not lie between the hole and them.
  for (size_t at = (hole + 1) & mask; slots_[at].used; at = (at + 1) & mask) {
    const size_t home = Hash(slots_[at].key) & mask;
    // The second form is for a run that wraps round the table's end. With hole 5 and an entry at
    // 7, home 6 stays and home 5 moves back. With hole 62 and an entry at 1, home 63 stays and
    // home 60 moves.
    const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
    if (stays) continue;
    slots_[hole] = slots_[at];
    slots_[at].used = false;
    hole = at;
  }
}

void CHSDataBase::McididIndex::Clear() {
  // Swapping with an empty vector gives the memory back as well; the next Insert begins again at
  // 64 slots.
  std::vector<Slot>().swap(slots_);
  count_ = 0;
}

HRESULT CHSDataBase::LookupMCIDID(const GUID* mcidid, DWORD* id) {
  if (!mcidid || !id) return E_INVALIDARG;
  const DWORD* found = index_.Find(*mcidid);
  if (!found) return HS_E_ABSENT;
  *id = *found;
  return S_OK;
}

HRESULT CHSDataBase::UnindexMCIDID(const GUID* mcidid, DWORD id) {
  if (!mcidid) return E_INVALIDARG;
  const DWORD* found = index_.Find(*mcidid);
  // The entry goes only if it belongs to this id, so a record cannot remove the entry another
  // record holds under the same MCIDID.
  if (!found || *found != id) return HS_E_ABSENT;
  index_.Erase(*mcidid);
  return S_OK;
}

HRESULT CHSDataBase::GetObjectByMCIDID(const GUID* mcidid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!mcidid) return E_INVALIDARG;
  DWORD id = 0;
  HRESULT hr = LookupMCIDID(mcidid, &id);
  return FAILED(hr) ? hr : GetObjectById(id, riid, ppv);
}

HRESULT CHSDataBase::GetObjectById(DWORD id, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IHSDataBaseRecordData> data;
  HRESULT hr = FindRecordData(id, data.Put());
  return FAILED(hr) ? hr : data->GetObject(riid, ppv);
}

HRESULT CHSDataBase::IndexRecordMCIDID(IUnknown* recordData) {
  if (!recordData) return E_INVALIDARG;
  ComPtr<IHSDataBaseRecordData> data;
  HRESULT hr = recordData->QueryInterface(IID_IHSDataBaseRecordData, data.PutVoid());
  DWORD id = 0;
  const GUID* mcidid = nullptr;
  if (SUCCEEDED(hr)) hr = data->GetId(&id);
  if (SUCCEEDED(hr)) hr = data->GetMCIDID(&mcidid);
  // S_FALSE means the record has no MCIDID; there is nothing to index and that counts as success.
  if (FAILED(hr) || hr == S_FALSE) return FAILED(hr) ? hr : S_OK;
  // Growing the table can throw, and an exception must not leave a COM method.
  try {
    return index_.Insert(*mcidid, id) ? S_OK : HS_E_ALREADY_PRESENT;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The map is handed out as a plain IUnknown, which ImportCopy later asks for IU32u32Array. The
// caller owns the reference.
HRESULT CHSDataBase::CreateIdMap(IUnknown** map) {
  if (!map) return E_INVALIDARG;
  *map = nullptr;
  auto* made = new (std::nothrow) CU32u32Array;
  if (!made) return E_OUTOFMEMORY;
  *map = static_cast<IU32u32Array*>(made);
  return S_OK;
}

// Gives up one reference that the caller holds; the pointer must not be used on the strength of
// that reference afterwards.
HRESULT CHSDataBase::ReleaseObject(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

// The import.

HRESULT CHSDataBase::ImportRecord(DWORD mode, IUnknown* sourceIdMap, IUnknown* record, IUnknown* otherIdMap,
                                  IUnknown* otherDataBase) {
  // Callers of this form want only the import done, so the resulting record is held here and
  // dropped on return.
  ComPtr<IUnknown> imported;
  return ImportRecordAs(mode, sourceIdMap, record, otherIdMap, otherDataBase, IID_IUnknown, imported.PutVoid());
}

HRESULT CHSDataBase::ImportObject(DWORD mode, IUnknown* sourceIdMap, IUnknown* object, IUnknown* otherIdMap,
                                  IUnknown* otherDataBase) {
  ComPtr<IUnknown> imported;
  return ImportObjectAs(mode, sourceIdMap, object, otherIdMap, otherDataBase, IID_IUnknown, imported.PutVoid());
}

HRESULT CHSDataBase::ImportRecordAs(DWORD mode, IUnknown* sourceIdMap, IUnknown* record, IUnknown* otherIdMap,
                                    IUnknown* otherDataBase, REFIID riid, void** ppv) {
  // A call that arrives while an import is running, such as from an object being copied, joins
  // that import. It then shares the followed records and the depth count, without which cycles
  // through such calls would not end.
  if (import_) return ImportDirected(*import_, mode, sourceIdMap, record, otherIdMap, otherDataBase, riid, ppv);
  ImportContext context;
  // Clears import_ on each way out, exceptions included, because the context lives on this call's
  // stack.
  struct Scope {
    ImportContext*& slot;
    ~Scope() { slot = nullptr; }
  } scope{import_};
  import_ = &context;
  return ComGuard([&] {
    return ImportDirected(context, mode, sourceIdMap, record, otherIdMap, otherDataBase, riid, ppv);
  });
}

HRESULT CHSDataBase::ImportObjectAs(DWORD mode, IUnknown* sourceIdMap, IUnknown* object, IUnknown* otherIdMap,
                                    IUnknown* otherDataBase, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!object) return E_INVALIDARG;
  ComPtr<IHSDataBaseObject> source;
  ComPtr<IUnknown> record;
  ComPtr<IHSDataBaseRecord> imported;
  HRESULT hr = object->QueryInterface(IID_IHSDataBaseObject, source.PutVoid());
  if (SUCCEEDED(hr)) hr = source->QueryRecord(IID_IUnknown, record.PutVoid());
  if (SUCCEEDED(hr))
    hr = ImportRecordAs(mode, sourceIdMap, record.Get(), otherIdMap, otherDataBase, IID_IHSDataBaseRecord,
                        imported.PutVoid());
  // S_FALSE means the record was neither found nor allowed to be made, so there is no imported
  // record to ask for its object.
  if (FAILED(hr) || hr == S_FALSE) return hr;
  return imported->GetObject(riid, ppv);
}

// Which copy travels: the other database's record, when it holds the same
// MCIDID with a strictly greater rollout number; the given one otherwise.
HRESULT CHSDataBase::ImportDirected(ImportContext& context, DWORD mode, IUnknown* sourceIdMap, IUnknown* record,
                                    IUnknown* otherIdMap, IUnknown* otherDataBase, REFIID riid, void** ppv) {
  if (ppv) *ppv = nullptr;
  if (!record) return E_INVALIDARG;
  ComPtr<IHSDataBaseRecord> given;
  HRESULT hr = record->QueryInterface(IID_IHSDataBaseRecord, given.PutVoid());
  const GUID* mcidid = nullptr;
  if (SUCCEEDED(hr)) hr = given->GetMCIDID(&mcidid);
  // Without an MCIDID or another database there is nothing to compare, so the given record is the
  // one to copy.
  if (hr == HS_E_ABSENT || (SUCCEEDED(hr) && !otherDataBase))
    return ImportCopy(context, mode, sourceIdMap, given.Get(), otherIdMap, otherDataBase, riid, ppv);
  if (FAILED(hr)) return hr;
  ComPtr<IHSDataBase> other;
  ComPtr<IUnknown> ownDataBase;
  ComPtr<IHSDataBaseRecord> theirs;
  hr = otherDataBase->QueryInterface(IID_IHSDataBase, other.PutVoid());
  // The given record's own database is needed in case the direction turns round: it then plays the
  // part of the other database for the records linked from there.
  if (SUCCEEDED(hr)) hr = given->GetDataBase(IID_IUnknown, ownDataBase.PutVoid());
  if (SUCCEEDED(hr)) hr = other->GetObjectByMCIDID(mcidid, IID_IHSDataBaseRecord, theirs.PutVoid());
  if (hr == HS_E_ABSENT)
    return ImportCopy(context, mode, sourceIdMap, given.Get(), otherIdMap, otherDataBase, riid, ppv);
  DWORD mine = 0, their = 0;
  if (SUCCEEDED(hr)) hr = given->GetRolloutNumber(&mine);
  if (SUCCEEDED(hr)) hr = theirs->GetRolloutNumber(&their);
  if (FAILED(hr)) return hr;
  // The id maps change places together with the databases, since each map belongs to the ids of
  // one source. Rollout numbers 3 here and 4 there take the other record; 4 and 4 keep the given
  // one.
  if (their > mine)
    return ImportCopy(context, mode, otherIdMap, theirs.Get(), sourceIdMap, ownDataBase.Get(), riid, ppv);
  return ImportCopy(context, mode, sourceIdMap, given.Get(), otherIdMap, otherDataBase, riid, ppv);
}

namespace {

// The mode a call works with and hands on to the records it links to;
// *mayCreate tells whether this call may create its record.
DWORD AdjustImportMode(DWORD mode, bool* mayCreate) {
  if (mode & kImportCreationDepth) {
    const DWORD n = mode & 0xFFu;
    mode = n == 0 ? (mode & ~kImportCreationDepth) | kImportNeverCreate : (mode & ~0xFFu) | (n - 1);
  }
  if (mode & kImportUpdateDepth) {
    const DWORD m = (mode >> 8) & 0xFFu;
    mode = m == 0 ? mode & ~(kImportUpdateDepth | kImportUpdate) : (mode & ~0xFF00u) | ((m - 1) << 8) | kImportUpdate;
  }
  *mayCreate = (mode & (kImportNeverCreate | kImportNotThisRecord)) == 0;
  // kImportNotThisRecord holds for this call alone, so it is taken out before the mode reaches
  // linked records.
  return mode & ~kImportNotThisRecord;
}

// A new object for the destination record, of the source object's class,
// copied from it; an object that asks for it holds the source's id map
// during the copy. A copy that answers 0x80040203 (something the source
// lacks) is no failure of the import.
HRESULT CopyRecordObject(DWORD mode, IU32u32Array* idMap, IHSDataBaseRecord* source,
                         IHSDataBaseRecord* destination) {
  ComPtr<IHSDataBaseObject> object;
  HRESULT hr = source->GetObject(IID_IHSDataBaseObject, object.PutVoid());
  // A record without an object is valid; its copy simply has none either.
  if (hr == HS_E_ABSENT) return S_OK;
  if (FAILED(hr)) return hr;
  const CLSID* clsid = nullptr;
  hr = object->GetClassID(&clsid);
  if (SUCCEEDED(hr) && !clsid) hr = E_UNEXPECTED;
  ComPtr<IIndexObjectFactory> factory;
  ComPtr<IHSDataBaseObject> copy;
  if (SUCCEEDED(hr)) hr = GetLocalClassObject(*clsid, IID_IIndexObjectFactory, factory.PutVoid());
  if (SUCCEEDED(hr)) hr = factory->CreateForRecord(destination, IID_IHSDataBaseObject, copy.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IHSImportIdMapTarget> target;
  if (FAILED(copy->QueryInterface(IID_IHSImportIdMapTarget, target.PutVoid()))) target.Reset();
  if (target) target->SetImportIdMap(idMap);
  hr = copy->CopyFrom((mode & kImportFollowAll) ? TRUE : FALSE, object.Get());
  // The map is taken back whether or not the copy succeeded, since it is lent only for the
  // duration of CopyFrom.
  if (target) target->SetImportIdMap(nullptr);
  return FAILED(hr) && hr != HS_E_ABSENT ? hr : S_OK;
}

}  // namespace

// Finds or creates the destination for one source record, follows the links, then copies the
// object. Answers S_FALSE with a null result when the record is missing here and may not be
// created.
HRESULT CHSDataBase::ImportCopy(ImportContext& context, DWORD mode, IUnknown* sourceIdMap, IUnknown* record,
                                IUnknown* otherIdMap, IUnknown* otherDataBase, REFIID riid, void** ppv) {
  bool mayCreate = false;
  mode = AdjustImportMode(mode, &mayCreate);
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!record) return E_INVALIDARG;
  // Following once stops cycles, but a long chain of different records would still recurse through
  // ImportDirected and ImportLinks; this bounds the stack it uses.
  if (context.depth >= kMaxImportDepth) return E_UNEXPECTED;  // links followed too deep
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } level(context.depth);

  ComPtr<IUnknown> ownMap;
  // A map made here serves this record and those linked below it, and is released when this call
  // returns.
  if (!sourceIdMap) {
    HRESULT hr = CreateIdMap(ownMap.Put());
    if (FAILED(hr)) return hr;
    sourceIdMap = ownMap.Get();
  }
  ComPtr<IU32u32Array> idMap;
  ComPtr<IHSDataBaseRecord> source;
  DWORD sourceId = 0;
  HRESULT hr = sourceIdMap->QueryInterface(IID_IU32u32Array, idMap.PutVoid());
  if (SUCCEEDED(hr)) hr = record->QueryInterface(IID_IHSDataBaseRecord, source.PutVoid());
  if (SUCCEEDED(hr)) hr = source->GetId(&sourceId);
  if (FAILED(hr)) return hr;

  // The destination record: by MCIDID, else through the id map.
  ComPtr<IHSDataBaseRecord> destination;
  const GUID* mcidid = nullptr;
  if (source->GetMCIDID(&mcidid) == S_OK) {
    hr = GetObjectByMCIDID(mcidid, IID_IHSDataBaseRecord, destination.PutVoid());
    if (FAILED(hr) && hr != HS_E_ABSENT) return hr;
  }
  ULONG at = 0;
  // A mapping can name a record that is no longer here. The absent answer then leaves destination
  // empty, and the record is created like one that was never mapped.
  if (!destination && idMap->Find(sourceId, &at) == S_OK) {
    U32u32Item mapped{};
    hr = idMap->GetAt(&mapped, at);
    if (SUCCEEDED(hr)) hr = GetObjectById(mapped.value1, IID_IHSDataBaseRecord, destination.PutVoid());
    if (FAILED(hr) && hr != HS_E_ABSENT) return hr;
  }
  bool created = false;
  if (destination) {
    // Without the update flag an existing record is answered untouched, and its links are not
    // followed.
    if (!(mode & kImportUpdate)) return destination->QueryInterface(riid, ppv);
  } else {
    if (!mayCreate) return S_FALSE;
    DWORD newId = 0;
    hr = CreateRecord(IID_IHSDataBaseRecord, destination.PutVoid());
    if (SUCCEEDED(hr)) hr = destination->GetId(&newId);
    if (FAILED(hr)) return hr;
    created = true;
    // The pair is entered before the links are followed, so that a link leading back to this
    // source record finds the new one instead of creating a second. An entry already there is
    // tolerated.
    hr = idMap->Add({sourceId, newId, 0}, nullptr);
    if (FAILED(hr) && hr != HS_E_ALREADY_PRESENT) return hr;
  }

  // A record's links are followed once per import, so that cycles end.
  ComPtr<IUnknown> identity;
  // COM answers the same IUnknown pointer for one object whichever interface is asked, which makes
  // it usable as the key for followed records.
  hr = source->QueryInterface(IID_IUnknown, identity.PutVoid());
  if (FAILED(hr)) return hr;
  if (context.followed.insert(identity.Get()).second) {
    hr = ImportLinks(context, mode, idMap.Get(), source.Get(), destination.Get(), otherIdMap, otherDataBase);
    if (FAILED(hr)) return hr;
  }
  // Comes after the links, so the id map handed to the object already covers the linked records. A
  // record that existed before gets its links updated but keeps its own object.
  if (created) {
    hr = CopyRecordObject(mode, idMap.Get(), source.Get(), destination.Get());
    if (FAILED(hr)) return hr;
  }
  return destination->QueryInterface(riid, ppv);
}

// Keys up to 255 keep their role in the destination; list links above 255
// take keys of the destination record.
HRESULT CHSDataBase::ImportLinks(ImportContext& context, DWORD mode, IU32u32Array* idMap, IHSDataBaseRecord* source,
                                 IHSDataBaseRecord* destination, IUnknown* otherIdMap, IUnknown* otherDataBase) {
  ComPtr<IHSDataBaseLinkEnum> links;
  HRESULT hr = source->EnumLinks(IID_IHSDataBaseLinkEnum, links.PutVoid());
  if (FAILED(hr)) return hr;
  for (;;) {
    DWORD key = 0, data = 0;
    ComPtr<IHSDataBaseRecord> linked;
    hr = links->Next(&key, &data, IID_IHSDataBaseRecord, linked.PutVoid());
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;  // also a link to a record that cannot be had
    // Linked records with flag 0 set are left out unless the mode asks for all of them.
    if (!(mode & kImportFollowAll) && linked->TestFlag0() == S_OK) continue;
    DWORD held = 0;
    // When the destination already has a link in the same role, its target is taken as the
    // counterpart. If key 3 leads to 40 in the source and to 12 here, the pair 40 to 12 makes
    // ImportCopy find record 12, unless an MCIDID match comes first.
    if (key < 255 && destination->GetLinkId(key, &held, nullptr) == S_OK) {
      DWORD linkedId = 0;
      hr = linked->GetId(&linkedId);
      if (SUCCEEDED(hr)) hr = idMap->Add({linkedId, held, 0}, nullptr);
      if (FAILED(hr) && hr != HS_E_ALREADY_PRESENT) return hr;
    }
    ComPtr<IHSDataBaseRecord> imported;
    hr = ImportDirected(context, mode, idMap, linked.Get(), otherIdMap, otherDataBase, IID_IHSDataBaseRecord,
                        imported.PutVoid());
    if (FAILED(hr)) return hr;
    // A linked record that could not be created is skipped; the rest of the links still go
    // through.
    if (hr == S_FALSE || !imported) continue;
    // Linked already: one pass over the destination's links, not a sorted
    // copy of them for every link imported.
    DWORD importedId = 0;
    hr = imported->GetId(&importedId);
    if (SUCCEEDED(hr)) {
      hr = destination->FindLink(importedId, nullptr, nullptr);
      if (hr == HS_E_ABSENT) {
        DWORD newKey = key <= 255 ? key : 0;
        hr = destination->SetLinkRecord(&newKey, imported.Get(), data);
      }
    }
    if (FAILED(hr)) return hr;
  }
}

// Node form: one child per record that has a record object, keyed by id.

HRESULT CHSDataBase::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  const ULONG count = RecordCount();
  for (ULONG i = 0; i < count; ++i) {
    U32UnkItem item{};
    ComPtr<IHSDataBaseRecordData> data;
    ComPtr<IUnknown> record;
    HRESULT hr = records_->GetAt(&item, i);
    if (SUCCEEDED(hr)) hr = GetRecordDataAt(i, IID_IHSDataBaseRecordData, data.PutVoid());
    if (FAILED(hr)) return hr;
    // Record data without a record object is not written in this form.
    if (FAILED(data->GetObject(IID_IUnknown, record.PutVoid()))) continue;
    hr = SaveStorableAtPath(node, record.Get(), {LONG(item.key)});
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CHSDataBase::SaveWithClassId(IWHSNode* node) {
  return SaveClearedNodeWithClassId(this, node, CLSID_CHSDataBase);
}

// Registers loaded data under its stored id. nextId_ rises to the highest id seen, and the Load
// methods step past it at the end: ids 3 and 7 with nextId_ at 1 give 7, then 8. A second record
// with the same MCIDID makes the load fail.
HRESULT CHSDataBase::AddLoadedRecord(DWORD id, IHSDataBaseRecordData* data) {
  if (nextId_ < id) nextId_ = id;
  HRESULT hr = data->SetId(id);
  if (SUCCEEDED(hr)) hr = records_->Add({id, AsUnknown(data)}, nullptr);
  if (SUCCEEDED(hr)) hr = IndexRecordMCIDID(data);
  return hr;
}

HRESULT CHSDataBase::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  Empty();
  ComPtr<IHSNodeEnum> children;
  HRESULT hr = node->EnumChildren(IID_IHSNodeEnum, children.PutVoid());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IRHSNode> child;
    ULONG fetched = 0;
    if (children->Next(1, child.Put(), &fetched) != S_OK || !child) break;
    LONG key = 0;
    hr = child->GetKey(&key);
    if (FAILED(hr)) return hr;
    const DWORD id = DWORD(key);
    // Children whose key is not a record id are ignored rather than treated as damage.
    if (!IsRecordId(id)) continue;
    CHSDataBaseRecordData* made = nullptr;
    hr = NewRecordData(&made);
    if (FAILED(hr)) return hr;
    auto data = ComPtr<CHSDataBaseRecordData>::Adopt(made);
    DWORD uses = 0;
    // Data and record object are both read from the same child node. The data is loaded first,
    // because its use count decides whether an object is made at all.
    hr = static_cast<IHSDataBaseRecordData*>(data.Get())->Load(child.Get());
    if (SUCCEEDED(hr)) hr = AddLoadedRecord(id, data.Get());
    if (SUCCEEDED(hr)) hr = data->GetUseCount(&uses);
    if (FAILED(hr)) return hr;
    if (uses == 0) continue;  // a record nobody uses gets no record object
    auto* record = new (std::nothrow) CHSDataBaseRecord(data.Get(), &hr);
    if (!record) return E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = static_cast<IHSStorable*>(record)->Load(child.Get());
    record->Release();
    if (FAILED(hr)) return hr;
  }
  ++nextId_;
  return S_OK;
}

// Stream form: u32 count, then per record u32 id and u8 255 with the record
// object's data, or u8 0 for a record without record object.

HRESULT CHSDataBase::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  const ULONG count = RecordCount();
  // The count covers the whole array, so a record without an object must still write its id and a
  // 0 for the reader to stay in step.
  HRESULT hr = stream->WriteU32(count);
  for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    U32UnkItem item{};
    ComPtr<IHSDataBaseRecordData> data;
    ComPtr<IUnknown> record;
    hr = records_->GetAt(&item, i);
    if (SUCCEEDED(hr)) hr = GetRecordDataAt(i, IID_IHSDataBaseRecordData, data.PutVoid());
    if (SUCCEEDED(hr)) hr = stream->WriteU32(item.key);
    if (FAILED(hr)) break;
    if (FAILED(data->GetObject(IID_IUnknown, record.PutVoid()))) {
      hr = stream->WriteU08(0);
      continue;
    }
    hr = stream->WriteU08(255);
    if (SUCCEEDED(hr)) hr = stream->WriteObjectData(record.Get());
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CHSDataBase::SaveWithClassId(IoutStream* stream) { return SaveStreamWithClassId(this, stream, CLSID_CHSDataBase); }

HRESULT CHSDataBase::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  Empty();
  DWORD count = 0;
  HRESULT hr = stream->ReadU32(&count);
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < count; ++i) {
    DWORD id = 0;
    BYTE marker = 0;
    hr = stream->ReadU32(&id);
    if (SUCCEEDED(hr)) hr = stream->ReadU08(&marker);
    if (FAILED(hr)) return hr;
    // Nothing follows a 0 marker, so the next id comes directly after it and no record is made.
    // The id is not checked in this case.
    if (marker == 0) continue;
    if (marker != 255 || !IsRecordId(id)) return E_UNEXPECTED;
    CHSDataBaseRecordData* made = nullptr;
    hr = NewRecordData(&made);
    if (FAILED(hr)) return hr;
    auto data = ComPtr<CHSDataBaseRecordData>::Adopt(made);
    hr = stream->ReadInto(static_cast<IHSDataBaseRecordData*>(data.Get()));
    // The data is registered before the record object is read, so its id is set and it is in the
    // array by then. A failure from here on ends the load with the earlier records still in place.
    if (SUCCEEDED(hr)) hr = AddLoadedRecord(id, data.Get());
    if (FAILED(hr)) return hr;
    auto* record = new (std::nothrow) CHSDataBaseRecord(data.Get(), &hr);
    if (!record) return E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = stream->ReadInto(static_cast<IHSDataBaseRecord*>(record));
    record->Release();
    if (FAILED(hr)) return hr;
  }
  ++nextId_;
  return S_OK;
}
