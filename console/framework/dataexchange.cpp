#include "console/framework/dataexchange.h"

#include <limits>

#include "console/framework/dialog.h"
#include "console/framework/framework.h"
#include "platform/nls/nls.h"
#include "platform/ui/services.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The digits of a number with blanks around them and an optional sign.
bool ParseNumber(const std::u16string& text, bool allowSign, long long minimum, long long maximum, long long* out) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (allowSign && i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  const size_t digits = i;
  long long value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    value = value * 10 + (text[i] - u'0');
    if (value > maximum + 1) return false;
    ++i;
  }
  if (i == digits) return false;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return false;
  if (negative) value = -value;
  if (value < minimum || value > maximum) return false;
  *out = value;
  return true;
}

std::u16string NumberText(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// A number of type T in an edit: its text when loading; when saving, the
// digits with blanks around them (a sign only for a signed T), or the
// failure's text.
template <typename T>
void NumberExchange(CDataExchange* dx, int id, T& value, const char16_t* failure) {
  if (dx->Failed()) return;
  dx->PrepareControl(id);
  if (!dx->saveAndValidate) {
    dx->Controls().SetText(id, NumberText(value));
    return;
  }
  long long parsed = 0;
  if (!ParseNumber(dx->Controls().Text(id), std::numeric_limits<T>::is_signed, std::numeric_limits<T>::min(),
                   std::numeric_limits<T>::max(), &parsed)) {
    dx->Fail(failure);
    return;
  }
  value = T(parsed);
}

void FailRange(CDataExchange* dx, long long minimum, long long maximum) {
  std::u16string text;
  UiFormatText(kIntRangeText, {NumberText(minimum), NumberText(maximum)}, &text);
  dx->Fail(text);
}

// The radio buttons of the group that starts at `firstId`.
std::vector<int> RadioGroup(const CDialogControls& controls, int firstId) {
  std::vector<int> group;
  const std::vector<int>& ids = controls.Ids();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] != firstId) continue;
    for (size_t j = i; j < ids.size(); ++j) {
      const ControlState* state = controls.Find(ids[j]);
      if (state->type != UI_TYPE_RADIO || (j > i && (state->style & WS_GROUP))) break;
      group.push_back(ids[j]);
    }
    break;
  }
  return group;
}

void ListIndex(CDataExchange* dx, int id, int& index) {
  if (dx->Failed()) return;
  CDialogControls& controls = dx->Controls();
  if (dx->saveAndValidate) index = controls.CurSel(id);
  else controls.SetCurSel(id, index);
}

}  // namespace

CDataExchange::CDataExchange(CDialogModel* dialog, bool saveAndValidate)
    : saveAndValidate(saveAndValidate), dialog(dialog) {}

CDialogControls& CDataExchange::Controls() const { return dialog->Controls(); }

void CDataExchange::Fail(const std::u16string& message) {
  if (failed_) return;
  failed_ = true;
  const std::u16string& caption = FrameworkMessageCaption();
  MessageBoxW(dialog->GetSafeHwnd(), message.c_str(),
              caption.empty() ? nullptr : caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
  if (lastControl_) {
    Controls().SetFocus(lastControl_);
    Controls().SelectAllText(lastControl_);
  }
}

void DDX_Text(CDataExchange* dx, int id, std::u16string& value) {
  if (dx->Failed()) return;
  dx->PrepareControl(id);
  if (dx->saveAndValidate) value = dx->Controls().Text(id);
  else dx->Controls().SetText(id, value);
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  std::u16string wide = CodePageToUtf16(CP_ACP, value);
  DDX_Text(dx, id, wide);
  if (dx->saveAndValidate && !dx->Failed()) value = Utf16ToCodePage(CP_ACP, wide);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) { NumberExchange(dx, id, value, kParseUIntText); }

void DDX_Text(CDataExchange* dx, int id, int& value) { NumberExchange(dx, id, value, kParseIntText); }

void DDX_Check(CDataExchange* dx, int id, int& value) {
  if (dx->Failed()) return;
  if (dx->saveAndValidate) value = int(dx->Controls().Check(id));
  else dx->Controls().SetCheck(id, UINT(value));
}

void DDX_Radio(CDataExchange* dx, int firstId, int& value) {
  if (dx->Failed()) return;
  const std::vector<int> group = RadioGroup(dx->Controls(), firstId);
  if (dx->saveAndValidate) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i) {
      if (dx->Controls().Check(group[i]) == BST_CHECKED) value = int(i);
    }
    return;
  }
  for (size_t i = 0; i < group.size(); ++i) {
    dx->Controls().SetCheck(group[i], int(i) == value ? BST_CHECKED : BST_UNCHECKED);
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) { ListIndex(dx, id, index); }
void DDX_LBIndex(CDataExchange* dx, int id, int& index) { ListIndex(dx, id, index); }

void DDX_ListContents(CDataExchange* dx, int id, std::vector<std::u16string>& entries) {
  if (dx->Failed()) return;
  CDialogControls& controls = dx->Controls();
  if (dx->saveAndValidate) {
    entries.clear();
    const int count = controls.Count(id);
    for (int i = 0; i < count; ++i) entries.push_back(controls.ItemText(id, i));
    return;
  }
  controls.ResetContent(id);
  for (const std::u16string& entry : entries) controls.InsertString(id, -1, entry);
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minimum, UINT maximum) {
  if (dx->Failed() || !dx->saveAndValidate) return;
  if (value < minimum || value > maximum) FailRange(dx, minimum, maximum);
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum) {
  if (dx->Failed() || !dx->saveAndValidate) return;
  if (value < minimum || value > maximum) FailRange(dx, minimum, maximum);
}
