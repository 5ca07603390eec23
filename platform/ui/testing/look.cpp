/*
 * Copies what a widget's palette, font and frame say into a plain record, so that a test can
 * compare looks without using Qt itself. The record is reset first and the fields of one kind of
 * control are set only for that kind, so the others keep their defaults. An answer of false leaves
 * the record as it was.
 */
#include "platform/ui/testing/look.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "platform/ui/qtbridge.h"

namespace {

COLORREF ColorOf(const QColor& color) { return RGB(BYTE(color.red()), BYTE(color.green()), BYTE(color.blue())); }

}  // namespace

bool UiTestLookOf(HWND window, UiTestLook* look) {
  const QWidget* widget = UiWidgetOfHandle(window);
  if (!widget || !look) return false;
  *look = UiTestLook{};
  const QPalette palette = widget->palette();
  look->background = ColorOf(palette.color(QPalette::Window));
  look->fillsBackground = widget->autoFillBackground();
  look->text = ColorOf(palette.color(QPalette::WindowText));
  const QFont font = widget->font();
  // Qt answers -1 here for a font whose size was set in points.
  look->fontPixels = font.pixelSize();
  look->bold = font.bold();
  look->italic = font.italic();
  for (const QString& family : font.families()) {
    look->fontFamilies.emplace_back(reinterpret_cast<const char16_t*>(family.utf16()), size_t(family.size()));
  }
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    look->framed = edit->hasFrame();
    look->readOnly = edit->isReadOnly();
  } else if (auto* frame = qobject_cast<const QFrame*>(widget)) {
    const QFrame::Shape shape = frame->frameShape();
    look->line = shape == QFrame::HLine ? UiTestLine::Horizontal
                 : shape == QFrame::VLine ? UiTestLine::Vertical
                                          : UiTestLine::None;
    // A line shape is a separator and not a border, so it does not count as framed.
    look->framed = shape != QFrame::NoFrame && look->line == UiTestLine::None;
  }
  // A QPlainTextEdit is also a QFrame, so its border was read above.
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) look->readOnly = plain->isReadOnly();
  if (auto* area = qobject_cast<const QAbstractScrollArea*>(widget)) {
    look->scrollBarAlways = area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
  }
  if (auto* button = qobject_cast<const QPushButton*>(widget)) look->defaultButton = button->isDefault();
  return true;
}
