// The application of a process that shows windows: its start, its event
// loop on the user-interface thread, calls posted to that thread from other
// threads, the hosted widgets of other modules and the hosted controls
// they are made of, and pictures of windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/unknwn.h"
#include "platform/ui/windows.h"
#include "platform/win32/libloader.h"  // ERROR_PROC_NOT_FOUND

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

// SIGTERM and SIGINT, from now on, run `call` on the user-interface thread
// (in whatever event loop runs then, a modal one too) instead of ending the
// process; a null call puts the signals' default back. Call it on the
// user-interface thread after UiInitApplication; false otherwise.
UIAPI bool UiOnCloseSignal(std::function<void()> call);

// A wait on the user-interface thread that keeps its events going: a local
// event loop that ends when the time runs out or when the wait is woken.
// Any thread may wake it; a wake that comes while no run is under way ends
// the next run at once. Made and run on the user-interface thread.
class UIAPI UiEventWait {
 public:
  UiEventWait();
  ~UiEventWait();
  UiEventWait(const UiEventWait&) = delete;
  UiEventWait& operator=(const UiEventWait&) = delete;
  // Handles events until woken or until `milliseconds` have passed
  // (INFINITE: without limit); true when woken. The wake is used up.
  bool Run(DWORD milliseconds);
  // The call that wakes this wait; it may outlive the wait (it then does
  // nothing).
  std::function<void()> Waker() const;
  void Wake() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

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
// The widget of a ProgID made inside `parent` and filling it. A ProgID the
// table lacks is found as COM finds a class: its CLSID through the
// registry, the class object of that CLSID from the in-process server the
// registry names (loaded when it is not yet), asked for IHostedWidgetClass;
// the factory it gives enters the table. Null with REGDB_E_CLASSNOTREG's
// Win32 kin ERROR_FILE_NOT_FOUND when no factory is found either way,
// ERROR_INVALID_WINDOW_HANDLE for a stale parent.
UIAPI HWND UiCreateHostedWidget(const std::u16string& progId, HWND parent);
// The class object of a hosted widget's class, as its module's
// DllGetClassObject gives it: it hands out the factory of the widget and
// the context the factory is called with. The module stays loaded while a
// widget it made lives, and takes its factories out of the table when it
// is unloaded.
COM_INTERFACE(IHostedWidgetClass) : IUnknown {
  virtual HRESULT GetWidgetFactory(HostedWidgetFactory * factory, void** context) = 0;

 protected:
  ~IHostedWidgetClass() = default;
};
DECLARE_IID(IHostedWidgetClass, "{D80E0253-1EAC-412D-8A90-2C735BE379CE}");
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

// ---- Hosted controls -------------------------------------------------------
//
// What a module's factory of hosted widgets makes of a dialog template of
// its own: a pane inside the host's parent, at least as large as the dialog,
// with the dialog inside it. Its class names the methods a host calls by
// name and the events it tells the host's sinks, by dispatch id.

// The values of a call by name; the order of the kinds is UiValueType's.
enum class UiValueType : BYTE { Empty, Bool, Int16, Int32, String, StringList };
using UiValue = std::variant<std::monostate, bool, int16_t, int32_t, std::u16string, std::vector<std::u16string>>;
inline UiValueType UiTypeOf(const UiValue& value) { return UiValueType(value.index()); }

// A method of a hosted control: it is called with its arguments converted
// to the parameters' kinds, and its result is converted to `result`.
struct UiControlMethod {
  const char16_t* name;
  UiValueType result;
  std::vector<UiValueType> parameters;
  UiValue (*call)(void* context, const std::vector<UiValue>& arguments);
};

struct UiControlEvent {
  LONG dispatchId;
  const char16_t* name;
};

struct UiHostedControlClass {
  UINT dialogId;  // the template, in the module the control is made with
  std::vector<UiControlMethod> methods;
  std::vector<UiControlEvent> events;
  // Told once after the control is made, after what is waiting on the
  // user-interface thread, so that the host has advised on it by then
  // (0: none); and when the control is destroyed (0: none).
  LONG startingEvent;
  LONG stoppingEvent;
  // The notifications of the dialog's controls, with the control's context.
  DialogNotifyProc notify;
  // Called last when the control is destroyed, with its context (null: not).
  void (*destroyed)(void* context);
};

// Makes a control of `controlClass` inside `parent` from the class's
// dialog template of `module`; the class must outlive the control. Null
// with the error of UiCreateDialog, ERROR_INVALID_WINDOW_HANDLE for a stale
// parent, ERROR_INVALID_PARAMETER for a null class; nothing of the class is
// called then.
UIAPI HWND UiCreateHostedControl(HWND parent, HINSTANCE module, const UiHostedControlClass* controlClass,
                                 void* context);
// The dialog inside a hosted control; null with ERROR_INVALID_WINDOW_HANDLE
// for a stale handle, ERROR_INVALID_PARAMETER for another window.
UIAPI HWND UiHostedControlDialog(HWND control);
// Calls a method of a hosted control by name, compared without case, as a
// host that knows only names and values does. Numbers and truth values
// convert into each other (a 16-bit parameter takes only what fits); texts
// and lists of texts convert to nothing else. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a stale handle, ERROR_PROC_NOT_FOUND when
// the window has no such method, ERROR_INVALID_PARAMETER for a wrong number
// of arguments or one that does not convert, ERROR_INVALID_FUNCTION when the
// method answers a value that does not convert to its result's kind.
UIAPI BOOL UiCallControlMethod(HWND control, const std::u16string& name, const std::vector<UiValue>& arguments,
                               UiValue* result);
// The dispatch id of an event by name, compared without case, for a host
// that connects by name; 0 with ERROR_PROC_NOT_FOUND when there is none.
UIAPI LONG UiControlEventId(HWND control, const std::u16string& name);
// For the control's own code: tells the sinks advised on it of an event by
// name, with its dispatch id; FALSE as UiControlEventId.
UIAPI BOOL UiRaiseControlEvent(HWND control, const std::u16string& name);
