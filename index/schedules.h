// Schedules (one schedule definition each, kept as an opaque storable
// object) and schedule sets (the schedules of a CID with the scheduler job
// ids published for them).
#pragma once

#include "index/indexobject.h"
#include "storage/arrays/arrays.h"

// The schedule object at node key 11 and first in the stream; copies share
// it. The schedule object's two operations are its only own ones.
class CIndexSchedule final : public CIndexObjectImpl<IIndexSchedule, CLSID_CIndexSchedule, INDEX_KIND_SCHEDULE> {
 public:
  explicit CIndexSchedule(HRESULT* hr);
  ~CIndexSchedule() override;

  HRESULT CopyFrom(BOOL copyAll, IUnknown* source) override;
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;

  HRESULT SetScheduleObject(IUnknown* schedule) override { return Keep(&schedule_, schedule); }
  HRESULT GetScheduleObject(REFIID riid, void** ppv) override { return Hand(schedule_, riid, ppv); }

 private:
  IUnknown* schedule_ = nullptr;
};

// The job-id list at node key 11 and first in the stream; copies take a
// copy of it. The schedules are link list 1 of the set's record.
class CIndexSchedulesSet final
    : public CIndexObjectImpl<IIndexSchedulesSet, CLSID_CIndexSchedulesSet, INDEX_KIND_SCHEDULESSET> {
 public:
  // Makes the empty job-id list (sorted, duplicates allowed).
  explicit CIndexSchedulesSet(HRESULT* hr);
  ~CIndexSchedulesSet() override;

  HRESULT CopyFrom(BOOL copyAll, IUnknown* source) override;
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;

  HRESULT AddSchedule(IUnknown* schedule) override;
  HRESULT RemoveSchedule(IUnknown* schedule) override;
  HRESULT EnumSchedules(REFIID riid, void** ppv) override;
  // Without a list: 0x80040203.
  HRESULT GetJobIds(REFIID riid, void** ppv) override;
  // A null argument is refused with E_INVALIDARG and the list kept.
  HRESULT SetJobIds(IUnknown* ids) override;

 private:
  // The set keeps its own copy of ids (asked for IU32Array); without one,
  // no list.
  HRESULT KeepCopyOf(IUnknown* ids);

  IU32Array* jobIds_ = nullptr;
};

DECLARE_CLASS_REGISTRATION(CIndexSchedule);
DECLARE_CLASS_REGISTRATION(CIndexSchedulesSet);
