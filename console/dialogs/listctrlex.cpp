#include "console/dialogs/listctrlex.h"

#include <algorithm>

void CListCtrlEx::OnAttach() {
  DWORD style = 0;
  if (fullRowSelect_) style |= LVS_EX_FULLROWSELECT;
  if (gridLines_) style |= LVS_EX_GRIDLINES;
  Controls().SetExtendedStyle(Id(), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES, style);
}

int CListCtrlEx::AddColumn(const std::u16string& text, int minimumLetters, bool left) {
  const int letter = Controls().TextWidth(Id(), u"W");
  const int width = std::max(Controls().TextWidth(Id(), text) + letter, minimumLetters * letter);
  if (Controls().InsertColumn(Id(), columns_, text, left ? LVCFMT_LEFT : LVCFMT_RIGHT, width) < 0) return -1;
  return ++columns_;
}

int CListCtrlEx::AddColumnId(UINT textId, int minimumLetters, bool left) {
  return AddColumn(UiLoadString(Dialog()->Module(), textId), minimumLetters, left);
}

int CListCtrlEx::AddRow(const std::vector<std::u16string>& texts) {
  const int row = Controls().InsertItem(Id(), Controls().Count(Id()), texts.empty() ? u"" : texts[0]);
  if (row < 0) return -1;
  for (size_t column = 1; column < texts.size(); ++column) Controls().SetItemText(Id(), row, int(column), texts[column]);
  return row;
}

int CListCtrlEx::GetSelectedIndex() const { return Controls().NextItem(Id(), -1, LVNI_FOCUSED | LVNI_SELECTED); }

int CListCtrlEx::SelectItem(int row, bool focus) {
  CDialogControls& controls = Controls();
  if (row < 0 || row >= controls.Count(Id())) {
    if (focus) controls.SetFocus(Id());
    return -1;
  }
  const int previous = GetSelectedIndex();
  if (previous >= 0) controls.SetItemState(Id(), previous, 0, LVIS_SELECTED | LVIS_FOCUSED);
  controls.SetItemState(Id(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  controls.Redraw(Id());
  if (focus) controls.SetFocus(Id());
  return row;
}
