/*
 * Provides the settings page of a schedule and the text that sums it up. A static initializer
 * hands MakePages to the schedule code; each call wraps one CSchedulePage in an enumerator that
 * gives it out once. The page copies the schedule's values when it is made, shows them in its
 * controls and reads the controls back in Validate and Apply, and only Apply writes to the
 * schedule. Values 0 and 1 are the hour and minute; value 2 is a weekday mask, a day of the month
 * or a weekday, by kind, and value 3 is the week, counted from 1.
 */
#include "mobrey/schedulepages.h"

#include <cstring>
#include <new>

#include "mobrey/res/pageids.h"
#include "platform/ui/resources.h"
#include "platform/ui/windows.h"
#include "storage/com/objectbase.h"

extern const UiResourceTable kMobreyPageResources;

namespace {

// The index is the weekday's bit number in the weekly mask and also its place in the weekday list,
// so the order must stay.
const char16_t* const kWeekdays[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday",
                                      u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kWeeks[5] = {u"first", u"second", u"third", u"fourth", u"last"};
const char16_t* const kWeekLabels[5] = {u"First", u"Second", u"Third", u"Fourth", u"Last"};

// Gives the last two digits only: 7 becomes "07".
std::u16string TwoDigits(DWORD value) {
  std::u16string text;
  text += char16_t(u'0' + value / 10 % 10);
  text += char16_t(u'0' + value % 10);
  return text;
}

std::u16string Number(DWORD value) {
  std::u16string text;
  // The loop runs at least once, so 0 gives "0" and not an empty text.
  do {
    text.insert(text.begin(), char16_t(u'0' + value % 10));
    value /= 10;
  } while (value);
  return text;
}

UINT TemplateOf(const ScheduleKind& kind) {
  switch (kind.type) {
    case 1: return IDD_DAILY_PAGE;
    case 2: return IDD_WEEKLY_PAGE;
    case 3: return IDD_MONTHLY_PAGE;
    default: return IDD_DAY_OF_WEEK_PAGE;
  }
}

// One kind's page over the kind it was made for (one reference held).
class CSchedulePage final : public IProviderPage, public CObjectBase {
 public:
  CSchedulePage(CSSSchedule* kind, DWORD context) : kind_(kind), context_(context) {
    // The page reads the schedule until it is destroyed, so it holds a reference that the
    // destructor gives back.
    kind_->AddRef();
    ULONG count = 0;
    // Entries this call does not fill stay 0.
    kind_->GetValues(4, values_, &count);
  }
  ~CSchedulePage() override { kind_->Release(); }

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IUnknown) ? static_cast<IProviderPage*>(this) : nullptr;
  }

  HRESULT GetTemplate(DWORD* templateId, HINSTANCE* module) override {
    if (!templateId || !module) return E_INVALIDARG;
    *templateId = TemplateOf(kind_->Kind());
    *module = SchedulePagesModule();
    return *module ? S_OK : E_FAIL;
  }

  HRESULT GetSummaryText(WCHAR* buffer, ULONG length, ULONG* required) override {
    const std::u16string text = ScheduleSummaryText(kind_->Kind(), values_);
    // The size is reported before the buffer is looked at, so a caller can ask with a null buffer
    // first. It counts characters with the terminator: "Daily at 07:05" needs 15.
    if (required) *required = ULONG(text.size() + 1);
    if (!buffer) return S_OK;
    if (length < text.size() + 1) return E_INVALIDARG;
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return S_OK;
  }

  HRESULT OnInitPage(HWND page, DWORD context) override {
    context_ = context;
    const ScheduleKind& kind = kind_->Kind();
    // The lists are filled before Show, which selects entries by index. Index and value match only
    // while the lists keep the order in which the names are added.
    if (kind.type == 4) {
      for (const char16_t* day : kWeekdays)
        SendDlgItemMessageW(page, IDC_WEEKDAY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(day));
      for (const char16_t* week : kWeekLabels)
        SendDlgItemMessageW(page, IDC_WEEK, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(week));
    }
    Show(page);
    // A context of 0 makes the page read-only. The ids cover every kind, and those this page's
    // template lacks are skipped.
    if (!context_) {
      for (const int id : {IDC_HOUR, IDC_MINUTE, IDC_DAY, IDC_WEEKDAY, IDC_WEEK, IDC_SUNDAY, IDC_MONDAY, IDC_TUESDAY,
                           IDC_WEDNESDAY, IDC_THURSDAY, IDC_FRIDAY, IDC_SATURDAY}) {
        if (const HWND control = GetDlgItem(page, id)) EnableWindow(control, FALSE);
      }
    }
    return S_OK;
  }

  DWORD GetPageFlags(HWND) override { return 0; }

  HRESULT Apply(HWND page) override {
    DWORD values[4] = {};
    // Values that are unreadable or out of range give S_FALSE and leave the schedule untouched.
    if (!Read(page, values) || !ScheduleValuesValid(kind_->Kind(), values)) return S_FALSE;
    HRESULT hr = kind_->SetValues(kind_->Kind().values, values);
    if (SUCCEEDED(hr)) hr = kind_->Store();
    // Updated only after the store succeeded, since the summary text is made from these values.
    if (SUCCEEDED(hr)) std::memcpy(values_, values, sizeof values_);
    return hr;
  }

  HRESULT OnFirstActivate(HWND) override { return S_OK; }

  HRESULT Validate(HWND page) override {
    DWORD values[4] = {};
    return Read(page, values) && ScheduleValuesValid(kind_->Kind(), values) ? S_OK : S_FALSE;
  }

  LRESULT OnCommand(HWND, WORD control, WORD code, BOOL* changed) override {
    // Each type of control reports a change with its own code, so the code is checked together
    // with the id.
    const bool edit = (control == IDC_HOUR || control == IDC_MINUTE || control == IDC_DAY) && code == EN_CHANGE;
    const bool box = control >= IDC_SUNDAY && control <= IDC_SATURDAY && code == BN_CLICKED;
    const bool list = (control == IDC_WEEKDAY || control == IDC_WEEK) && code == CBN_SELCHANGE;
    if (!edit && !box && !list) return 0;
    if (changed) *changed = TRUE;
    return 1;
  }

 private:
  void Show(HWND page) const {
    SetDlgItemInt(page, IDC_HOUR, values_[0], FALSE);
    SetDlgItemTextW(page, IDC_MINUTE, TwoDigits(values_[1]).c_str());
    switch (kind_->Kind().type) {
      case 2:
        // Bit 0 is Sunday: the mask 0x22 has bits 1 and 5 set and ticks Monday and Friday. The day
        // ids must stay consecutive.
        for (int day = 0; day < 7; ++day)
          CheckDlgButton(page, IDC_SUNDAY + day, (values_[2] >> day) & 1 ? BST_CHECKED : BST_UNCHECKED);
        break;
      case 3: SetDlgItemInt(page, IDC_DAY, values_[2], FALSE); break;
      case 4:
        SendDlgItemMessageW(page, IDC_WEEKDAY, CB_SETCURSEL, values_[2], 0);
        // The week counts from 1 and the list from 0, so week 5 selects entry 4, "Last".
        SendDlgItemMessageW(page, IDC_WEEK, CB_SETCURSEL, values_[3] - 1, 0);
        break;
      default: break;
    }
  }

  // The controls' values; false when one is no number or has no choice.
  bool Read(HWND page, DWORD* values) const {
    if (!page) {
      // Without a window, the values the page was given.
      std::memcpy(values, values_, sizeof values_);
      return true;
    }
    BOOL hour = FALSE, minute = FALSE;
    // The flag tells an empty or non-numeric field from a typed 0, as both return 0.
    values[0] = GetDlgItemInt(page, IDC_HOUR, &hour, FALSE);
    values[1] = GetDlgItemInt(page, IDC_MINUTE, &minute, FALSE);
    if (!hour || !minute) return false;
    switch (kind_->Kind().type) {
      case 2:
        // With no day ticked the mask stays 0, and the range check decides whether that is
        // accepted.
        values[2] = 0;
        for (int day = 0; day < 7; ++day)
          if (IsDlgButtonChecked(page, IDC_SUNDAY + day) == BST_CHECKED) values[2] |= 1u << day;
        return true;
      case 3: {
        BOOL day = FALSE;
        values[2] = GetDlgItemInt(page, IDC_DAY, &day, FALSE);
        return day != FALSE;
      }
      case 4: {
        const LRESULT weekday = SendDlgItemMessageW(page, IDC_WEEKDAY, CB_GETCURSEL, 0, 0);
        const LRESULT week = SendDlgItemMessageW(page, IDC_WEEK, CB_GETCURSEL, 0, 0);
        // A list without a choice returns -1, which must be caught before the conversion to an
        // unsigned value.
        if (weekday < 0 || week < 0) return false;
        values[2] = DWORD(weekday);
        values[3] = DWORD(week) + 1;
        return true;
      }
      default: return true;
    }
  }

  CSSSchedule* kind_;
  DWORD context_;
  DWORD values_[4] = {};
};

// Hands out one page.
class COnePageEnum final : public IEnumProviderPages, public CObjectBase {
 public:
  explicit COnePageEnum(IProviderPage* page) : page_(page) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumProviderPages))
      return static_cast<IEnumProviderPages*>(this);
    return nullptr;
  }
  HRESULT Next(ULONG count, IProviderPage** page, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    // Exactly one page may be asked for at a time.
    if (!page || count != 1) return E_INVALIDARG;
    *page = nullptr;
    // The first call passes the enumerator's reference on to the caller and leaves page_ empty, so
    // later calls end here with a null page.
    if (!page_) return S_FALSE;
    *page = page_.Detach();
    if (fetched) *fetched = 1;
    return S_OK;
  }

 private:
  ComPtr<IProviderPage> page_;
};

HRESULT MakePages(CSSSchedule* kind, DWORD context, DWORD, IEnumProviderPages** pages) {
  if (!kind || !pages) return E_INVALIDARG;
  *pages = nullptr;
  auto* page = new (std::nothrow) CSchedulePage(kind, context);
  if (!page) return E_OUTOFMEMORY;
  // Owns the new page's first reference and drops it on every return, so the page is also freed
  // when the enumerator cannot be allocated.
  ComPtr<IProviderPage> held = ComPtr<IProviderPage>::Adopt(page);
  auto* all = new (std::nothrow) COnePageEnum(held.Get());
  if (!all) return E_OUTOFMEMORY;
  *pages = all;
  return S_OK;
}

// Runs while the module's static objects are set up, so no caller has to install the page maker.
const bool g_installed = [] {
  SetSchedulePageMaker(&MakePages);
  return true;
}();

}  // namespace

HINSTANCE SchedulePagesModule() {
  // The table is registered at the first call only; later calls return the same handle.
  static const HINSTANCE module = UiRegisterResourceTable(&kMobreyPageResources);
  return module;
}

bool SchedulePagesInstalled() { return g_installed; }

bool ScheduleValuesValid(const ScheduleKind& kind, const DWORD* values) {
  // Both bounds are allowed values, and only as many entries are checked as the kind uses.
  for (ULONG i = 0; i < kind.values; ++i)
    if (values[i] < kind.low[i] || values[i] > kind.high[i]) return false;
  return true;
}

// Example: a weekly kind with 7, 5 and the mask 0x22 gives "Weekly at 07:05 on Monday, Friday".
std::u16string ScheduleSummaryText(const ScheduleKind& kind, const DWORD* values) {
  const std::u16string at = TwoDigits(values[0]) + u":" + TwoDigits(values[1]);
  switch (kind.type) {
    case 1: return u"Daily at " + at;
    case 2: {
      std::u16string days;
      for (int day = 0; day < 7; ++day) {
        if (!((values[2] >> day) & 1)) continue;
        if (!days.empty()) days += u", ";
        days += kWeekdays[day];
      }
      return u"Weekly at " + at + u" on " + days;
    }
    case 3: return u"Monthly at " + at + u" on day " + Number(values[2]);
    default: {
      // The values may not have been checked, so a week outside 1 to 5 is shown as the first and
      // the weekday is taken modulo 7. Both indexes stay inside their arrays.
      const DWORD week = values[3] >= 1 && values[3] <= 5 ? values[3] - 1 : 0;
      return u"At " + at + u" on the " + kWeeks[week] + u" " + kWeekdays[values[2] % 7] + u" of every month";
    }
  }
}
