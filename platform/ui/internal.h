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

class QListWidgetItem;

#include <string>
#include <vector>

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
  HFONT font = nullptr;      // WM_SETFONT; a dialog's controls start with the dialog's
  // A window with a procedure takes every message there.
  UiWindowProc proc = nullptr;
  void* procContext = nullptr;
  // List views: the small images, the extended styles and each column's format.
  HIMAGELIST images = nullptr;
  DWORD listExStyle = 0;
  std::vector<int> columnFormats;
  // Check list boxes: BS_AUTOCHECKBOX or BS_AUTO3STATE; 0 for a plain list.
  UINT checkStyle = 0;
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

// Gives a pane made inside its parent the dialog font, its parent's size
// and a handle, and shows it.
HWND RegisterPane(QWidget* pane);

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

// A window of its own whose close box does nothing (UiShowCloseBox).
inline constexpr char kNoCloseProperty[] = "tarnholdNoClose";

// The font behind a handle of UiCreateFont; false for a stale one.
bool FontOf(HFONT font, QFont* out);
// The icons of an image list; empty for a stale one.
std::vector<HICON> ImageListIcons(HIMAGELIST list);
// The role of a list view item's image index and of a check list entry's
// last check, beside Qt::UserRole (the item data).
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kCheckRole = Qt::UserRole + 2;

// Check list entries: the check as the platform numbers it (0, 1, 2), set
// quietly, and an entry made checkable (style BS_AUTOCHECKBOX or
// BS_AUTO3STATE) or plain again (0).
int CheckOfItem(const QListWidgetItem* item);
void SetItemCheck(QListWidgetItem* item, int check);
void MakeCheckable(QListWidgetItem* item, UINT checkStyle);

// The dialog font: DejaVu Sans at `points` (0: 8), in pixels as the platform
// has it at 96 dots per inch; a character set of a script DejaVu Sans lacks
// puts the families that show it first.
QFont DialogFont(double points, int weight = 0, bool italic = false, BYTE charset = DEFAULT_CHARSET);
QFont DialogFont(const UiFont& font);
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
