#include "index/schedules.h"

#include "index/indexenums.h"
#include "storage/status.h"
#include "storage/streams/streams.h"

REGISTER_INDEX_CLASS(CIndexSchedule);
REGISTER_INDEX_CLASS(CIndexSchedulesSet);

namespace {
constexpr LONG kOwnFieldKey = 11;
constexpr DWORD kSchedulesList = 1;
}  // namespace

// The schedule.

CIndexSchedule::CIndexSchedule(HRESULT* hr) : CIndexObjectImpl(hr) {
  if (hr && FAILED(*hr)) return;
  schedule_ = nullptr;
}

CIndexSchedule::~CIndexSchedule() {
  if (schedule_) schedule_->Release();
}

// Both schedules then share one schedule object; a source without one
// answers 0x80040203 after the common part was copied.
HRESULT CIndexSchedule::CopyFrom(BOOL, IUnknown* source) {
  HRESULT hr = CopyCommonFrom(source);
  if (FAILED(hr)) return hr;
  ComPtr<IIndexSchedule> from;
  hr = source->QueryInterface(IID_IIndexSchedule, from.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> schedule;
  hr = from->GetScheduleObject(IID_IUnknown, schedule.PutVoid());
  return FAILED(hr) ? hr : SetScheduleObject(schedule.Get());
}

HRESULT CIndexSchedule::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  HRESULT hr = SaveObjectField(node, kOwnFieldKey, schedule_);
  return FAILED(hr) ? hr : SaveCommon(node);
}

// On purpose, a child 11 whose object cannot be made fails the load with
// that code, rather than loading a schedule without its object: a later
// save would otherwise lose the schedule's definition.
HRESULT CIndexSchedule::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  if (schedule_) schedule_->Release();
  schedule_ = nullptr;
  ComPtr<IRHSNode> child;
  if (SUCCEEDED(OpenNodePath(FALSE, node, IID_IRHSNode, child.PutVoid(), {kOwnFieldKey}))) {
    const HRESULT hr = CreateObjectFromNode(child.Get(), IID_IUnknown, reinterpret_cast<void**>(&schedule_));
    if (FAILED(hr)) {
      schedule_ = nullptr;
      return hr;
    }
  }
  return LoadCommon(node);
}

HRESULT CIndexSchedule::Save(IoutStream* stream) { return SaveAfterObject(stream, schedule_); }
HRESULT CIndexSchedule::Load(IinStream* stream) { return LoadAfterObject(stream, &schedule_); }

// The schedule set.

CIndexSchedulesSet::CIndexSchedulesSet(HRESULT* hr) : CIndexObjectImpl(hr) {
  if (hr && FAILED(*hr)) return;
  const HRESULT made = CreateRegisteredInstance(CLSID_CU32Array, IID_IU32Array, reinterpret_cast<void**>(&jobIds_));
  if (FAILED(made)) jobIds_ = nullptr;
  if (hr) *hr = made;
}

CIndexSchedulesSet::~CIndexSchedulesSet() {
  if (jobIds_) jobIds_->Release();
}

HRESULT CIndexSchedulesSet::KeepCopyOf(IUnknown* ids) {
  if (jobIds_) jobIds_->Release();
  jobIds_ = nullptr;
  if (!ids) return S_OK;
  ComPtr<IU32Array> given;
  HRESULT hr = ids->QueryInterface(IID_IU32Array, given.PutVoid());
  if (SUCCEEDED(hr)) hr = given->CloneAs(IID_IU32Array, reinterpret_cast<void**>(&jobIds_));
  if (FAILED(hr)) jobIds_ = nullptr;
  return hr;
}

HRESULT CIndexSchedulesSet::GetJobIds(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return jobIds_ ? jobIds_->CloneAs(riid, ppv) : HS_E_ABSENT;
}

HRESULT CIndexSchedulesSet::SetJobIds(IUnknown* ids) { return ids ? KeepCopyOf(ids) : E_INVALIDARG; }

HRESULT CIndexSchedulesSet::AddSchedule(IUnknown* schedule) { return AddMember(kSchedulesList, schedule); }

HRESULT CIndexSchedulesSet::RemoveSchedule(IUnknown* schedule) { return RemoveMember(kSchedulesList, schedule); }

// Without list 1 in the record: an empty enumerator.
HRESULT CIndexSchedulesSet::EnumSchedules(REFIID riid, void** ppv) {
  return EnumMembers(kSchedulesList, CLSID_CIndexScheduleEnum, riid, ppv);
}

// The set takes its own copy of the source's job ids (none when the source
// has none); the schedules stay with the records.
HRESULT CIndexSchedulesSet::CopyFrom(BOOL, IUnknown* source) {
  HRESULT hr = CopyCommonFrom(source);
  if (FAILED(hr)) return hr;
  ComPtr<IIndexSchedulesSet> from;
  hr = source->QueryInterface(IID_IIndexSchedulesSet, from.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> ids;
  hr = from->GetJobIds(IID_IUnknown, ids.PutVoid());
  if (FAILED(hr) && hr != HS_E_ABSENT) return hr;
  return KeepCopyOf(ids.Get());
}

HRESULT CIndexSchedulesSet::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  HRESULT hr = SaveObjectField(node, kOwnFieldKey, jobIds_);
  return FAILED(hr) ? hr : SaveCommon(node);
}

// Without child 11 the list stays as it was; a child 11 whose object cannot
// be made (or is no u32 list) leaves none. Neither fails the load.
HRESULT CIndexSchedulesSet::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  ComPtr<IRHSNode> child;
  if (SUCCEEDED(OpenNodePath(FALSE, node, IID_IRHSNode, child.PutVoid(), {kOwnFieldKey}))) {
    ComPtr<IUnknown> stored;
    if (jobIds_) jobIds_->Release();
    jobIds_ = nullptr;
    if (SUCCEEDED(CreateObjectFromNode(child.Get(), IID_IUnknown, stored.PutVoid())) && stored &&
        FAILED(stored->QueryInterface(IID_IU32Array, reinterpret_cast<void**>(&jobIds_))))
      jobIds_ = nullptr;
  }
  return LoadCommon(node);
}

HRESULT CIndexSchedulesSet::Save(IoutStream* stream) { return SaveAfterObject(stream, jobIds_); }

// A null stream changes nothing.
HRESULT CIndexSchedulesSet::Load(IinStream* stream) {
  return stream ? LoadAfterObject(stream, &jobIds_) : E_INVALIDARG;
}
