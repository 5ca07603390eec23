/*
 * Binds an object to the database record it lives in and passes its id, flag and rollout calls on
 * to that record. Lists are records of their own: a link key of the object's record leads to a
 * list record, whose links lead to the members. The enumerators walk an array of record ids and
 * ask the database for the record, or for the object in it, as an id comes up. AttachRecord has to
 * come first, since the calls that need the record give E_UNEXPECTED without it.
 */
#include "storage/db/dbobject.h"

#include <new>

#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/status.h"

// The database object base.

void* CHSDataBaseObject::FindDataBaseObject(REFIID riid) {
  return IsEqualIID(riid, IID_IHSDataBaseObject) ? static_cast<IHSDataBaseObject*>(this) : nullptr;
}

// Kept without a reference: the record holds this object.
HRESULT CHSDataBaseObject::AttachRecord(IUnknown* record) { return KeepUncounted(record, &record_); }

// Hands out a counted reference, which the caller must release. A failure is also how
// UnboundObject in the record code knows that an object is still free.
HRESULT CHSDataBaseObject::QueryRecord(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return record_ ? record_->QueryInterface(riid, ppv) : E_UNEXPECTED;
}

// The macro holds the whole function body, return included. An object that is not attached answers
// E_UNEXPECTED and leaves the out parameters unwritten.
#define FORWARD_TO_RECORD(call) return record_ ? record_->call : E_UNEXPECTED

HRESULT CHSDataBaseObject::GetId(DWORD* id) { FORWARD_TO_RECORD(GetId(id)); }
HRESULT CHSDataBaseObject::GetMCIDID(const GUID** mcidid) { FORWARD_TO_RECORD(GetMCIDID(mcidid)); }
HRESULT CHSDataBaseObject::SetMCIDID(const GUID* mcidid) { FORWARD_TO_RECORD(SetMCIDID(mcidid)); }
HRESULT CHSDataBaseObject::TestFlag0() { FORWARD_TO_RECORD(TestFlag0()); }
HRESULT CHSDataBaseObject::SetFlag0(BOOL on) { FORWARD_TO_RECORD(SetFlag0(on)); }
HRESULT CHSDataBaseObject::TestFlag1() { FORWARD_TO_RECORD(TestFlag1()); }
HRESULT CHSDataBaseObject::SetFlag1(BOOL on) { FORWARD_TO_RECORD(SetFlag1(on)); }
HRESULT CHSDataBaseObject::SetRolloutNumber(DWORD number) { FORWARD_TO_RECORD(SetRolloutNumber(number)); }
HRESULT CHSDataBaseObject::NextRolloutNumber(DWORD* number) { FORWARD_TO_RECORD(NextRolloutNumber(number)); }
HRESULT CHSDataBaseObject::GetRolloutNumber(DWORD* number) { FORWARD_TO_RECORD(GetRolloutNumber(number)); }

#undef FORWARD_TO_RECORD

// The MCIDID, the rollout number and a set flag 1 come over; flag 0 never.
HRESULT CHSDataBaseObject::CopyBaseFrom(IUnknown* source) {
  if (!source) return E_INVALIDARG;
  ComPtr<IHSDataBaseObject> from;
  HRESULT hr = source->QueryInterface(IID_IHSDataBaseObject, from.PutVoid());
  if (FAILED(hr)) return hr;
  const GUID* mcidid = nullptr;
  DWORD rollout = 0;
  // GetMCIDID gives S_FALSE for an unset value, so the test is for S_OK and not for success. The
  // setter's result is dropped: where the index already holds the value, SetMCIDID refuses it and
  // the copying goes on without it.
  if (from->GetMCIDID(&mcidid) == S_OK) SetMCIDID(mcidid);
  if (from->GetRolloutNumber(&rollout) == S_OK) SetRolloutNumber(rollout);
  if (from->TestFlag1() == S_OK) SetFlag1(TRUE);
  return S_OK;
}

// The key gives the linked record, and that record gives its object. A linked record without an
// object ends in the HS_E_ABSENT of its GetObject.
HRESULT CHSDataBaseObject::GetLinkObject(DWORD key, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!record_) return E_UNEXPECTED;
  ComPtr<IHSDataBaseRecord> linked;
  HRESULT hr = record_->GetLinkedRecord(key, nullptr, IID_IHSDataBaseRecord, linked.PutVoid());
  return FAILED(hr) ? hr : linked->GetObject(riid, ppv);
}

HRESULT CHSDataBaseObject::EnumLinkObjects(DWORD key, REFIID riid, void** ppv, BOOL sorted) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!record_) return E_UNEXPECTED;
  ComPtr<IHSDataBaseRecord> list;
  HRESULT hr = record_->GetLinkedRecord(key, nullptr, IID_IHSDataBaseRecord, list.PutVoid());
  if (SUCCEEDED(hr)) return list->EnumLinkedObjects(riid, ppv, sorted);
  // Just a missing link counts as an empty list; other failures go back to the caller.
  if (hr != HS_E_ABSENT) return hr;
  // Without ids and database the constructor makes a fresh array. NextAs then finds position 0 of
  // 0 and answers S_FALSE, so callers can loop over a list that nobody has made yet.
  auto* empty = new (std::nothrow) CIndexObjectEnum(nullptr, nullptr, sorted, &hr);
  if (!empty) return E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = empty->QueryInterface(riid, ppv);
  // Drops the reference from new. After a good QueryInterface the caller's reference keeps the
  // enumerator alive; otherwise this destroys it.
  empty->Release();
  return hr;
}

HRESULT CHSDataBaseObject::GetLinkedObject(DWORD key, REFCLSID enumClass, REFIID riid, void** ppv, BOOL sorted) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!record_) return E_UNEXPECTED;
  ComPtr<IHSDataBaseRecord> list;
  HRESULT hr = record_->GetLinkedRecord(key, nullptr, IID_IHSDataBaseRecord, list.PutVoid());
  if (SUCCEEDED(hr)) return list->EnumLinkedAs(enumClass, riid, ppv, sorted);
  // Without a list record there are no ids to hand over, so a plain instance of the class is made
  // and sorted has no effect.
  return hr == HS_E_ABSENT ? CreateRegisteredInstance(enumClass, riid, ppv) : hr;
}

// The object must already be attached to a record, because the link stores that record's id. A
// *key of 0 comes back as the key chosen.
HRESULT CHSDataBaseObject::LinkObject(DWORD* key, DWORD data, IUnknown* object) {
  if (!object) return E_INVALIDARG;
  if (!record_) return E_UNEXPECTED;
  return record_->SetLinkObject(key, object, data);
}

HRESULT CHSDataBaseObject::CreateLinkedRecord(DWORD* key, DWORD data, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!record_) return E_UNEXPECTED;
  ComPtr<IHSDataBase> database;
  ComPtr<IHSDataBaseRecord> created;
  HRESULT hr = record_->GetDataBase(IID_IHSDataBase, database.PutVoid());
  if (SUCCEEDED(hr)) hr = database->CreateRecord(IID_IHSDataBaseRecord, created.PutVoid());
  // SetLinkRecord asks the new record for its id, so the record has to be created first.
  if (SUCCEEDED(hr)) hr = record_->SetLinkRecord(key, created.Get(), data);
  return FAILED(hr) ? hr : created->QueryInterface(riid, ppv);
}

namespace {

// The record behind a list member: the member as a database object, or
// the member itself as a record.
HRESULT MemberRecord(IUnknown* item, IHSDataBaseRecord** record) {
  *record = nullptr;
  if (!item) return E_INVALIDARG;
  ComPtr<IHSDataBaseObject> object;
  // For a database object the answer of QueryRecord is final: an object without a record fails
  // here and is not tried as a record itself.
  if (SUCCEEDED(item->QueryInterface(IID_IHSDataBaseObject, object.PutVoid())))
    return object->QueryRecord(IID_IHSDataBaseRecord, reinterpret_cast<void**>(record));
  return item->QueryInterface(IID_IHSDataBaseRecord, reinterpret_cast<void**>(record));
}

}  // namespace

HRESULT CHSDataBaseObject::AddToList(DWORD listKey, DWORD* itemKey, DWORD data, IUnknown* item) {
  if (!item) return E_INVALIDARG;
  if (!record_) return E_UNEXPECTED;
  ComPtr<IHSDataBaseRecord> list, member;
  // The member is resolved before the list is touched, so an item without a record does not leave
  // a new, empty list record behind.
  HRESULT hr = MemberRecord(item, member.Put());
  if (FAILED(hr)) return hr;
  if (FAILED(record_->GetLinkedRecord(listKey, nullptr, IID_IHSDataBaseRecord, list.PutVoid()))) {
    // A nonzero listKey goes in as a named key, so the new list record is linked under exactly
    // that key. A copy is passed because the call writes the key back.
    DWORD key = listKey;
    hr = CreateLinkedRecord(&key, 0, IID_IHSDataBaseRecord, list.PutVoid());
    if (FAILED(hr)) return hr;
  }
  return list->SetLinkRecord(itemKey, member.Get(), data);
}

// Links are matched by record id, not by pointer. A missing list gives HS_E_ABSENT, and so does an
// item that the list has no link to.
HRESULT CHSDataBaseObject::RemoveFromList(DWORD listKey, IUnknown* item) {
  if (!record_) return E_UNEXPECTED;
  ComPtr<IHSDataBaseRecord> list, member;
  HRESULT hr = record_->GetLinkedRecord(listKey, nullptr, IID_IHSDataBaseRecord, list.PutVoid());
  if (SUCCEEDED(hr)) hr = MemberRecord(item, member.Put());
  DWORD id = 0;
  if (SUCCEEDED(hr)) hr = member->GetId(&id);
  return FAILED(hr) ? hr : list->RemoveLinkTo(id);
}

// The generic enumerators.

#define ENUM_MEMBER(ReturnType)                                \
  template <typename Interface, typename Generic, bool kObjects> \
  ReturnType CRecordIdEnumBase<Interface, Generic, kObjects>

ENUM_MEMBER(HRESULT)::NewList(BOOL sorted) {
  auto* list = new (std::nothrow) CU32Array;
  if (!list) return E_OUTOFMEMORY;
  list->SetAllowDuplicates(FALSE);
  list->SetSorted(sorted);
  // The array starts with one reference, which ids_ takes over and the destructor releases.
  ids_ = list;
  return S_OK;
}

ENUM_MEMBER()::CRecordIdEnumBase(IUnknown* ids, IUnknown* database, BOOL sorted, HRESULT* hr) {
  HRESULT result = ids ? ids->QueryInterface(IID_IU32Array, reinterpret_cast<void**>(&ids_)) : NewList(sorted);
  // A given array is shared, not copied, so this reset moves the cursor for its other users too.
  // The sorted argument counts just for a new array.
  if (SUCCEEDED(result) && ids) ids_->Reset();
  if (SUCCEEDED(result) && database)
    result = database->QueryInterface(IID_IHSDataBase, reinterpret_cast<void**>(&database_));
  if (hr) *hr = result;
}

namespace {

// The list and database of an enumerator of either kind.
template <typename Source>
HRESULT PartsOf(Source* source, IU32Array** ids, IHSDataBase** database) {
  // HS_E_ABSENT means that the source has no array or no database, which is no error: the new
  // enumerator starts without that part.
  HRESULT hr = source->GetIdList(IID_IU32Array, reinterpret_cast<void**>(ids));
  if (FAILED(hr) && hr != HS_E_ABSENT) return hr;
  hr = source->GetDataBase(IID_IHSDataBase, reinterpret_cast<void**>(database));
  return FAILED(hr) && hr != HS_E_ABSENT ? hr : S_OK;
}

// The source may be of either kind, so an object enumerator can be built from a record enumerator
// and the other way round.
HRESULT EnumParts(IUnknown* source, IU32Array** ids, IHSDataBase** database) {
  ComPtr<IIndexObjectEnum> objects;
  if (SUCCEEDED(source->QueryInterface(IID_IIndexObjectEnum, objects.PutVoid())))
    return PartsOf(objects.Get(), ids, database);
  ComPtr<IHSDataBaseRecordEnum> records;
  HRESULT hr = source->QueryInterface(IID_IHSDataBaseRecordEnum, records.PutVoid());
  return FAILED(hr) ? hr : PartsOf(records.Get(), ids, database);
}

}  // namespace

ENUM_MEMBER()::CRecordIdEnumBase(IUnknown* source, BOOL sorted, HRESULT* hr) {
  HRESULT result = source ? EnumParts(source, &ids_, &database_) : S_OK;
  if (SUCCEEDED(result)) result = ids_ ? ids_->Reset() : NewList(sorted);
  if (hr) *hr = result;
}

ENUM_MEMBER()::~CRecordIdEnumBase() {
  if (ids_) ids_->Release();
  if (database_) database_->Release();
}

// In the object form riid is asked of the object inside the record, so a record without an object
// fails. The database_ pointer must be set, which NextAs checks before it calls.
ENUM_MEMBER(HRESULT)::Fetch(DWORD id, REFIID riid, void** ppv) {
  if constexpr (kObjects) {
    ComPtr<IHSDataBaseRecord> record;
    HRESULT hr = database_->GetObjectById(id, IID_IHSDataBaseRecord, record.PutVoid());
    return FAILED(hr) ? hr : record->GetObject(riid, ppv);
  } else {
    return database_->GetObjectById(id, riid, ppv);
  }
}

ENUM_MEMBER(HRESULT)::NextAs(ULONG count, REFIID riid, void** items, ULONG* fetched) {
  if (fetched) *fetched = 0;
  if (!ids_) return S_FALSE;
  if (count == 0) return S_OK;
  if (!items) return E_INVALIDARG;
  // Ids without a database to look them up in are a caller's mistake, not
  // an empty set.
  if (!database_) {
    ULONG at = 0, total = 0;
    ids_->GetCurrentIndex(&at);
    ids_->GetCount(&total);
    return at < total ? E_UNEXPECTED : S_FALSE;
  }
  // With a count of 3 and two ids left, two items are filled, fetched is 2 and the result is
  // S_FALSE. Items given out before an early stop belong to the caller.
  for (ULONG i = 0; i < count; ++i) {
    DWORD id = 0;
    HRESULT hr = ids_->Next(1, &id, nullptr);
    if (hr != S_OK) return hr;
    // The cursor has already passed this id, so after a failed Fetch the next call goes on with
    // the id behind it.
    hr = Fetch(id, riid, &items[i]);
    if (FAILED(hr)) return hr;
    if (fetched) ++*fetched;
  }
  return S_OK;
}

ENUM_MEMBER(HRESULT)::Next(ULONG count, IUnknown** items, ULONG* fetched) {
  return NextAs(count, kObjects ? IID_IHSDataBaseObject : IID_IHSDataBaseRecord, reinterpret_cast<void**>(items),
                fetched);
}

ENUM_MEMBER(HRESULT)::Skip(ULONG count) { return ids_ ? ids_->Skip(count) : S_FALSE; }

ENUM_MEMBER(HRESULT)::Reset() { return ids_ ? ids_->Reset() : S_FALSE; }

ENUM_MEMBER(HRESULT)::Clone(Interface** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  HRESULT hr = S_OK;
  // The twin gets the same array and its constructor resets it, so cloning also puts this
  // enumerator back at the start.
  auto* twin = new (std::nothrow) Generic(ids_, database_, TRUE, &hr);
  if (!twin) return E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = twin->QueryInterface(IidOf<Interface>(), reinterpret_cast<void**>(copy));
  twin->Release();
  return hr;
}

namespace {
HRESULT ItemId(IUnknown* item, DWORD* id) {
  ComPtr<IHSDataBaseRecord> record;
  HRESULT hr = MemberRecord(item, record.Put());
  return FAILED(hr) ? hr : record->GetId(id);
}
}  // namespace

ENUM_MEMBER(HRESULT)::Add(IUnknown* item) {
  if (!ids_) return E_UNEXPECTED;
  DWORD id = 0;
  HRESULT hr = ItemId(item, &id);
  // The array keeps the id alone; no reference to the item is held.
  return FAILED(hr) ? hr : ids_->Add(id, nullptr);
}

ENUM_MEMBER(HRESULT)::Remove(IUnknown* item) {
  if (!ids_) return E_UNEXPECTED;
  DWORD id = 0;
  ULONG at = 0;
  HRESULT hr = ItemId(item, &id);
  if (SUCCEEDED(hr)) hr = ids_->Find(id, &at);
  if (FAILED(hr)) return hr;
  // A Find that succeeds without S_OK has found nothing, so at is not a position to remove.
  return hr == S_OK ? ids_->RemoveAt(at) : HS_E_ABSENT;
}

ENUM_MEMBER(HRESULT)::AddIds(IUnknown* ids) {
  if (!ids) return E_INVALIDARG;
  if (!ids_) return E_UNEXPECTED;
  ComPtr<IU32Enum> source;
  HRESULT hr = ids->QueryInterface(IID_IU32Enum, source.PutVoid());
  if (FAILED(hr)) return hr;
  source->Reset();
  DWORD id = 0;
  // In an array without duplicates, adding 4 and 5 to 3 and 4 leaves 3, 4 and 5. Another failure
  // stops the loop, and the ids added before it stay.
  while ((hr = source->Next(1, &id, nullptr)) == S_OK) {
    hr = ids_->Add(id, nullptr);
    if (FAILED(hr) && hr != HS_E_ALREADY_PRESENT) return hr;
  }
  return FAILED(hr) ? hr : S_OK;
}

ENUM_MEMBER(HRESULT)::Merge(IUnknown* other) {
  if (!other) return E_INVALIDARG;
  ComPtr<Interface> peer;
  HRESULT hr = other->QueryInterface(IidOf<Interface>(), peer.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> list, theirs;
  hr = peer->GetIdList(IID_IU32Enum, list.PutVoid());
  if (hr == HS_E_ABSENT) return S_OK;
  if (FAILED(hr)) return hr;
  hr = peer->GetDataBase(IID_IUnknown, theirs.PutVoid());
  if (FAILED(hr) && hr != HS_E_ABSENT) return hr;
  // An id has a meaning just within its own database, so lists of two different databases are not
  // mixed.
  if (theirs) {
    if (database_) {
      ComPtr<IUnknown> mine;
      // COM promises a stable pointer for IUnknown alone, so the two databases are compared
      // through it.
      database_->QueryInterface(IID_IUnknown, mine.PutVoid());
      if (mine.Get() != theirs.Get()) return E_INVALIDARG;
    } else {
      // An enumerator without a database takes over the other's and holds a reference to it in
      // database_.
      hr = theirs->QueryInterface(IID_IHSDataBase, reinterpret_cast<void**>(&database_));
      if (FAILED(hr)) return hr;
    }
  }
  return AddIds(list.Get());
}

ENUM_MEMBER(HRESULT)::GetIdList(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return ids_ ? ids_->QueryInterface(riid, ppv) : HS_E_ABSENT;
}

ENUM_MEMBER(HRESULT)::GetDataBase(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return database_ ? database_->QueryInterface(riid, ppv) : HS_E_ABSENT;
}

ENUM_MEMBER(HRESULT)::GetCount(ULONG* count) {
  if (!count) return E_INVALIDARG;
  return ids_ ? ids_->GetCount(count) : S_FALSE;
}

#undef ENUM_MEMBER

// The member bodies are in this file, so both kinds are instantiated here to match the extern
// declarations in the header. A further kind needs its own line.
template class CRecordIdEnumBase<IIndexObjectEnum, CIndexObjectEnum, true>;
template class CRecordIdEnumBase<IHSDataBaseRecordEnum, CHSDataBaseRecordEnum, false>;
