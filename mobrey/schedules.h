// The schedule classes of the schedule component: four kinds of schedule
// (daily, weekly, monthly, day of the week in a month), each a storable
// object that answers the next run time after a given time. Times are
// local wall-clock seconds since 1970-01-01 00:00 in 64 bits; the
// arithmetic is calendar arithmetic on those values (proleptic Gregorian,
// no time-zone or daylight-saving step). The stored forms are written down
// in FORMAT.md beside this file.
#pragma once

#include "platform/com/comptr.h"
#include "platform/ui/pageprovider.h"
#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"

COM_INTERFACE(ISSSchedule) : IUnknown {
  // The first fire time strictly after from. previous is the time of the
  // run the caller last made; the kinds here do not use it. A time outside
  // the years 1 to 9999 answers E_INVALIDARG.
  virtual HRESULT GetNextRunTime(LONGLONG from, LONGLONG previous, LONGLONG* next) = 0;
  // The kind's type number (1 daily, 2 weekly, 3 monthly, 4 day of week)
  // and its time of day.
  virtual HRESULT GetSummary(DWORD* type, DWORD* hour, DWORD* minute) = 0;

 protected:
  ~ISSSchedule() = default;
};
DECLARE_IID(ISSSchedule, "{7C6C1A54-F8CF-11D3-817A-00500445A916}");

// The values of a schedule, in key order: hour and minute, then the kind's
// own (weekly: the weekday mask; monthly: the day; day of week: the
// weekday and the week).
COM_INTERFACE(ISSScheduleValues) : IUnknown {
  // count must be the kind's number of values; a value out of its range
  // answers E_INVALIDARG and changes nothing.
  virtual HRESULT SetValues(ULONG count, const DWORD* values) = 0;
  // *count receives the kind's number of values, which are copied when
  // capacity holds them (0x80040200 otherwise).
  virtual HRESULT GetValues(ULONG capacity, DWORD* values, ULONG* count) = 0;

 protected:
  ~ISSScheduleValues() = default;
};
DECLARE_IID(ISSScheduleValues, "{D146F5B9-44F7-4EC2-9EB4-E0652119EC25}");

inline constexpr CLSID CLSID_CSSDailySchedule = MakeGuid("{3748DE47-ED7F-4E51-9BC8-CC6C510FEDE5}");
inline constexpr CLSID CLSID_CSSWeeklySchedule = MakeGuid("{1619AB00-491C-4EE2-82D9-3EE96917A63F}");
inline constexpr CLSID CLSID_CSSMonthlySchedule = MakeGuid("{317C6311-A3C3-4B83-9F16-C0718E88E880}");
inline constexpr CLSID CLSID_CSSDayOfWeekSchedule = MakeGuid("{374E8F3E-92DE-4836-A5F1-0B679F5B220B}");

// The weekday bits of a weekly schedule: bit 0 Sunday to bit 6 Saturday.
constexpr DWORD kWeekdayMaskAll = 0x7F;
// The week of a day-of-week schedule that stands for the last one.
constexpr DWORD kLastWeek = 5;

// What tells the kinds apart.
struct ScheduleKind {
  const CLSID* clsid;
  const char16_t* name;         // English
  const char16_t* description;
  DWORD type;
  ULONG values;         // stored values, 2 to 4
  DWORD defaults[4];    // at construction
  DWORD low[4];         // the range of each value
  DWORD high[4];
  // Does day (days since 1970-01-01, weekday 0 Sunday) fire?
  bool (*fires)(const DWORD* values, LONGLONG day);
};

class CSSSchedule;

// Makes the pages of a kind for a sheet (the console's module installs one;
// without it a kind has no pages).
using SchedulePageMaker = HRESULT (*)(CSSSchedule* kind, DWORD context, DWORD wizard, IEnumProviderPages** pages);
void SetSchedulePageMaker(SchedulePageMaker maker);

// One schedule of a kind. As a page provider it edits the parameters node
// it is attached to: its name and description are English string objects,
// its pages come from the installed page maker, and Commit accepts.
class CSSSchedule : public ISSSchedule, public ISSScheduleValues, public IHSStorable, public IStreamable,
                    public IPageProvider, public CObjectBase {
 public:
  explicit CSSSchedule(const ScheduleKind& kind);

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT GetNextRunTime(LONGLONG from, LONGLONG previous, LONGLONG* next) override;
  HRESULT GetSummary(DWORD* type, DWORD* hour, DWORD* minute) override;
  HRESULT SetValues(ULONG count, const DWORD* values) override;
  HRESULT GetValues(ULONG capacity, DWORD* values, ULONG* count) override;

  // Node: U32 values at keys 1 to 4. Stream: u32 form version 1, then the
  // values. A value out of its range or another form version loads as
  // damage (0x80040503), leaving the schedule as it was.
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  // The node's values when it holds this kind's (its class id and values
  // in range), else the kind's defaults; the node is kept for Store.
  HRESULT GetName(LCID locale, REFIID riid, void** object) override;
  HRESULT GetDescription(LCID locale, REFIID riid, void** object) override;
  HRESULT AttachNode(IUnknown* node) override;
  HRESULT EnumPages(DWORD context, DWORD wizard, REFIID riid, void** enumerator) override;
  HRESULT Commit(HWND sheet) override;

  const ScheduleKind& Kind() const { return kind_; }
  // The attached node emptied, then this schedule's node form with its
  // class id written into it: the node never keeps another kind's values.
  HRESULT Store();

 private:
  bool InRange(const DWORD* values) const;
  ComPtr<IWHSNode> attached_;

  const ScheduleKind& kind_;
  DWORD values_[4] = {};
};

extern const ScheduleKind kDailyKind;
extern const ScheduleKind kWeeklyKind;
extern const ScheduleKind kMonthlyKind;
extern const ScheduleKind kDayOfWeekKind;

// The registrable classes, one per kind.
template <const ScheduleKind& kKind>
class CSSKindSchedule final : public CSSSchedule {
 public:
  CSSKindSchedule() : CSSSchedule(kKind) {}
};
using CSSDailySchedule = CSSKindSchedule<kDailyKind>;
using CSSWeeklySchedule = CSSKindSchedule<kWeeklyKind>;
using CSSMonthlySchedule = CSSKindSchedule<kMonthlyKind>;
using CSSDayOfWeekSchedule = CSSKindSchedule<kDayOfWeekKind>;

DECLARE_CLASS_REGISTRATION(CSSDailySchedule);
DECLARE_CLASS_REGISTRATION(CSSWeeklySchedule);
DECLARE_CLASS_REGISTRATION(CSSMonthlySchedule);
DECLARE_CLASS_REGISTRATION(CSSDayOfWeekSchedule);

// The stored object of a schedule as the console keeps it in an index
// schedule: a node whose child 1 holds the kind's class id and child 2 the
// kind's values (SaveWithClassId). MakeScheduleDefinition gives a new one
// of a kind this module's class registry holds, at the time of day, with
// the kind's defaults for its other values: E_INVALIDARG for a time
// outside the day. ScheduleOfDefinition makes the schedule that such a
// node holds.
HRESULT MakeScheduleDefinition(REFCLSID kind, DWORD hour, DWORD minute, IWHSNode** definition);
HRESULT ScheduleOfDefinition(IUnknown* definition, ISSSchedule** schedule);

// The class id a node holds at its children -2 to -5, read without making
// any child (ReadNodeClassId makes the children it reads): S_FALSE when
// the node holds none.
HRESULT PeekNodeClassId(IUnknown* node, CLSID* clsid);

// Calendar arithmetic on days since 1970-01-01 (proleptic Gregorian), as
// DaysFromCivil and CivilFromDays of the Win32 layer's time calls.
unsigned WeekdayOfDays(LONGLONG days);  // 0 Sunday
unsigned DaysInMonth(LONGLONG year, unsigned month);
