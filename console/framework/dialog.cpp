/*
 * Binds a dialog's control model to a window that may come and go. CreateView makes the window
 * from the template, attaches the controls to it and then runs OnInitDialog; DestroyView detaches
 * them before the window is destroyed. Notifications from the view and from code both pass through
 * Notify, which drops them while controls are being filled or fields loaded. CModalDialog runs
 * this cycle once per DoModal, and OnOK closes it only when the fields pass their checks.
 */
#include "console/framework/dialog.h"

#include "console/framework/dataexchange.h"
#include "console/framework/framework.h"

namespace {

const UiDialogTemplate* TemplateOf(HINSTANCE module, UINT id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!found) return nullptr;
  return static_cast<const UiDialogTemplate*>(LockResource(LoadResource(module, found)));
}

}  // namespace

// module_ is declared before template_, so the lookup already uses the module chosen here, the
// framework's when none was named.
CDialogModel::CDialogModel(UINT templateId, HINSTANCE module)
    : module_(module ? module : FrameworkResourceModule()),
      templateId_(templateId),
      template_(TemplateOf(module_, templateId)),
      controls_(template_) {
  controls_.SetNotify([this](int id, WORD code) { Notify(id, code); });
}

CDialogModel::~CDialogModel() {
  // Derived parts are already gone here, so OnDestroy is not called; a class that relies on it
  // needs DestroyView to run earlier.
  if (window_ && IsWindow(window_)) {
    controls_.Detach();
    DestroyWindow(window_);
  }
}

BOOL CDialogModel::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialogModel::OnCommand(int, WORD) { return FALSE; }

void CDialogModel::DoDataExchange(CDataExchange*) {}

BOOL CDialogModel::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate != FALSE);
  // A counter rather than a flag, so a load nested in another does not let notifications through
  // when the inner one ends.
  if (!saveAndValidate) ++loading_;
  DoDataExchange(&dx);
  if (!saveAndValidate) --loading_;
  return dx.Failed() ? FALSE : TRUE;
}

void CDialogModel::Notify(int id, WORD code) {
  if (controls_.Filling() || loading_) return;
  OnCommand(id, code);
}

void CDialogModel::ViewNotify(HWND, int id, WORD code, void* context) {
  static_cast<CDialogModel*>(context)->Notify(id, code);
}

void CDialogModel::AttachView(HWND window) {
  window_ = window;
  controls_.Attach(window);
}

HWND CDialogModel::CreateView(HWND parent) {
  if (window_ && IsWindow(window_)) return window_;
  // The old window went without DestroyView; its handle is forgotten before a new view is made.
  window_ = nullptr;
  if (!template_) return nullptr;
  const HWND window = UiCreateDialogFromTemplate(template_, module_, parent, &CDialogModel::ViewNotify, this);
  if (!window) return nullptr;
  AttachView(window);
  OnInitDialog();
  // Reads the member again, since OnInitDialog may have destroyed the view; the caller then gets
  // null.
  return window_;
}

void CDialogModel::OnDestroy() {}

void CDialogModel::DestroyView() {
  if (!window_) return;
  const HWND window = window_;
  if (IsWindow(window)) {
    // Runs while the widgets still exist, so an override can read them or stop its timers.
    OnDestroy();
    controls_.Detach();
    DestroyWindow(window);
  } else {
    // Gone with its parent: the model keeps what it had.
    controls_.Detach();
  }
  window_ = nullptr;
}

UINT_PTR CDialogModel::SetTimer(UINT_PTR id, UINT milliseconds) {
  if (!window_) return 0;
  return UiSetTimer(window_, id, milliseconds, &CDialogModel::TimerCall, this);
}

BOOL CDialogModel::KillTimer(UINT_PTR id) { return window_ ? UiKillTimer(window_, id) : FALSE; }

void CDialogModel::OnTimer(UINT_PTR) {}

void CDialogModel::TimerCall(HWND, UINT_PTR id, void* context) { static_cast<CDialogModel*>(context)->OnTimer(id); }

// ---- CDialogItem ------------------------------------------------------------------------

void CDialogItem::Attach(CDialogModel* dialog, int id) {
  dialog_ = dialog;
  id_ = id;
  if (dialog_) OnAttach();
}

HWND CDialogItem::Handle() const {
  return dialog_ && dialog_->HasWindow() ? GetDlgItem(dialog_->GetSafeHwnd(), id_) : nullptr;
}

// ---- CModalDialog ----------------------------------------------------------------------

CModalDialog::CModalDialog(UINT templateId, HINSTANCE module) : CDialogModel(templateId, module) {}

INT_PTR CModalDialog::DoModal() {
  // A dialog that is already running is refused with the same -1 as a view that could not be made.
  if (running_) return -1;
  const HWND window = CreateView(nullptr);
  if (!window) return -1;
  running_ = true;
  const INT_PTR result = UiRunModalDialog(window);
  running_ = false;
  DestroyView();
  return result;
}

void CModalDialog::EndDialog(INT_PTR result) {
  if (HWND window = GetSafeHwnd()) ::EndDialog(window, result);
}

BOOL CModalDialog::OnCommand(int id, WORD code) {
  if (code != BN_CLICKED) return FALSE;
  if (id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

void CModalDialog::OnOK() {
  // A failed check leaves the dialog open with the person's input in place.
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CModalDialog::OnCancel() { EndDialog(IDCANCEL); }

void CModalDialog::SetCaption(const std::u16string& caption) {
  if (HWND window = GetSafeHwnd()) SetWindowTextW(window, caption.c_str());
}

std::u16string CModalDialog::Caption() const {
  const HWND window = GetSafeHwnd();
  if (!window) return Template() && Template()->caption ? Template()->caption : u"";
  // One place more for the terminating null: a caption of 4 characters gets a buffer of 5, and the
  // resize cuts it back to the 4 copied.
  std::u16string text(size_t(GetWindowTextLengthW(window)) + 1, u'\0');
  text.resize(size_t(std::max(0, GetWindowTextW(window, text.data(), int(text.size())))));
  return text;
}
