/*
 * Implements four kinds of recurring schedule with one class, CSSSchedule, steered by constant
 * ScheduleKind tables that hold each kind's ranges, defaults and day test. A next run time is
 * found by walking forward day by day and asking that test. The same ranges guard values set by a
 * caller and values loaded from a node or stream, so values_ stays in range. For editing,
 * AttachNode must come before Store, which rewrites the attached node. The last two functions
 * build and read a node that names a kind and carries its values.
 */
#include "mobrey/schedules.h"

#include <cstring>

#include "platform/com/comptr.h"
#include "platform/win32/timeapi.h"
#include "storage/com/classreg.h"
#include "storage/arrays/arrays.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/storable.h"
#include "storage/streams/streams.h"
#include "storage/strings/nativestring.h"

REGISTER_STORABLE_CLASS(CSSDailySchedule, CLSID_CSSDailySchedule);
REGISTER_STORABLE_CLASS(CSSWeeklySchedule, CLSID_CSSWeeklySchedule);
REGISTER_STORABLE_CLASS(CSSMonthlySchedule, CLSID_CSSMonthlySchedule);
REGISTER_STORABLE_CLASS(CSSDayOfWeekSchedule, CLSID_CSSDayOfWeekSchedule);

namespace {

// Leads the stream form and is compared on load, so raising it makes streams already written load
// as damage. The node form carries no version.
constexpr DWORD kFormVersion = 1;
constexpr LONGLONG kSecondsPerDay = 86400;
// 0001-01-01 00:00 and 9999-12-31 23:59:59.
constexpr LONGLONG kEarliest = -62135596800LL;
constexpr LONGLONG kLatest = 253402300799LL;
// Every kind fires at least once in any 62 days in a row.
constexpr int kSearchDays = 62;

// Rounds toward minus infinity, where C++ division rounds toward zero. FloorDiv(-1, 86400) is -1,
// so the second before 1970 belongs to day -1 and not to day 0.
LONGLONG FloorDiv(LONGLONG a, LONGLONG b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

bool EveryDay(const DWORD*, LONGLONG) { return true; }

// The mask is the kind's third value: 0x41 has bits 0 and 6 set and fires on Sunday and Saturday.
bool OnWeekdays(const DWORD* values, LONGLONG day) { return (values[2] >> WeekdayOfDays(day)) & 1; }

// A day past the month's end fires on its last day.
bool OnDayOfMonth(const DWORD* values, LONGLONG day) {
  LONGLONG year = 0;
  unsigned month = 0, dom = 0;
  CivilFromDays(day, &year, &month, &dom);
  const unsigned last = DaysInMonth(year, month);
  // For day 31 in April, last is 30, so the test becomes dom == 30 and the month still fires once.
  return dom == (values[2] < last ? values[2] : last);
}

// The week-th given weekday of the month, or its last one for week 5.
bool OnWeekdayOfMonth(const DWORD* values, LONGLONG day) {
  if (WeekdayOfDays(day) != values[2]) return false;
  LONGLONG year = 0;
  unsigned month = 0, dom = 0;
  CivilFromDays(day, &year, &month, &dom);
  // The last such weekday is the one with no further one seven days on. In March 2023 (31 days)
  // Friday the 24th gives 31, not above 31, while the 31st gives 38 and fires.
  if (values[3] == kLastWeek) return dom + 7 > DaysInMonth(year, month);
  // Days 1 to 7 are week 1, 8 to 14 week 2: the 27th gives 26 / 7 + 1 = 4.
  return (dom - 1) / 7 + 1 == values[3];
}

}  // namespace

// After the texts come the type number, the count of values, then defaults, low and high, index by
// index with values_. Entries past the count stay zero and are not range-checked.
const ScheduleKind kDailyKind = {&CLSID_CSSDailySchedule, u"Daily", u"Runs every day at the given time.", 1, 2, {0, 0}, {0, 0}, {23, 59}, EveryDay};
const ScheduleKind kWeeklyKind = {&CLSID_CSSWeeklySchedule, u"Weekly",
                                  u"Runs on the chosen days of the week at the given time.", 2, 3, {0, 0, 0x02}, {0, 0, 1}, {23, 59, kWeekdayMaskAll},
                                  OnWeekdays};
const ScheduleKind kMonthlyKind = {&CLSID_CSSMonthlySchedule, u"Monthly",
                                   u"Runs once a month on the given day at the given time.", 3, 3, {0, 0, 1}, {0, 0, 1}, {23, 59, 31}, OnDayOfMonth};
const ScheduleKind kDayOfWeekKind = {&CLSID_CSSDayOfWeekSchedule, u"Day of the week",
                                     u"Runs on a weekday of a given week of every month at the given time.", 4, 4, {0, 0, 1, 1}, {0, 0, 0, 1}, {23, 59, 6, 5},
                                     OnWeekdayOfMonth};

unsigned WeekdayOfDays(LONGLONG days) {
  // 1970-01-01 was a Thursday.
  return unsigned(days + 4 - FloorDiv(days + 4, 7) * 7);
}

unsigned DaysInMonth(LONGLONG year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Months count from 1. The modulo keeps the index inside the table even for a month outside 1 to
  // 12.
  return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

CSSSchedule::CSSSchedule(const ScheduleKind& kind) : kind_(kind) {
  // All four slots are copied, so those the kind does not use start at zero. A new schedule is
  // thereby valid without a call to SetValues.
  std::memcpy(values_, kind.defaults, sizeof values_);
}

void* CSSSchedule::FindInterface(REFIID riid) {
  // Each interface is a separate base at its own address, so the cast must name it before it
  // becomes void*. IUnknown goes through one fixed base, which keeps the object's COM identity the
  // same for every query.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISSSchedule)) return static_cast<ISSSchedule*>(this);
  if (IsEqualIID(riid, IID_ISSScheduleValues)) return static_cast<ISSScheduleValues*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  if (IsEqualIID(riid, IID_IPageProvider)) return static_cast<IPageProvider*>(this);
  return nullptr;
}

// Reads the first kind_.values entries, so the caller must supply at least that many. Both limits
// are inclusive.
bool CSSSchedule::InRange(const DWORD* values) const {
  for (ULONG i = 0; i < kind_.values; ++i)
    if (values[i] < kind_.low[i] || values[i] > kind_.high[i]) return false;
  return true;
}

HRESULT CSSSchedule::GetNextRunTime(LONGLONG from, LONGLONG, LONGLONG* next) {
  if (!next) return E_INVALIDARG;
  if (from < kEarliest || from > kLatest) return E_INVALIDARG;
  const LONGLONG timeOfDay = LONGLONG(values_[0]) * 3600 + LONGLONG(values_[1]) * 60;
  // The search starts on the day of from itself, since its time of day may still lie ahead.
  const LONGLONG first = FloorDiv(from, kSecondsPerDay);
  for (LONGLONG day = first; day <= first + kSearchDays; ++day) {
    const LONGLONG at = day * kSecondsPerDay + timeOfDay;
    // Strictly later, so a caller that passes the last run time moves on: a daily 06:30 schedule
    // asked at 06:30:00 answers the next day.
    if (at > from && kind_.fires(values_, day)) {
      *next = at;
      return S_OK;
    }
  }
  return E_UNEXPECTED;
}

HRESULT CSSSchedule::GetSummary(DWORD* type, DWORD* hour, DWORD* minute) {
  if (!type || !hour || !minute) return E_INVALIDARG;
  *type = kind_.type;
  *hour = values_[0];
  *minute = values_[1];
  return S_OK;
}

HRESULT CSSSchedule::SetValues(ULONG count, const DWORD* values) {
  // The count is tested before InRange, which reads as many entries as the kind has. Nothing is
  // copied until all checks pass.
  if (!values || count != kind_.values || !InRange(values)) return E_INVALIDARG;
  std::memcpy(values_, values, count * sizeof(DWORD));
  return S_OK;
}

HRESULT CSSSchedule::GetValues(ULONG capacity, DWORD* values, ULONG* count) {
  if (!count) return E_INVALIDARG;
  *count = kind_.values;
  // The count has already been given here, so a call with capacity 0 learns the size needed.
  if (capacity < kind_.values || !values) return HS_E_BUFFER_TOO_SMALL;
  std::memcpy(values, values_, kind_.values * sizeof(DWORD));
  return S_OK;
}

HRESULT CSSSchedule::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  IWHSNodePtr at(node);
  for (ULONG i = 0; i < kind_.values; ++i) at.SetU32(LONG(i + 1), values_[i]);
  return at.Result();
}

HRESULT CSSSchedule::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  // Values are gathered in a local array and reach values_ only once all are read and in range.
  // AttachNode relies on this to keep the defaults when a load fails.
  DWORD values[4] = {};
  for (ULONG i = 0; i < kind_.values; ++i) {
    const HRESULT hr = ReadNodeField(node, HSGetU32(&values[i]), {LONG(i + 1)});
    if (FAILED(hr)) return hr;
  }
  if (!InRange(values)) return HS_E_DAMAGED;
  std::memcpy(values_, values, sizeof values_);
  return S_OK;
}

HRESULT CSSSchedule::SaveWithClassId(IWHSNode* node) { return SaveNodeWithClassId(this, node, *kind_.clsid); }

HRESULT CSSSchedule::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  IoutStreamPtr out(stream);
  out.WriteU32(kFormVersion);
  for (ULONG i = 0; i < kind_.values; ++i) out.WriteU32(values_[i]);
  return out.Result();
}

HRESULT CSSSchedule::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  DWORD version = 0;
  DWORD values[4] = {};
  IinStreamPtr in(stream);
  in.ReadU32(&version);
  // The version is judged only if it was really read; a stream that ends early falls through and
  // answers the stream's own status below.
  if (SUCCEEDED(in.Result()) && version != kFormVersion) return HS_E_DAMAGED;
  for (ULONG i = 0; i < kind_.values; ++i) in.ReadU32(&values[i]);
  if (FAILED(in.Result())) return in.Result();
  if (!InRange(values)) return HS_E_DAMAGED;
  std::memcpy(values_, values, sizeof values_);
  return S_OK;
}

HRESULT CSSSchedule::SaveWithClassId(IoutStream* stream) { return SaveStreamWithClassId(this, stream, *kind_.clsid); }

// ---- The kind as a page provider ---------------------------------------------------

namespace {

// Read anew at each EnumPages call, so a maker installed late also serves schedules that already
// exist.
SchedulePageMaker g_pageMaker = nullptr;
constexpr DWORD kEnglish = 0x0409;

HRESULT EnglishText(const char16_t* text, REFIID riid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  ComPtr<IWNativeString16> made;
  HRESULT hr = CreateLocalInstance(CLSID_CUnicodeNativeString, IID_IWNativeString16, made.PutVoid());
  // A success without an object becomes a failure here, before made is dereferenced.
  if (SUCCEEDED(hr) && !made) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = made->SetString(text, kEnglish);
  if (SUCCEEDED(hr)) hr = made->QueryInterface(riid, object);
  return hr;
}

}  // namespace

HRESULT PeekNodeClassId(IUnknown* node, CLSID* clsid) {
  if (!node || !clsid) return E_INVALIDARG;
  // All four children must exist before ReadNodeClassId runs, because it would create the ones it
  // lacks. The S_FALSE answer passes SUCCEEDED, so callers must compare with S_OK.
  for (const LONG key : {-2, -3, -4, -5}) {
    ComPtr<IRHSNode> child;
    if (FAILED(OpenNodePath(FALSE, node, IID_IRHSNode, child.PutVoid(), {key}))) return S_FALSE;
  }
  return ReadNodeClassId(node, clsid) == S_OK ? S_OK : S_FALSE;
}

void SetSchedulePageMaker(SchedulePageMaker maker) { g_pageMaker = maker; }

HRESULT CSSSchedule::GetName(LCID, REFIID riid, void** object) { return EnglishText(kind_.name, riid, object); }

HRESULT CSSSchedule::GetDescription(LCID, REFIID riid, void** object) {
  return EnglishText(kind_.description, riid, object);
}

HRESULT CSSSchedule::AttachNode(IUnknown* node) {
  if (!node) return E_INVALIDARG;
  ComPtr<IWHSNode> writable;
  // Queried before any member changes: a node that cannot be written leaves the former node and
  // values in place.
  HRESULT hr = node->QueryInterface(IID_IWHSNode, writable.PutVoid());
  if (FAILED(hr)) return hr;
  attached_ = writable;
  std::memcpy(values_, kind_.defaults, sizeof values_);
  // Only this kind's own values are taken; the class id is compared, never
  // created.
  CLSID held{};
  // The result of Load can be ignored, because a failed load leaves the defaults set above.
  if (PeekNodeClassId(writable.Get(), &held) == S_OK && IsEqualGUID(held, *kind_.clsid)) Load(writable.Get());
  return S_OK;
}

HRESULT CSSSchedule::EnumPages(DWORD context, DWORD wizard, REFIID riid, void** enumerator) {
  if (!enumerator) return E_INVALIDARG;
  *enumerator = nullptr;
  // Checked because the output pointer is cast to this one interface type below.
  if (!IsEqualIID(riid, IID_IEnumProviderPages)) return E_NOINTERFACE;
  if (!g_pageMaker) return E_NOTIMPL;
  return g_pageMaker(this, context, wizard, reinterpret_cast<IEnumProviderPages**>(enumerator));
}

// Accepts without writing anything; the values reach the node through Store.
HRESULT CSSSchedule::Commit(HWND) { return S_OK; }

HRESULT CSSSchedule::Store() {
  if (!attached_) return E_UNEXPECTED;
  // Saving alone would leave stale keys: a monthly schedule writes keys 1 to 3, and key 4 of a
  // day-of-week schedule would remain.
  const HRESULT hr = attached_->RemoveAllChildren();
  return FAILED(hr) ? hr : SaveWithClassId(attached_.Get());
}

// ---- The stored object of an index schedule -------------------------------------

namespace {

constexpr LONG kDefinitionKindKey = 1;
constexpr LONG kDefinitionValuesKey = 2;

}  // namespace

HRESULT MakeScheduleDefinition(REFCLSID kind, DWORD hour, DWORD minute, IWHSNode** definition) {
  if (!definition) return E_INVALIDARG;
  *definition = nullptr;
  ComPtr<ISSScheduleValues> values;
  HRESULT hr = CreateLocalInstance(kind, IID_ISSScheduleValues, values.PutVoid());
  DWORD held[4] = {};
  ULONG count = 0;
  if (SUCCEEDED(hr)) hr = values->GetValues(4, held, &count);
  // The hour and minute are written to the first two slots, so a kind must have at least those.
  // SetValues then refuses a time such as 24:00.
  if (SUCCEEDED(hr) && count < 2) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) {
    held[0] = hour;
    held[1] = minute;
    hr = values->SetValues(count, held);
  }
  ComPtr<IHSStorable> storable;
  ComPtr<IWHSNode> made, kindNode, valuesNode;
  if (SUCCEEDED(hr)) hr = values->QueryInterface(IID_IHSStorable, storable.PutVoid());
  if (SUCCEEDED(hr)) hr = CreateLocalInstance(CLSID_CHSNode, IID_IWHSNode, made.PutVoid());
  if (SUCCEEDED(hr)) hr = OpenNodePath(TRUE, made.Get(), IID_IWHSNode, kindNode.PutVoid(), {kDefinitionKindKey});
  if (SUCCEEDED(hr)) hr = WriteNodeClassId(kindNode.Get(), &kind);
  if (SUCCEEDED(hr))
    hr = OpenNodePath(TRUE, made.Get(), IID_IWHSNode, valuesNode.PutVoid(), {kDefinitionValuesKey});
  if (SUCCEEDED(hr)) hr = storable->SaveWithClassId(valuesNode.Get());
  // Handed over only after every step succeeded, so on failure the caller's pointer stays null.
  if (SUCCEEDED(hr)) *definition = made.Detach();
  return hr;
}

HRESULT ScheduleOfDefinition(IUnknown* definition, ISSSchedule** schedule) {
  if (!definition || !schedule) return E_INVALIDARG;
  *schedule = nullptr;
  ComPtr<IRHSNode> values;
  // Only the values child is read, as it carries its own class id; the kind child is not
  // consulted. A node without it answers the status of the lookup.
  const HRESULT hr = OpenNodePath(FALSE, definition, IID_IRHSNode, values.PutVoid(), {kDefinitionValuesKey});
  if (FAILED(hr)) return hr;
  return CreateObjectFromNode(values.Get(), IID_ISSSchedule, reinterpret_cast<void**>(schedule));
}
