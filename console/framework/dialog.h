// A dialog as a model with a thin view. The model (CDialogModel) holds the
// dialog's controls (controls.h), its operations and its data exchange;
// tests drive it without a screen, calling its operations and handing it
// (control id, notification code) pairs. Its view is a dialog made from the
// same template through platform/ui, whose widgets are named by control id
// and which hands every control notification to the model; it exists only
// while the dialog is shown (a page: from its first showing on).
//
// CModalDialog is a dialog of its own run modally.
#pragma once

#include <map>

#include "console/framework/controls.h"

class CDataExchange;

class CDialogModel {
 public:
  // The template of `module` (null: the framework's resource module).
  CDialogModel(UINT templateId, HINSTANCE module);
  virtual ~CDialogModel();
  CDialogModel(const CDialogModel&) = delete;
  CDialogModel& operator=(const CDialogModel&) = delete;

  HINSTANCE Module() const { return module_; }
  UINT TemplateId() const { return templateId_; }
  // The template; null when the module has none of that id.
  const UiDialogTemplate* Template() const { return template_; }
  CDialogControls& Controls() { return controls_; }
  const CDialogControls& Controls() const { return controls_; }

  // Whether the view exists, and its handle (null without one).
  bool HasWindow() const { return window_ != nullptr; }
  HWND GetSafeHwnd() const { return window_; }

  // The view was made: by default the controls are filled from the
  // fields (UpdateData(FALSE)). TRUE lets the platform put the focus.
  virtual BOOL OnInitDialog();
  // A control's notification; TRUE when it was handled.
  virtual BOOL OnCommand(int id, WORD code);
  // Moves the fields into the controls (dx->saveAndValidate false) or
  // the controls' values into the fields, checking them (true).
  virtual void DoDataExchange(CDataExchange* dx);
  // FALSE when a check failed: its message was shown and the focus is on
  // its control. While the fields are moved into the controls, what the
  // controls tell of it is not the person's doing and is not handed on.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  // A control's notification as the view hands it; tests hand them too.
  void Notify(int id, WORD code);

  // Timers of the view: OnTimer is called every `milliseconds` while the
  // view lives. 0 without a view.
  UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds);
  BOOL KillTimer(UINT_PTR id);
  virtual void OnTimer(UINT_PTR id);

 protected:
  // Makes the view inside `parent` (null: a window of its own), fills it
  // with the model's controls and runs OnInitDialog. Null when the
  // template is missing.
  HWND CreateView(HWND parent);
  // Takes the widgets' state back into the model and destroys the view.
  void DestroyView();
  // The view goes: called before DestroyView takes it.
  virtual void OnDestroy();
  // A view made elsewhere (a page of a sheet) joins the model.
  void AttachView(HWND window);
  static void ViewNotify(HWND window, int id, WORD code, void* context);

 private:
  static void TimerCall(HWND window, UINT_PTR id, void* context);

  HINSTANCE module_;
  UINT templateId_;
  const UiDialogTemplate* template_;
  CDialogControls controls_;
  HWND window_ = nullptr;
  int loading_ = 0;
};

// A control of a dialog model, as the console's control classes take one:
// they work on the model's state, and through it on the widget while the
// view exists.
class CDialogItem {
 public:
  virtual ~CDialogItem() = default;
  // Binds the control `id` of `dialog`; a class that must reach the widget
  // (a key filter) binds again whenever a new view is made (the dialog's
  // OnInitDialog).
  void Attach(CDialogModel* dialog, int id);
  bool Attached() const { return dialog_ != nullptr; }
  CDialogModel* Dialog() const { return dialog_; }
  int Id() const { return id_; }
  CDialogControls& Controls() const { return dialog_->Controls(); }
  // The widget's handle while the view exists, else null.
  HWND Handle() const;

 protected:
  virtual void OnAttach() {}

 private:
  CDialogModel* dialog_ = nullptr;
  int id_ = 0;
};

class CModalDialog : public CDialogModel {
 public:
  explicit CModalDialog(UINT templateId, HINSTANCE module = nullptr);

  // Makes the view, runs it modally and destroys it: the result given to
  // EndDialog, or -1 when the view could not be made.
  virtual INT_PTR DoModal();
  void EndDialog(INT_PTR result);
  // IDOK and IDCANCEL (Enter, Escape and the close box) go to OnOK and
  // OnCancel.
  BOOL OnCommand(int id, WORD code) override;
  // The fields are read (UpdateData); when that succeeds the dialog ends
  // with IDOK.
  virtual void OnOK();
  virtual void OnCancel();
  // The caption of the view.
  void SetCaption(const std::u16string& caption);
  std::u16string Caption() const;

 private:
  bool running_ = false;
};
