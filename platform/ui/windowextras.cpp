// What windows have beside their controls: windows with a procedure,
// timers, key filters, cursor hooks, check lists, fonts, colours and image
// lists.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/ui/internal.h"
#include "platform/ui/services.h"
#include "platform/ui/windows.h"

using namespace ui_internal;

namespace {

// Returns false so that a caller can set the error and leave in one statement; in functions
// returning BOOL it becomes FALSE.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// A helper object of the layer's own among a widget's children; these
// classes have no meta-object of their own, so findChild cannot tell them.
template <typename T>
T* HelperOf(QObject* widget) {
  // Looks at direct children only and takes the first match. That is enough because callers create
  // a helper only when this finds none, so a widget has at most one of each type.
  for (QObject* child : widget->children()) {
    if (auto* helper = dynamic_cast<T*>(child)) return helper;
  }
  return nullptr;
}

// ---- Timers ---------------------------------------------------------------------

std::map<std::pair<HWND, UINT_PTR>, QPointer<QTimer>>& Timers() {
  // Allocated once and never freed, so handlers that run late, while the process ends, still find
  // a live map. Unlike the cursor and object tables, this one has no lock.
  static auto* timers = new std::map<std::pair<HWND, UINT_PTR>, QPointer<QTimer>>;
  return *timers;
}

// ---- Keys --------------------------------------------------------------------------

UINT VirtualKeyOf(int key) {
  // Letters, digits and function keys are unbroken runs in both numberings, so an offset is
  // enough: Key_C is 'A' + 2, or 0x43, and Key_F5 is 0x70 + 4, or 0x74.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return UINT('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return UINT('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return UINT(0x70 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    // Qt reports Shift+Tab as a key of its own. Both give VK_TAB, so the direction is not in the
    // code passed on.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    // Zero means the key has no code here; the filter then lets it through without asking its
    // procedure.
    default: return 0;
  }
}

// Asks a procedure about a control's key presses before the control sees them. The widget owns the
// filter, which therefore goes when the control goes.
class KeyFilter final : public QObject {
 public:
  KeyFilter(QWidget* widget, HWND control, UiKeyDownProc proc, void* context)
      : QObject(widget), control_(control), proc_(proc), context_(context) {}
  void Set(UiKeyDownProc proc, void* context) {
    proc_ = proc;
    context_ = context;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    const UINT key = VirtualKeyOf(static_cast<QKeyEvent*>(event)->key());
    if (!key || !proc_) return false;
    // Qt may send this event ahead of the key press for the same key. Asking only on the press
    // keeps the procedure from being called twice.
    if (event->type() == QEvent::ShortcutOverride) return false;
    // A nonzero answer swallows the key; zero lets the control handle it as usual.
    return proc_(control_, key, context_) != FALSE;
  }

 private:
  HWND control_;
  UiKeyDownProc proc_;
  void* context_;
};

// ---- The cursor --------------------------------------------------------------------

struct CursorHook {
  // With no procedure the window never asks for the wait cursor.
  UiCursorHookProc proc = nullptr;
  void* context = nullptr;
  bool waiting = false;  // the layer's wait cursor is shown for this window
};
// Guards the hook table. It is not recursive, so it is released before a hook or a wait cursor
// call runs; a hook that asked for the current hook would otherwise block on it.
std::mutex g_cursorLock;
std::map<HWND, CursorHook>& CursorHooks() {
  static auto* hooks = new std::map<HWND, CursorHook>;
  return *hooks;
}

// Asks the hook again when the pointer comes or moves.
class CursorWatch final : public QObject {
 public:
  CursorWatch(QWidget* widget, HWND window) : QObject(widget), window_(window) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove) {
      UiRefreshCursor(window_);
    }
    // Only watches: the event goes on to the widget in every case.
    return false;
  }

 private:
  HWND window_;
};

// ---- Fonts and image lists ---------------------------------------------------------

std::mutex g_objectLock;
// The addresses of all live fonts. A font handle is the address of its description, so it must be
// looked up here before anything is read through it.
std::set<const void*>& Fonts() {
  static auto* fonts = new std::set<const void*>;
  return *fonts;
}
// An icon's index is its place in the vector. The list holds handles only: destroying it leaves
// the icons themselves alone.
struct ImageList {
  int cx;
  int cy;
  std::vector<HICON> icons;
};
std::set<const void*>& ImageLists() {
  static auto* lists = new std::set<const void*>;
  return *lists;
}

}  // namespace

namespace ui_internal {

// Builds the Qt font with the lock held, so that the description cannot be deleted meanwhile. On
// an unknown handle the output is left as it was.
bool FontOf(HFONT font, QFont* out) {
  std::lock_guard<std::mutex> guard(g_objectLock);
  if (!Fonts().count(font)) return false;
  *out = DialogFont(*reinterpret_cast<const UiFont*>(font));
  return true;
}

// Returns a copy, which stays valid after the list changes or is destroyed. An unknown list and an
// empty one both give an empty result.
std::vector<HICON> ImageListIcons(HIMAGELIST list) {
  std::lock_guard<std::mutex> guard(g_objectLock);
  if (!ImageLists().count(list)) return {};
  return reinterpret_cast<const ImageList*>(list)->icons;
}

}  // namespace ui_internal

// ---- Windows with a procedure ---------------------------------------------------------

HWND UiCreateMessageWindow(const std::u16string& name, UiWindowProc proc, void* context) {
  // A window of this kind is there for its procedure, so creation without one is refused before
  // any widget is made.
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* widget = new QWidget(nullptr);
  widget->setWindowTitle(ToQString(name));
  // Even if something shows the widget, Qt keeps it off the screen.
  widget->setAttribute(Qt::WA_DontShowOnScreen, true);
  WindowInfo info;
  info.kind = WindowKind::Window;
  info.proc = proc;
  info.procContext = context;
  return RegisterWindow(widget, info);
}

// ---- Timers -------------------------------------------------------------------------------

UINT_PTR UiSetTimer(HWND window, UINT_PTR id, UINT elapse, UiTimerProc proc, void* context) {
  QWidget* w = WidgetOf(window);
  if (!w) return 0;
  // An id of 0 is refused because the id is also the result, where 0 means failure.
  if (!proc || !id) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Setting an id again replaces its timer. When there is none to replace, this call sets an error
  // code, so the last error tells something only if the result is 0.
  UiKillTimer(window, id);
  // The window's widget is the parent, so the timer stops and goes with it.
  auto* timer = new QTimer(w);
  // Never earlier than asked, as the platform's timers are.
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(int(elapse));
  QObject::connect(timer, &QTimer::timeout, timer, [window, id, proc, context] { proc(window, id, context); });
  // Drops the entry when the timer goes with its window. A replaced timer is deleted later, when
  // its successor may already be stored under the same key; the comparison leaves that entry
  // alone, while an entry whose pointer has gone null is erased.
  QObject::connect(timer, &QObject::destroyed, [window, id, timer] {
    auto it = Timers().find({window, id});
    if (it != Timers().end() && (it->second.isNull() || it->second.data() == timer)) Timers().erase(it);
  });
  Timers()[{window, id}] = timer;
  timer->start();
  return id;
}

BOOL UiKillTimer(HWND window, UINT_PTR id) {
  const auto it = Timers().find({window, id});
  // An entry whose timer is already gone counts as no timer, and is cleared away on the occasion.
  if (it == Timers().end() || it->second.isNull()) {
    if (it != Timers().end()) Timers().erase(it);
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Copied first, since erasing the entry destroys the pointer stored in it.
  QPointer<QTimer> timer = it->second;
  Timers().erase(it);
  timer->stop();
  // Deleted only once control is back in the event loop, so a timer's procedure may kill its own
  // timer while it runs.
  timer->deleteLater();
  return TRUE;
}

// ---- Keys -------------------------------------------------------------------------------------

BOOL UiSetKeyDownFilter(HWND control, UiKeyDownProc proc, void* context) {
  QWidget* w = WidgetOf(control);
  if (!w) return FALSE;
  // A control has one filter. A later call changes the procedure in place instead of stacking a
  // second filter that would ask again.
  auto* filter = HelperOf<KeyFilter>(w);
  if (!filter) {
    if (!proc) return TRUE;
    filter = new KeyFilter(w, control, proc, context);
    w->installEventFilter(filter);
    return TRUE;
  }
  // A null procedure switches the filter off but leaves it installed, ready for the next one.
  filter->Set(proc, context);
  return TRUE;
}

// ---- The cursor ----------------------------------------------------------------------------------

BOOL UiSetCursorHook(HWND window, UiCursorHookProc proc, void* context, UiCursorHookProc* previous,
                     void** previousContext) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  {
    std::lock_guard<std::mutex> guard(g_cursorLock);
    // Creates an empty entry on first use, so the previous procedure and context come back as null
    // then. The caller can keep them to pass calls on or to restore them.
    CursorHook& hook = CursorHooks()[window];
    if (previous) *previous = hook.proc;
    if (previousContext) *previousContext = hook.context;
    hook.proc = proc;
    hook.context = context;
  }
  // The watch and the cleanup below are set up once for a window, however often its hook changes.
  if (!HelperOf<CursorWatch>(w)) {
    auto* watch = new CursorWatch(w, window);
    w->installEventFilter(watch);
    // A window that goes while it waits gives its wait cursor back.
    QObject::connect(w, &QObject::destroyed, [window] {
      bool waiting = false;
      {
        std::lock_guard<std::mutex> guard(g_cursorLock);
        const auto it = CursorHooks().find(window);
        if (it == CursorHooks().end()) return;
        waiting = it->second.waiting;
        CursorHooks().erase(it);
      }
      // Called after the lock is released, and only if this window had begun a wait, so that begin
      // and end calls stay in pairs.
      if (waiting) UiEndWaitCursor();
    });
  }
  // Asks the new hook at once, without waiting for the pointer to move. With a null procedure this
  // ends a wait the old hook had begun.
  UiRefreshCursor(window);
  return TRUE;
}

BOOL UiGetCursorHook(HWND window, UiCursorHookProc* proc, void** context) {
  if (!WidgetOf(window)) return FALSE;
  std::lock_guard<std::mutex> guard(g_cursorLock);
  const auto it = CursorHooks().find(window);
  // A live window without a hook is no error: the answer is TRUE with null values.
  if (proc) *proc = it == CursorHooks().end() ? nullptr : it->second.proc;
  if (context) *context = it == CursorHooks().end() ? nullptr : it->second.context;
  return TRUE;
}

void UiRefreshCursor(HWND window) {
  if (!IsWindow(window)) return;
  CursorHook hook;
  {
    std::lock_guard<std::mutex> guard(g_cursorLock);
    const auto it = CursorHooks().find(window);
    if (it == CursorHooks().end()) return;
    // Works on a copy, because the hook is called without the lock and may itself change or remove
    // the entry.
    hook = it->second;
  }
  const bool wait = hook.proc && hook.proc(window, hook.context);
  {
    std::lock_guard<std::mutex> guard(g_cursorLock);
    const auto it = CursorHooks().find(window);
    // Looks the entry up again, since the hook may have destroyed the window. Only a change goes
    // further: answers of yes, yes, no cause one begin and one end.
    if (it == CursorHooks().end() || it->second.waiting == wait) return;
    it->second.waiting = wait;
  }
  if (wait) UiBeginWaitCursor();
  else UiEndWaitCursor();
}

BOOL UiShowsWaitCursor(HWND window) {
  std::lock_guard<std::mutex> guard(g_cursorLock);
  const auto it = CursorHooks().find(window);
  return it != CursorHooks().end() && it->second.waiting;
}

// ---- Check lists ----------------------------------------------------------------------------------

BOOL UiSetCheckListStyle(HWND list, UINT style) {
  auto* widget = qobject_cast<QListWidget*>(WidgetOf(list));
  WindowInfo* info = InfoOf(list);
  // A handle without a record fails with no error set here; a live window that is not a list
  // widget is reported as a wrong parameter.
  if (!info) return FALSE;
  if (!widget) return Fail(ERROR_INVALID_PARAMETER);
  UINT kind = 0;
  switch (style & BS_TYPEMASK) {
    // The manual and automatic styles are stored as one, so the stored style is 0 for no checks,
    // BS_AUTOCHECKBOX or BS_AUTO3STATE. The setter below depends on this when it allows a third
    // state.
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX: kind = BS_AUTOCHECKBOX; break;
    case BS_3STATE:
    case BS_AUTO3STATE: kind = BS_AUTO3STATE; break;
    case 0: kind = 0; break;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  info->checkStyle = kind;
  // Stays in force until the function returns, so it covers the changes to the items. A list
  // outside a dialog stands for itself.
  const QuietControls quiet(info->dialog ? info->dialog : list);
  for (int i = 0; i < widget->count(); ++i) MakeCheckable(widget->item(i), kind);
  return TRUE;
}

int UiCheckListGetCheck(HWND list, int index) {
  auto* widget = qobject_cast<QListWidget*>(WidgetOf(list));
  const WindowInfo* info = InfoOf(list);
  // A list without check boxes gives LB_ERR too, so the result is never mistaken for an unchecked
  // 0.
  if (!widget || !info || !info->checkStyle || index < 0 || index >= widget->count()) return int(LB_ERR);
  return widget->item(index)->data(kCheckRole).toInt();
}

BOOL UiCheckListSetCheck(HWND list, int index, int check) {
  auto* widget = qobject_cast<QListWidget*>(WidgetOf(list));
  const WindowInfo* info = InfoOf(list);
  if (!widget || !info) return FALSE;
  // Checks run from 0 to 2, and 2 is taken only by a list with the three-state style.
  if (!info->checkStyle || index < 0 || index >= widget->count() || check < 0 || check > 2 ||
      (check == 2 && info->checkStyle != BS_AUTO3STATE)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const QuietControls quiet(info->dialog ? info->dialog : list);
  SetItemCheck(widget->item(index), check);
  return TRUE;
}

// ---- Fonts ----------------------------------------------------------------------------------------

HFONT UiCreateFont(double points, int weight, BOOL italic, BYTE charset) {
  // The caller owns the result and frees it with UiDeleteFont. Each call makes a new handle, even
  // for equal values.
  auto* entry = new UiFont{points, weight, italic != FALSE, charset};
  std::lock_guard<std::mutex> guard(g_objectLock);
  Fonts().insert(entry);
  return reinterpret_cast<HFONT>(entry);
}

BOOL UiDeleteFont(HFONT font) {
  std::lock_guard<std::mutex> guard(g_objectLock);
  // Removal from the set decides whether memory is freed, so deleting the same handle twice in a
  // row gives an error the second time.
  if (!Fonts().erase(font)) return Fail(ERROR_INVALID_HANDLE);
  delete reinterpret_cast<UiFont*>(font);
  return TRUE;
}

BOOL UiGetFont(HFONT font, UiFont* description) {
  if (!description) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> guard(g_objectLock);
  if (!Fonts().count(font)) return Fail(ERROR_INVALID_HANDLE);
  *description = *reinterpret_cast<const UiFont*>(font);
  return TRUE;
}

// ---- Colours --------------------------------------------------------------------------------------

namespace {

// A COLORREF keeps red in its lowest byte, so 0x0000FF is red here, not blue; the parts are taken
// out one by one for that reason.
QColor ColorOf(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

}  // namespace

BOOL UiSetBackgroundColor(HWND window, COLORREF color) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, ColorOf(color));
  w->setPalette(palette);
  // A child widget does not normally paint its own background, so without this the colour could
  // stay unseen.
  w->setAutoFillBackground(true);
  return TRUE;
}

BOOL UiSetTextColor(HWND window, COLORREF color) {
  QWidget* w = WidgetOf(window);
  if (!w) return FALSE;
  QPalette palette = w->palette();
  // Qt draws labels with WindowText, and edits and lists with Text; setting both makes the colour
  // work for either kind.
  palette.setColor(QPalette::WindowText, ColorOf(color));
  palette.setColor(QPalette::Text, ColorOf(color));
  w->setPalette(palette);
  return TRUE;
}

// ---- Image lists ------------------------------------------------------------------------------------

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int initial, int) {
  auto* list = new ImageList{cx, cy, {}};
  // Only reserves room: the list still starts with no icons. A negative size counts as zero.
  list->icons.reserve(size_t(std::max(initial, 0)));
  std::lock_guard<std::mutex> guard(g_objectLock);
  ImageLists().insert(list);
  return reinterpret_cast<HIMAGELIST>(list);
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  std::lock_guard<std::mutex> guard(g_objectLock);
  // A null icon is refused, so every stored index has a handle behind it. The first icon added
  // gets index 0.
  if (!ImageLists().count(list) || !icon) return -1;
  auto* images = reinterpret_cast<ImageList*>(list);
  images->icons.push_back(icon);
  return int(images->icons.size()) - 1;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  std::lock_guard<std::mutex> guard(g_objectLock);
  // An unknown list answers 0, the same as an empty one, and sets no error.
  return ImageLists().count(list) ? int(reinterpret_cast<ImageList*>(list)->icons.size()) : 0;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  std::lock_guard<std::mutex> guard(g_objectLock);
  // Fails for an unknown or already destroyed list, without setting an error code as UiDeleteFont
  // does.
  if (!ImageLists().erase(list)) return FALSE;
  delete reinterpret_cast<ImageList*>(list);
  return TRUE;
}
