/*
 * Keeps a database record in two parts: a data part with the id, MCIDID, flags, use count and
 * rollout number, and a record part with the link table and the attached object. The data part
 * counts a reference to the record part, which points back without one and is told through
 * DataGone when the data lets it go. Links store record ids, and the database turns an id into a
 * record when the link is followed. Both parts save to nodes and streams; the record's Save writes
 * its data too, while its Load reads just links and object.
 */
#include "storage/db/dbrecord.h"

#include <new>

#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/db/dbobject.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/streams.h"

namespace {

// A field of the record's node: a missing one reads as 0.
HRESULT ReadOptionalU32(IRHSNode* node, LONG key, DWORD* value) {
  *value = 0;
  HRESULT hr = ReadNodeField(node, HSGetU32(value), {key});
  // Just this code says that the field is not there. A read that fails for another reason must not
  // pass as 0.
  if (hr == HS_E_NO_CHILD) {
    *value = 0;
    return S_OK;
  }
  return hr;
}

// UNSET_GUID stands for having no MCIDID. SetMCIDID keeps it out of the index, since more than one
// record can be without a value.
bool IsSet(const GUID& mcidid) { return !IsEqualGUID(mcidid, UNSET_GUID); }

HRESULT HandOut(DWORD value, DWORD* out) {
  if (!out) return E_INVALIDARG;
  *out = value;
  return S_OK;
}

// An object that a node hands out already bound to another record (a node
// that holds the live object) is copied through its stream form, so that
// two records never share one object.
HRESULT UnboundObject(IHSDataBaseObject* object, IHSDataBaseObject** out) {
  *out = nullptr;
  ComPtr<IUnknown> bound;
  // QueryRecord fails for an object that has no record yet, so failure is the simple case here:
  // the same object is used, with a reference added for the caller.
  if (FAILED(object->QueryRecord(IID_IUnknown, bound.PutVoid()))) {
    object->AddRef();
    *out = object;
    return S_OK;
  }
  auto buffer = ComPtr<CMemBuff>::Adopt(new (std::nothrow) CMemBuff);
  if (!buffer) return E_OUTOFMEMORY;
  HRESULT hr = buffer->WriteObject(object);
  if (SUCCEEDED(hr)) hr = buffer->ReadObject(IID_IHSDataBaseObject, reinterpret_cast<void**>(out));
  // The read can succeed and still yield null. Attach goes on to call the object, so this must
  // become an error.
  if (SUCCEEDED(hr) && !*out) hr = HS_E_DAMAGED;
  return hr;
}

}  // namespace

// The record data.

CHSDataBaseRecordData::CHSDataBaseRecordData(IHSDataBase* database, HRESULT* hr) : database_(database) {
  if (hr) *hr = database ? S_OK : E_INVALIDARG;
}

CHSDataBaseRecordData::~CHSDataBaseRecordData() {
  // Goes through SetObject so that a record which others still hold learns through DataGone that
  // its data is going away.
  SetObject(nullptr);
  if (node_) node_->Release();
}

void* CHSDataBaseRecordData::FindInterface(REFIID riid) {
  // COM wants one fixed pointer for IUnknown, so it is answered through the same base as the
  // record data interface.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IHSDataBaseRecordData) ||
      IsEqualIID(riid, IID_IHSStorable))
    return static_cast<IHSDataBaseRecordData*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return nullptr;
}

HRESULT CHSDataBaseRecordData::GetId(DWORD* id) { return HandOut(id_, id); }

HRESULT CHSDataBaseRecordData::GetMCIDID(const GUID** mcidid) {
  if (!mcidid) return E_INVALIDARG;
  *mcidid = &mcidid_;
  // The caller gets a pointer into this object, not a copy: it is good while the data lives and
  // shows later changes. An unset value gives S_FALSE with the pointer still filled in.
  return IsSet(mcidid_) ? S_OK : S_FALSE;
}

HRESULT CHSDataBaseRecordData::GetFlags(DWORD* flags) { return HandOut(flags_, flags); }

HRESULT CHSDataBaseRecordData::GetDataBase(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return database_ ? database_->QueryInterface(riid, ppv) : HS_E_ABSENT;
}

HRESULT CHSDataBaseRecordData::GetObject(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // At this level the object is the record part, not the database object that is attached to the
  // record.
  return record_ ? record_->QueryInterface(riid, ppv) : HS_E_ABSENT;
}

HRESULT CHSDataBaseRecordData::GetNode(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return node_ ? node_->QueryInterface(riid, ppv) : HS_E_ABSENT;
}

HRESULT CHSDataBaseRecordData::SetId(DWORD id) {
  id_ = id;
  return S_OK;
}

// An MCIDID names one record. On purpose, a value the index already holds
// (for this record or another) is refused before anything changes, and a
// replaced value leaves the index with the old one at once, rather than
// storing the value first and keeping the old mapping until the next load.
HRESULT CHSDataBaseRecordData::SetMCIDID(const GUID* mcidid) {
  if (!mcidid) return E_INVALIDARG;
  // Copied first, because the caller may pass the pointer it got from GetMCIDID, which points at
  // mcidid_ itself.
  const GUID wanted = *mcidid;
  ComPtr<IHSDataBaseMCIDIndex> index;
  // The index is optional: with a database that does not offer it, the check for a holder and the
  // removal of the old entry are left out.
  if (database_) database_->QueryInterface(IID_IHSDataBaseMCIDIndex, index.PutVoid());
  if (index && IsSet(wanted)) {
    DWORD holder = 0;
    if (index->LookupMCIDID(&wanted, &holder) == S_OK) return HS_E_ALREADY_PRESENT;
  }
  if (index && IsSet(mcidid_)) index->UnindexMCIDID(&mcidid_, id_);
  mcidid_ = wanted;
  // Setting UNSET_GUID clears the value: the old index entry is already removed and no new one is
  // made.
  if (!database_ || !IsSet(wanted)) return S_OK;
  // This call passes the data object and not the value, so mcidid_ has to be stored before it.
  return database_->IndexRecordMCIDID(static_cast<IHSDataBaseRecordData*>(this));
}

HRESULT CHSDataBaseRecordData::SetFlags(DWORD flags) {
  flags_ = flags;
  return S_OK;
}

// Kept without a reference: the database owns this data.
HRESULT CHSDataBaseRecordData::SetDataBase(IUnknown* database) { return KeepUncounted(database, &database_); }

HRESULT CHSDataBaseRecordData::SetObject(IUnknown* record) {
  // The new reference is taken before the old one is dropped, so setting the same record again
  // cannot destroy it in between.
  if (record) record->AddRef();
  IUnknown* old = record_;
  // Changed before DataGone and Release run, so that code called from them already finds the new
  // record here.
  record_ = record;
  if (old) {
    // A record object left behind must not reach this data any more.
    if (old != record) {
      IHSRecordDataHolder* holder = nullptr;
      if (SUCCEEDED(old->QueryInterface(IID_IHSRecordDataHolder, reinterpret_cast<void**>(&holder)))) {
        holder->DataGone();
        holder->Release();
      }
    }
    old->Release();
  }
  return S_OK;
}

HRESULT CHSDataBaseRecordData::SetNode(IUnknown* node) {
  if (node_) node_->Release();
  // Cleared at once, so that a failed QueryInterface leaves no node rather than a pointer already
  // released.
  node_ = nullptr;
  return node ? node->QueryInterface(IID_IRHSNode, reinterpret_cast<void**>(&node_)) : S_OK;
}

HRESULT CHSDataBaseRecordData::GetUseCount(DWORD* count) { return HandOut(useCount_, count); }

HRESULT CHSDataBaseRecordData::AddUse() {
  ++useCount_;
  return S_OK;
}

HRESULT CHSDataBaseRecordData::ReleaseUse() {
  // Stays at 0 when there are more releases than uses; one step below would wrap to the largest
  // DWORD.
  if (useCount_) --useCount_;
  return S_OK;
}

HRESULT CHSDataBaseRecordData::SetRolloutNumber(DWORD number) {
  rollout_ = number;
  return S_OK;
}

HRESULT CHSDataBaseRecordData::NextRolloutNumber(DWORD* number) {
  // Counts up first and hands out the result: from 4 the caller gets 5, and 5 is also what is
  // kept. A null number just moves the count.
  ++rollout_;
  if (number) *number = rollout_;
  return S_OK;
}

HRESULT CHSDataBaseRecordData::GetRolloutNumber(DWORD* number) { return HandOut(rollout_, number); }

// Node form: key 0 the MCIDID as a class id, keys 1 flags, 2 use count,
// 3 rollout number.
HRESULT CHSDataBaseRecordData::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  IWHSNodePtr fields(node), mcidid;
  fields.Child(mcidid, 0);
  mcidid.SetClassId(&mcidid_);
  fields.SetU32(1, flags_).SetU32(2, useCount_).SetU32(3, rollout_);
  // The wrapper for child 0 and the wrapper for the node itself have a result each, and a failure
  // in one does not show in the other, so both are asked.
  return FAILED(mcidid.Result()) ? mcidid.Result() : fields.Result();
}

// A missing field reads as 0 and a missing key 0 keeps the MCIDID; a field
// of the wrong type fails the load.
HRESULT CHSDataBaseRecordData::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  // The values are read into locals, so that a failing read leaves the members as they were.
  DWORD flags = 0, uses = 0, rollout = 0;
  HRESULT hr = ReadOptionalU32(node, 1, &flags);
  if (SUCCEEDED(hr)) hr = ReadOptionalU32(node, 2, &uses);
  if (SUCCEEDED(hr)) hr = ReadOptionalU32(node, 3, &rollout);
  if (FAILED(hr)) return hr;
  ComPtr<IRHSNode> key0;
  hr = OpenNodePath(FALSE, node, IID_IRHSNode, key0.PutVoid(), {0});
  if (SUCCEEDED(hr)) {
    GUID mcidid{};
    hr = ReadNodeClassId(key0.Get(), &mcidid);
    if (FAILED(hr)) return hr;
    // Set directly and not through SetMCIDID, so loading makes no index entry here. Nothing after
    // this point can fail, so the members change together.
    mcidid_ = mcidid;
  } else if (hr != HS_E_NO_CHILD) {
    return hr;
  }
  flags_ = flags, useCount_ = uses, rollout_ = rollout;
  return S_OK;
}

// Stream form: u32 flags, u32 use count, the MCIDID, u32 rollout number.
HRESULT CHSDataBaseRecordData::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  IoutStreamPtr s(stream);
  // The order is the format: Load has to read the same four values in the same order.
  return s.WriteU32(flags_).WriteU32(useCount_).WriteGUID(mcidid_).WriteU32(rollout_).Result();
}

HRESULT CHSDataBaseRecordData::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  DWORD flags = 0, uses = 0, rollout = 0;
  GUID mcidid{};
  IinStreamPtr s(stream);
  // The reads are chained and checked once at the end. The members change after that check, so a
  // stream that ends early leaves them alone.
  HRESULT hr = s.ReadU32(&flags).ReadU32(&uses).ReadGUID(&mcidid).ReadU32(&rollout).Result();
  if (FAILED(hr)) return hr;
  flags_ = flags, useCount_ = uses, mcidid_ = mcidid, rollout_ = rollout;
  return S_OK;
}

// The record object.

CHSDataBaseRecord::CHSDataBaseRecord(IHSDataBaseRecordData* data, HRESULT* hr) : data_(data) {
  // This result stands when no data is given.
  HRESULT result = E_INVALIDARG;
  if (data) {
    auto* links = new (std::nothrow) CU32u32Array;
    result = links ? S_OK : E_OUTOFMEMORY;
    if (links) {
      links_ = links;
      // The counter for link keys lives in the link table itself, under key 0, and so is saved and
      // loaded with the links.
      result = links_->Add({0, kFirstLinkCounter, 0}, nullptr);
    }
    // Comes last, so that the data does not take on a record whose link table could not be set up.
    // SetObject adds a reference to this record, while data_ is kept without one.
    if (SUCCEEDED(result)) result = data->SetObject(static_cast<IHSDataBaseRecord*>(this));
  }
  if (hr) *hr = result;
}

CHSDataBaseRecord::~CHSDataBaseRecord() {
  DropObject();
  // The data is not released here, as the constructor took no reference to it.
  if (links_) links_->Release();
}

void* CHSDataBaseRecord::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IHSDataBaseRecord))
    return static_cast<IHSDataBaseRecord*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  // SetObject of the data asks for this interface to find the record part it must send DataGone
  // to.
  if (IsEqualIID(riid, IID_IHSRecordDataHolder)) return static_cast<IHSRecordDataHolder*>(this);
  return nullptr;
}

// The attached object is released; while it is still bound to this record
// it is let go first, so that it never reaches a record that is gone.
void CHSDataBaseRecord::DropObject() {
  if (!object_) return;
  IHSDataBaseRecord* bound = nullptr;
  if (SUCCEEDED(object_->QueryRecord(IID_IHSDataBaseRecord, reinterpret_cast<void**>(&bound)))) {
    // The object may have been attached to another record since, and that binding must stay, so
    // the two records are compared first.
    if (bound == static_cast<IHSDataBaseRecord*>(this)) object_->AttachRecord(nullptr);
    // QueryRecord gave a counted reference, which has to go back also when it is another record's.
    bound->Release();
  }
  object_->Release();
  object_ = nullptr;
}

// Again a whole function body: a record without data answers E_UNEXPECTED and leaves the out
// parameters unwritten.
#define FORWARD_TO_DATA(call) return data_ ? data_->call : E_UNEXPECTED

HRESULT CHSDataBaseRecord::GetId(DWORD* id) { FORWARD_TO_DATA(GetId(id)); }
HRESULT CHSDataBaseRecord::GetMCIDID(const GUID** mcidid) { FORWARD_TO_DATA(GetMCIDID(mcidid)); }
HRESULT CHSDataBaseRecord::GetFlags(DWORD* flags) { FORWARD_TO_DATA(GetFlags(flags)); }
HRESULT CHSDataBaseRecord::GetDataBase(REFIID riid, void** ppv) { FORWARD_TO_DATA(GetDataBase(riid, ppv)); }
HRESULT CHSDataBaseRecord::GetNode(REFIID riid, void** ppv) { FORWARD_TO_DATA(GetNode(riid, ppv)); }
HRESULT CHSDataBaseRecord::SetId(DWORD id) { FORWARD_TO_DATA(SetId(id)); }
HRESULT CHSDataBaseRecord::SetMCIDID(const GUID* mcidid) { FORWARD_TO_DATA(SetMCIDID(mcidid)); }
HRESULT CHSDataBaseRecord::SetFlags(DWORD flags) { FORWARD_TO_DATA(SetFlags(flags)); }
HRESULT CHSDataBaseRecord::SetDataBase(IUnknown* database) { FORWARD_TO_DATA(SetDataBase(database)); }
HRESULT CHSDataBaseRecord::SetNode(IUnknown* node) { FORWARD_TO_DATA(SetNode(node)); }
HRESULT CHSDataBaseRecord::GetUseCount(DWORD* count) { FORWARD_TO_DATA(GetUseCount(count)); }
HRESULT CHSDataBaseRecord::AddUse() { FORWARD_TO_DATA(AddUse()); }
HRESULT CHSDataBaseRecord::ReleaseUse() { FORWARD_TO_DATA(ReleaseUse()); }
HRESULT CHSDataBaseRecord::SetRolloutNumber(DWORD number) { FORWARD_TO_DATA(SetRolloutNumber(number)); }
HRESULT CHSDataBaseRecord::NextRolloutNumber(DWORD* number) { FORWARD_TO_DATA(NextRolloutNumber(number)); }
HRESULT CHSDataBaseRecord::GetRolloutNumber(DWORD* number) { FORWARD_TO_DATA(GetRolloutNumber(number)); }

#undef FORWARD_TO_DATA

HRESULT CHSDataBaseRecord::TestFlag(DWORD bit) {
  DWORD flags = 0;
  if (!data_) return E_UNEXPECTED;
  HRESULT hr = data_->GetFlags(&flags);
  if (FAILED(hr)) return hr;
  // Both answers are success codes, so callers must compare with S_OK; SUCCEEDED would take a
  // clear flag for a set one.
  return (flags & bit) ? S_OK : S_FALSE;
}

HRESULT CHSDataBaseRecord::SetFlag(DWORD bit, BOOL on) {
  DWORD flags = 0;
  if (!data_) return E_UNEXPECTED;
  HRESULT hr = data_->GetFlags(&flags);
  if (FAILED(hr)) return hr;
  // The other bits keep their value: flags of 5 become 7 with bit 2 switched on, and 1 with bit 4
  // switched off.
  return data_->SetFlags(on ? (flags | bit) : (flags & ~bit));
}

HRESULT CHSDataBaseRecord::OwnDataBase(IHSDataBase** database) {
  *database = nullptr;
  if (!data_) return E_UNEXPECTED;
  return data_->GetDataBase(IID_IHSDataBase, reinterpret_cast<void**>(database));
}

// In a link element, value1 is the id of the linked record and value2 the caller's data. A missing
// key is S_FALSE and not an error, with id and data left unwritten.
HRESULT CHSDataBaseRecord::GetLinkId(DWORD key, DWORD* id, DWORD* data) {
  if (!links_) return E_UNEXPECTED;
  ULONG at = 0;
  HRESULT hr = links_->Find(key, &at);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  U32u32Item link{};
  hr = links_->GetAt(&link, at);
  if (FAILED(hr)) return hr;
  if (id) *id = link.value1;
  if (data) *data = link.value2;
  return S_OK;
}

// Searches the table from the front, so with several links to the same id the first one is
// reported.
HRESULT CHSDataBaseRecord::FindLink(DWORD id, DWORD* position, DWORD* data) {
  if (!links_) return E_UNEXPECTED;
  ULONG count = 0;
  links_->GetCount(&count);
  for (ULONG i = 0; i < count; ++i) {
    U32u32Item link{};
    // The key-0 element is passed over because its value1 is a counter: with the counter at 20 it
    // would look like a link to record 20.
    if (FAILED(links_->GetAt(&link, i)) || link.key == 0 || link.value1 != id) continue;
    // Positions count from 1 here: the link at index 2 is reported as 3, and the caller has to
    // take 1 off again.
    if (position) *position = i + 1;
    if (data) *data = link.value2;
    return S_OK;
  }
  return HS_E_ABSENT;
}

HRESULT CHSDataBaseRecord::GetLinkedRecord(DWORD key, DWORD* data, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  DWORD id = 0;
  HRESULT hr = GetLinkId(key, &id, data);
  if (FAILED(hr)) return hr;
  // EnumLinkObjects and GetLinkedObject take HS_E_ABSENT as "no list yet". Passing S_FALSE on
  // would look like success with a null pointer.
  if (hr == S_FALSE) return HS_E_ABSENT;
  ComPtr<IHSDataBase> database;
  hr = OwnDataBase(database.Put());
  // The link's data has been written by now, also when the database cannot give the record.
  return FAILED(hr) ? hr : database->GetObjectById(id, riid, ppv);
}

HRESULT CHSDataBaseRecord::SetLinkRecord(DWORD* key, IUnknown* record, DWORD data) {
  if (!record) return E_INVALIDARG;
  ComPtr<IHSDataBaseRecord> linked;
  HRESULT hr = record->QueryInterface(IID_IHSDataBaseRecord, linked.PutVoid());
  DWORD id = 0;
  // The id is what gets stored, so a link does not keep the linked record alive.
  if (SUCCEEDED(hr)) hr = linked->GetId(&id);
  return FAILED(hr) ? hr : SetLink(key, id, data);
}

HRESULT CHSDataBaseRecord::SetLinkObject(DWORD* key, IUnknown* object, DWORD data) {
  if (!object) return E_INVALIDARG;
  ComPtr<IHSDataBaseObject> member;
  ComPtr<IUnknown> record;
  HRESULT hr = object->QueryInterface(IID_IHSDataBaseObject, member.PutVoid());
  // An object that is not attached has no record and so no id to link to; the failure of
  // QueryRecord ends the call.
  if (SUCCEEDED(hr)) hr = member->QueryRecord(IID_IUnknown, record.PutVoid());
  return FAILED(hr) ? hr : SetLinkRecord(key, record.Get(), data);
}

// The key-0 element counts the keys handed out: a key of 0 takes the next
// free one above the counter; a named key replaces its link and raises the
// counter to it.
HRESULT CHSDataBaseRecord::SetLink(DWORD* key, DWORD id, DWORD data) {
  if (!links_) return E_UNEXPECTED;
  // Used when the table has no key-0 element: the first automatic key tried is then
  // kFirstLinkCounter.
  U32u32Item sentinel{0, kFirstLinkCounter - 1, 0};
  ULONG at = 0;
  HRESULT hr = links_->Find(0, &at);
  if (FAILED(hr)) return hr;
  // The counter element is taken out here and added again below with its new value. The removal
  // can shift positions, so a named key is looked up after it.
  if (hr == S_OK) {
    links_->GetAt(&sentinel, at);
    hr = links_->RemoveAt(at);
    if (FAILED(hr)) return hr;
  }
  DWORD counter = sentinel.value1, used = key ? *key : 0;
  // With the counter at 20 the first key tried is 21, and if a link already has it, 22.
  if (used == 0) {
    do {
      // Stops at the top, because one more step would wrap to 0, the key of the counter element.
      if (counter == 0xFFFFFFFFu) {
        hr = E_UNEXPECTED;  // every key is taken
        break;
      }
      used = ++counter;
    } while (links_->Find(used, nullptr) == S_OK);
  } else {
    if (links_->Find(used, &at) == S_OK) hr = links_->RemoveAt(at);
    // With the counter at 20, naming key 17 leaves it at 20, while naming 25 moves it to 25, so
    // that the next automatic key is 26.
    if (counter < used) counter = used;
  }
  if (SUCCEEDED(hr)) hr = links_->Add({used, id, data}, nullptr);
  // Added again even when a step above failed, or the table would be left without its counter.
  const HRESULT restored = links_->Add({0, counter, sentinel.value2}, nullptr);
  if (FAILED(hr)) return hr;
  if (FAILED(restored)) return restored;
  // Written on success alone, so a failed call leaves the caller's key as it was.
  if (key) *key = used;
  return S_OK;
}

HRESULT CHSDataBaseRecord::RemoveLink(DWORD key) {
  if (!links_) return E_UNEXPECTED;
  ULONG at = 0;
  HRESULT hr = links_->Find(key, &at);
  if (FAILED(hr)) return E_INVALIDARG;
  // The counter is not lowered, so SetLink does not pick a removed key again by itself; a caller
  // can still name it.
  return hr == S_OK ? links_->RemoveAt(at) : HS_E_ABSENT;
}

HRESULT CHSDataBaseRecord::RemoveLinkTo(DWORD id) {
  DWORD after = 0;
  HRESULT hr = FindLink(id, &after, nullptr);
  // FindLink counts from 1, so the index is one less. One call removes one link, even when several
  // lead to the same id.
  return FAILED(hr) ? hr : links_->RemoveAt(after - 1);
}

HRESULT CHSDataBaseRecord::LinkedIds(BOOL sorted, IU32Array** ids) {
  *ids = nullptr;
  if (!links_) return E_UNEXPECTED;
  // The ids go into a new array on each call, so links added or removed later do not show in it.
  auto list = ComPtr<CU32Array>::Adopt(new (std::nothrow) CU32Array);
  if (!list) return E_OUTOFMEMORY;
  list->SetAllowDuplicates(FALSE);
  list->SetSorted(sorted);
  ULONG count = 0;
  links_->GetCount(&count);
  for (ULONG i = 0; i < count; ++i) {
    U32u32Item link{};
    HRESULT hr = links_->GetAt(&link, i);
    if (SUCCEEDED(hr) && link.key != 0) hr = list->Add(link.value1, nullptr);
    // Two links to one record give its id once: the array refuses the second, and that refusal is
    // not an error here.
    if (FAILED(hr) && hr != HS_E_ALREADY_PRESENT) return hr;
  }
  // Puts the cursor at the start, so whoever gets the array begins with the first id.
  list->Reset();
  *ids = list.Detach();
  return S_OK;
}

HRESULT CHSDataBaseRecord::EnumLinkIds(REFIID riid, void** ppv, BOOL sorted) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IU32Array> ids;
  HRESULT hr = LinkedIds(sorted, ids.Put());
  return FAILED(hr) ? hr : ids->QueryInterface(riid, ppv);
}

template <typename Enumerator>
HRESULT CHSDataBaseRecord::EnumLinkedWith(REFIID riid, void** ppv, BOOL sorted) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IU32Array> ids;
  ComPtr<IHSDataBase> database;
  HRESULT hr = LinkedIds(sorted, ids.Put());
  if (SUCCEEDED(hr)) hr = OwnDataBase(database.Put());
  if (FAILED(hr)) return hr;
  // The enumerator takes its own references to the array and the database, so the local ones can
  // go when this method returns.
  auto* made = new (std::nothrow) Enumerator(ids.Get(), database.Get(), sorted, &hr);
  if (!made) return E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = made->QueryInterface(riid, ppv);
  // Drops the reference from new, which destroys the enumerator if its set-up or the
  // QueryInterface failed.
  made->Release();
  return hr;
}

HRESULT CHSDataBaseRecord::EnumLinkedRecords(REFIID riid, void** ppv, BOOL sorted) {
  return EnumLinkedWith<CHSDataBaseRecordEnum>(riid, ppv, sorted);
}

HRESULT CHSDataBaseRecord::EnumLinkedObjects(REFIID riid, void** ppv, BOOL sorted) {
  return EnumLinkedWith<CIndexObjectEnum>(riid, ppv, sorted);
}

HRESULT CHSDataBaseRecord::EnumLinkedAs(REFCLSID enumClass, REFIID riid, void** ppv, BOOL sorted) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IIndexEnumFactory> factory;
  ComPtr<IU32Array> ids;
  ComPtr<IHSDataBase> database;
  // Asked first, so that a class without a usable factory fails before ids are gathered.
  HRESULT hr = GetRegisteredClassObject(enumClass, IID_IIndexEnumFactory, factory.PutVoid());
  if (SUCCEEDED(hr)) hr = LinkedIds(sorted, ids.Put());
  if (SUCCEEDED(hr)) hr = OwnDataBase(database.Put());
  // The order was settled when the array was made, so the factory is not told about sorted.
  return FAILED(hr) ? hr : factory->CreateFromIds(ids.Get(), database.Get(), riid, ppv);
}

HRESULT CHSDataBaseRecord::GetObject(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return object_ ? object_->QueryInterface(riid, ppv) : HS_E_ABSENT;
}

HRESULT CHSDataBaseRecord::SetObject(IUnknown* object) {
  IHSDataBaseObject* held = nullptr;
  HRESULT hr = S_OK;
  // The new reference is taken before the old object is released, so setting the same object again
  // is no problem. An object without IHSDataBaseObject gives an error and leaves the record with
  // none.
  if (object) hr = object->QueryInterface(IID_IHSDataBaseObject, reinterpret_cast<void**>(&held));
  if (object_) object_->Release();
  // Just the reference is kept: unlike Attach, this does not call AttachRecord on the object.
  object_ = held;
  return hr;
}

HRESULT CHSDataBaseRecord::EnumLinks(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IHSDataBase> database;
  HRESULT hr = OwnDataBase(database.Put());
  if (FAILED(hr)) return hr;
  // The constructor refuses a missing link table, and that result comes back through hr.
  auto* links = new (std::nothrow) CHSDataBaseLinkEnum(links_, database.Get(), &hr);
  if (!links) return E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = links->QueryInterface(riid, ppv);
  links->Release();
  return hr;
}

// The object_ pointer must be null on entry, since it is overwritten without a Release; both Load
// methods call DropObject first.
HRESULT CHSDataBaseRecord::Attach(IHSDataBaseObject* object) {
  IHSDataBaseObject* own = nullptr;
  HRESULT hr = UnboundObject(object, &own);
  if (FAILED(hr)) return hr;
  hr = own->AttachRecord(static_cast<IHSDataBaseRecord*>(this));
  if (SUCCEEDED(hr)) {
    // Takes over the reference that UnboundObject gave, so none is added here.
    object_ = own;
    return S_OK;
  }
  own->Release();
  return hr;
}

// Node form: the data's keys 0-3, key 17 the link table, key 16 the
// attached object with its class id.
HRESULT CHSDataBaseRecord::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  if (!data_) return E_UNEXPECTED;
  // The data writes into this same node and not into a child, so its keys 0 to 3 must stay apart
  // from 16 and 17.
  HRESULT hr = data_->Save(node);
  if (SUCCEEDED(hr) && links_) hr = SaveStorableAtPath(node, links_, {17});
  if (SUCCEEDED(hr) && object_) hr = SaveObjectAtPath(node, object_, {16});
  return hr;
}

// A stored object (key 16) that cannot be made fails the load; a record
// stored without one loads without one.
HRESULT CHSDataBaseRecord::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  if (!links_) return E_UNEXPECTED;
  // The old content goes before anything is read, so a load that fails does not bring the former
  // object and links back.
  DropObject();
  // This removes the counter element as well. The stored table brings its own, and SetLink can
  // also start without one.
  links_->RemoveAll();
  HRESULT hr = LoadStorableAtPath(node, links_, {17});
  if (FAILED(hr)) return hr;
  ComPtr<IRHSNode> stored;
  hr = OpenNodePath(FALSE, node, IID_IRHSNode, stored.PutVoid(), {16});
  // Save writes no key 16 for a record without an object, so its absence is a normal end of the
  // load.
  if (hr == HS_E_NO_CHILD) return S_OK;
  if (FAILED(hr)) return hr;
  ComPtr<IHSDataBaseObject> object;
  hr = CreateObjectFromNode(stored.Get(), IID_IHSDataBaseObject, object.PutVoid());
  if (SUCCEEDED(hr) && !object) hr = HS_E_DAMAGED;
  return FAILED(hr) ? hr : Attach(object.Get());
}

// Stream form: the data, the link table, the object or the null marker.
HRESULT CHSDataBaseRecord::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  if (!data_ || !links_) return E_UNEXPECTED;
  HRESULT hr = stream->WriteObjectData(data_);
  if (SUCCEEDED(hr)) hr = stream->WriteObjectData(links_);
  // Called for a null object_ too, so that the reader finds an entry at this place either way.
  if (SUCCEEDED(hr)) hr = stream->WriteObject(object_);
  return FAILED(hr) ? hr : S_OK;
}

// The data was read by the database before; an object other than the null
// marker that cannot be read fails the load.
HRESULT CHSDataBaseRecord::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  if (!links_) return E_UNEXPECTED;
  DropObject();
  // The table is read before the object, in the order in which Save writes them.
  HRESULT hr = stream->ReadInto(links_);
  if (FAILED(hr)) return hr;
  ComPtr<IHSDataBaseObject> object;
  hr = stream->ReadObject(IID_IHSDataBaseObject, object.PutVoid());
  if (FAILED(hr)) return hr;
  // The null marker is read as success with a null object, and the record then stays without one.
  return object ? Attach(object.Get()) : S_OK;
}

// The link enumerator.

CHSDataBaseLinkEnum::CHSDataBaseLinkEnum(IU32u32Array* links, IHSDataBase* database, HRESULT* hr) {
  HRESULT result = links && database ? S_OK : E_INVALIDARG;
  if (SUCCEEDED(result)) result = links->CloneAs(IID_IU32u32Array, reinterpret_cast<void**>(&links_));
  // The database is set just when there is a table, so an enumerator with links_ also has
  // database_. Next relies on this and tests links_ alone.
  if (SUCCEEDED(result)) {
    database_ = database;
    database_->AddRef();
    links_->Reset();
  }
  if (hr) *hr = result;
}

CHSDataBaseLinkEnum::~CHSDataBaseLinkEnum() {
  if (links_) links_->Release();
  if (database_) database_->Release();
}

HRESULT CHSDataBaseLinkEnum::Reset() { return links_ ? links_->Reset() : E_UNEXPECTED; }

// The key-0 element is never handed out. Key and data are given also when
// the linked record cannot be had.
HRESULT CHSDataBaseLinkEnum::Next(DWORD* key, DWORD* data, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!links_) return E_UNEXPECTED;
  U32u32Item link{};
  do {
    HRESULT hr = links_->Next(1, &link, nullptr);
    // The end of the table leaves the loop here, with the table's own result and with key and data
    // unwritten.
    if (hr != S_OK) return hr;
  } while (link.key == 0);
  if (key) *key = link.key;
  if (data) *data = link.value2;
  // A link with key 17, id 5 and data 9 gives 17 and 9 and looks up record 5. The cursor is
  // already past it, so after a failed lookup the caller can go on with the next link.
  return database_->GetObjectById(link.value1, riid, ppv);
}
