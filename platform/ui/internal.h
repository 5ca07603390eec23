// Inside the user-interface layer: the table of windows behind the
// handles, the pictures behind icon and bitmap handles, and the fonts.
// Only the layer's own sources include this; it is the one place where Qt
// meets the handles.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

#include "platform/ui/windows.h"

namespace ui_internal {

enum class WindowKind { Dialog, Control, Window, Pane };

// What the layer knows of a window behind a handle.
struct WindowInfo {
  WindowKind kind = WindowKind::Window;
  int controlId = 0;
  HWND dialog = nullptr;  // a control's dialog
  const UiDialogTemplate* dialogTemplate = nullptr;
  const UiDialogControl* control = nullptr;
  DialogNotifyProc notify = nullptr;
  void* context = nullptr;
  int baseX = 0;
  int baseY = 0;
  DWORD style = 0;
  std::u16string className;  // "Button", "Static", "Edit", "ComboBox", "ListBox", ...
  HICON icon = nullptr;      // STM_SETICON
  UINT textLimit = 0;        // EM_LIMITTEXT; 0: none
};

// Gives the widget a handle; the handle goes stale when the widget is
// destroyed. A widget that has one keeps it.
HWND RegisterWindow(QWidget* widget, const WindowInfo& info);
// The widget of a live handle, or null with ERROR_INVALID_WINDOW_HANDLE.
QWidget* WidgetOf(HWND window);
// The layer's record of a live handle (valid until the window is
// destroyed, on the user-interface thread), or null with
// ERROR_INVALID_WINDOW_HANDLE.
WindowInfo* InfoOf(HWND window);
// The handle of a widget, or null when it has none.
HWND HandleOf(const QWidget* widget);
// The handle of a widget, made when it has none (a window of its own).
HWND HandleForWidget(QWidget* widget);

// While a program changes a control, the lists tell nothing.
class QuietControls {
 public:
  explicit QuietControls(HWND dialog);
  ~QuietControls();
  QuietControls(const QuietControls&) = delete;
  QuietControls& operator=(const QuietControls&) = delete;
  static bool IsQuiet(HWND dialog);

 private:
  HWND dialog_;
};

// The picture of an icon or a bitmap handle; a null image when stale.
QImage ImageOf(const void* handle);
QIcon IconOf(HICON icon);

// The dialog font: DejaVu Sans at `points` (0: 8), in pixels as the platform
// has it at 96 dots per inch.
QFont DialogFont(int points, int weight = 0, bool italic = false);
// Base units of a font.
void BaseUnitsOf(const QFont& font, int* baseX, int* baseY);

QString ToQString(const std::u16string& text);
QString ToQString(const char16_t* text);
std::u16string FromQString(const QString& text);
// A control's text as a person sees it: "&&" is "&" and a single "&"
// marks the next letter, which is shown plain.
QString WithoutMnemonics(const QString& text);

// The code page forms of the A calls.
std::u16string AnsiToWide(const char* text);
std::string WideToAnsi(const std::u16string& text);

// The application's instance, once started.
bool ApplicationStarted();

}  // namespace ui_internal
