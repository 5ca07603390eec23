// The schedules: one Schedule for each schedules set of the index, with
// the type and time of day of each of its schedules. Import keeps a
// schedule whose type and time the file gives again, makes a schedule of
// the registered kind of that type for a new time, and removes from the
// set those the file no longer lists.
#include <vector>

#include "index/indexenums.h"
#include "mobrey/schedules.h"
#include "mobrey/types.h"
#include "platform/nls/nls.h"
#include "storage/com/classreg.h"
#include "storage/status.h"
#include "tool/config/convert.h"
#include "tool/config/values.h"

namespace {

struct Summary {
  DWORD type = 0;
  DWORD hour = 0;
  DWORD minute = 0;
};

HRESULT SummaryOf(IIndexSchedule* schedule, Summary* summary) {
  ComPtr<IRHSNode> definition;
  HRESULT hr = schedule->GetScheduleObject(IID_IRHSNode, definition.PutVoid());
  ComPtr<ISSSchedule> timing;
  if (SUCCEEDED(hr)) hr = ScheduleOfDefinition(definition.Get(), timing.Put());
  if (SUCCEEDED(hr)) hr = timing->GetSummary(&summary->type, &summary->hour, &summary->minute);
  return hr;
}

HRESULT ForEachSchedule(IIndexSchedulesSet* set, const std::function<HRESULT(IIndexSchedule*)>& visit) {
  ComPtr<IIndexScheduleEnum> schedules;
  const HRESULT hr = set->EnumSchedules(IID_IIndexScheduleEnum, schedules.PutVoid());
  if (FAILED(hr)) return hr;
  return ForEachItem(schedules.Get(), visit);
}

HRESULT ExportSchedules(ConfigContext& context, CXmlLibrary& file) {
  ComPtr<IIndexSchedulesSetEnum> sets;
  HRESULT hr = context.index->EnumSchedulesSets(IID_IIndexSchedulesSetEnum, sets.PutVoid());
  if (FAILED(hr)) return hr;
  return ForEachItem(sets.Get(), [&](IIndexSchedulesSet* set) {
    CXmlSchedule& record = file.schedules.Add();
    record.guid = IdOfObject(set);
    return ForEachSchedule(set, [&](IIndexSchedule* schedule) {
      Summary summary;
      const HRESULT read = SummaryOf(schedule, &summary);
      if (FAILED(read)) return read;
      CXmlScheduleTime& time = record.AddTime();
      time.type = LONG(summary.type);
      time.hour = LONG(summary.hour);
      time.minute = LONG(summary.minute);
      return S_OK;
    });
  });
}

// The registered kinds by their type numbers, found once.
class CKinds {
 public:
  // GUID_NULL when no registered kind has the type.
  CLSID KindOf(LONG type) {
    if (!listed_) {
      listed_ = true;
      for (const CLSID& clsid : EnumRegisteredTypes()) {
        ComPtr<ISSSchedule> schedule;
        Summary summary;
        if (SUCCEEDED(CreateLocalInstance(clsid, IID_ISSSchedule, schedule.PutVoid())) &&
            SUCCEEDED(schedule->GetSummary(&summary.type, &summary.hour, &summary.minute)))
          kinds_.emplace_back(summary.type, clsid);
      }
    }
    for (const auto& [kindType, clsid] : kinds_)
      if (LONG(kindType) == type) return clsid;
    return GUID_NULL;
  }

 private:
  bool listed_ = false;
  std::vector<std::pair<DWORD, CLSID>> kinds_;
};

// A schedule of the kind at the time, with the kind's defaults for the
// rest, named and described as imported.
HRESULT MakeSchedule(ConfigContext& context, REFCLSID kind, const CXmlScheduleTime& time,
                     ComPtr<IIndexSchedule>* schedule) {
  if (time.hour < 0 || time.minute < 0) return E_INVALIDARG;
  ComPtr<IWHSNode> definition;
  HRESULT hr = MakeScheduleDefinition(kind, DWORD(time.hour), DWORD(time.minute), definition.Put());
  GUID id{};
  if (SUCCEEDED(hr)) hr = context.index->CreateSchedule(IID_IIndexSchedule, schedule->PutVoid());
  if (SUCCEEDED(hr)) hr = (*schedule)->SetScheduleObject(definition.Get());
  if (SUCCEEDED(hr)) hr = context.index->GenerateGUID(&id);
  if (SUCCEEDED(hr)) hr = (*schedule)->SetMCIDID(&id);
  std::u16string name, description;
  Utf8ToUtf16(context.messages.Format(MSG_LIBRARY_UPDATE_SCHEDULE), &name);
  Utf8ToUtf16(context.messages.Format(MSG_IMPORTED), &description);
  if (SUCCEEDED(hr)) hr = SetNameOfObject(schedule->Get(), name);
  if (SUCCEEDED(hr)) hr = SetDescriptionOfObject(schedule->Get(), description);
  return hr;
}

HRESULT ImportSet(ConfigContext& context, CKinds& kinds, IIndexSchedulesSet* set, const CXmlSchedule& record) {
  struct Held {
    ComPtr<IIndexSchedule> schedule;
    Summary summary;
    bool kept = false;
  };
  std::vector<Held> held;
  HRESULT hr = ForEachSchedule(set, [&](IIndexSchedule* schedule) {
    Held one{ComPtr<IIndexSchedule>(schedule), {}, false};
    const HRESULT read = SummaryOf(schedule, &one.summary);
    if (FAILED(read)) return read;
    held.push_back(std::move(one));
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IIndexSchedule>> made;
  for (const CXmlScheduleTime& time : record.times) {
    bool matched = false;
    for (Held& one : held) {
      if (one.kept || LONG(one.summary.type) != time.type || LONG(one.summary.hour) != time.hour ||
          LONG(one.summary.minute) != time.minute)
        continue;
      one.kept = matched = true;
      break;
    }
    if (matched) continue;
    const CLSID kind = kinds.KindOf(time.type);
    if (IsEqualGUID(kind, GUID_NULL)) {
      context.Note(MSG_SCHEDULE_NOT_ACTIVATED);
      continue;
    }
    ComPtr<IIndexSchedule> schedule;
    hr = MakeSchedule(context, kind, time, &schedule);
    if (FAILED(hr)) return hr;
    made.push_back(std::move(schedule));
  }
  for (const Held& one : held)
    if (!one.kept && FAILED(hr = set->RemoveSchedule(one.schedule.Get()))) return hr;
  for (const ComPtr<IIndexSchedule>& schedule : made)
    if (FAILED(hr = set->AddSchedule(schedule.Get()))) return hr;
  return S_OK;
}

HRESULT ImportSchedules(ConfigContext& context, const CXmlLibrary& file) {
  CKinds kinds;
  for (const CXmlSchedule& record : file.schedules) {
    ComPtr<IIndexSchedulesSet> set;
    HRESULT hr = context.index->FindObject(&record.guid, IID_IIndexSchedulesSet, set.PutVoid());
    if (hr == HS_E_ABSENT) {
      context.Note(MSG_UNKNOWN_SCHEDULE_SET);
      continue;
    }
    if (SUCCEEDED(hr)) hr = ImportSet(context, kinds, set.Get(), record);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT ConvertSchedules(ConfigContext& context, CXmlLibrary& file) {
  return context.Exporting() ? ExportSchedules(context, file) : ImportSchedules(context, file);
}
