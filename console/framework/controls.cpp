/*
 * Keeps a model of a dialog's controls, filled from the dialog template, so that a dialog can be
 * worked with whether or not it has a window. Setters change the model and, if the control has a
 * window, the window too. Getters for what the user can alter, such as text, checks and selection,
 * ask the window while there is one and the model otherwise. Attach replays the model into a new
 * window through Push, and Detach reads the controls back through Pull, so the state outlives the
 * window.
 */
#include "console/framework/controls.h"

#include <algorithm>

namespace {

constexpr int kNoIndex = -1;

bool InRange(const ControlState& state, int index) { return index >= 0 && index < int(state.items.size()); }

// The model's place for a new entry: a sorted list keeps its order.
int SortedPlace(const ControlState& state, const std::u16string& text) {
  // Equal entries are passed too, so a duplicate goes behind its equals: "b" put into a, b, b, d
  // gets place 3. The comparison is by code unit, so "Z" comes before "a".
  int at = 0;
  while (at < int(state.items.size()) && state.items[size_t(at)].texts[0] <= text) ++at;
  return at;
}

}  // namespace

CDialogControls::CDialogControls(const UiDialogTemplate* dialogTemplate) : template_(dialogTemplate) {
  // Without a template the model stays empty, and lookups by id find nothing.
  if (!template_) return;
  for (UINT i = 0; i < template_->controlCount; ++i) {
    const UiDialogControl& c = template_->controls[i];
    // Statics without an id (-1) are not addressed by id.
    if (c.id == -1 || c.id == 0xFFFF || states_.count(c.id)) continue;
    ControlState state;
    state.id = c.id;
    state.type = UiControlTypeOf(&c);
    state.style = c.style;
    if (state.type != UI_TYPE_ICON && c.text) state.text = c.text;
    state.enabled = !(c.style & WS_DISABLED);
    state.shown = (c.style & WS_VISIBLE) != 0;
    // The low style bits mean different things in different control classes, so ES_READONLY is
    // believed only for the two edit types.
    state.readOnly = (c.style & ES_READONLY) && (state.type == UI_TYPE_EDIT || state.type == UI_TYPE_MULTIEDIT);
    states_.emplace(c.id, state);
    // Keeps the template's order, in which Attach, Detach and CheckRadio walk the controls.
    order_.push_back(c.id);
  }
}

const ControlState* CDialogControls::Find(int id) const {
  const auto it = states_.find(id);
  return it == states_.end() ? nullptr : &it->second;
}

ControlState* CDialogControls::State(int id) {
  const auto it = states_.find(id);
  return it == states_.end() ? nullptr : &it->second;
}

UiControlType CDialogControls::TypeOf(int id) const {
  const ControlState* state = Find(id);
  return state ? state->type : UI_TYPE_OTHER;
}

// Null covers two cases that the callers treat alike: no window is attached, or the window has no
// control with this id. They then work on the model alone.
HWND CDialogControls::Item(int id) const { return window_ ? GetDlgItem(window_, id) : nullptr; }

bool CDialogControls::IsList(const ControlState& state) const { return state.type == UI_TYPE_LIST; }
bool CDialogControls::IsCombo(const ControlState& state) const { return state.type == UI_TYPE_COMBO; }
bool CDialogControls::IsListView(const ControlState& state) const { return state.type == UI_TYPE_LISTVIEW; }

LRESULT CDialogControls::Send(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
  // Needs an attached window, which is why callers test Item(id) first.
  return SendDlgItemMessageW(window_, id, message, wParam, lParam);
}

void CDialogControls::Tell(int id, WORD code) const {
  // Attach sets quiet_ while it replays the model, so filling a new window is not passed on as a
  // change.
  if (!quiet_ && notify_) notify_(id, code);
}

// ---- Attaching ----------------------------------------------------------------------

void CDialogControls::Push(const ControlState& s) {
  const int id = s.id;
  const HWND item = Item(id);
  // A control that the window does not have is passed over, and its model entry stays for the next
  // window.
  if (!item) return;
  // These types have no window text to restore: lists and progress bars are filled by their own
  // messages further down, and an icon by STM_SETICON.
  if (s.type != UI_TYPE_ICON && s.type != UI_TYPE_LIST && s.type != UI_TYPE_LISTVIEW &&
      s.type != UI_TYPE_PROGRESS && s.type != UI_TYPE_LINE) {
    SetWindowTextW(item, s.text.c_str());
  }
  if (s.type == UI_TYPE_CHECK || s.type == UI_TYPE_RADIO) CheckDlgButton(window_, id, s.check);
  EnableWindow(item, s.enabled);
  ShowWindow(item, s.shown ? SW_SHOW : SW_HIDE);
  if (s.type == UI_TYPE_EDIT || s.type == UI_TYPE_MULTIEDIT) {
    Send(id, EM_SETREADONLY, s.readOnly, 0);
    // 0 stands for "no limit was set", and the control then keeps its own default. Sending the 0
    // would replace that default.
    if (s.textLimit) Send(id, EM_LIMITTEXT, s.textLimit, 0);
    if (s.type == UI_TYPE_EDIT) Send(id, EM_SETCUEBANNER, reinterpret_cast<WPARAM>(s.cue.c_str()), 0);
  }
  if (s.font) Send(id, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), FALSE);
  if (s.icon) Send(id, STM_SETICON, reinterpret_cast<WPARAM>(s.icon), 0);
  if (IsCombo(s) || IsList(s)) {
    // The check style has to be in place before the loop below sets the check of each new entry.
    if (IsList(s) && s.checkStyle) UiSetCheckListStyle(item, s.checkStyle);
    // The insert messages put an entry at the given index and do not sort, unlike the add
    // messages. So entry i of the model becomes entry i of the control, even in a sorted list, and
    // the data and check sent next reach the right one.
    const UINT add = IsCombo(s) ? CB_INSERTSTRING : LB_INSERTSTRING;
    const UINT data = IsCombo(s) ? CB_SETITEMDATA : LB_SETITEMDATA;
    for (size_t i = 0; i < s.items.size(); ++i) {
      Send(id, add, i, reinterpret_cast<LPARAM>(s.items[i].texts[0].c_str()));
      Send(id, data, i, s.items[i].data);
      if (s.checkStyle) UiCheckListSetCheck(item, int(i), s.items[i].check);
    }
    // The selection can be set only once the entries exist. The model's -1 leaves nothing
    // selected.
    Send(id, IsCombo(s) ? CB_SETCURSEL : LB_SETCURSEL, WPARAM(s.selection), 0);
  }
  if (IsListView(s)) {
    if (s.images) Send(id, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(s.images));
    Send(id, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(s.listExStyle));
    // Columns go in before the rows, so that each cell finds its column when its text is set.
    for (size_t c = 0; c < s.columns.size(); ++c) {
      LVCOLUMNW column{};
      column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
      column.fmt = s.columns[c].format;
      column.cx = s.columns[c].width;
      column.pszText = const_cast<LPWSTR>(s.columns[c].title.c_str());
      column.iSubItem = int(c);
      Send(id, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    }
    for (size_t i = 0; i < s.items.size(); ++i) {
      const ListItemState& row = s.items[i];
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
      item.iItem = int(i);
      item.pszText = const_cast<LPWSTR>(row.texts[0].c_str());
      item.iImage = row.image;
      item.lParam = row.data;
      item.state = (row.selected ? LVIS_SELECTED : 0) | (row.focused ? LVIS_FOCUSED : 0);
      item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      Send(id, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // Column 0 is the item's own text and went in with the insert, so the cells start at 1.
      for (size_t c = 1; c < row.texts.size(); ++c) {
        LVITEMW cell{};
        cell.iSubItem = int(c);
        cell.pszText = const_cast<LPWSTR>(row.texts[c].c_str());
        Send(id, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&cell));
      }
    }
  }
  if (s.type == UI_TYPE_PROGRESS) {
    // The range goes first, because the control holds a position within its current range: 150
    // would be cut to 100 under the default range of 0 to 100.
    Send(id, PBM_SETRANGE32, WPARAM(s.rangeLow), LPARAM(s.rangeHigh));
    Send(id, PBM_SETPOS, WPARAM(s.position), 0);
  }
}

void CDialogControls::Pull(ControlState* s) {
  const int id = s->id;
  // The values below are read through the public getters, which ask the window while it is
  // attached. A control without a window keeps what the model last had.
  if (!Item(id)) return;
  if (s->type != UI_TYPE_ICON && s->type != UI_TYPE_LIST && s->type != UI_TYPE_LISTVIEW &&
      s->type != UI_TYPE_PROGRESS && s->type != UI_TYPE_LINE) {
    s->text = Text(id);
  }
  if (s->type == UI_TYPE_CHECK || s->type == UI_TYPE_RADIO) s->check = Check(id);
  if (IsCombo(*s) || IsList(*s) || IsListView(*s)) {
    // Count can be negative when the control answers with an error, hence the floor of 0. The
    // floor of one column gives each row at least its first text, which Push and SortedPlace read
    // as texts[0] without a test.
    std::vector<ListItemState> items(size_t(std::max(Count(id), 0)));
    const int columns = std::max(1, IsListView(*s) ? ColumnCount(id) : 1);
    for (size_t i = 0; i < items.size(); ++i) {
      ListItemState& row = items[i];
      for (int c = 0; c < columns; ++c) row.texts.push_back(ItemText(id, int(i), c));
      row.data = ItemData(id, int(i));
      if (IsListView(*s)) {
        row.image = ItemImage(id, int(i));
        const UINT state = ItemState(id, int(i), LVIS_SELECTED | LVIS_FOCUSED);
        row.selected = (state & LVIS_SELECTED) != 0;
        row.focused = (state & LVIS_FOCUSED) != 0;
      }
      if (s->checkStyle) row.check = ItemCheck(id, int(i));
    }
    if (!IsListView(*s)) s->selection = CurSel(id);
    // The model's rows are replaced as a whole, so rows and selections that changed in the window
    // are taken over together.
    s->items = std::move(items);
  }
  if (s->type == UI_TYPE_PROGRESS) s->position = Pos(id);
}

void CDialogControls::Attach(HWND window) {
  // Set before the loop, because Push reaches the controls through window_.
  window_ = window;
  quiet_ = true;
  for (int id : order_) Push(states_[id]);
  quiet_ = false;
}

void CDialogControls::Detach() {
  if (!window_) return;
  // A window that is already destroyed cannot be asked, so the model then keeps the values it last
  // had.
  if (IsWindow(window_)) {
    // Focus and Pull have to run while window_ is still set; after it is cleared, the getters
    // would only read the model back into itself.
    focus_ = Focus();
    for (int id : order_) Pull(&states_[id]);
  }
  window_ = nullptr;
}

// ---- Texts, checks, the state of every control -----------------------------------------

std::u16string CDialogControls::Text(int id) const {
  const ControlState* s = Find(id);
  if (!s) return {};
  if (const HWND item = Item(id)) {
    // The extra place is for the terminator. GetWindowTextLengthW may report more than the text
    // really has, so the string is cut to the number of characters copied.
    std::u16string text(size_t(GetWindowTextLengthW(item)) + 1, u'\0');
    const int length = GetWindowTextW(item, text.data(), int(text.size()));
    text.resize(size_t(std::max(length, 0)));
    return text;
  }
  return s->text;
}

bool CDialogControls::SetText(int id, const std::u16string& text) {
  ControlState* s = State(id);
  if (!s) return false;
  const bool edit = s->type == UI_TYPE_EDIT || s->type == UI_TYPE_MULTIEDIT;
  // Compared before the model is overwritten: without a window, EN_CHANGE is told only for a text
  // that really differs, so setting the same text twice reports once.
  const bool changed = s->text != text;
  s->text = text;
  if (const HWND item = Item(id)) {
    // The edit's widget tells EN_CHANGE itself.
    return SetWindowTextW(item, text.c_str()) != FALSE;
  }
  if (edit && changed) Tell(id, EN_CHANGE);
  return true;
}

UINT CDialogControls::Check(int id) const {
  const ControlState* s = Find(id);
  if (!s) return BST_UNCHECKED;
  // The window is asked because the person can have clicked the control since the model was last
  // written.
  return window_ ? IsDlgButtonChecked(window_, id) : s->check;
}

bool CDialogControls::SetCheck(int id, UINT check) {
  ControlState* s = State(id);
  if (!s) return false;
  s->check = check;
  if (window_) CheckDlgButton(window_, id, check);
  return true;
}

bool CDialogControls::CheckRadio(int first, int last, int checked) {
  // Checks one control in an id range and clears the others: with first 10, last 12 and checked
  // 11, controls 10 and 12 are cleared. If checked names none of them, all are cleared, and the
  // answer is still true as long as the range holds a control.
  bool found = false;
  for (int id : order_) {
    if (id < first || id > last) continue;
    found |= SetCheck(id, id == checked ? BST_CHECKED : BST_UNCHECKED);
  }
  return found;
}

bool CDialogControls::Enabled(int id) const {
  const ControlState* s = Find(id);
  // Answered from the model even while a window is attached, as Shown and ReadOnly are; the
  // matching setters change both sides.
  return s && s->enabled;
}

bool CDialogControls::Enable(int id, bool enabled) {
  ControlState* s = State(id);
  if (!s) return false;
  s->enabled = enabled;
  if (const HWND item = Item(id)) EnableWindow(item, enabled);
  return true;
}

bool CDialogControls::Shown(int id) const {
  const ControlState* s = Find(id);
  return s && s->shown;
}

bool CDialogControls::Show(int id, bool shown) {
  ControlState* s = State(id);
  if (!s) return false;
  s->shown = shown;
  if (const HWND item = Item(id)) ShowWindow(item, shown ? SW_SHOW : SW_HIDE);
  return true;
}

bool CDialogControls::ReadOnly(int id) const {
  const ControlState* s = Find(id);
  return s && s->readOnly;
}

bool CDialogControls::SetReadOnly(int id, bool readOnly) {
  ControlState* s = State(id);
  if (!s) return false;
  s->readOnly = readOnly;
  if (Item(id)) Send(id, EM_SETREADONLY, readOnly, 0);
  return true;
}

UINT CDialogControls::TextLimit(int id) const {
  const ControlState* s = Find(id);
  return s ? s->textLimit : 0;
}

bool CDialogControls::LimitText(int id, UINT limit) {
  ControlState* s = State(id);
  if (!s) return false;
  s->textLimit = limit;
  // Combo boxes and edits take the same limit through different messages.
  if (Item(id)) Send(id, IsCombo(*s) ? CB_LIMITTEXT : EM_LIMITTEXT, limit, 0);
  return true;
}

std::u16string CDialogControls::CueBanner(int id) const {
  const ControlState* s = Find(id);
  return s ? s->cue : std::u16string();
}

bool CDialogControls::SetCueBanner(int id, const std::u16string& cue) {
  ControlState* s = State(id);
  // Only single-line edits take a cue, and Push replays it for the same type.
  if (!s || s->type != UI_TYPE_EDIT) return false;
  s->cue = cue;
  if (Item(id)) Send(id, EM_SETCUEBANNER, reinterpret_cast<WPARAM>(s->cue.c_str()), 0);
  return true;
}

bool CDialogControls::SetFont(int id, HFONT font) {
  ControlState* s = State(id);
  if (!s) return false;
  s->font = font;
  if (Item(id)) Send(id, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return true;
}

HFONT CDialogControls::Font(int id) const {
  const ControlState* s = Find(id);
  return s ? s->font : nullptr;
}

int CDialogControls::Focus() const {
  // Without a window this is the control last given to SetFocus, or the one that had the focus
  // when Detach read it.
  if (!window_) return focus_;
  const HWND focused = GetFocus();
  if (!focused) return 0;
  const int id = GetDlgCtrlID(focused);
  // The focus can be in another window whose control has the same number, so the id counts only if
  // this dialog's own control is the focused window; otherwise the answer is 0.
  return Item(id) == focused ? id : 0;
}

bool CDialogControls::SetFocus(int id) {
  if (!Has(id)) return false;
  focus_ = id;
  // The global function needs the ::, since the member function of the same name hides it.
  if (const HWND item = Item(id)) ::SetFocus(item);
  return true;
}

bool CDialogControls::SelectAllText(int id) {
  const ControlState* s = Find(id);
  if (!s || (s->type != UI_TYPE_EDIT && s->type != UI_TYPE_MULTIEDIT)) return false;
  // The range 0 to -1 means the whole text. The model keeps no text selection, so without a window
  // the call succeeds and changes nothing.
  if (Item(id)) Send(id, EM_SETSEL, 0, -1);
  return true;
}

// ---- Combo boxes and list boxes ---------------------------------------------------------------

int CDialogControls::Count(int id) const {
  // An unknown id counts as empty, so loops over its entries do not run.
  const ControlState* s = Find(id);
  if (!s) return 0;
  if (Item(id)) {
    if (IsListView(*s)) return int(Send(id, LVM_GETITEMCOUNT, 0, 0));
    if (IsCombo(*s)) return int(Send(id, CB_GETCOUNT, 0, 0));
    if (IsList(*s)) return int(Send(id, LB_GETCOUNT, 0, 0));
    return 0;
  }
  return int(s->items.size());
}

int CDialogControls::AddString(int id, const std::u16string& text) {
  const ControlState* s = Find(id);
  if (!s || !(IsCombo(*s) || IsList(*s))) return kNoIndex;
  // The place is worked out from the model and handed to InsertString, which does not sort by
  // itself. That way a sorted control and its model get the entry at the same index.
  const bool sorted = IsCombo(*s) ? (s->style & CBS_SORT) != 0 : (s->style & LBS_SORT) != 0;
  return InsertString(id, sorted ? SortedPlace(*s, text) : int(s->items.size()), text);
}

int CDialogControls::InsertString(int id, int index, const std::u16string& text) {
  ControlState* s = State(id);
  if (!s || !(IsCombo(*s) || IsList(*s))) return kNoIndex;
  const int count = int(s->items.size());
  // -1 appends, and other values must lie between 0 and count: with three entries, 3 is accepted
  // as the end and 4 is refused.
  if (index < -1 || index > count) return kNoIndex;
  const int at = index == -1 ? count : index;
  ListItemState entry;
  entry.texts.push_back(text);
  s->items.insert(s->items.begin() + at, entry);
  // Keeps the same entry selected when it moves down: if entry 2 is selected, an insert at 1 or at
  // 2 makes it 3. A selection of -1 lies below each possible place and stays.
  if (s->selection >= at) ++s->selection;
  if (Item(id)) {
    Send(id, IsCombo(*s) ? CB_INSERTSTRING : LB_INSERTSTRING, WPARAM(at), reinterpret_cast<LPARAM>(text.c_str()));
  }
  return at;
}

bool CDialogControls::DeleteString(int id, int index) {
  ControlState* s = State(id);
  if (!s || !(IsCombo(*s) || IsList(*s)) || !InRange(*s, index)) return false;
  s->items.erase(s->items.begin() + index);
  // Deleting the selected entry leaves nothing selected, and deleting an earlier one moves the
  // selection along, from 2 to 1 when entry 0 goes.
  if (s->selection == index) s->selection = -1;
  else if (s->selection > index) --s->selection;
  if (Item(id)) Send(id, IsCombo(*s) ? CB_DELETESTRING : LB_DELETESTRING, WPARAM(index), 0);
  return true;
}

bool CDialogControls::ResetContent(int id) {
  ControlState* s = State(id);
  if (!s || !(IsCombo(*s) || IsList(*s))) return false;
  s->items.clear();
  s->selection = -1;
  if (Item(id)) Send(id, IsCombo(*s) ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
  return true;
}

std::u16string CDialogControls::ItemText(int id, int index, int column) const {
  const ControlState* s = Find(id);
  if (!s) return {};
  if (Item(id)) {
    if (IsListView(*s)) {
      // Room for 1023 characters and the terminator; the message answers with the length it
      // copied, to which the string is then cut.
      std::u16string text(1024, u'\0');
      LVITEMW cell{};
      cell.iSubItem = column;
      cell.pszText = text.data();
      cell.cchTextMax = int(text.size());
      const LRESULT length = Send(id, LVM_GETITEMTEXTW, WPARAM(index), reinterpret_cast<LPARAM>(&cell));
      text.resize(size_t(std::max<LRESULT>(length, 0)));
      return text;
    }
    // Combo and list boxes have a single text per entry, so other columns read as empty.
    if (column != 0 || !(IsCombo(*s) || IsList(*s))) return {};
    const UINT lengthMessage = IsCombo(*s) ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
    const LRESULT length = Send(id, lengthMessage, WPARAM(index), 0);
    // The control answers a bad index with a negative length, which must not reach the size
    // calculation below.
    if (length < 0) return {};
    std::u16string text(size_t(length) + 1, u'\0');
    Send(id, IsCombo(*s) ? CB_GETLBTEXT : LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(length));
    return text;
  }
  if (!InRange(*s, index)) return {};
  const ListItemState& row = s->items[size_t(index)];
  // A row may hold fewer texts than the list has columns, and a missing cell reads as empty.
  return column >= 0 && column < int(row.texts.size()) ? row.texts[size_t(column)] : std::u16string();
}

LPARAM CDialogControls::ItemData(int id, int index) const {
  const ControlState* s = Find(id);
  if (!s) return 0;
  if (Item(id)) {
    if (IsListView(*s)) {
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = index;
      return Send(id, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : 0;
    }
    const LRESULT data = Send(id, IsCombo(*s) ? CB_GETITEMDATA : LB_GETITEMDATA, WPARAM(index), 0);
    // CB_ERR and LB_ERR are both -1, so one test serves combo and list boxes. Failure reads as 0,
    // the same as for an unknown id.
    return data == CB_ERR ? 0 : data;
  }
  return InRange(*s, index) ? s->items[size_t(index)].data : 0;
}

bool CDialogControls::SetItemData(int id, int index, LPARAM data) {
  ControlState* s = State(id);
  // The index is checked against the model even while a window is attached, so a row has to be in
  // the model before data can be given to it.
  if (!s || !InRange(*s, index)) return false;
  s->items[size_t(index)].data = data;
  if (Item(id)) {
    if (IsListView(*s)) {
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = index;
      item.lParam = data;
      Send(id, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    } else {
      Send(id, IsCombo(*s) ? CB_SETITEMDATA : LB_SETITEMDATA, WPARAM(index), data);
    }
  }
  return true;
}

int CDialogControls::CurSel(int id) const {
  const ControlState* s = Find(id);
  if (!s) return -1;
  // A list view can have several selected rows; the first one stands for the current selection.
  if (IsListView(*s)) return NextItem(id, -1, LVNI_SELECTED);
  if (Item(id)) return int(Send(id, IsCombo(*s) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
  return s->selection;
}

bool CDialogControls::SetCurSel(int id, int index) {
  ControlState* s = State(id);
  if (!s || !(IsCombo(*s) || IsList(*s))) return false;
  // An index out of range, -1 included, clears the selection and answers false, so a caller that
  // clears on purpose gets false as well.
  const bool valid = InRange(*s, index);
  s->selection = valid ? index : -1;
  if (Item(id)) Send(id, IsCombo(*s) ? CB_SETCURSEL : LB_SETCURSEL, WPARAM(s->selection), 0);
  return valid;
}

int CDialogControls::FindStringExact(int id, const std::u16string& text) const {
  const int count = Count(id);
  for (int i = 0; i < count; ++i) {
    // The texts must match exactly, case included, whereas the controls' own FINDSTRINGEXACT
    // messages ignore case. Among duplicates the first is found.
    if (ItemText(id, i) == text) return i;
  }
  return -1;
}

// ---- Check lists ---------------------------------------------------------------------------------

bool CDialogControls::SetCheckStyle(int id, UINT style) {
  ControlState* s = State(id);
  if (!s || !IsList(*s)) return false;
  // Kept in the model, where it also switches the item checks on: without a style, ItemCheck
  // answers -1 and SetItemCheck refuses.
  s->checkStyle = style;
  if (const HWND item = Item(id)) return UiSetCheckListStyle(item, style) != FALSE;
  return true;
}

int CDialogControls::ItemCheck(int id, int index) const {
  const ControlState* s = Find(id);
  // -1 tells "no check to read" apart from the check values of an entry.
  if (!s || !s->checkStyle) return -1;
  if (const HWND item = Item(id)) return UiCheckListGetCheck(item, index);
  return InRange(*s, index) ? s->items[size_t(index)].check : -1;
}

bool CDialogControls::SetItemCheck(int id, int index, int check) {
  ControlState* s = State(id);
  if (!s || !s->checkStyle || !InRange(*s, index)) return false;
  s->items[size_t(index)].check = check;
  if (const HWND item = Item(id)) return UiCheckListSetCheck(item, index, check) != FALSE;
  return true;
}

// ---- List views ----------------------------------------------------------------------------------

int CDialogControls::InsertColumn(int id, int index, const std::u16string& title, int format, int width) {
  ControlState* s = State(id);
  if (!s || !IsListView(*s)) return -1;
  const int count = int(s->columns.size());
  // Unlike InsertString, a bad index is not refused here: the column is appended.
  const int at = index < 0 || index > count ? count : index;
  s->columns.insert(s->columns.begin() + at, ListColumnState{title, format, width});
  for (ListItemState& row : s->items) {
    // Cells from the new column on move one place to the right: texts a, b with a column put at 1
    // become a, empty, b. A row too short to reach that place needs nothing, since its missing
    // cells read as empty.
    if (int(row.texts.size()) > at) row.texts.insert(row.texts.begin() + at, std::u16string());
  }
  if (Item(id)) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<LPWSTR>(title.c_str());
    column.iSubItem = at;
    return int(Send(id, LVM_INSERTCOLUMNW, WPARAM(at), reinterpret_cast<LPARAM>(&column)));
  }
  return at;
}

int CDialogControls::ColumnCount(int id) const {
  const ControlState* s = Find(id);
  return s ? int(s->columns.size()) : 0;
}

int CDialogControls::ColumnWidth(int id, int column) const {
  const ControlState* s = Find(id);
  if (!s || column < 0 || column >= int(s->columns.size())) return 0;
  if (Item(id)) return int(Send(id, LVM_GETCOLUMNWIDTH, WPARAM(column), 0));
  return s->columns[size_t(column)].width;
}

bool CDialogControls::SetColumnWidth(int id, int column, int width) {
  ControlState* s = State(id);
  if (!s || column < 0 || column >= int(s->columns.size())) return false;
  s->columns[size_t(column)].width = width;
  if (Item(id)) Send(id, LVM_SETCOLUMNWIDTH, WPARAM(column), MAKELPARAM(WORD(width), 0));
  return true;
}

int CDialogControls::ColumnFormat(int id, int column) const {
  const ControlState* s = Find(id);
  if (!s || column < 0 || column >= int(s->columns.size())) return LVCFMT_LEFT;
  return s->columns[size_t(column)].format;
}

int CDialogControls::InsertItem(int id, int index, const std::u16string& text) {
  ControlState* s = State(id);
  if (!s || !IsListView(*s)) return -1;
  if (Item(id)) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<LPWSTR>(text.c_str());
    // The control has the last word on the place, for instance when its style sorts the rows. The
    // model therefore inserts at the index that came back, so both number the rows alike, and the
    // min keeps that insert inside the model.
    const int at = int(Send(id, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (at < 0) return -1;
    ListItemState row;
    row.texts.push_back(text);
    s->items.insert(s->items.begin() + std::min<size_t>(size_t(at), s->items.size()), row);
    return at;
  }
  const int count = int(s->items.size());
  const int at = index < 0 || index > count ? count : index;
  ListItemState row;
  row.texts.push_back(text);
  s->items.insert(s->items.begin() + at, row);
  return at;
}

bool CDialogControls::SetItemText(int id, int index, int column, const std::u16string& text) {
  ControlState* s = State(id);
  // Column 0 is the item's own text, so it is accepted even before a column has been inserted.
  if (!s || !IsListView(*s) || column < 0 || column >= std::max(1, int(s->columns.size()))) return false;
  if (InRange(*s, index)) {
    ListItemState& row = s->items[size_t(index)];
    // Rows grow on demand: setting column 2 of a row with one text first widens it to three, with
    // column 1 left empty.
    if (int(row.texts.size()) <= column) row.texts.resize(size_t(column) + 1);
    row.texts[size_t(column)] = text;
  }
  if (Item(id)) {
    LVITEMW cell{};
    cell.iSubItem = column;
    cell.pszText = const_cast<LPWSTR>(text.c_str());
    return Send(id, LVM_SETITEMTEXTW, WPARAM(index), reinterpret_cast<LPARAM>(&cell)) != 0;
  }
  return InRange(*s, index);
}

int CDialogControls::ItemImage(int id, int index) const {
  const ControlState* s = Find(id);
  if (!s || !IsListView(*s)) return -1;
  if (Item(id)) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    return Send(id, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.iImage : -1;
  }
  return InRange(*s, index) ? s->items[size_t(index)].image : -1;
}

bool CDialogControls::SetItemImage(int id, int index, int image) {
  ControlState* s = State(id);
  if (!s || !IsListView(*s) || !InRange(*s, index)) return false;
  s->items[size_t(index)].image = image;
  if (Item(id)) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    item.iImage = image;
    return Send(id, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)) != 0;
  }
  return true;
}

UINT CDialogControls::ItemState(int id, int index, UINT mask) const {
  const ControlState* s = Find(id);
  if (!s || !IsListView(*s)) return 0;
  if (Item(id)) return UINT(Send(id, LVM_GETITEMSTATE, WPARAM(index), LPARAM(mask)));
  if (!InRange(*s, index)) return 0;
  const ListItemState& row = s->items[size_t(index)];
  // The model knows only these two states, so other bits in the mask come back as 0.
  return ((row.selected ? LVIS_SELECTED : 0) | (row.focused ? LVIS_FOCUSED : 0)) & mask;
}

bool CDialogControls::SetItemState(int id, int index, UINT state, UINT mask) {
  ControlState* s = State(id);
  // -1 stands for all rows, as in LVM_SETITEMSTATE itself.
  if (!s || !IsListView(*s) || (index != -1 && !InRange(*s, index))) return false;
  for (size_t i = 0; i < s->items.size(); ++i) {
    if (index != -1 && int(i) != index) continue;
    ListItemState& row = s->items[i];
    // Only states named in the mask are touched: state 0 with LVIS_SELECTED in the mask deselects
    // the row and leaves its focus alone.
    if (mask & LVIS_SELECTED) row.selected = (state & LVIS_SELECTED) != 0;
    if (mask & LVIS_FOCUSED) {
      // One row at most has the focus.
      if (state & LVIS_FOCUSED) {
        for (ListItemState& other : s->items) other.focused = false;
      }
      row.focused = (state & LVIS_FOCUSED) != 0;
    }
  }
  if (Item(id)) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    return Send(id, LVM_SETITEMSTATE, WPARAM(index), reinterpret_cast<LPARAM>(&item)) != 0;
  }
  return true;
}

int CDialogControls::NextItem(int id, int start, UINT flags) const {
  const ControlState* s = Find(id);
  if (!s || !IsListView(*s)) return -1;
  if (Item(id)) return int(Send(id, LVM_GETNEXTITEM, WPARAM(start), MAKELPARAM(WORD(flags), 0)));
  // With both flags a row has to be selected and focused. With neither, wanted is 0 and the next
  // row matches whatever its state.
  const UINT wanted = ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0) | ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0);
  // The search begins after start, so -1 begins at row 0, and passing the last answer back in
  // steps through the remaining matches.
  for (int i = start + 1; i < int(s->items.size()); ++i) {
    if ((ItemState(id, i, wanted) & wanted) == wanted) return i;
  }
  return -1;
}

bool CDialogControls::DeleteItem(int id, int index) {
  ControlState* s = State(id);
  if (!s || !IsListView(*s) || !InRange(*s, index)) return false;
  s->items.erase(s->items.begin() + index);
  if (Item(id)) Send(id, LVM_DELETEITEM, WPARAM(index), 0);
  return true;
}

bool CDialogControls::DeleteAllItems(int id) {
  ControlState* s = State(id);
  if (!s || !IsListView(*s)) return false;
  // Only the rows go; the columns stay, so a list can be refilled without setting them up again.
  s->items.clear();
  if (Item(id)) Send(id, LVM_DELETEALLITEMS, 0, 0);
  return true;
}

DWORD CDialogControls::ExtendedStyle(int id) const {
  const ControlState* s = Find(id);
  return s ? s->listExStyle : 0;
}

bool CDialogControls::SetExtendedStyle(int id, DWORD mask, DWORD style) {
  ControlState* s = State(id);
  if (!s || !IsListView(*s)) return false;
  // A mask of 0 means all bits, as in the message. From 0x21, mask 0x20 with style 0 leaves 0x01,
  // while mask 0 with style 0 leaves nothing.
  const DWORD bits = mask ? mask : 0xFFFFFFFFu;
  s->listExStyle = (s->listExStyle & ~bits) | (style & bits);
  if (Item(id)) Send(id, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, LPARAM(style));
  return true;
}

bool CDialogControls::SetImageList(int id, HIMAGELIST images) {
  ControlState* s = State(id);
  if (!s || !IsListView(*s)) return false;
  // Only the handle is kept, and it is not destroyed here. Its owner has to set null before
  // destroying the images, as the packages page does.
  s->images = images;
  if (Item(id)) Send(id, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  return true;
}

int CDialogControls::TextWidth(int id, const std::u16string& text) const {
  const ControlState* s = Find(id);
  if (!s) return 0;
  // An attached list view measures with its own font; in the other cases the width is worked out
  // from the template, which needs no window.
  if (Item(id) && IsListView(*s)) return int(Send(id, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
  return UiDialogTextWidth(template_, text);
}

bool CDialogControls::Redraw(int id) {
  const HWND item = Item(id);
  // Without a window there is nothing to paint, so a known id counts as success.
  if (!item) return Has(id);
  InvalidateRect(item, nullptr, TRUE);
  return UpdateWindow(item) != FALSE;
}

// ---- Progress bars and pictures ----------------------------------------------------------------

bool CDialogControls::SetRange(int id, int low, int high) {
  ControlState* s = State(id);
  // A reversed range is refused, because std::clamp requires that low is not above high.
  if (!s || s->type != UI_TYPE_PROGRESS || low > high) return false;
  s->rangeLow = low;
  s->rangeHigh = high;
  // Brings the old position into the new range: 80 becomes 50 when the range shrinks to 0 to 50.
  s->position = std::clamp(s->position, low, high);
  if (Item(id)) Send(id, PBM_SETRANGE32, WPARAM(low), LPARAM(high));
  return true;
}

bool CDialogControls::SetPos(int id, int position) {
  ControlState* s = State(id);
  if (!s || s->type != UI_TYPE_PROGRESS) return false;
  // The model stops at the ends of the range, so 130 in a range of 0 to 100 is kept as 100. The
  // control gets the raw value and limits it itself.
  s->position = std::clamp(position, s->rangeLow, s->rangeHigh);
  if (Item(id)) Send(id, PBM_SETPOS, WPARAM(position), 0);
  return true;
}

int CDialogControls::Pos(int id) const {
  const ControlState* s = Find(id);
  if (!s || s->type != UI_TYPE_PROGRESS) return 0;
  // While attached, the position comes from the bar itself; Pull uses this to bring it into the
  // model.
  if (Item(id)) return int(Send(id, PBM_GETPOS, 0, 0));
  return s->position;
}

bool CDialogControls::SetIcon(int id, HICON icon) {
  ControlState* s = State(id);
  if (!s || s->type != UI_TYPE_ICON) return false;
  // The handle is stored without being copied, so the icon has to live as long as the model or a
  // window may show it.
  s->icon = icon;
  if (Item(id)) Send(id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  return true;
}

HICON CDialogControls::Icon(int id) const {
  const ControlState* s = Find(id);
  if (!s) return nullptr;
  if (Item(id)) return reinterpret_cast<HICON>(Send(id, STM_GETICON, 0, 0));
  return s->icon;
}
