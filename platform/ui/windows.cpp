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
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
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

struct Entry {
  QPointer<QWidget> widget;
  WindowInfo info;
};

std::mutex g_lock;
std::map<UINT_PTR, Entry>& Windows() {
  static auto* windows = new std::map<UINT_PTR, Entry>;
  return *windows;
}
std::map<const QWidget*, UINT_PTR>& ByWidget() {
  static auto* byWidget = new std::map<const QWidget*, UINT_PTR>;
  return *byWidget;
}
// Handles are never reused.
UINT_PTR g_nextHandle = 0x20000;
std::map<HWND, int>& QuietDialogs() {
  static auto* quiet = new std::map<HWND, int>;
  return *quiet;
}

const char kTextProperty[] = "tarnholdText";
const char kAutoProperty[] = "tarnholdAuto";

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The record of a live window, or null with ERROR_INVALID_WINDOW_HANDLE.
Entry* Find(HWND window) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Windows().find(reinterpret_cast<UINT_PTR>(window));
  if (it == Windows().end() || !it->second.widget) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return &it->second;
}

Entry* FindControl(HWND dialog, int id) {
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

void Notify(HWND dialog, int id, WORD code) {
  Entry* d = Find(dialog);
  if (!d || !d->info.notify) return;
  d->info.notify(dialog, id, code, d->info.context);
}

bool SameClass(const std::u16string& a, const char16_t* b) { return U16CompareNoCase(a.c_str(), b) == 0; }

// The window text of a widget, as the platform keeps it.
std::u16string TextOf(QWidget* w, const WindowInfo& info) {
  if (info.kind != WindowKind::Control) return FromQString(w->windowTitle());
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return FromQString(edit->text());
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return FromQString(plain->toPlainText());
  if (auto* combo = qobject_cast<QComboBox*>(w)) return FromQString(combo->currentText());
  if (qobject_cast<QListWidget*>(w)) return {};
  const QVariant kept = w->property(kTextProperty);
  return kept.isValid() ? FromQString(kept.toString()) : std::u16string();
}

void SetTextOf(QWidget* w, const WindowInfo& info, const std::u16string& text) {
  const QString q = ToQString(text);
  if (info.kind != WindowKind::Control) {
    w->setWindowTitle(q);
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(q);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->setPlainText(q);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (combo->isEditable()) combo->setEditText(q);
  } else if (qobject_cast<QListWidget*>(w)) {
  } else {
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
  const size_t n = std::min(text.size(), size_t(size) - 1);
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
  return int(n);
}

int CopyOutA(const std::u16string& text, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const std::string ansi = WideToAnsi(text);
  const size_t n = std::min(ansi.size(), size_t(size) - 1);
  std::memcpy(buffer, ansi.data(), n);
  buffer[n] = '\0';
  return int(n);
}

std::u16string TextArgument(LPARAM lParam, bool wide) {
  if (!lParam) return {};
  return wide ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : AnsiToWide(reinterpret_cast<LPCSTR>(lParam));
}

// Writes a whole text and its NUL (the buffer was sized by a ..LEN message).
LRESULT PutWholeText(const std::u16string& text, LPARAM lParam, bool wide) {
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

LRESULT TextLength(const std::u16string& text, bool wide) {
  return wide ? LRESULT(text.size()) : LRESULT(WideToAnsi(text).size());
}

bool Prefixed(const QString& item, const QString& prefix) { return item.startsWith(prefix, Qt::CaseInsensitive); }

// The index where a sorted list takes a new text.
int SortedPlace(const QStringList& items, const QString& text) {
  int i = 0;
  while (i < items.size() && QString::compare(items[i], text, Qt::CaseInsensitive) <= 0) ++i;
  return i;
}

// A search from after `start` (-1: from the top), wrapping round.
LRESULT FindItem(const QStringList& items, LPARAM start, const QString& text, bool exact) {
  const int n = int(items.size());
  if (n == 0) return -1;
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

LRESULT Unknown() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return kInvalid;
}

LRESULT ComboMessage(QComboBox* combo, const WindowInfo& info, UINT message, WPARAM wParam, LPARAM lParam, bool wide) {
  const int count = combo->count();
  const int index = int(LONG_PTR(wParam));
  switch (message) {
    case CB_ADDSTRING: {
      const QString text = ToQString(TextArgument(lParam, wide));
      const int at = (info.style & CBS_SORT) ? SortedPlace(ComboItems(combo), text) : count;
      combo->insertItem(at, text);
      if (combo->currentIndex() >= 0 && combo->isEditable() == false && count == 0) combo->setCurrentIndex(-1);
      return at;
    }
    case CB_INSERTSTRING: {
      if (index < -1 || index > count) return CB_ERR;
      const int at = index == -1 ? count : index;
      const int current = combo->currentIndex();
      combo->insertItem(at, ToQString(TextArgument(lParam, wide)));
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
      if (index < 0 || index >= count) {
        combo->setCurrentIndex(-1);
        return CB_ERR;
      }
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
      if (combo->lineEdit()) combo->lineEdit()->setMaxLength(wParam ? int(std::min<WPARAM>(wParam, 32767)) : 32767);
      return TRUE;
    default:
      return Unknown();
  }
}

LRESULT ListMessage(QListWidget* list, const WindowInfo& info, UINT message, WPARAM wParam, LPARAM lParam, bool wide) {
  const int count = list->count();
  const int index = int(LONG_PTR(wParam));
  const bool multiple = (info.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  switch (message) {
    case LB_ADDSTRING: {
      const QString text = ToQString(TextArgument(lParam, wide));
      const int at = (info.style & LBS_SORT) ? SortedPlace(ListItems(list), text) : count;
      list->insertItem(at, text);
      return at;
    }
    case LB_INSERTSTRING: {
      if (index < -1 || index > count) return LB_ERR;
      const int at = index == -1 ? count : index;
      list->insertItem(at, ToQString(TextArgument(lParam, wide)));
      return at;
    }
    case LB_DELETESTRING:
      if (index < 0 || index >= count) return LB_ERR;
      delete list->takeItem(index);
      return list->count();
    case LB_RESETCONTENT:
      list->clear();
      return 0;
    case LB_GETCOUNT:
      return count;
    case LB_GETCURSEL:
      if (multiple) return list->currentRow() >= 0 ? list->currentRow() : LB_ERR;
      for (int i = 0; i < count; ++i) {
        if (list->item(i)->isSelected()) return i;
      }
      return LB_ERR;
    case LB_SETCURSEL:
      if (multiple) return LB_ERR;
      list->clearSelection();
      if (index < 0 || index >= count) return index == -1 ? 0 : LB_ERR;
      list->setCurrentRow(index);
      list->item(index)->setSelected(true);
      return index;
    case LB_SETSEL: {
      if (!multiple) return LB_ERR;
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
      return LRESULT(list->item(index)->data(Qt::UserRole).toLongLong());
    case LB_SETITEMDATA:
      if (index < 0 || index >= count) return LB_ERR;
      list->item(index)->setData(Qt::UserRole, QVariant(qlonglong(lParam)));
      return TRUE;
    default:
      return Unknown();
  }
}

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

void SetCheck(QAbstractButton* button, UINT check) {
  QButtonGroup* group = button->group();
  const bool exclusive = group && group->exclusive();
  if (exclusive) group->setExclusive(false);
  if (auto* box = qobject_cast<QCheckBox*>(button)) {
    if (check == BST_INDETERMINATE) box->setTristate(true);
    box->setCheckState(check == BST_CHECKED ? Qt::Checked
                                            : check == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
  } else {
    button->setChecked(check == BST_CHECKED);
  }
  if (exclusive) group->setExclusive(true);
  button->setProperty(kAutoProperty, QVariant(int(CheckOf(button))));
}

LRESULT Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool wide) {
  Entry* entry = Find(window);
  if (!entry) return 0;
  QWidget* w = entry->widget;
  WindowInfo& info = entry->info;
  switch (message) {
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
          const int stop = (end < 0 || end > length) ? length : end;
          const int from = std::min(start, length);
          edit->setSelection(std::min(from, stop), std::abs(stop - from));
        }
        return 0;
      }
      case EM_GETSEL: {
        const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        const int end = edit->hasSelectedText() ? start + int(edit->selectedText().size()) : start;
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(start);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(end);
        return LRESULT(DWORD(start) | (DWORD(end) << 16));
      }
      case EM_SETREADONLY:
        edit->setReadOnly(wParam != 0);
        return TRUE;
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
  if (auto* label = qobject_cast<QLabel*>(w)) {
    switch (message) {
      case STM_SETICON: {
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
  const RECT r = UiDialogUnitsToPixels(RECT{c.x, c.y, c.x + c.cx, c.y + c.cy}, baseX, baseY);
  return QRect(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
}

enum class Made { Static, Icon, Line, Button, Check, Radio, Group, Edit, MultiEdit, Combo, List, Progress, ListView,
                  TreeView, Other };

Made KindOf(const UiDialogControl& c) {
  switch (c.kind) {
    case UI_LTEXT:
    case UI_RTEXT:
    case UI_CTEXT: return Made::Static;
    case UI_EDITTEXT: return (c.style & ES_MULTILINE) ? Made::MultiEdit : Made::Edit;
    case UI_PUSHBUTTON:
    case UI_DEFPUSHBUTTON: return Made::Button;
    case UI_GROUPBOX: return Made::Group;
    case UI_COMBOBOX: return Made::Combo;
    case UI_LISTBOX: return Made::List;
    case UI_AUTOCHECKBOX: return Made::Check;
    case UI_AUTORADIOBUTTON: return Made::Radio;
    case UI_CONTROL: break;
  }
  const std::u16string cls = c.className ? c.className : u"";
  if (SameClass(cls, u"Static")) {
    const DWORD type = c.style & SS_TYPEMASK;
    if (type == SS_ICON || type == SS_BITMAP) return Made::Icon;
    if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT) return Made::Line;
    return Made::Static;
  }
  if (SameClass(cls, u"Button")) {
    switch (c.style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: return Made::Check;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return Made::Radio;
      case BS_GROUPBOX: return Made::Group;
      default: return Made::Button;
    }
  }
  if (SameClass(cls, u"Edit")) return (c.style & ES_MULTILINE) ? Made::MultiEdit : Made::Edit;
  if (SameClass(cls, u"ComboBox")) return Made::Combo;
  if (SameClass(cls, u"ListBox")) return Made::List;
  if (SameClass(cls, u"msctls_progress32")) return Made::Progress;
  if (SameClass(cls, u"SysListView32")) return Made::ListView;
  if (SameClass(cls, u"SysTreeView32")) return Made::TreeView;
  return Made::Other;
}

std::u16string ClassNameOf(const UiDialogControl& c, Made made) {
  if (c.kind == UI_CONTROL && c.className) return c.className;
  switch (made) {
    case Made::Static:
    case Made::Icon:
    case Made::Line: return u"Static";
    case Made::Edit:
    case Made::MultiEdit: return u"Edit";
    case Made::Combo: return u"ComboBox";
    case Made::List: return u"ListBox";
    default: return u"Button";
  }
}

// The picture a static control names by its text: "#12" or "12".
HICON PictureNamed(HINSTANCE module, const char16_t* text, bool bitmap) {
  if (!text) return nullptr;
  std::u16string name = text;
  if (!name.empty() && name[0] == u'#') name.erase(0, 1);
  if (name.empty() || name.size() > 5) return nullptr;
  UINT id = 0;
  for (char16_t ch : name) {
    if (ch < u'0' || ch > u'9') return nullptr;
    id = id * 10 + UINT(ch - u'0');
  }
  return bitmap ? reinterpret_cast<HICON>(LoadBitmapW(module, MAKEINTRESOURCEW(id)))
                : LoadIconW(module, MAKEINTRESOURCEW(id));
}

struct Builder {
  HWND dialog;
  QWidget* parent;
  HINSTANCE module;
  int baseX;
  int baseY;
  QButtonGroup* radios = nullptr;

  QWidget* Make(const UiDialogControl& c, WindowInfo* info) {
    const Made made = KindOf(c);
    const QString text = ToQString(c.text ? c.text : u"");
    const HWND owner = dialog;
    const int id = c.id;
    if (c.style & WS_GROUP) radios = nullptr;
    QWidget* w = nullptr;
    switch (made) {
      case Made::Static: {
        auto* label = new QLabel(parent);
        const DWORD align = c.kind == UI_RTEXT ? SS_RIGHT : c.kind == UI_CTEXT ? SS_CENTER
                                                : c.kind == UI_LTEXT ? SS_LEFT : (c.style & SS_TYPEMASK);
        Qt::Alignment a = Qt::AlignTop;
        a |= align == SS_RIGHT ? Qt::AlignRight : align == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
        label->setAlignment(a);
        label->setWordWrap(align <= SS_RIGHT);
        label->setTextFormat(Qt::PlainText);
        w = label;
        break;
      }
      case Made::Icon: {
        auto* label = new QLabel(parent);
        const bool bitmap = (c.style & SS_TYPEMASK) == SS_BITMAP;
        info->icon = PictureNamed(module, c.text, bitmap);
        const QImage image = ImageOf(info->icon);
        if (!image.isNull()) label->setPixmap(QPixmap::fromImage(image));
        w = label;
        break;
      }
      case Made::Line: {
        auto* line = new QFrame(parent);
        line->setFrameShape((c.style & SS_TYPEMASK) == SS_ETCHEDVERT ? QFrame::VLine : QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        w = line;
        break;
      }
      case Made::Button: {
        auto* button = new QPushButton(text, parent);
        const bool isDefault = c.kind == UI_DEFPUSHBUTTON || (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        button->setDefault(isDefault);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, [owner, id] { Notify(owner, id, BN_CLICKED); });
        w = button;
        break;
      }
      case Made::Check: {
        auto* box = new QCheckBox(text, parent);
        const DWORD type = c.style & BS_TYPEMASK;
        box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        const bool automatic = c.kind == UI_AUTOCHECKBOX || type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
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
      case Made::Radio: {
        auto* radio = new QRadioButton(text, parent);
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
      case Made::Group: {
        auto* group = new QGroupBox(text, parent);
        w = group;
        break;
      }
      case Made::Edit: {
        auto* edit = new QLineEdit(parent);
        if (c.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
        edit->setReadOnly(c.style & ES_READONLY);
        if (c.style & ES_NUMBER) {
          edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        const DWORD align = c.style & 0x3;
        edit->setAlignment(align == ES_RIGHT ? Qt::AlignRight : align == ES_CENTER ? Qt::AlignHCenter : Qt::AlignLeft);
        edit->setFrame(c.style & WS_BORDER || (c.exStyle & 0x200));
        QObject::connect(edit, &QLineEdit::textChanged, [owner, id] { Notify(owner, id, EN_CHANGE); });
        w = edit;
        break;
      }
      case Made::MultiEdit: {
        auto* edit = new QPlainTextEdit(parent);
        edit->setReadOnly(c.style & ES_READONLY);
        QObject::connect(edit, &QPlainTextEdit::textChanged, [owner, id] { Notify(owner, id, EN_CHANGE); });
        w = edit;
        break;
      }
      case Made::Combo: {
        auto* combo = new QComboBox(parent);
        combo->setEditable((c.style & CBS_TYPEMASK) != CBS_DROPDOWNLIST);
        combo->setInsertPolicy(QComboBox::NoInsert);
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated),
                         [owner, id] { Notify(owner, id, CBN_SELCHANGE); });
        if (combo->lineEdit()) {
          QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [owner, id] { Notify(owner, id, CBN_EDITCHANGE); });
        }
        w = combo;
        break;
      }
      case Made::List: {
        auto* list = new QListWidget(parent);
        list->setSelectionMode((c.style & LBS_NOSEL) ? QAbstractItemView::NoSelection
                               : (c.style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                               : (c.style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                             : QAbstractItemView::SingleSelection);
        if (c.style & LBS_NOTIFY) {
          QObject::connect(list, &QListWidget::itemSelectionChanged, [owner, id] {
            if (!QuietControls::IsQuiet(owner)) Notify(owner, id, LBN_SELCHANGE);
          });
          QObject::connect(list, &QListWidget::itemDoubleClicked, [owner, id] { Notify(owner, id, LBN_DBLCLK); });
        }
        w = list;
        break;
      }
      case Made::Progress: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        w = bar;
        break;
      }
      case Made::ListView:
      case Made::TreeView: {
        auto* tree = new QTreeWidget(parent);
        tree->setColumnCount(1);
        tree->setRootIsDecorated(made == Made::TreeView);
        tree->setUniformRowHeights(true);
        tree->header()->setVisible(made == Made::ListView && !(c.style & 0x4000));
        tree->setHeaderLabels({QString()});
        w = tree;
        break;
      }
      case Made::Other: {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::StyledPanel);
        w = frame;
        break;
      }
    }
    QRect rect = PixelRect(c, baseX, baseY);
    if (made == Made::Combo) {
      // The template's height is the open list's; the box is one line high.
      rect.setHeight(std::min(rect.height(), w->sizeHint().height()));
    }
    w->setGeometry(rect);
    w->setObjectName(QString::number(id));
    if (made == Made::Static || made == Made::Button || made == Made::Check || made == Made::Radio ||
        made == Made::Group) {
      w->setProperty(kTextProperty, text);
      if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText((c.style & SS_NOPREFIX) ? text : WithoutMnemonics(text));
      }
    }
    w->setEnabled(!(c.style & WS_DISABLED));
    w->setVisible(c.style & WS_VISIBLE);
    info->className = ClassNameOf(c, made);
    return w;
  }
};

}  // namespace

namespace ui_internal {

HWND RegisterWindow(QWidget* widget, const WindowInfo& info) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto known = ByWidget().find(widget);
  if (known != ByWidget().end()) return reinterpret_cast<HWND>(known->second);
  const UINT_PTR handle = g_nextHandle;
  g_nextHandle += 0x10;
  Windows().emplace(handle, Entry{QPointer<QWidget>(widget), info});
  ByWidget().emplace(widget, handle);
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

WindowInfo* InfoOf(HWND window) {
  Entry* entry = Find(window);
  return entry ? &entry->info : nullptr;
}

HWND HandleOf(const QWidget* widget) {
  if (!widget) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = ByWidget().find(widget);
  return it == ByWidget().end() ? nullptr : reinterpret_cast<HWND>(it->second);
}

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
  if (--QuietDialogs()[dialog_] <= 0) QuietDialogs().erase(dialog_);
}

bool QuietControls::IsQuiet(HWND dialog) {
  std::lock_guard<std::mutex> guard(g_lock);
  return QuietDialogs().count(dialog) != 0;
}

QFont DialogFont(int points, int weight, bool italic) {
  QFont font(QStringLiteral("DejaVu Sans"));
  if (points <= 0) points = 8;
  // The platform's size: points at 96 dots per inch, rounded.
  font.setPixelSize((points * 96 + 36) / 72);
  font.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  return font;
}

void BaseUnitsOf(const QFont& font, int* baseX, int* baseY) {
  const QFontMetrics metrics(font);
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

BOOL UiDialogBaseUnits(const UiDialogTemplate* dialog, int* baseX, int* baseY) {
  if (!dialog || !baseX || !baseY) return Fail(ERROR_INVALID_PARAMETER);
  const bool ownFont = (dialog->style & DS_SETFONT) && dialog->pointSize;
  BaseUnitsOf(ownFont ? DialogFont(dialog->pointSize, dialog->weight, dialog->italic) : DialogFont(8), baseX, baseY);
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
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
  if (parent && !(parentWidget = WidgetOf(parent))) return nullptr;
  const bool ownFont = (dialog->style & DS_SETFONT) && dialog->pointSize;
  const QFont font = ownFont ? DialogFont(dialog->pointSize, dialog->weight, dialog->italic) : DialogFont(8);
  int baseX = 0, baseY = 0;
  BaseUnitsOf(font, &baseX, &baseY);
  QWidget* widget = nullptr;
  if (parentWidget) {
    widget = new QWidget(parentWidget);
  } else {
    auto* window = new QDialog(nullptr);
    window->setWindowTitle(ToQString(dialog->caption));
    widget = window;
  }
  widget->setFont(font);
  const RECT frame = UiDialogUnitsToPixels(RECT{dialog->x, dialog->y, dialog->x + dialog->cx, dialog->y + dialog->cy},
                                           baseX, baseY);
  widget->resize(int(frame.right - frame.left), int(frame.bottom - frame.top));
  if (parentWidget) widget->move(int(frame.left), int(frame.top));
  WindowInfo info;
  info.kind = WindowKind::Dialog;
  info.dialogTemplate = dialog;
  info.notify = notify;
  info.context = context;
  info.baseX = baseX;
  info.baseY = baseY;
  info.style = dialog->style;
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
    QWidget* made = builder.Make(c, &control);
    RegisterWindow(made, control);
  }
  // Group boxes lie under the controls they frame.
  for (QGroupBox* group : widget->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) group->lower();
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
  delete w;
  return TRUE;
}

BOOL IsWindow(HWND window) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Windows().find(reinterpret_cast<UINT_PTR>(window));
  return it != Windows().end() && it->second.widget;
}

HWND GetParent(HWND window) {
  QWidget* w = WidgetOf(window);
  if (!w) return nullptr;
  SetLastError(NO_ERROR);
  return HandleOf(w->parentWidget());
}

HWND GetDlgItem(HWND dialog, int id) { return FindControlHandle(dialog, id); }

int GetDlgCtrlID(HWND control) {
  const WindowInfo* info = InfoOf(control);
  return info ? info->controlId : 0;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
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
    if (value > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  if (isSigned && !negative && value > 0x7FFFFFFFull) return 0;
  if (translated) *translated = TRUE;
  return negative ? UINT(-static_cast<long long>(value)) : UINT(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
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
  for (int id = first; id <= last; ++id) {
    Entry* c = FindControl(dialog, id);
    auto* button = c ? qobject_cast<QAbstractButton*>(c->widget.data()) : nullptr;
    if (button) SetCheck(button, id == check ? BST_CHECKED : BST_UNCHECKED);
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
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
  const bool wasVisible = !w->isHidden();
  w->setVisible(command != SW_HIDE);
  return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  for (QWidget* p = w; p; p = p->parentWidget()) {
    if (p->isHidden()) return FALSE;
  }
  return TRUE;
}

HWND SetFocus(HWND window) {
  const HWND previous = HandleOf(QApplication::focusWidget());
  if (!window) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    return previous;
  }
  QWidget* w = WidgetOf(window);
  if (!w) return nullptr;
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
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
  w->setGeometry(x, y, width, height);
  if (repaint) w->update();
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER);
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
  const HWND control = FindControlHandle(dialog, id);
  return control ? Message(control, message, wParam, lParam, true) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND control = FindControlHandle(dialog, id);
  return control ? Message(control, message, wParam, lParam, false) : 0;
}

size_t UiLiveWindowCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  size_t n = 0;
  for (const auto& [handle, entry] : Windows()) n += entry.widget ? 1 : 0;
  return n;
}
