// The table of windows behind the handles, dialogs made from templates and
// the calls that drive their controls.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/nls/nls.h"
#include "platform/ui/internal.h"
#include "platform/ui/windows.h"

using namespace ui_internal;

namespace {

// One record for a registered window, dialog or control. The QPointer turns null by itself once Qt
// destroys the widget, so code that reads a record treats a null widget as a window that is gone,
// even if the record has not been erased yet.
struct Entry {
  QPointer<QWidget> widget;
  WindowInfo info;
};

// Guards both window maps, the handle counter and the quiet counts. The mutex is not recursive, so
// a function that holds it must not call another that takes it, and a widget must not be deleted
// under it, because the destroyed handler set up in RegisterWindow takes it too. The maps are
// allocated once and not freed, so a widget destroyed late at exit can still take itself out.
std::mutex g_lock;
std::map<UINT_PTR, Entry>& Windows() {
  static auto* windows = new std::map<UINT_PTR, Entry>;
  return *windows;
}
// The way back from a widget to its handle. The key is an address, so the record must go when the
// widget does; otherwise a new widget placed at the same address would answer to the old handle.
std::map<const QWidget*, UINT_PTR>& ByWidget() {
  static auto* byWidget = new std::map<const QWidget*, UINT_PTR>;
  return *byWidget;
}
// Handles are never reused.
UINT_PTR g_nextHandle = 0x20000;
// How many QuietControls objects are alive for a dialog. It is a count and not a flag because they
// nest: a message handler may hold one while a change handler puts up a second, and the dialog
// stays quiet until both are gone.
std::map<HWND, int>& QuietDialogs() {
  static auto* quiet = new std::map<HWND, int>;
  return *quiet;
}

// Keeps a control's text as it was given, with its & marks. A label shows the text without them,
// so the widget itself could not give the original back to TextOf.
const char kTextProperty[] = "tarnholdText";
// Keeps the last check state a button was given or was allowed to take. A button that is not
// automatic has already been toggled by Qt when its click arrives, and is put back to this value.
const char kAutoProperty[] = "tarnholdAuto";

// Sets the error and answers false, which converts to FALSE, so a BOOL function can fail in a
// single return statement.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The record of a live window, or null with ERROR_INVALID_WINDOW_HANDLE.
Entry* Find(HWND window) {
  // The lock ends with this function while the pointer goes on being used. Map nodes do not move
  // when others come or go, so the pointer holds until this window's own record is erased; do not
  // keep it across a call that may destroy the window.
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Windows().find(reinterpret_cast<UINT_PTR>(window));
  if (it == Windows().end() || !it->second.widget) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// Looks a control up by its dialog and id with a scan over the whole table. The map is ordered by
// handle and handles grow, so when several controls share an id the one registered first is found.
Entry* FindControl(HWND dialog, int id) {
  // Find takes g_lock itself, so it has to finish before the guard below is taken; calling it
  // under the guard would deadlock. It also leaves the right error when the dialog itself is
  // unknown.
  if (!Find(dialog)) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto& [handle, entry] : Windows()) {
    if (entry.widget && entry.info.kind == WindowKind::Control && entry.info.dialog == dialog &&
        entry.info.controlId == id) {
      return &entry;
    }
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

// The same search as FindControl, but it answers the handle, for callers that go on through
// Message, which looks the record up again by handle.
HWND FindControlHandle(HWND dialog, int id) {
  if (!Find(dialog)) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto& [handle, entry] : Windows()) {
    if (entry.widget && entry.info.kind == WindowKind::Control && entry.info.dialog == dialog &&
        entry.info.controlId == id) {
      return reinterpret_cast<HWND>(handle);
    }
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

// Carries a control's event to the dialog's owner. The dialog is looked up when the event happens,
// so a signal that comes after the dialog has gone is dropped. The callback runs without g_lock
// held and may call back into these functions or destroy the dialog, so nothing is read from the
// record after it returns.
void Notify(HWND dialog, int id, WORD code) {
  Entry* d = Find(dialog);
  if (!d || !d->info.notify) return;
  d->info.notify(dialog, id, code, d->info.context);
}

bool SameClass(const std::u16string& a, const char16_t* b) { return U16CompareNoCase(a.c_str(), b) == 0; }

// The window text of a widget, as the platform keeps it.
std::u16string TextOf(QWidget* w, const WindowInfo& info) {
  // Dialogs and other windows keep their text in the title; the cases below are for controls only.
  if (info.kind != WindowKind::Control) return FromQString(w->windowTitle());
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return FromQString(edit->text());
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    // A multi-line edit's lines end with CR LF, as the platform keeps them.
    QString text = plain->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return FromQString(text);
  }
  if (auto* combo = qobject_cast<QComboBox*>(w)) return FromQString(combo->currentText());
  // A list box has no text of its own; its entries are read through the LB_ messages.
  if (qobject_cast<QListWidget*>(w)) return {};
  // Labels, buttons and group boxes answer the text as it was set, & marks included. A control
  // that was never given one, such as a progress bar, answers an empty string.
  const QVariant kept = w->property(kTextProperty);
  return kept.isValid() ? FromQString(kept.toString()) : std::u16string();
}

// The counterpart of TextOf. Changing the text of an edit makes Qt emit textChanged, and the
// handlers connected in Builder pass that on without asking QuietControls, so a program's own
// change also brings EN_CHANGE.
void SetTextOf(QWidget* w, const WindowInfo& info, const std::u16string& text) {
  const QString q = ToQString(text);
  if (info.kind != WindowKind::Control) {
    w->setWindowTitle(q);
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(q);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    // Qt's document ends a line with a single LF, so CR LF is folded here and put back by TextOf:
    // "a\r\nb" is stored as 3 units and read back as 4.
    QString lines = q;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain->setPlainText(lines);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // A box without an edit line shows its selected entry, so setting its text changes nothing.
    if (combo->isEditable()) combo->setEditText(q);
  } else if (qobject_cast<QListWidget*>(w)) {
  } else {
    // The text is stored before any marks are stripped, since TextOf answers from this property.
    // QLabel without a buddy would draw the & signs, so they are removed for it unless SS_NOPREFIX
    // asks for the text as written; group boxes and buttons understand & themselves.
    w->setProperty(kTextProperty, q);
    if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText((info.style & SS_NOPREFIX) ? q : WithoutMnemonics(q));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      group->setTitle(q);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setText(q);
    }
  }
}

// Copies a text into a caller's buffer of `size` units: at most size - 1
// and a NUL; answers the units copied.
int CopyOut(const std::u16string& text, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // One unit is held back for the NUL. With "hello" and a size of 4, n is min(5, 3) = 3, the
  // buffer gets "hel" and a NUL, and the answer is 3.
  const size_t n = std::min(text.size(), size_t(size) - 1);
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
  return int(n);
}

// The narrow form of CopyOut. The text is converted first, so both the size and the answer count
// bytes of the converted text and not UTF-16 units.
int CopyOutA(const std::u16string& text, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const std::string ansi = WideToAnsi(text);
  const size_t n = std::min(ansi.size(), size_t(size) - 1);
  std::memcpy(buffer, ansi.data(), n);
  buffer[n] = '\0';
  return int(n);
}

// Reads a message's text pointer as wide or narrow, depending on which of the two SendMessage
// forms it came through, and copies it. A zero lParam counts as an empty text.
std::u16string TextArgument(LPARAM lParam, bool wide) {
  if (!lParam) return {};
  return wide ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : AnsiToWide(reinterpret_cast<LPCSTR>(lParam));
}

// Writes a whole text and its NUL (the buffer was sized by a ..LEN message).
LRESULT PutWholeText(const std::u16string& text, LPARAM lParam, bool wide) {
  // The message carries no buffer size, so the caller must have room for the length that
  // TextLength answers plus one unit for the NUL.
  if (!lParam) return 0;
  if (wide) {
    auto* out = reinterpret_cast<LPWSTR>(lParam);
    std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = u'\0';
    return LRESULT(text.size());
  }
  const std::string ansi = WideToAnsi(text);
  auto* out = reinterpret_cast<LPSTR>(lParam);
  std::memcpy(out, ansi.data(), ansi.size());
  out[ansi.size()] = '\0';
  return LRESULT(ansi.size());
}

// Counts in the units PutWholeText will write, without the NUL. The narrow form has to convert the
// text to know, because its byte count can differ from the number of UTF-16 units.
LRESULT TextLength(const std::u16string& text, bool wide) {
  return wide ? LRESULT(text.size()) : LRESULT(WideToAnsi(text).size());
}

bool Prefixed(const QString& item, const QString& prefix) { return item.startsWith(prefix, Qt::CaseInsensitive); }

// The index where a sorted list takes a new text.
int SortedPlace(const QStringList& items, const QString& text) {
  // The test passes equal texts as well, so a new duplicate lands after the ones already there:
  // "b" put into a, B, c gets index 2. The answer is meaningful only if the list is already in
  // this case-blind order.
  int i = 0;
  while (i < items.size() && QString::compare(items[i], text, Qt::CaseInsensitive) <= 0) ++i;
  return i;
}

// A search from after `start` (-1: from the top), wrapping round.
LRESULT FindItem(const QStringList& items, LPARAM start, const QString& text, bool exact) {
  const int n = int(items.size());
  if (n == 0) return -1;
  // The entry at `start` is tried last, not first. With 4 entries and start 1 the order is 2, 3,
  // 0, 1; with start 3, first becomes 4 and the remainder below brings it back to 0. A start
  // outside the list begins at the top.
  const int first = (start < 0 || start >= n) ? 0 : int(start) + 1;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    if (exact ? QString::compare(items[i], text, Qt::CaseInsensitive) == 0 : Prefixed(items[i], text)) return i;
  }
  return -1;
}

QStringList ComboItems(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

QStringList ListItems(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

constexpr LRESULT kInvalid = 0;

// The shared answer for a message that a control does not handle: 0, with the last error set to
// ERROR_INVALID_PARAMETER.
LRESULT Unknown() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return kInvalid;
}

}  // namespace

namespace ui_internal {

// A check list entry's check as the platform numbers it.
int CheckOfItem(const QListWidgetItem* item) {
  // The values are mapped by name because the two sides number them differently: Qt::Checked is 2
  // where BST_CHECKED is 1, so a plain cast would swap checked and indeterminate.
  switch (item->checkState()) {
    case Qt::Checked: return int(BST_CHECKED);
    case Qt::PartiallyChecked: return int(BST_INDETERMINATE);
    default: return int(BST_UNCHECKED);
  }
}

// Sets an entry's check in both places that hold it. Blocking the list widget silences itemChanged
// only; the item model behind it is a separate object and still tells the view to redraw.
void SetItemCheck(QListWidgetItem* item, int check) {
  // A program's change tells nothing, and the list's own handler of
  // changes does not see it.
  const QSignalBlocker quiet(item->listWidget());
  // The role holds the check in the platform's numbers, and the itemChanged handler compares the
  // box with it to recognise a change made by the user. Both must be written together, or the next
  // change to the entry would look like a click.
  item->setData(kCheckRole, check);
  item->setCheckState(check == int(BST_CHECKED)         ? Qt::Checked
                      : check == int(BST_INDETERMINATE) ? Qt::PartiallyChecked
                                                        : Qt::Unchecked);
}

// An entry of a check list gets its check box, unchecked.
void MakeCheckable(QListWidgetItem* item, UINT checkStyle) {
  // Both flags are cleared first, so a call with another style replaces the old behaviour instead
  // of adding to it.
  Qt::ItemFlags flags = item->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
  if (checkStyle) {
    flags |= Qt::ItemIsUserCheckable;
    if (checkStyle == BS_AUTO3STATE) flags |= Qt::ItemIsUserTristate;
    item->setFlags(flags);
    // An entry that already has a check keeps it when the style is applied again; only an entry
    // without one starts unchecked.
    if (!item->data(kCheckRole).isValid()) SetItemCheck(item, BST_UNCHECKED);
  } else {
    // The flags go first: the itemChanged handler ignores entries that are not user-checkable, so
    // clearing the two roles afterwards is not taken for a click. Clearing Qt::CheckStateRole is
    // what removes the drawn box, as the view draws one wherever that role holds a value.
    item->setFlags(flags);
    item->setData(Qt::CheckStateRole, QVariant());
    item->setData(kCheckRole, QVariant());
  }
}

}  // namespace ui_internal

namespace {

LRESULT ComboMessage(QComboBox* combo, const WindowInfo& info, UINT message, WPARAM wParam, LPARAM lParam, bool wide) {
  const int count = combo->count();
  // wParam is unsigned, so it is narrowed through LONG_PTR to bring back a negative index: the -1
  // that callers pass for "at the end" or "none" arrives as -1. The count above is taken before
  // the message changes anything.
  const int index = int(LONG_PTR(wParam));
  switch (message) {
    case CB_ADDSTRING: {
      const QString text = ToQString(TextArgument(lParam, wide));
      // A sorted box takes the text at its place in the order, so the answer can be lower than the
      // last index. Callers that attach item data must use the returned index.
      const int at = (info.style & CBS_SORT) ? SortedPlace(ComboItems(combo), text) : count;
      combo->insertItem(at, text);
      // Qt makes the first entry put into an empty box current. Adding a string is not meant to
      // select it, so a box without an edit line is set back to no selection.
      if (combo->currentIndex() >= 0 && combo->isEditable() == false && count == 0) combo->setCurrentIndex(-1);
      return at;
    }
    case CB_INSERTSTRING: {
      // Both -1 and an index equal to the count append. This message puts the text exactly where
      // it is told and does not look at CBS_SORT.
      if (index < -1 || index > count) return CB_ERR;
      const int at = index == -1 ? count : index;
      const int current = combo->currentIndex();
      combo->insertItem(at, ToQString(TextArgument(lParam, wide)));
      // Undoes the selection Qt makes by itself in an empty box. If an entry was already current,
      // it is left to Qt, which moves the current index along with its entry.
      if (current < 0) combo->setCurrentIndex(-1);
      return at;
    }
    case CB_DELETESTRING:
      if (index < 0 || index >= count) return CB_ERR;
      combo->removeItem(index);
      return combo->count();
    case CB_RESETCONTENT:
      combo->clear();
      return 0;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
    case CB_SETCURSEL:
      // An index outside the list, -1 included, clears the selection and still answers CB_ERR, so
      // a caller that clears on purpose gets CB_ERR too.
      if (index < 0 || index >= count) {
        combo->setCurrentIndex(-1);
        return CB_ERR;
      }
      // A selection set from code does not emit QComboBox::activated, the signal behind
      // CBN_SELCHANGE, so the owner is not told of it.
      combo->setCurrentIndex(index);
      return index;
    case CB_GETLBTEXT:
      if (index < 0 || index >= count) return CB_ERR;
      return PutWholeText(FromQString(combo->itemText(index)), lParam, wide);
    case CB_GETLBTEXTLEN:
      if (index < 0 || index >= count) return CB_ERR;
      return TextLength(FromQString(combo->itemText(index)), wide);
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return FindItem(ComboItems(combo), LPARAM(LONG_PTR(wParam)), ToQString(TextArgument(lParam, wide)),
                      message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
      const LRESULT found = FindItem(ComboItems(combo), LPARAM(LONG_PTR(wParam)), ToQString(TextArgument(lParam, wide)),
                                     false);
      // When nothing matches, the present selection stays and the answer is -1.
      if (found >= 0) combo->setCurrentIndex(int(found));
      return found;
    }
    case CB_GETITEMDATA:
      if (index < 0 || index >= count) return CB_ERR;
      return LRESULT(combo->itemData(index).toLongLong());
    case CB_SETITEMDATA:
      if (index < 0 || index >= count) return CB_ERR;
      combo->setItemData(index, QVariant(qlonglong(lParam)));
      return TRUE;
    case CB_LIMITTEXT:
      // Applies only to a box with an edit line. A limit of 0 means the greatest one, and larger
      // values are cut to it: 0 and 100000 both give 32767.
      if (combo->lineEdit()) combo->lineEdit()->setMaxLength(wParam ? int(std::min<WPARAM>(wParam, 32767)) : 32767);
      return TRUE;
    default:
      return Unknown();
  }
}

LRESULT ListMessage(QListWidget* list, const WindowInfo& info, UINT message, WPARAM wParam, LPARAM lParam, bool wide) {
  const int count = list->count();
  const int index = int(LONG_PTR(wParam));
  // Selects which half of the messages is valid: LB_SETCURSEL and LB_SELECTSTRING are refused when
  // several entries can be selected, and LB_SETSEL, LB_GETSELCOUNT and LB_GETSELITEMS when only
  // one can.
  const bool multiple = (info.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  switch (message) {
    case LB_ADDSTRING: {
      const QString text = ToQString(TextArgument(lParam, wide));
      const int at = (info.style & LBS_SORT) ? SortedPlace(ListItems(list), text) : count;
      list->insertItem(at, text);
      // insertItem creates a plain entry, so in a check list a new one has to be given its box
      // here. The index is the one just inserted at, after any sorting.
      if (info.checkStyle) MakeCheckable(list->item(at), info.checkStyle);
      return at;
    }
    case LB_INSERTSTRING: {
      if (index < -1 || index > count) return LB_ERR;
      const int at = index == -1 ? count : index;
      list->insertItem(at, ToQString(TextArgument(lParam, wide)));
      if (info.checkStyle) MakeCheckable(list->item(at), info.checkStyle);
      return at;
    }
    case LB_DELETESTRING:
      if (index < 0 || index >= count) return LB_ERR;
      // takeItem removes the entry from the list and hands over its ownership, so without the
      // delete it would leak.
      delete list->takeItem(index);
      return list->count();
    case LB_RESETCONTENT:
      list->clear();
      return 0;
    case LB_GETCOUNT:
      return count;
    case LB_GETCURSEL:
      // With multiple selection this answers the row that has the focus, selected or not. With
      // single selection the loop below looks for the selected entry, because a row can be current
      // without being selected.
      if (multiple) return list->currentRow() >= 0 ? list->currentRow() : LB_ERR;
      for (int i = 0; i < count; ++i) {
        if (list->item(i)->isSelected()) return i;
      }
      return LB_ERR;
    case LB_SETCURSEL:
      if (multiple) return LB_ERR;
      // The old selection is dropped before the index is checked, so a bad index also leaves
      // nothing selected.
      list->clearSelection();
      if (index < 0 || index >= count) return index == -1 ? 0 : LB_ERR;
      list->setCurrentRow(index);
      list->item(index)->setSelected(true);
      return index;
    case LB_SETSEL: {
      if (!multiple) return LB_ERR;
      // Here the index comes in lParam, while wParam says whether to select or deselect. An index
      // of -1 applies to the whole list.
      const int which = int(LONG_PTR(lParam));
      if (which == -1) {
        for (int i = 0; i < count; ++i) list->item(i)->setSelected(wParam != 0);
        return 0;
      }
      if (which < 0 || which >= count) return LB_ERR;
      list->item(which)->setSelected(wParam != 0);
      return 0;
    }
    case LB_GETSEL:
      if (index < 0 || index >= count) return LB_ERR;
      return list->item(index)->isSelected() ? 1 : 0;
    case LB_GETSELCOUNT: {
      if (!multiple) return LB_ERR;
      LRESULT n = 0;
      for (int i = 0; i < count; ++i) n += list->item(i)->isSelected() ? 1 : 0;
      return n;
    }
    case LB_GETSELITEMS: {
      if (!multiple || !lParam) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      LRESULT n = 0;
      // wParam is the room in the caller's array, counted in ints. With rows 1, 3 and 5 selected
      // and room for 2, the array gets 1 and 3 and the answer is 2.
      for (int i = 0; i < count && WPARAM(n) < wParam; ++i) {
        if (list->item(i)->isSelected()) out[n++] = i;
      }
      return n;
    }
    case LB_GETTEXT:
      if (index < 0 || index >= count) return LB_ERR;
      return PutWholeText(FromQString(list->item(index)->text()), lParam, wide);
    case LB_GETTEXTLEN:
      if (index < 0 || index >= count) return LB_ERR;
      return TextLength(FromQString(list->item(index)->text()), wide);
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return FindItem(ListItems(list), LPARAM(LONG_PTR(wParam)), ToQString(TextArgument(lParam, wide)),
                      message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      if (multiple) return LB_ERR;
      const LRESULT found =
          FindItem(ListItems(list), LPARAM(LONG_PTR(wParam)), ToQString(TextArgument(lParam, wide)), false);
      if (found >= 0) {
        list->clearSelection();
        list->setCurrentRow(int(found));
        list->item(int(found))->setSelected(true);
      }
      return found;
    }
    case LB_GETITEMDATA:
      if (index < 0 || index >= count) return LB_ERR;
      // An entry that was never given data holds an invalid QVariant, which converts to 0.
      return LRESULT(list->item(index)->data(Qt::UserRole).toLongLong());
    case LB_SETITEMDATA:
      if (index < 0 || index >= count) return LB_ERR;
      list->item(index)->setData(Qt::UserRole, QVariant(qlonglong(lParam)));
      return TRUE;
    default:
      return Unknown();
  }
}

// ---- List views -------------------------------------------------------------

Qt::Alignment ColumnAlignment(int format) {
  // The low two bits of the format hold the alignment. Other bits are dropped, and a value that is
  // neither right nor centre counts as left.
  const int kind = format & 0x3;
  return Qt::AlignVCenter | (kind == LVCFMT_RIGHT ? Qt::AlignRight : kind == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft);
}

// Derives the icon from the image index kept in the item and the view's present image list, so it
// can be run again whenever either changes. No index, or one outside the list, gives an empty
// icon, which takes an old one away.
void ShowItemImage(QTreeWidgetItem* item, const WindowInfo& info) {
  const QVariant image = item->data(0, kImageRole);
  const std::vector<HICON> icons = ImageListIcons(info.images);
  const int index = image.isValid() ? image.toInt() : -1;
  item->setIcon(0, index >= 0 && size_t(index) < icons.size() ? IconOf(icons[size_t(index)]) : QIcon());
}

// A list view's columns: the first insertion takes the place of the
// column the view is made with.
int ColumnCount(const WindowInfo& info) { return int(info.columnFormats.size()); }

LRESULT InsertColumn(QTreeWidget* tree, WindowInfo& info, int at, const LVCOLUMNW* column, bool wide) {
  if (!column) return -1;
  // Counts the columns the program has inserted, by their stored formats. The tree has at least
  // one column from the start, so its own count cannot tell whether the first insertion is still
  // to come.
  const int count = ColumnCount(info);
  if (at < 0) return -1;
  if (at > count) at = count;
  const QString title =
      (column->mask & LVCF_TEXT) ? ToQString(TextArgument(LPARAM(column->pszText), wide)) : QString();
  const int format = (column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT;
  // For the first insertion the count goes from 0 to 1, the tree keeps its single column and that
  // one is filled in below. The second insertion is the first to really add one.
  tree->setColumnCount(std::max(1, count + 1));
  // The columns from `at` on move one to the right.
  QTreeWidgetItem* header = tree->headerItem();
  // Goes from right to left so that a column is copied before it is overwritten. With 3 columns
  // and `at` 1, column 3 takes column 2, then column 2 takes column 1, and column 1 is free for
  // the new one.
  for (int c = count; c > at; --c) {
    header->setText(c, header->text(c - 1));
    header->setTextAlignment(c, Qt::Alignment(QFlag(header->textAlignment(c - 1))));
    tree->setColumnWidth(c, tree->columnWidth(c - 1));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = tree->topLevelItem(i);
      item->setText(c, item->text(c - 1));
      item->setTextAlignment(c, Qt::Alignment(QFlag(item->textAlignment(c - 1))));
    }
  }
  header->setText(at, title);
  header->setTextAlignment(at, ColumnAlignment(format));
  // After the shift, existing rows still hold their old text at `at`, so it is emptied and takes
  // the new column's alignment.
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    tree->topLevelItem(i)->setText(at, QString());
    tree->topLevelItem(i)->setTextAlignment(at, ColumnAlignment(format));
  }
  if (column->mask & LVCF_WIDTH) tree->setColumnWidth(at, column->cx);
  // Done last, because ColumnCount reads this vector and the steps above work from the old count.
  // Its order must match the columns, since PutItem finds a cell's alignment by column number.
  info.columnFormats.insert(info.columnFormats.begin() + at, format);
  return at;
}

QTreeWidgetItem* ListItem(QTreeWidget* tree, int index) {
  return index >= 0 && index < tree->topLevelItemCount() ? tree->topLevelItem(index) : nullptr;
}

// Builds the state from what Qt knows at this moment: the two bits for selection and focus. No
// other state bits are stored or reported.
UINT ItemState(QTreeWidget* tree, QTreeWidgetItem* item) {
  return (item->isSelected() ? LVIS_SELECTED : 0) | (tree->currentItem() == item ? LVIS_FOCUSED : 0);
}

// Changes only the bits named in the mask, so an item's focus can be moved without touching its
// selection and the other way round.
void SetItemState(QTreeWidget* tree, QTreeWidgetItem* item, UINT state, UINT mask) {
  if (mask & LVIS_SELECTED) item->setSelected(state & LVIS_SELECTED);
  if (mask & LVIS_FOCUSED) {
    if (state & LVIS_FOCUSED) {
      // NoUpdate is needed because setCurrentItem would otherwise select the item as well, which
      // the caller did not ask for.
      tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    } else if (tree->currentItem() == item) {
      // Taking the focus away matters only if this item has it; the test keeps the call from
      // clearing another item's focus.
      tree->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
  }
}

// The fields of an item the mask names, from LVITEMW.
bool PutItem(QTreeWidget* tree, const WindowInfo& info, QTreeWidgetItem* item, const LVITEMW* in, bool wide) {
  const int column = in->iSubItem;
  // Column 0 is accepted even before any column was inserted, since the tree is made with one:
  // max(1, 0) leaves exactly index 0. Past that, a cell must belong to an inserted column.
  if (column < 0 || column >= std::max(1, ColumnCount(info))) return false;
  if (in->mask & LVIF_TEXT) {
    item->setText(column, ToQString(TextArgument(LPARAM(in->pszText), wide)));
    const size_t c = size_t(column);
    item->setTextAlignment(column, ColumnAlignment(c < info.columnFormats.size() ? info.columnFormats[c] : 0));
  }
  // The image and the program's value belong to the whole row and are kept in column 0, so they
  // are ignored when the call names another column. State is applied whichever column is named.
  if (column == 0 && (in->mask & LVIF_IMAGE)) {
    item->setData(0, kImageRole, in->iImage);
    ShowItemImage(item, info);
  }
  if (column == 0 && (in->mask & LVIF_PARAM)) item->setData(0, Qt::UserRole, QVariant(qlonglong(in->lParam)));
  if (in->mask & LVIF_STATE) SetItemState(tree, item, in->state, in->stateMask);
  return true;
}

LRESULT ListViewMessage(QTreeWidget* tree, WindowInfo& info, UINT message, WPARAM wParam, LPARAM lParam, bool wide) {
  const int count = tree->topLevelItemCount();
  switch (message) {
    case LVM_INSERTCOLUMNW:
      return InsertColumn(tree, info, int(LONG_PTR(wParam)), reinterpret_cast<const LVCOLUMNW*>(lParam), wide);
    case LVM_GETCOLUMNWIDTH: {
      const int column = int(LONG_PTR(wParam));
      // Valid columns run up to the inserted count, with column 0 allowed before the first
      // insertion; anything else answers a width of 0.
      return column >= 0 && column < std::max(1, ColumnCount(info)) ? tree->columnWidth(column) : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
      const int column = int(LONG_PTR(wParam));
      if (column < 0 || column >= std::max(1, ColumnCount(info))) return FALSE;
      tree->setColumnWidth(column, int(LOWORD(UINT_PTR(lParam))));
      return TRUE;
    }
    case LVM_GETSTRINGWIDTHW:
      return lParam ? QFontMetrics(tree->font()).horizontalAdvance(ToQString(TextArgument(lParam, wide))) : 0;
    case LVM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      // A row is created through its first column. The other cells are filled afterwards with
      // LVM_SETITEMW or LVM_SETITEMTEXTW.
      if (!in || in->iSubItem != 0) return -1;
      const int at = in->iItem < 0 || in->iItem > count ? count : in->iItem;
      auto* item = new QTreeWidgetItem;
      // The item joins the tree before PutItem fills it, because selecting an item or making it
      // current works only once it belongs to a tree.
      tree->insertTopLevelItem(at, item);
      for (int c = 0; c < ColumnCount(info); ++c) item->setTextAlignment(c, ColumnAlignment(info.columnFormats[size_t(c)]));
      PutItem(tree, info, item, in, wide);
      return at;
    }
    case LVM_SETITEMW:
    case LVM_SETITEMTEXTW: {
      auto* in = reinterpret_cast<LVITEMW*>(lParam);
      if (!in) return FALSE;
      // The two messages name their row differently: the first in the structure, the second in
      // wParam.
      const int index = message == LVM_SETITEMW ? in->iItem : int(LONG_PTR(wParam));
      QTreeWidgetItem* item = ListItem(tree, index);
      if (!item) return FALSE;
      if (message == LVM_SETITEMW) return PutItem(tree, info, item, in, wide) ? TRUE : FALSE;
      // Works on a copy, so the caller's structure stays as it was. The mask is forced to text
      // because for this message the caller need not have filled it in; a leftover value could
      // otherwise change the image or the state.
      LVITEMW text = *in;
      text.mask = LVIF_TEXT;
      return PutItem(tree, info, item, &text, wide) ? TRUE : FALSE;
    }
    case LVM_GETITEMW:
    case LVM_GETITEMTEXTW: {
      auto* out = reinterpret_cast<LVITEMW*>(lParam);
      if (!out) return FALSE;
      const int index = message == LVM_GETITEMW ? out->iItem : int(LONG_PTR(wParam));
      QTreeWidgetItem* item = ListItem(tree, index);
      if (!item || out->iSubItem < 0 || out->iSubItem >= std::max(1, ColumnCount(info))) return message == LVM_GETITEMW ? FALSE : 0;
      // The text message reads only the text, whatever the mask holds. The answers differ as well:
      // LVM_GETITEMW gives TRUE, the text message the number of units copied.
      const UINT mask = message == LVM_GETITEMW ? out->mask : LVIF_TEXT;
      int copied = 0;
      if (mask & LVIF_TEXT) copied = CopyOut(FromQString(item->text(out->iSubItem)), out->pszText, out->cchTextMax);
      if (mask & LVIF_IMAGE) {
        const QVariant image = item->data(0, kImageRole);
        out->iImage = image.isValid() ? image.toInt() : 0;
      }
      if (mask & LVIF_PARAM) out->lParam = LPARAM(item->data(0, Qt::UserRole).toLongLong());
      // Only the bits the caller asked about in stateMask are reported.
      if (mask & LVIF_STATE) out->state = ItemState(tree, item) & out->stateMask;
      return message == LVM_GETITEMW ? TRUE : copied;
    }
    case LVM_DELETEITEM: {
      QTreeWidgetItem* item = ListItem(tree, int(LONG_PTR(wParam)));
      if (!item) return FALSE;
      // Deleting a QTreeWidgetItem also takes it out of its tree, so no separate removal is
      // needed.
      delete item;
      return TRUE;
    }
    case LVM_DELETEALLITEMS:
      tree->clear();
      return TRUE;
    case LVM_GETITEMCOUNT:
      return count;
    case LVM_GETNEXTITEM: {
      const UINT flags = UINT(LOWORD(UINT_PTR(lParam)));
      // The search starts after the given row, so -1 starts at the top, and feeding the last
      // answer back in walks through the matches until -1 comes back.
      for (int i = int(LONG_PTR(wParam)) + 1; i < count; ++i) {
        const UINT state = ItemState(tree, tree->topLevelItem(i));
        // An item must have every requested bit. With neither bit requested `wanted` is 0 and the
        // next item matches whatever its state.
        const UINT wanted = flags & (LVNI_FOCUSED | LVNI_SELECTED);
        if ((state & wanted) == wanted) return i;
      }
      return -1;
    }
    case LVM_SETITEMSTATE: {
      const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in) return FALSE;
      const int index = int(LONG_PTR(wParam));
      if (index == -1) {
        // Row -1 applies the state to all rows.
        for (int i = 0; i < count; ++i) SetItemState(tree, tree->topLevelItem(i), in->state, in->stateMask);
        return TRUE;
      }
      QTreeWidgetItem* item = ListItem(tree, index);
      if (!item) return FALSE;
      SetItemState(tree, item, in->state, in->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE: {
      QTreeWidgetItem* item = ListItem(tree, int(LONG_PTR(wParam)));
      return item ? LRESULT(ItemState(tree, item) & UINT(lParam)) : 0;
    }
    case LVM_SETIMAGELIST: {
      if (wParam != LVSIL_SMALL) return 0;
      // The view only refers to the image list: the old handle goes back to the caller and is not
      // freed here. Rows keep their image index, so their icons are derived again from the new
      // list.
      const HIMAGELIST previous = info.images;
      info.images = reinterpret_cast<HIMAGELIST>(lParam);
      for (int i = 0; i < count; ++i) ShowItemImage(tree->topLevelItem(i), info);
      return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD previous = info.listExStyle;
      // A mask of 0 means that all bits are replaced. Otherwise bits outside the mask survive:
      // from 0x21, with mask 0x20 and value 0, the style becomes 0x01.
      const DWORD mask = wParam ? DWORD(wParam) : 0xFFFFFFFFu;
      info.listExStyle = (previous & ~mask) | (DWORD(lParam) & mask);
      return LRESULT(previous);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return LRESULT(info.listExStyle);
    default:
      return Unknown();
  }
}

// Only a check box can be indeterminate; other buttons answer checked or unchecked.
UINT CheckOf(const QAbstractButton* button) {
  if (auto* box = qobject_cast<const QCheckBox*>(button)) {
    switch (box->checkState()) {
      case Qt::Checked: return BST_CHECKED;
      case Qt::PartiallyChecked: return BST_INDETERMINATE;
      default: return BST_UNCHECKED;
    }
  }
  return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

// Sets a button's check from the program's side. This does not emit clicked, so the owner gets no
// BN_CLICKED from it.
void SetCheck(QAbstractButton* button, UINT check) {
  QButtonGroup* group = button->group();
  const bool exclusive = group && group->exclusive();
  // An exclusive Qt group will not let its checked button be unchecked, and checking one unchecks
  // another. The rule is lifted for the change so that just this button moves, and put back
  // afterwards.
  if (exclusive) group->setExclusive(false);
  if (auto* box = qobject_cast<QCheckBox*>(button)) {
    if (check == BST_INDETERMINATE) box->setTristate(true);
    box->setCheckState(check == BST_CHECKED ? Qt::Checked
                                            : check == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
  } else {
    button->setChecked(check == BST_CHECKED);
  }
  if (exclusive) group->setExclusive(true);
  // Records the state actually reached, which is what a button that is not automatic returns to
  // after a click.
  button->setProperty(kAutoProperty, QVariant(int(CheckOf(button))));
}

// The common path of the SendMessage calls. A window with its own procedure gets the message at
// once; then come the messages that windows and controls share; the rest goes by the widget's Qt
// type to the code for that control. The call is direct, and the answer is ready when it returns.
LRESULT Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool wide) {
  Entry* entry = Find(window);
  if (!entry) return 0;
  QWidget* w = entry->widget;
  WindowInfo& info = entry->info;
  // A window with its own procedure answers everything itself, so none of the handling below
  // applies to it, text and font messages included.
  if (info.proc) return info.proc(window, message, wParam, lParam, info.procContext);
  switch (message) {
    case WM_CLOSE:
      // close() goes through closeEvent, so a dialog with a notify procedure is not closed here:
      // its owner is told IDCANCEL and decides. A child window ignores the message.
      if (w->isWindow()) w->close();
      return 0;
    case WM_SETFONT: {
      QFont font;
      // With a handle that gives no font, both the widget and the remembered handle stay as they
      // were.
      if (!FontOf(reinterpret_cast<HFONT>(wParam), &font)) return 0;
      info.font = reinterpret_cast<HFONT>(wParam);
      w->setFont(font);
      if (lParam) w->update();
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(info.font);
    case WM_SETTEXT:
      SetTextOf(w, info, TextArgument(lParam, wide));
      return TRUE;
    case WM_GETTEXT: {
      const std::u16string text = TextOf(w, info);
      return wide ? CopyOut(text, reinterpret_cast<LPWSTR>(lParam), int(wParam))
                  : CopyOutA(text, reinterpret_cast<LPSTR>(lParam), int(wParam));
    }
    case WM_GETTEXTLENGTH:
      return TextLength(TextOf(w, info), wide);
    default:
      break;
  }
  // From here on, changes come from the program, and the list and list view handlers ask IsQuiet
  // before reporting a selection. The count is kept under the dialog, because those handlers know
  // their owner and not the control's handle. Button clicks do not ask, so BM_CLICK still
  // notifies.
  const QuietControls quiet(info.dialog ? info.dialog : window);
  if (auto* combo = qobject_cast<QComboBox*>(w)) return ComboMessage(combo, info, message, wParam, lParam, wide);
  if (auto* list = qobject_cast<QListWidget*>(w)) return ListMessage(list, info, message, wParam, lParam, wide);
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    switch (message) {
      case BM_GETCHECK:
        return CheckOf(button);
      case BM_SETCHECK:
        SetCheck(button, UINT(wParam));
        return 0;
      case BM_CLICK:
        button->click();
        return 0;
      default:
        return Unknown();
    }
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    switch (message) {
      case EM_LIMITTEXT:
        // The limit is kept as asked, while the edit gets at most 32767. After a limit of 40000
        // the edit takes 32767 units and EM_GETLIMITTEXT still answers 40000; a limit of 0 is
        // answered as 32767.
        info.textLimit = UINT(wParam);
        edit->setMaxLength(wParam ? int(std::min<WPARAM>(wParam, 32767)) : 32767);
        return 0;
      case EM_GETLIMITTEXT:
        return info.textLimit ? LRESULT(info.textLimit) : 32767;
      case EM_SETSEL: {
        const int start = int(LONG_PTR(wParam));
        const int end = int(LONG_PTR(lParam));
        if (start < 0) {
          edit->deselect();
        } else {
          const int length = int(edit->text().size());
          // An end that is negative or past the text means the end of the text. With 5 units,
          // start 1 and end -1 select 4 units from position 1; start 4 and end 2 are turned round
          // and select 2 units from position 2.
          const int stop = (end < 0 || end > length) ? length : end;
          const int from = std::min(start, length);
          edit->setSelection(std::min(from, stop), std::abs(stop - from));
        }
        return 0;
      }
      case EM_GETSEL: {
        // Without a selection both ends are the cursor position. They are also packed into the
        // answer, the start in the low word and the end in the high one: 1 and 4 give 0x00040001.
        const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        const int end = edit->hasSelectedText() ? start + int(edit->selectedText().size()) : start;
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(start);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(end);
        return LRESULT(DWORD(start) | (DWORD(end) << 16));
      }
      case EM_SETREADONLY:
        edit->setReadOnly(wParam != 0);
        return TRUE;
      case EM_SETCUEBANNER: {
        const auto* text = reinterpret_cast<const char16_t*>(wParam);
        edit->setPlaceholderText(text ? QString::fromUtf16(text) : QString());
        return TRUE;
      }
      case EM_GETCUEBANNER: {
        auto* out = reinterpret_cast<char16_t*>(wParam);
        const QString cue = edit->placeholderText();
        if (!out || lParam <= 0) return FALSE;
        // lParam is the buffer's size in units, so at most that less one is copied and the NUL
        // follows. A cue that was cut still answers TRUE.
        const int n = std::min<int>(int(cue.size()), int(lParam) - 1);
        std::copy_n(reinterpret_cast<const char16_t*>(cue.utf16()), n, out);
        out[n] = 0;
        return TRUE;
      }
      default:
        return Unknown();
    }
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    switch (message) {
      case EM_LIMITTEXT:
        info.textLimit = UINT(wParam);
        return 0;
      case EM_GETLIMITTEXT:
        return info.textLimit ? LRESULT(info.textLimit) : 32767;
      case EM_SETREADONLY:
        plain->setReadOnly(wParam != 0);
        return TRUE;
      case EM_SETSEL: {
        QTextCursor cursor = plain->textCursor();
        const int length = int(plain->toPlainText().size());
        const int start = int(LONG_PTR(wParam));
        const int end = int(LONG_PTR(lParam));
        if (start < 0) {
          cursor.clearSelection();
        } else {
          // The first call puts down both ends at `start`; the second, with KeepAnchor, stretches
          // the selection to the end. textCursor() gave a copy, so nothing shows until
          // setTextCursor hands it back.
          cursor.setPosition(std::min(start, length));
          cursor.setPosition((end < 0 || end > length) ? length : end, QTextCursor::KeepAnchor);
        }
        plain->setTextCursor(cursor);
        return 0;
      }
      default:
        return Unknown();
    }
  }
  if (auto* bar = qobject_cast<QProgressBar*>(w)) {
    switch (message) {
      case PBM_SETRANGE:
      case PBM_SETRANGE32: {
        const LRESULT previous = MAKELPARAM(WORD(bar->minimum()), WORD(bar->maximum()));
        // Read before the range changes, because Qt resets a bar whose value falls outside its new
        // range. A bar that has been reset holds a value below its minimum, which counts as the
        // minimum here. From position 80 in 0 to 100, a new range of 0 to 50 leaves the bar at 50.
        const int position = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
        if (message == PBM_SETRANGE) bar->setRange(LOWORD(UINT_PTR(lParam)), HIWORD(UINT_PTR(lParam)));
        else bar->setRange(int(LONG_PTR(wParam)), int(lParam));
        // The position stays, moved inside the new range.
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
        return previous;
      }
      case PBM_SETPOS: {
        const LRESULT previous = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
        // QProgressBar ignores a value outside its range, so it is clamped first: 150 on a bar
        // from 0 to 100 fills it instead of leaving it where it was.
        bar->setValue(std::clamp(int(LONG_PTR(wParam)), bar->minimum(), bar->maximum()));
        return previous;
      }
      case PBM_GETPOS:
        return bar->value() < bar->minimum() ? bar->minimum() : bar->value();
      case PBM_DELTAPOS:
      case PBM_STEPIT: {
        const int previous = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
        const QVariant step = bar->property("tarnholdStep");
        if (message == PBM_DELTAPOS) {
          bar->setValue(std::clamp(previous + int(LONG_PTR(wParam)), bar->minimum(), bar->maximum()));
        } else {
          int next = previous + (step.isValid() ? step.toInt() : 10);
          // A step past either end wraps round. On 0 to 100, position 95 with step 10 gives 105
          // and becomes 5; position 3 with step -10 gives -7 and becomes 93. A step larger than
          // the range can still end outside it, which the clamp catches.
          if (next > bar->maximum()) next = bar->minimum() + (next - bar->maximum());
          if (next < bar->minimum()) next = bar->maximum() - (bar->minimum() - next);
          bar->setValue(std::clamp(next, bar->minimum(), bar->maximum()));
        }
        return previous;
      }
      case PBM_SETSTEP: {
        const QVariant step = bar->property("tarnholdStep");
        bar->setProperty("tarnholdStep", int(LONG_PTR(wParam)));
        // Answers the previous step, which is 10 until the program sets one, the same default
        // PBM_STEPIT uses.
        return step.isValid() ? step.toInt() : 10;
      }
      case PBM_GETRANGE:
        // The structure, if given, gets both ends; wParam only chooses which of them is the
        // answer.
        if (lParam) {
          auto* range = reinterpret_cast<PBRANGE*>(lParam);
          range->iLow = bar->minimum();
          range->iHigh = bar->maximum();
        }
        return wParam ? bar->minimum() : bar->maximum();
      default:
        return Unknown();
    }
  }
  // List views and tree views are both QTreeWidget, so the class name has to tell them apart. A
  // tree view falls through to Unknown.
  if (auto* tree = qobject_cast<QTreeWidget*>(w); tree && SameClass(info.className, u"SysListView32")) {
    return ListViewMessage(tree, info, message, wParam, lParam, wide);
  }
  if (auto* label = qobject_cast<QLabel*>(w)) {
    switch (message) {
      case STM_SETICON: {
        // The old handle goes back to the caller and is not freed. A new handle that gives no
        // image empties the label.
        HICON previous = info.icon;
        info.icon = reinterpret_cast<HICON>(wParam);
        const QImage image = ImageOf(info.icon);
        if (image.isNull()) label->clear();
        else label->setPixmap(QPixmap::fromImage(image));
        return reinterpret_cast<LRESULT>(previous);
      }
      case STM_GETICON:
        return reinterpret_cast<LRESULT>(info.icon);
      default:
        return Unknown();
    }
  }
  return Unknown();
}

// ---- Building a dialog --------------------------------------------------

QRect PixelRect(const UiDialogControl& c, int baseX, int baseY) {
  // A template holds a position and a size while RECT holds two corners, so the far corner is x +
  // cx: x 7 and cx 50 give right 57 in dialog units. The pixel size is then the difference between
  // the converted corners.
  const RECT r = UiDialogUnitsToPixels(RECT{c.x, c.y, c.x + c.cx, c.y + c.cy}, baseX, baseY);
  return QRect(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
}

using Made = UiControlType;

// Gives the class name that FindWindowExW compares and that Message uses to recognise a list view.
// A name written in the template counts only for the generic kind; the others get one from the
// type made, and check boxes, radio buttons and group boxes are all "Button".
std::u16string ClassNameOf(const UiDialogControl& c, Made made) {
  if (c.kind == UI_CONTROL && c.className) return c.className;
  switch (made) {
    case UI_TYPE_STATIC:
    case UI_TYPE_ICON:
    case UI_TYPE_LINE: return u"Static";
    case UI_TYPE_EDIT:
    case UI_TYPE_MULTIEDIT: return u"Edit";
    case UI_TYPE_COMBO: return u"ComboBox";
    case UI_TYPE_LIST: return u"ListBox";
    default: return u"Button";
  }
}

// The picture a static control names by its text: "#12" or "12".
HICON PictureNamed(HINSTANCE module, const char16_t* text, bool bitmap) {
  if (!text) return nullptr;
  std::u16string name = text;
  if (!name.empty() && name[0] == u'#') name.erase(0, 1);
  // Accepts a plain number of at most five digits: "#12" and "12" both give 12, while an empty
  // text, a longer one or one with any other character gives no picture.
  if (name.empty() || name.size() > 5) return nullptr;
  UINT id = 0;
  for (char16_t ch : name) {
    if (ch < u'0' || ch > u'9') return nullptr;
    id = id * 10 + UINT(ch - u'0');
  }
  // A bitmap's handle travels as an HICON, so one field in the window's record and one call to
  // ImageOf serve both kinds of picture.
  return bitmap ? reinterpret_cast<HICON>(LoadBitmapW(module, MAKEINTRESOURCEW(id)))
                : LoadIconW(module, MAKEINTRESOURCEW(id));
}

// Turns a template's controls into Qt widgets, one Make call per control and in template order.
// The order matters because `radios` carries over between calls: it is the group that the next
// automatic radio button joins. The widgets belong to `parent`, which deletes them.
struct Builder {
  HWND dialog;
  QWidget* parent;
  HINSTANCE module;
  int baseX;
  int baseY;
  QButtonGroup* radios = nullptr;

  // Creates the widget, connects its signals to Notify and fills in the class name and picture of
  // `info`. The caller must register the widget afterwards, with that completed record.
  QWidget* Make(const UiDialogControl& c, WindowInfo* info) {
    const Made made = UiControlTypeOf(&c);
    const QString text = ToQString(c.text ? c.text : u"");
    // Copied into locals for the signal handlers to capture. The Builder is gone once the dialog
    // is made, so a handler that held `this` would be left with a dead pointer.
    const HWND owner = dialog;
    const int id = c.id;
    // WS_GROUP on a control of any kind ends the current radio group. Radios A and B, then a
    // button with WS_GROUP, then radios C and D form the groups {A, B} and {C, D}.
    if (c.style & WS_GROUP) radios = nullptr;
    QWidget* w = nullptr;
    switch (made) {
      case UI_TYPE_STATIC: {
        auto* label = new QLabel(parent);
        const DWORD align = c.kind == UI_RTEXT ? SS_RIGHT : c.kind == UI_CTEXT ? SS_CENTER
                                                : c.kind == UI_LTEXT ? SS_LEFT : (c.style & SS_TYPEMASK);
        Qt::Alignment a = Qt::AlignTop;
        a |= align == SS_RIGHT ? Qt::AlignRight : align == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
        label->setAlignment(a);
        // SS_LEFT, SS_CENTER and SS_RIGHT are 0, 1 and 2, and these wrap their text; the other
        // static types stay on one line.
        label->setWordWrap(align <= SS_RIGHT);
        // Without this QLabel would guess the format and could draw a text that looks like markup
        // as rich text.
        label->setTextFormat(Qt::PlainText);
        w = label;
        break;
      }
      case UI_TYPE_ICON: {
        auto* label = new QLabel(parent);
        const bool bitmap = (c.style & SS_TYPEMASK) == SS_BITMAP;
        info->icon = PictureNamed(module, c.text, bitmap);
        const QImage image = ImageOf(info->icon);
        if (!image.isNull()) label->setPixmap(QPixmap::fromImage(image));
        w = label;
        break;
      }
      case UI_TYPE_LINE: {
        auto* line = new QFrame(parent);
        line->setFrameShape((c.style & SS_TYPEMASK) == SS_ETCHEDVERT ? QFrame::VLine : QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        w = line;
        break;
      }
      case UI_TYPE_BUTTON: {
        auto* button = new QPushButton(text, parent);
        const bool isDefault = c.kind == UI_DEFPUSHBUTTON || (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        button->setDefault(isDefault);
        // Qt gives push buttons in a dialog auto-default, by which the focused one takes Enter.
        // With that off, isDefault() marks the template's default button, which TemplateDialog
        // looks for on Enter.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, [owner, id] { Notify(owner, id, BN_CLICKED); });
        w = button;
        break;
      }
      case UI_TYPE_CHECK: {
        auto* box = new QCheckBox(text, parent);
        const DWORD type = c.style & BS_TYPEMASK;
        box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        const bool automatic = c.kind == UI_AUTOCHECKBOX || type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
        // The starting value for the handler below. For an automatic box the handler stores the
        // state after a click; for the others it restores the box from here, since Qt has toggled
        // it already. Either way the state is settled before the owner is told, so the owner reads
        // the final one.
        box->setProperty(kAutoProperty, QVariant(int(BST_UNCHECKED)));
        QObject::connect(box, &QCheckBox::clicked, [owner, id, box, automatic] {
          // A button that is not automatic keeps its state; its owner sets it.
          if (!automatic) SetCheck(box, UINT(box->property(kAutoProperty).toInt()));
          else box->setProperty(kAutoProperty, QVariant(int(CheckOf(box))));
          Notify(owner, id, BN_CLICKED);
        });
        w = box;
        break;
      }
      case UI_TYPE_RADIO: {
        auto* radio = new QRadioButton(text, parent);
        // Qt would otherwise treat all radio buttons under one parent as a single exclusive set.
        // The groups come from WS_GROUP instead, and only automatic buttons join one; the others
        // are checked by their owner.
        radio->setAutoExclusive(false);
        const bool automatic = c.kind == UI_AUTORADIOBUTTON || (c.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
        if (automatic) {
          if (!radios) {
            radios = new QButtonGroup(parent);
            radios->setExclusive(true);
          }
          radios->addButton(radio);
        }
        radio->setProperty(kAutoProperty, QVariant(int(BST_UNCHECKED)));
        QObject::connect(radio, &QRadioButton::clicked, [owner, id, radio, automatic] {
          if (!automatic) SetCheck(radio, UINT(radio->property(kAutoProperty).toInt()));
          Notify(owner, id, BN_CLICKED);
        });
        w = radio;
        break;
      }
      case UI_TYPE_GROUP: {
        auto* group = new QGroupBox(text, parent);
        w = group;
        break;
      }
      case UI_TYPE_EDIT: {
        auto* edit = new QLineEdit(parent);
        if (c.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
        edit->setReadOnly(c.style & ES_READONLY);
        if (c.style & ES_NUMBER) {
          // The validator limits what is typed. It does not stop setText, so a program can still
          // put other characters in, and GetDlgItemInt checks the digits for itself. The edit owns
          // the validator.
          edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        const DWORD align = c.style & 0x3;
        edit->setAlignment(align == ES_RIGHT ? Qt::AlignRight : align == ES_CENTER ? Qt::AlignHCenter : Qt::AlignLeft);
        edit->setFrame(c.style & WS_BORDER || (c.exStyle & WS_EX_CLIENTEDGE));
        QObject::connect(edit, &QLineEdit::textChanged, [owner, id] { Notify(owner, id, EN_CHANGE); });
        w = edit;
        break;
      }
      case UI_TYPE_MULTIEDIT: {
        auto* edit = new QPlainTextEdit(parent);
        edit->setReadOnly(c.style & ES_READONLY);
        // Without a border it draws no frame; with WS_VSCROLL its scroll
        // bar is always there, as the platform draws it.
        if (!(c.style & WS_BORDER) && !(c.exStyle & WS_EX_CLIENTEDGE)) edit->setFrameShape(QFrame::NoFrame);
        if (c.style & WS_VSCROLL) edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QObject::connect(edit, &QPlainTextEdit::textChanged, [owner, id] { Notify(owner, id, EN_CHANGE); });
        w = edit;
        break;
      }
      case UI_TYPE_COMBO: {
        auto* combo = new QComboBox(parent);
        combo->setEditable((c.style & CBS_TYPEMASK) != CBS_DROPDOWNLIST);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // `activated` comes only from the user's choice, so this needs no quiet check, unlike the
        // list's selection signal below.
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated),
                         [owner, id] { Notify(owner, id, CBN_SELCHANGE); });
        // Only an editable box has an edit line. Its textEdited signal reports typing and not
        // setEditText, so a program's change sends no CBN_EDITCHANGE.
        if (combo->lineEdit()) {
          QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [owner, id] { Notify(owner, id, CBN_EDITCHANGE); });
        }
        w = combo;
        break;
      }
      case UI_TYPE_LIST: {
        auto* list = new QListWidget(parent);
        // The order of the tests decides when several styles are set: no selection wins over
        // extended, and extended over multiple.
        list->setSelectionMode((c.style & LBS_NOSEL) ? QAbstractItemView::NoSelection
                               : (c.style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                               : (c.style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                             : QAbstractItemView::SingleSelection);
        if (c.style & LBS_NOTIFY) {
          QObject::connect(list, &QListWidget::itemSelectionChanged, [owner, id] {
            // Qt emits itemSelectionChanged for changes made by code as well, so those made while
            // handling a message are held back by the quiet check.
            if (!QuietControls::IsQuiet(owner)) Notify(owner, id, LBN_SELCHANGE);
          });
          QObject::connect(list, &QListWidget::itemDoubleClicked, [owner, id] { Notify(owner, id, LBN_DBLCLK); });
        }
        // A check list tells the person's changes of a check (see UiSetCheckListStyle).
        QObject::connect(list, &QListWidget::itemChanged, [owner, id](QListWidgetItem* item) {
          if (!(item->flags() & Qt::ItemIsUserCheckable)) return;
          // itemChanged also comes for changes of text, flags or data. Comparing the box with the
          // stored check lets through only a change the stored value does not know yet, which is a
          // click.
          const int before = item->data(kCheckRole).toInt();
          int now = CheckOfItem(item);
          if (now == before) return;
          if (item->flags() & Qt::ItemIsUserTristate) {
            // The platform's order is 0, 1, 2, 0; Qt's is 0, 2, 1, 0.
            now = (before + 1) % 3;
          }
          {
            const QuietControls quiet(owner);
            SetItemCheck(item, now);
          }
          // The guard in the block above has ended by now. Had it lived on, this test would hold
          // back every report; as it is, only a guard held further up the call chain does.
          if (!QuietControls::IsQuiet(owner)) Notify(owner, id, CLBN_CHKCHANGE);
        });
        w = list;
        break;
      }
      case UI_TYPE_PROGRESS: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        w = bar;
        break;
      }
      case UI_TYPE_LISTVIEW:
      case UI_TYPE_TREEVIEW: {
        auto* tree = new QTreeWidget(parent);
        tree->setColumnCount(1);
        tree->setRootIsDecorated(made == UI_TYPE_TREEVIEW);
        tree->setUniformRowHeights(true);
        tree->header()->setVisible(made == UI_TYPE_LISTVIEW && !(c.style & LVS_NOCOLUMNHEADER));
        // Qt would otherwise stretch the last column over the remaining room and override the
        // width the program set.
        tree->header()->setStretchLastSection(false);
        // A column may be as narrow as its program makes it.
        tree->header()->setMinimumSectionSize(0);
        tree->setHeaderLabels({QString()});
        if (made == UI_TYPE_LISTVIEW) {
          tree->setSelectionMode((c.style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                           : QAbstractItemView::ExtendedSelection);
          tree->setSelectionBehavior(QAbstractItemView::SelectRows);
          tree->setAllColumnsShowFocus(true);
          QObject::connect(tree, &QTreeWidget::itemSelectionChanged, [owner, id] {
            if (!QuietControls::IsQuiet(owner)) Notify(owner, id, LVN_ITEMCHANGED);
          });
          QObject::connect(tree, &QTreeWidget::itemClicked, [owner, id] { Notify(owner, id, NM_CLICK); });
          QObject::connect(tree, &QTreeWidget::itemDoubleClicked, [owner, id] { Notify(owner, id, NM_DBLCLK); });
        }
        w = tree;
        break;
      }
      case UI_TYPE_OTHER: {
        // A class that is not known still gets a framed panel, so the control has its handle, id
        // and place and can be found like the others.
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::StyledPanel);
        w = frame;
        break;
      }
    }
    QRect rect = PixelRect(c, baseX, baseY);
    if (made == UI_TYPE_COMBO) {
      // The template's height is the open list's; the box is one line high.
      rect.setHeight(std::min(rect.height(), w->sizeHint().height()));
    }
    w->setGeometry(rect);
    w->setObjectName(QString::number(id));
    if (made == UI_TYPE_STATIC || made == UI_TYPE_BUTTON || made == UI_TYPE_CHECK || made == UI_TYPE_RADIO ||
        made == UI_TYPE_GROUP) {
      // TextOf reads the text of these types from this property, so it is stored with its & marks,
      // before the label's copy loses them.
      w->setProperty(kTextProperty, text);
      if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText((c.style & SS_NOPREFIX) ? text : WithoutMnemonics(text));
      }
    }
    w->setEnabled(!(c.style & WS_DISABLED));
    // Hiding a child explicitly matters: Qt shows a parent's children along with it, except those
    // that were hidden by a call.
    w->setVisible(c.style & WS_VISIBLE);
    info->className = ClassNameOf(c, made);
    return w;
  }
};

// A dialog of its own: Escape, Enter and the close box go to its owner
// (see windows.h), which ends it.
class TemplateDialog final : public QDialog {
 public:
  TemplateDialog() : QDialog(nullptr) {}
  // The value given to EndDialog. QDialog's own result is an int, too narrow for a pointer-sized
  // value, so the full one is kept here for UiRunModalDialog.
  INT_PTR result = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const HWND self = HandleOf(this);
    const WindowInfo* info = self ? InfoOf(self) : nullptr;
    // A dialog that is not registered or has no notify procedure keeps QDialog's own key handling.
    if (!info || !info->notify) {
      QDialog::keyPressEvent(event);
      return;
    }
    switch (event->key()) {
      case Qt::Key_Escape:
        // The key is not passed on to QDialog, which would reject and close the dialog at once.
        // The owner gets IDCANCEL and decides whether it ends.
        event->accept();
        Notify(self, IDCANCEL, BN_CLICKED);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        event->accept();
        // Enter clicks the default button, if it can be seen and used, so its own id reaches the
        // owner; without one the owner gets IDOK. Both paths return straight away, as the owner
        // may have ended the dialog in the meantime.
        for (QPushButton* button : findChildren<QPushButton*>()) {
          if (button->isDefault() && button->isVisible() && button->isEnabled()) {
            button->click();
            return;
          }
        }
        Notify(self, IDOK, BN_CLICKED);
        return;
      default:
        QDialog::keyPressEvent(event);
    }
  }
  void closeEvent(QCloseEvent* event) override {
    // Refuses the close when the close box was switched off while the window was showing and its
    // button could not be removed (see UiShowCloseBox).
    if (property(kNoCloseProperty).toBool()) {
      event->ignore();
      return;
    }
    const HWND self = HandleOf(this);
    const WindowInfo* info = self ? InfoOf(self) : nullptr;
    if (info && info->notify) {
      // Ignoring the event keeps Qt from closing the window. The owner hears IDCANCEL, as for
      // Escape, and ends the dialog with EndDialog if it agrees.
      event->ignore();
      Notify(self, IDCANCEL, BN_CLICKED);
      return;
    }
    QDialog::closeEvent(event);
  }
};

}  // namespace

namespace ui_internal {

// Gives a widget its handle and record. A widget that is already known keeps its first handle and
// record, and the new info is ignored.
HWND RegisterWindow(QWidget* widget, const WindowInfo& info) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto known = ByWidget().find(widget);
  if (known != ByWidget().end()) return reinterpret_cast<HWND>(known->second);
  const UINT_PTR handle = g_nextHandle;
  g_nextHandle += 0x10;
  Windows().emplace(handle, Entry{QPointer<QWidget>(widget), info});
  ByWidget().emplace(widget, handle);
  // Takes the window out of both maps when Qt destroys the widget, whether through DestroyWindow
  // or along with its parent. By then the widget is half torn down, so its address serves as a key
  // and is not followed.
  QObject::connect(widget, &QObject::destroyed, [handle, widget] {
    std::lock_guard<std::mutex> guard(g_lock);
    Windows().erase(handle);
    ByWidget().erase(widget);
  });
  return reinterpret_cast<HWND>(handle);
}

QWidget* WidgetOf(HWND window) {
  Entry* entry = Find(window);
  return entry ? entry->widget.data() : nullptr;
}

// Answers the live record and not a copy, so a caller's changes take effect at once. The pointer
// is good until the window is destroyed.
WindowInfo* InfoOf(HWND window) {
  Entry* entry = Find(window);
  return entry ? &entry->info : nullptr;
}

// Answers null for an unknown widget and leaves the last error alone, so a caller can use it as a
// plain test.
HWND HandleOf(const QWidget* widget) {
  if (!widget) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = ByWidget().find(widget);
  return it == ByWidget().end() ? nullptr : reinterpret_cast<HWND>(it->second);
}

// Gives a widget that was not made from a template a handle on demand. Its record has no notify
// procedure or template, and asking again answers the same handle.
HWND HandleForWidget(QWidget* widget) {
  if (HWND known = HandleOf(widget)) return known;
  WindowInfo info;
  info.kind = WindowKind::Window;
  return RegisterWindow(widget, info);
}

QuietControls::QuietControls(HWND dialog) : dialog_(dialog) {
  std::lock_guard<std::mutex> guard(g_lock);
  ++QuietDialogs()[dialog_];
}

QuietControls::~QuietControls() {
  std::lock_guard<std::mutex> guard(g_lock);
  // The record is erased when the count reaches zero, because IsQuiet tests only whether one
  // exists.
  if (--QuietDialogs()[dialog_] <= 0) QuietDialogs().erase(dialog_);
}

bool QuietControls::IsQuiet(HWND dialog) {
  std::lock_guard<std::mutex> guard(g_lock);
  return QuietDialogs().count(dialog) != 0;
}

QFont DialogFont(double points, int weight, bool italic, BYTE charset) {
  QFont font(QStringLiteral("DejaVu Sans"));
  if (charset == SHIFTJIS_CHARSET) {
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("VL Gothic"), QStringLiteral("TakaoPGothic"), QStringLiteral("Droid Sans Fallback"),
                      QStringLiteral("DejaVu Sans")});
  }
  // With no usable size the font gets 8 points, which makes 8 * 96 / 72 = 10.67 and, rounded, 11
  // pixels.
  if (points <= 0) points = 8;
  // The platform's size: points at 96 dots per inch, rounded.
  font.setPixelSize(int(points * 96 / 72 + 0.5));
  // Only two weights are used: 600 and above is bold, so 500 comes out normal.
  font.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  return font;
}

QFont DialogFont(const UiFont& font) { return DialogFont(font.points, font.weight, font.italic, font.charset); }

void BaseUnitsOf(const QFont& font, int* baseX, int* baseY) {
  const QFontMetrics metrics(font);
  // The horizontal unit is the average width of these 52 letters, rounded. Dividing by 26 gives
  // twice the average, and adding 1 before halving rounds it: a width of 338 gives 13 and then 7,
  // for an average of 6.5.
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  *baseX = (letters / 26 + 1) / 2;
  *baseY = metrics.height();
}

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

QString ToQString(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// Drops a single & and turns a double one into one: "&Save && E&xit" becomes "Save & Exit". A lone
// & at the end is dropped too.
QString WithoutMnemonics(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
        out += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace ui_internal

namespace {

// The font of a template: its own with DS_SETFONT, else the dialog font.
UiFont TemplateFontOf(const UiDialogTemplate* dialog) {
  // Both the style and a point size are needed; with either missing, the default UiFont is used. A
  // weight of 0 in the template means normal.
  if (!(dialog->style & DS_SETFONT) || !dialog->pointSize) return UiFont{};
  return UiFont{double(dialog->pointSize), dialog->weight ? int(dialog->weight) : FW_NORMAL, dialog->italic != 0,
                dialog->charset};
}

QFont TemplateFont(const UiDialogTemplate* dialog) { return DialogFont(TemplateFontOf(dialog)); }

}  // namespace

// Uses the same font path as creating the dialog, so a layout can be worked out before the dialog
// exists and still match it.
BOOL UiDialogBaseUnits(const UiDialogTemplate* dialog, int* baseX, int* baseY) {
  if (!dialog || !baseX || !baseY) return Fail(ERROR_INVALID_PARAMETER);
  BaseUnitsOf(TemplateFont(dialog), baseX, baseY);
  return TRUE;
}

int UiDialogTextWidth(const UiDialogTemplate* dialog, const std::u16string& text) {
  if (!dialog) return 0;
  return QFontMetrics(TemplateFont(dialog)).horizontalAdvance(ToQString(text));
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  // The base units were stored when the dialog was made, so the answer does not follow a later
  // change of font. An unknown handle fails with the error Find has set; a window that is not a
  // dialog has no base units and is refused.
  const WindowInfo* info = InfoOf(dialog);
  if (!info) return FALSE;
  if (!rect || info->kind != WindowKind::Dialog) return Fail(ERROR_INVALID_PARAMETER);
  *rect = UiDialogUnitsToPixels(*rect, info->baseX, info->baseY);
  return TRUE;
}

HWND UiCreateDialogFromTemplate(const UiDialogTemplate* dialog, HINSTANCE module, HWND parent,
                                DialogNotifyProc notify, void* context) {
  if (!dialog) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  QWidget* parentWidget = nullptr;
  // A parent that is given but unknown is an error, not a request for a window of its own.
  if (parent && !(parentWidget = WidgetOf(parent))) return nullptr;
  const UiFont described = TemplateFontOf(dialog);
  const QFont font = DialogFont(described);
  int baseX = 0, baseY = 0;
  BaseUnitsOf(font, &baseX, &baseY);
  QWidget* widget = nullptr;
  // With a parent the dialog is a plain child widget, a page inside another window. Only without
  // one is it a TemplateDialog, which is what UiRunModalDialog and EndDialog require.
  if (parentWidget) {
    widget = new QWidget(parentWidget);
  } else {
    auto* window = new TemplateDialog;
    window->setWindowTitle(ToQString(dialog->caption));
    widget = window;
  }
  widget->setFont(font);
  // The dialog's font handle, which its controls start with; it goes with
  // the dialog.
  const HFONT fontHandle = UiCreateFont(described.points, described.weight, described.italic, described.charset);
  QObject::connect(widget, &QObject::destroyed, [fontHandle] { UiDeleteFont(fontHandle); });
  const RECT frame = UiDialogUnitsToPixels(RECT{dialog->x, dialog->y, dialog->x + dialog->cx, dialog->y + dialog->cy},
                                           baseX, baseY);
  widget->resize(int(frame.right - frame.left), int(frame.bottom - frame.top));
  // Only a child takes its position from the template; for a window of its own just the size is
  // used.
  if (parentWidget) widget->move(int(frame.left), int(frame.top));
  WindowInfo info;
  info.kind = WindowKind::Dialog;
  // The template is kept by address here, and so are its controls in their records below, so it
  // has to stay in memory as long as those records may be read.
  info.dialogTemplate = dialog;
  info.notify = notify;
  info.context = context;
  info.baseX = baseX;
  info.baseY = baseY;
  info.style = dialog->style;
  info.font = fontHandle;
  // The dialog is registered before its controls are made, because their signal handlers and
  // records carry its handle.
  const HWND handle = RegisterWindow(widget, info);
  Builder builder{handle, widget, module, baseX, baseY};
  for (UINT i = 0; i < dialog->controlCount; ++i) {
    const UiDialogControl& c = dialog->controls[i];
    WindowInfo control;
    control.kind = WindowKind::Control;
    control.controlId = c.id;
    control.dialog = handle;
    control.control = &c;
    control.style = c.style;
    control.font = fontHandle;
    QWidget* made = builder.Make(c, &control);
    // Registered only after Make, which fills in the class name and picture; the table stores a
    // copy, so later changes to `control` would be lost.
    RegisterWindow(made, control);
  }
  // Group boxes lie under the controls they frame.
  for (QGroupBox* group : widget->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) group->lower();
  // A window of its own stays hidden whatever its style says, until ShowWindow or UiRunModalDialog
  // shows it.
  if (parentWidget && (dialog->style & WS_VISIBLE)) widget->show();
  return handle;
}

HWND UiCreateDialog(HINSTANCE module, UINT templateId, HWND parent, DialogNotifyProc notify, void* context) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(templateId), RT_DIALOG);
  if (!found) return nullptr;
  const auto* dialog = static_cast<const UiDialogTemplate*>(LockResource(LoadResource(module, found)));
  return UiCreateDialogFromTemplate(dialog, module, parent, notify, context);
}

BOOL DestroyWindow(HWND window) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  // Qt deletes the child widgets as well, and the destroyed handler of each registered one takes
  // its record out. This happens at once, so a pointer from InfoOf for any of them is dead after
  // this line.
  delete w;
  return TRUE;
}

// Looks in the table directly and not through Find, so asking about a dead handle does not change
// the last error.
BOOL IsWindow(HWND window) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Windows().find(reinterpret_cast<UINT_PTR>(window));
  return it != Windows().end() && it->second.widget;
}

HWND GetParent(HWND window) {
  QWidget* w = WidgetOf(window);
  if (!w) return nullptr;
  // Clears the error so that a null answer for a window without a parent can be told from one for
  // a bad handle.
  SetLastError(NO_ERROR);
  return HandleOf(w->parentWidget());
}

HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR windowName) {
  if (!parent) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  QWidget* parentWidget = WidgetOf(parent);
  if (!parentWidget) return nullptr;
  // A null class name or title matches everything, while an empty string matches only an empty
  // one.
  auto same = [](const std::u16string& a, LPCWSTR b) { return !b || U16CompareNoCase(a.c_str(), b) == 0; };
  // With `after` given, children are skipped up to and including it and the search goes on behind
  // it. If it is not among this parent's children, nothing is found.
  bool passed = after == nullptr;
  for (QObject* child : parentWidget->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    const HWND handle = widget ? HandleOf(widget) : nullptr;
    if (!handle) continue;
    if (!passed) {
      passed = handle == after;
      continue;
    }
    const WindowInfo* info = InfoOf(handle);
    if (info && same(info->className, className) && same(TextOf(widget, *info), windowName)) return handle;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND GetDlgItem(HWND dialog, int id) { return FindControlHandle(dialog, id); }

int GetDlgCtrlID(HWND control) {
  const WindowInfo* info = InfoOf(control);
  return info ? info->controlId : 0;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
  // Emptied before the lookup, so that a caller who ignores a failure reads an empty string and
  // not old contents.
  if (buffer && size > 0) buffer[0] = u'\0';
  Entry* c = FindControl(dialog, id);
  if (!c) return 0;
  return UINT(CopyOut(TextOf(c->widget, c->info), buffer, size));
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
  Entry* c = FindControl(dialog, id);
  if (!c) return 0;
  return UINT(CopyOutA(TextOf(c->widget, c->info), buffer, size));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  Entry* c = FindControl(dialog, id);
  if (!c) return FALSE;
  SetTextOf(c->widget, c->info, text ? text : u"");
  return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  Entry* c = FindControl(dialog, id);
  if (!c) return FALSE;
  SetTextOf(c->widget, c->info, AnsiToWide(text));
  return TRUE;
}

// Reads a control's text as a number. Leading spaces are skipped; apart from a minus in signed
// mode, any other character makes it fail. `translated` tells a failure from a real 0. In signed
// mode " -12" gives 0xFFFFFFF4, the bits of -12.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  Entry* c = FindControl(dialog, id);
  if (!c) return 0;
  const std::u16string text = TextOf(c->widget, c->info);
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == u'-') negative = true, ++i;
  if (i == text.size()) return 0;
  unsigned long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    value = value * 10 + unsigned(text[i] - u'0');
    // Tested after every digit, so the 64-bit value cannot overflow however long the text is. The
    // signed limit is one above the largest positive number to let -2147483648 through.
    if (value > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  // Without a minus the signed limit is one lower: 2147483648 is refused here, though it passed
  // the loop.
  if (isSigned && !negative && value > 0x7FFFFFFFull) return 0;
  if (translated) *translated = TRUE;
  return negative ? UINT(-static_cast<long long>(value)) : UINT(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits read two ways: 0xFFFFFFFF is written as "-1" when signed and as "4294967295"
  // when not.
  const std::string digits = isSigned ? std::to_string(int32_t(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, digits.c_str());
}

int GetWindowTextW(HWND window, LPWSTR buffer, int size) {
  if (buffer && size > 0) buffer[0] = u'\0';
  Entry* e = Find(window);
  return e ? CopyOut(TextOf(e->widget, e->info), buffer, size) : 0;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
  Entry* e = Find(window);
  return e ? CopyOutA(TextOf(e->widget, e->info), buffer, size) : 0;
}

int GetWindowTextLengthW(HWND window) {
  Entry* e = Find(window);
  return e ? int(TextOf(e->widget, e->info).size()) : 0;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  Entry* e = Find(window);
  if (!e) return FALSE;
  SetTextOf(e->widget, e->info, text ? text : u"");
  return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  Entry* e = Find(window);
  if (!e) return FALSE;
  SetTextOf(e->widget, e->info, AnsiToWide(text));
  return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  Entry* c = FindControl(dialog, id);
  if (!c) return FALSE;
  auto* button = qobject_cast<QAbstractButton*>(c->widget.data());
  // A push button has no check to set, so it is refused along with controls that are not buttons.
  if (!button || qobject_cast<QPushButton*>(button)) return Fail(ERROR_INVALID_PARAMETER);
  SetCheck(button, check);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  Entry* c = FindControl(dialog, id);
  if (!c) return 0;
  auto* button = qobject_cast<QAbstractButton*>(c->widget.data());
  return button ? CheckOf(button) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (!Find(dialog)) return FALSE;
  // Goes over the whole id range, clearing every button but `check`. Ids without a button are
  // skipped, so gaps in the range do no harm.
  for (int id = first; id <= last; ++id) {
    Entry* c = FindControl(dialog, id);
    auto* button = c ? qobject_cast<QAbstractButton*>(c->widget.data()) : nullptr;
    if (button) SetCheck(button, id == check ? BST_CHECKED : BST_UNCHECKED);
  }
  // FindControl leaves an error for each id it misses, which would look like a failure of this
  // call.
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  // This attribute is set when the window itself was disabled, not when it is greyed only because
  // its parent is. isEnabled() would mix the two and give a wrong earlier state.
  const bool wasDisabled = w->testAttribute(Qt::WA_ForceDisabled);
  w->setEnabled(enable);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  QWidget* w = WidgetOf(window);
  return w && !w->testAttribute(Qt::WA_ForceDisabled);
}

BOOL ShowWindow(HWND window, int command) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  // isHidden() is the window's own setting, so a control on a page that is not showing still
  // counts as visible here.
  const bool wasVisible = !w->isHidden();
  w->setVisible(command != SW_HIDE);
  // Showing a window of its own makes it the active one, except SW_SHOWNA.
  if (w->isWindow() && (command == SW_SHOW || command == SW_SHOWNORMAL)) w->activateWindow();
  return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  // Walks up the parents, because a window whose own setting is visible cannot be seen if a parent
  // is hidden.
  for (QWidget* p = w; p; p = p->parentWidget()) {
    if (p->isHidden()) return FALSE;
  }
  return TRUE;
}

HWND SetFocus(HWND window) {
  // Read before the focus moves, since it is the answer in both cases below.
  const HWND previous = HandleOf(QApplication::focusWidget());
  if (!window) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    return previous;
  }
  QWidget* w = WidgetOf(window);
  if (!w) return nullptr;
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
    // In an editable box the typing happens in its edit line, so that gets the focus; GetFocus
    // turns it back into the box's handle.
    combo->lineEdit()->setFocus(Qt::OtherFocusReason);
  } else {
    w->setFocus(Qt::OtherFocusReason);
  }
  return previous;
}

HWND GetFocus() {
  QWidget* focused = QApplication::focusWidget();
  // The line of an editable combo box is the box's.
  if (focused && !HandleOf(focused) && qobject_cast<QComboBox*>(focused->parentWidget())) {
    focused = focused->parentWidget();
  }
  return HandleOf(focused);
}

HWND GetActiveWindow() { return HandleOf(QApplication::activeWindow()); }

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  if (w->isWindow()) {
    // The rectangle of a window of its own is its frame's, as GetWindowRect
    // gives it.
    const QRect frame = w->frameGeometry();
    const QRect inner = w->geometry();
    w->move(x, y);
    // resize() sets the inner size, so the frame's share is taken off: if the frame is 8 pixels
    // wider than the inner window, a width of 300 asks for 292.
    w->resize(width - (frame.width() - inner.width()), height - (frame.height() - inner.height()));
    if (repaint) w->update();
    return TRUE;
  }
  w->setGeometry(x, y, width, height);
  if (repaint) w->update();
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER);
  // A control's own position is relative to its parent, so it is mapped to the screen. The far
  // corner is worked out as left plus width, because QRect::right() lies one pixel inside: left 10
  // and width 100 give 110, where right() gives 109.
  const QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER);
  *rect = RECT{0, 0, w->width(), w->height()};
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  if (!point) return Fail(ERROR_INVALID_PARAMETER);
  const QPoint local = w->mapFromGlobal(QPoint(int(point->x), int(point->y)));
  *point = POINT{local.x(), local.y()};
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  if (!point) return Fail(ERROR_INVALID_PARAMETER);
  const QPoint global = w->mapToGlobal(QPoint(int(point->x), int(point->y)));
  *point = POINT{global.x(), global.y()};
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Message(window, message, wParam, lParam, true);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Message(window, message, wParam, lParam, false);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  // Goes through the handle because Message starts from one. A missing dialog or control answers 0
  // with the error from the lookup.
  const HWND control = FindControlHandle(dialog, id);
  return control ? Message(control, message, wParam, lParam, true) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND control = FindControlHandle(dialog, id);
  return control ? Message(control, message, wParam, lParam, false) : 0;
}

// Counts controls as well as dialogs and windows, so a dialog with three controls adds four.
size_t UiLiveWindowCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  size_t n = 0;
  for (const auto& [handle, entry] : Windows()) n += entry.widget ? 1 : 0;
  return n;
}

// Decides which widget Builder makes. A specific kind settles it alone, apart from the edit, where
// ES_MULTILINE chooses; the generic kind goes by class name, ignoring case, and then by the type
// bits of the style.
UiControlType UiControlTypeOf(const UiDialogControl* control) {
  if (!control) return UI_TYPE_OTHER;
  const UiDialogControl& c = *control;
  switch (c.kind) {
    case UI_LTEXT:
    case UI_RTEXT:
    case UI_CTEXT: return UI_TYPE_STATIC;
    case UI_EDITTEXT: return (c.style & ES_MULTILINE) ? UI_TYPE_MULTIEDIT : UI_TYPE_EDIT;
    case UI_PUSHBUTTON:
    case UI_DEFPUSHBUTTON: return UI_TYPE_BUTTON;
    case UI_GROUPBOX: return UI_TYPE_GROUP;
    case UI_COMBOBOX: return UI_TYPE_COMBO;
    case UI_LISTBOX: return UI_TYPE_LIST;
    case UI_AUTOCHECKBOX: return UI_TYPE_CHECK;
    case UI_AUTORADIOBUTTON: return UI_TYPE_RADIO;
    case UI_CONTROL: break;
  }
  const std::u16string cls = c.className ? c.className : u"";
  if (SameClass(cls, u"Static")) {
    const DWORD type = c.style & SS_TYPEMASK;
    if (type == SS_ICON || type == SS_BITMAP) return UI_TYPE_ICON;
    if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT) return UI_TYPE_LINE;
    return UI_TYPE_STATIC;
  }
  if (SameClass(cls, u"Button")) {
    switch (c.style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: return UI_TYPE_CHECK;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return UI_TYPE_RADIO;
      case BS_GROUPBOX: return UI_TYPE_GROUP;
      default: return UI_TYPE_BUTTON;
    }
  }
  if (SameClass(cls, u"Edit")) return (c.style & ES_MULTILINE) ? UI_TYPE_MULTIEDIT : UI_TYPE_EDIT;
  if (SameClass(cls, u"ComboBox")) return UI_TYPE_COMBO;
  if (SameClass(cls, u"ListBox")) return UI_TYPE_LIST;
  if (SameClass(cls, u"msctls_progress32")) return UI_TYPE_PROGRESS;
  if (SameClass(cls, u"SysListView32")) return UI_TYPE_LISTVIEW;
  if (SameClass(cls, u"SysTreeView32")) return UI_TYPE_TREEVIEW;
  return UI_TYPE_OTHER;
}

INT_PTR UiRunModalDialog(HWND dialog) {
  // TemplateDialog has no Q_OBJECT, so qobject_cast cannot tell it from QDialog and dynamic_cast
  // is used. A dialog made with a parent is a plain widget and fails here.
  auto* window = dynamic_cast<TemplateDialog*>(WidgetOf(dialog));
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  // Reset so that a second run does not answer the first one's value; a run that ends without
  // EndDialog answers 0.
  window->result = 0;
  window->setModal(true);
  // Runs an event loop until the dialog is done. The window is still read afterwards, so it must
  // be ended with EndDialog and destroyed only after this function returns.
  window->exec();
  return window->result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  QWidget* w = WidgetOf(dialog);
  if (!w) return FALSE;
  auto* window = dynamic_cast<TemplateDialog*>(w);
  if (!window) return Fail(ERROR_INVALID_PARAMETER);
  // Stored in full first, since done() takes an int and would cut a pointer-sized value.
  window->result = result;
  window->done(int(result));
  return TRUE;
}

BOOL UiShowCloseBox(HWND window, BOOL shown) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  if (!w->isWindow()) return Fail(ERROR_INVALID_PARAMETER);
  // Set whether or not the frame can be changed: closeEvent and UiHasCloseBox go by this property
  // and not by the window flags.
  w->setProperty(kNoCloseProperty, !shown);
  // A window that is shown keeps its frame: changing it would hide the
  // window, and a modal one would end its run. Its close box then does
  // nothing.
  if (!w->isVisible()) {
    // Qt honours a single title bar button being switched off only with this hint, which also
    // drops the default decorations, so the title has to be asked for again.
    w->setWindowFlag(Qt::CustomizeWindowHint, true);
    w->setWindowFlag(Qt::WindowTitleHint, true);
    w->setWindowFlag(Qt::WindowCloseButtonHint, shown != FALSE);
  }
  return TRUE;
}

BOOL UiHasCloseBox(HWND window) {
  QWidget* w = WidgetOf(window);
  return w && w->isWindow() && !w->property(kNoCloseProperty).toBool();
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  // Marks the whole widget, whatever rectangle was given, and leaves the painting to the event
  // loop. UpdateWindow paints before it returns.
  w->update();
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  w->repaint();
  return TRUE;
}
