// The application of a process that shows windows: its start, its event
// loop on the user-interface thread, calls posted to that thread from other
// threads, the hosted widgets of other modules, and pictures of windows.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/winuser.h"

// Starts the application on the calling thread, which becomes the
// user-interface thread; a second call does nothing. Without a display
// (no DISPLAY or WAYLAND_DISPLAY) the windows are drawn off screen. The
// application's font is the dialog font, DejaVu Sans at 8 points (11
// pixels). When TARNHOLD_MESSAGE_ANSWER is set ("ok", "cancel", "yes" or
// "no"), message boxes are not shown: each is written to standard error as
// "message box: CAPTION: TEXT" and answered so, for runs without a person.
UIAPI void UiInitApplication(int* argc, char** argv);
UIAPI bool UiApplicationStarted();
// Runs the event loop until UiQuit; answers the code given to it.
UIAPI int UiRunEventLoop();
UIAPI void UiQuit(int code);
// Handles the events that are waiting, and those that come within
// `milliseconds`.
UIAPI void UiProcessEvents(int milliseconds = 0);
UIAPI bool UiIsUiThread();

// Runs `call` on the user-interface thread, after what is waiting there;
// any thread may post. false when the application has not started.
UIAPI bool UiPostToUiThread(std::function<void()> call);
// The same after `milliseconds`, for the user-interface thread's own timers.
UIAPI bool UiPostDelayed(int milliseconds, std::function<void()> call);

// A picture of the window as it is drawn, as a PNG file; false when the
// window is stale or the file cannot be written. The directories of the
// path are made.
UIAPI bool UiSaveWindowPicture(HWND window, const std::string& path);

// ---- Hosted widgets ------------------------------------------------------
//
// A table from ProgID to the factory of a widget that another module
// (the start-page controls) provides and the console shows in its result
// pane. A widget tells its events by dispatch id to the sinks advised on it.
class HostedWidgetSink {
 public:
  virtual ~HostedWidgetSink() = default;
  virtual void OnWidgetEvent(HWND widget, LONG dispatchId) = 0;
};
using HostedWidgetFactory = HWND (*)(HWND parent, void* context);
// Adds or replaces the factory of a ProgID (compared without case); a null
// factory removes it. ERROR_INVALID_PARAMETER for an empty ProgID.
UIAPI DWORD UiRegisterHostedWidget(const std::u16string& progId, HostedWidgetFactory factory, void* context);
UIAPI bool UiHasHostedWidget(const std::u16string& progId);
// The widget of a ProgID made inside `parent` and filling it; null with
// REGDB_E_CLASSNOTREG's Win32 kin ERROR_FILE_NOT_FOUND when the table has
// no factory, ERROR_INVALID_WINDOW_HANDLE for a stale parent.
UIAPI HWND UiCreateHostedWidget(const std::u16string& progId, HWND parent);
// The sinks of a widget: a cookie above 0, or 0 with
// ERROR_INVALID_WINDOW_HANDLE. Unadvise answers FALSE for a cookie that is
// not advised on that widget.
UIAPI DWORD UiAdviseWidget(HWND widget, HostedWidgetSink* sink);
UIAPI BOOL UiUnadviseWidget(HWND widget, DWORD cookie);
// For a widget's own code: tells every sink advised on it.
UIAPI void UiFireWidgetEvent(HWND widget, LONG dispatchId);
// For a widget's own code: an empty child window of `parent` filling it,
// into which the widget's controls go (UiCreateDialog with it as parent).
UIAPI HWND UiCreatePane(HWND parent);
