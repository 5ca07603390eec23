/*
 * Finds the Qt widget behind a handle, brings its window to the front with the focus on the
 * target, and lets QTest deliver the key or mouse events. The helpers check their arguments before
 * they activate anything, so an answer of false means that no focus moved and no event was sent.
 * QTest delivers the events before it returns, so a test can look at the result straight away. A
 * close request is the exception: it takes a window of its own and does not activate it.
 */
#include "platform/ui/testing/input.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTest>

#include "platform/ui/qtbridge.h"

namespace {

// Letters and digits are mapped by offset, since both key sets number them in a row: 'C' is 'A' +
// 2 and becomes Qt::Key_A + 2. The answer 0 makes UiTestKeyClick fail.
int QtKeyOf(UINT key) {
  if (key >= 'A' && key <= 'Z') return Qt::Key_A + int(key - 'A');
  if (key >= '0' && key <= '9') return Qt::Key_0 + int(key - '0');
  switch (key) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_DELETE: return Qt::Key_Delete;
    default: return 0;
  }
}

void Activate(QWidget* widget) {
  QWidget* window = widget->window();
  if (!window->isVisible()) window->show();
  window->activateWindow();
  // setFocus takes effect at once only in the active window, and the window system may grant
  // activateWindow late, so Qt is told directly.
  QApplication::setActiveWindow(window);
  widget->setFocus(Qt::OtherFocusReason);
}

}  // namespace

bool UiTestKeyClick(HWND window, UINT virtualKey) {
  QWidget* widget = UiWidgetOfHandle(window);
  const int key = QtKeyOf(virtualKey);
  if (!widget || !key) return false;
  Activate(widget);
  // No modifier is held, so a letter key types its small letter.
  QTest::keyClick(widget, Qt::Key(key));
  return true;
}

bool UiTestTypeText(HWND window, std::u16string_view text) {
  QWidget* widget = UiWidgetOfHandle(window);
  if (!widget) return false;
  // An editable drop-down takes what is typed in its line.
  if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit()) widget = combo->lineEdit();
  Activate(widget);
  QTest::keyClicks(widget, QString::fromUtf16(text.data(), qsizetype(text.size())));
  return true;
}

bool UiTestClick(HWND window) {
  QWidget* widget = UiWidgetOfHandle(window);
  if (!widget) return false;
  Activate(widget);
  QTest::mouseClick(widget, Qt::LeftButton);
  return true;
}

bool UiTestClickCheckBox(HWND checkList, int index) {
  auto* list = qobject_cast<QListWidget*>(UiWidgetOfHandle(checkList));
  if (!list || index < 0 || index >= list->count()) return false;
  Activate(list);
  QListWidgetItem* item = list->item(index);
  QStyleOptionViewItem option;
  option.initFrom(list->viewport());
  option.rect = list->visualItemRect(item);
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.text = item->text();
  const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
  // visualItemRect counts from the viewport's corner, so the click must go to the viewport and not
  // to the list.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  return true;
}

bool UiTestClickTab(HWND window, int index) {
  QWidget* widget = UiWidgetOfHandle(window);
  auto* bar = widget ? widget->findChild<QTabBar*>() : nullptr;
  if (!bar || index < 0 || index >= bar->count()) return false;
  Activate(bar);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
  return true;
}

bool UiTestCloseWindow(HWND window) {
  QWidget* widget = UiWidgetOfHandle(window);
  if (!widget || !widget->isWindow()) return false;
  // True says that the close was requested; the window may refuse it and stay.
  widget->close();
  return true;
}
