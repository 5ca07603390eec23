// The controls of a dialog as its model holds them: one state for each
// control of the dialog's template, by control id. While the dialog's
// window exists, texts, checks, selections and list contents are read from
// its widgets through the dialog-item calls of platform/ui (so whatever
// else drives the same window by handle is seen) and every change goes to
// both; without the window the state is the model's own. A change of an
// edit's text tells EN_CHANGE either way, as the platform's edits do.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/windows.h"

struct ListItemState {
  std::vector<std::u16string> texts;  // column 0 first; a list box or combo box has one
  LPARAM data = 0;
  int image = 0;  // list views
  int check = 0;  // check lists: 0, 1, 2
  bool selected = false;
  bool focused = false;
};

struct ListColumnState {
  std::u16string title;
  int format = LVCFMT_LEFT;
  int width = 0;
};

struct ControlState {
  int id = 0;
  UiControlType type = UI_TYPE_OTHER;
  DWORD style = 0;
  std::u16string text;
  UINT check = BST_UNCHECKED;
  bool enabled = true;
  bool shown = true;
  bool readOnly = false;
  UINT textLimit = 0;  // 0: none
  std::u16string cue;  // the grey text of an empty edit
  std::vector<ListItemState> items;
  std::vector<ListColumnState> columns;
  int selection = -1;   // combo boxes and single-selection list boxes
  UINT checkStyle = 0;  // check lists: BS_AUTOCHECKBOX or BS_AUTO3STATE
  DWORD listExStyle = 0;
  HIMAGELIST images = nullptr;
  HICON icon = nullptr;
  HFONT font = nullptr;
  int rangeLow = 0;
  int rangeHigh = 100;
  int position = 0;
};

class CDialogControls {
 public:
  // Tells a control's notification as a widget would (EN_CHANGE).
  using NotifyCall = std::function<void(int id, WORD code)>;

  // The controls of the template; none for a null template.
  explicit CDialogControls(const UiDialogTemplate* dialogTemplate);
  CDialogControls(const CDialogControls&) = delete;
  CDialogControls& operator=(const CDialogControls&) = delete;

  void SetNotify(NotifyCall notify) { notify_ = std::move(notify); }
  // The window now shows the model: every control gets the model's state,
  // without telling anything.
  void Attach(HWND window);
  // Takes back what the widgets hold and forgets the window.
  void Detach();
  HWND Window() const { return window_; }
  const UiDialogTemplate* Template() const { return template_; }
  // True while Attach fills the widgets: what they tell then is not the
  // person's doing.
  bool Filling() const { return quiet_; }

  bool Has(int id) const { return states_.count(id) != 0; }
  // The model's record of a control (read the widgets through the calls
  // below while the window exists); null when the template lacks it.
  const ControlState* Find(int id) const;
  // Control ids in template order.
  const std::vector<int>& Ids() const { return order_; }
  UiControlType TypeOf(int id) const;

  // Texts, checks and the state every control has. A call for a control
  // the template lacks does nothing and answers false (or empty, 0).
  std::u16string Text(int id) const;
  bool SetText(int id, const std::u16string& text);
  UINT Check(int id) const;
  bool SetCheck(int id, UINT check);
  // Checks `checked` and clears the other buttons from `first` to `last`.
  bool CheckRadio(int first, int last, int checked);
  bool Enabled(int id) const;
  bool Enable(int id, bool enabled);
  bool Shown(int id) const;
  bool Show(int id, bool shown);
  bool ReadOnly(int id) const;
  bool SetReadOnly(int id, bool readOnly);
  UINT TextLimit(int id) const;
  bool LimitText(int id, UINT limit);
  // The grey text an empty edit shows (empty: none).
  std::u16string CueBanner(int id) const;
  bool SetCueBanner(int id, const std::u16string& cue);
  bool SetFont(int id, HFONT font);
  HFONT Font(int id) const;
  // The control that has the focus, or 0.
  int Focus() const;
  bool SetFocus(int id);
  // Selects the whole text of an edit.
  bool SelectAllText(int id);

  // Combo boxes and list boxes: the entries, their data, the selection.
  int Count(int id) const;
  int AddString(int id, const std::u16string& text);
  int InsertString(int id, int index, const std::u16string& text);
  bool DeleteString(int id, int index);
  bool ResetContent(int id);
  std::u16string ItemText(int id, int index, int column = 0) const;
  LPARAM ItemData(int id, int index) const;
  bool SetItemData(int id, int index, LPARAM data);
  // -1 for none.
  int CurSel(int id) const;
  bool SetCurSel(int id, int index);
  int FindStringExact(int id, const std::u16string& text) const;

  // Check lists (list boxes with a check box in front of each entry).
  bool SetCheckStyle(int id, UINT style);
  int ItemCheck(int id, int index) const;
  bool SetItemCheck(int id, int index, int check);

  // List views: columns, rows, images, item states.
  int InsertColumn(int id, int index, const std::u16string& title, int format, int width);
  int ColumnCount(int id) const;
  int ColumnWidth(int id, int column) const;
  bool SetColumnWidth(int id, int column, int width);
  int ColumnFormat(int id, int column) const;
  // The row's index, or -1.
  int InsertItem(int id, int index, const std::u16string& text);
  bool SetItemText(int id, int index, int column, const std::u16string& text);
  int ItemImage(int id, int index) const;
  bool SetItemImage(int id, int index, int image);
  // LVIS_SELECTED and LVIS_FOCUSED; index -1 sets every row.
  UINT ItemState(int id, int index, UINT mask) const;
  bool SetItemState(int id, int index, UINT state, UINT mask);
  // The next row after `start` (-1: from the first) whose state has all of
  // `flags` (LVNI_SELECTED, LVNI_FOCUSED), or -1.
  int NextItem(int id, int start, UINT flags) const;
  bool DeleteItem(int id, int index);
  bool DeleteAllItems(int id);
  DWORD ExtendedStyle(int id) const;
  bool SetExtendedStyle(int id, DWORD mask, DWORD style);
  bool SetImageList(int id, HIMAGELIST images);
  // The pixel width of a text in the control's font: the widget's own
  // measure while the window exists, the template font's otherwise.
  int TextWidth(int id, const std::u16string& text) const;
  // Repaints the control now.
  bool Redraw(int id);

  // Progress bars and pictures.
  bool SetRange(int id, int low, int high);
  bool SetPos(int id, int position);
  int Pos(int id) const;
  bool SetIcon(int id, HICON icon);
  HICON Icon(int id) const;

 private:
  ControlState* State(int id);
  HWND Item(int id) const;
  bool IsList(const ControlState& state) const;
  bool IsCombo(const ControlState& state) const;
  bool IsListView(const ControlState& state) const;
  LRESULT Send(int id, UINT message, WPARAM wParam, LPARAM lParam) const;
  void Tell(int id, WORD code) const;
  void Push(const ControlState& state);
  void Pull(ControlState* state);

  const UiDialogTemplate* template_;
  std::map<int, ControlState> states_;
  std::vector<int> order_;
  HWND window_ = nullptr;
  int focus_ = 0;
  bool quiet_ = false;
  NotifyCall notify_;
};
