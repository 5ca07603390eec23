// Hosted controls: a pane with the dialog of a module's template inside,
// whose methods a host calls by name and whose events reach the host's
// sinks by dispatch id.
#include <QWidget>

#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/ui/app.h"
#include "platform/ui/internal.h"

using namespace ui_internal;

namespace {

// Puts a module's dialog into a pane and lets a host work it by name. A method call goes from the
// handle to the pane, finds the name in the class's table, converts the arguments to the declared
// types, calls the method with the pane's context and converts the answer back. An event goes the
// other way: its name gives a dispatch id, which is fired at the pane's handle. Failures come back
// as null, 0 or FALSE, mostly with the reason in the last error.
static_assert(std::is_same_v<std::variant_alternative_t<size_t(UiValueType::Bool), UiValue>, bool>);
// A UiValueType serves as an index into the UiValue variant, so a reordering of just one of the
// two must stop the build here.
static_assert(std::is_same_v<std::variant_alternative_t<size_t(UiValueType::Int16), UiValue>, int16_t>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(UiValueType::Int32), UiValue>, int32_t>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(UiValueType::String), UiValue>, std::u16string>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(UiValueType::StringList), UiValue>,
                             std::vector<std::u16string>>);

// The pane of a hosted control; it tells `stopping` and lets its class
// free the context while its dialog still stands.
class HostedControl final : public QWidget {
 public:
  HostedControl(QWidget* parent, const UiHostedControlClass* controlClass, void* context)
      : QWidget(parent), controlClass_(controlClass), context_(context) {}
  // Runs before QWidget's destructor deletes the children, so the dialog still exists here.
  // `stopping` is fired before `destroyed` frees the context. A pane whose dialog could not be
  // made does neither, and its context stays with the caller.
  ~HostedControl() override {
    if (!made_) return;
    const HWND self = HandleOf(this);
    if (self && controlClass_->stoppingEvent) UiFireWidgetEvent(self, controlClass_->stoppingEvent);
    if (controlClass_->destroyed) controlClass_->destroyed(context_);
  }
  HostedControl(const HostedControl&) = delete;
  HostedControl& operator=(const HostedControl&) = delete;

  void Made(HWND dialog) {
    dialog_ = dialog;
    made_ = true;
  }
  const UiHostedControlClass& Class() const { return *controlClass_; }
  void* Context() const { return context_; }
  HWND Dialog() const { return dialog_; }

 private:
  const UiHostedControlClass* controlClass_;
  void* context_;
  HWND dialog_ = nullptr;
  bool made_ = false;
};

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The hosted control behind a handle: null with ERROR_INVALID_WINDOW_HANDLE
// for a stale one, or with `otherError` for another window.
HostedControl* ControlOf(HWND window, DWORD otherError) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return nullptr;
  // Other widgets have handles too; the cast tells a hosted pane from them.
  auto* control = dynamic_cast<HostedControl*>(widget);
  if (!control) SetLastError(otherError);
  return control;
}

bool SameName(const char16_t* a, const std::u16string& b) { return a && U16CompareNoCase(a, b.c_str()) == 0; }

// The answer points into the class's own table, so it is good for as long as the class is.
const UiControlEvent* EventNamed(const HostedControl& control, const std::u16string& name) {
  for (const UiControlEvent& event : control.Class().events) {
    if (SameName(event.name, name)) return &event;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// A value as the kind asked: numbers and truth values into each other, a
// 16-bit number only when it fits; texts and lists only as themselves.
bool Convert(const UiValue& value, UiValueType type, UiValue* out) {
  const UiValueType given = UiTypeOf(value);
  if (given == type) {
    *out = value;
    return true;
  }
  // Wide enough for each numeric kind, so the range is tested before anything is narrowed.
  int64_t number = 0;
  switch (given) {
    case UiValueType::Bool: number = std::get<bool>(value) ? 1 : 0; break;
    case UiValueType::Int16: number = std::get<int16_t>(value); break;
    case UiValueType::Int32: number = std::get<int32_t>(value); break;
    default: return false;
  }
  switch (type) {
    case UiValueType::Bool: *out = number != 0; return true;
    case UiValueType::Int16:
      // An Int32 of 40000 is refused here, while -5 passes. Without the test the cast would change
      // the value silently.
      if (number < std::numeric_limits<int16_t>::min() || number > std::numeric_limits<int16_t>::max()) return false;
      *out = int16_t(number);
      return true;
    case UiValueType::Int32: *out = int32_t(number); return true;
    default: return false;
  }
}

}  // namespace

// The class is kept by pointer and must outlive the control.
HWND UiCreateHostedControl(HWND parent, HINSTANCE module, const UiHostedControlClass* controlClass, void* context) {
  if (!controlClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  QWidget* parentWidget = WidgetOf(parent);
  if (!parentWidget) return nullptr;
  auto* control = new HostedControl(parentWidget, controlClass, context);
  // The pane needs its handle first, because the dialog is created as its child.
  const HWND handle = RegisterPane(control);
  const HWND dialog = UiCreateDialog(module, controlClass->dialogId, handle, controlClass->notify, context);
  if (!dialog) {
    // Deleting the pane may change the last error, so the dialog's error is kept and put back.
    const DWORD error = GetLastError();
    delete control;
    SetLastError(error);
    return nullptr;
  }
  control->Made(dialog);
  if (QWidget* dialogWidget = WidgetOf(dialog)) control->setMinimumSize(dialogWidget->size());
  if (const LONG starting = controlClass->startingEvent) {
    // Posted rather than fired at once, so that the caller can have the handle and attach its
    // sinks first. The pane may be gone by then, hence the capture of the handle instead of the
    // pointer and the IsWindow test.
    UiPostToUiThread([handle, starting] {
      if (IsWindow(handle)) UiFireWidgetEvent(handle, starting);
    });
  }
  return handle;
}

HWND UiHostedControlDialog(HWND control) {
  const HostedControl* hosted = ControlOf(control, ERROR_INVALID_PARAMETER);
  return hosted ? hosted->Dialog() : nullptr;
}

BOOL UiCallControlMethod(HWND control, const std::u16string& name, const std::vector<UiValue>& arguments,
                         UiValue* result) {
  const HostedControl* hosted = ControlOf(control, ERROR_PROC_NOT_FOUND);
  if (!hosted) return FALSE;
  if (!result) return Fail(ERROR_INVALID_PARAMETER);
  for (const UiControlMethod& method : hosted->Class().methods) {
    if (!SameName(method.name, name)) continue;
    if (arguments.size() != method.parameters.size()) return Fail(ERROR_INVALID_PARAMETER);
    // All arguments are converted before the call, so a bad one means that the method did not run.
    // For an Int16 parameter, an Int32 of 7 arrives as an int16_t 7, but the text "7" is refused.
    std::vector<UiValue> given(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
      if (!Convert(arguments[i], method.parameters[i], &given[i])) return Fail(ERROR_INVALID_PARAMETER);
    }
    // An answer of another kind than the method declares is the control's
    // fault; the host learns of it.
    const UiValue answer = method.call(hosted->Context(), given);
    // The method has already run here, so this failure does not mean that nothing happened.
    if (!Convert(answer, method.result, result)) {
      *result = UiValue();
      return Fail(ERROR_INVALID_FUNCTION);
    }
    return TRUE;
  }
  return Fail(ERROR_PROC_NOT_FOUND);
}

// 0 stands for failure, so an event needs a non-zero dispatch id to be raised by name.
LONG UiControlEventId(HWND control, const std::u16string& name) {
  const HostedControl* hosted = ControlOf(control, ERROR_PROC_NOT_FOUND);
  const UiControlEvent* event = hosted ? EventNamed(*hosted, name) : nullptr;
  return event ? event->dispatchId : 0;
}

BOOL UiRaiseControlEvent(HWND control, const std::u16string& name) {
  const LONG id = UiControlEventId(control, name);
  if (!id) return FALSE;
  UiFireWidgetEvent(control, id);
  return TRUE;
}
