#include "console/dialogs/progressdlg.h"

#include "console/framework/framework.h"
#include "platform/nls/nls.h"
#include "platform/ui/app.h"
#include "storage/win32/win32util.h"

namespace {

CProgressDlg::Observer* g_observer = nullptr;

}  // namespace

// Asks the task source once a second and posts what it answers to the
// dialog; ends at its stop event or at the first failure.
class CTaskMonitor final : public CWorkerThread {
 public:
  CTaskMonitor(ITaskProgressSource* session, CProgressDlg* dialog, std::shared_ptr<bool> alive)
      : session_(session), dialog_(dialog), alive_(std::move(alive)) {}
  ~CTaskMonitor() override { WaitForThreadEnd(); }

  HRESULT Run() override {
    const CComInitScope com;
    if (FAILED(com.Result())) return S_OK;
    HRESULT hr = S_OK;
    while (SUCCEEDED(hr) && !WaitForStop(0)) {
      if (session_) hr = AskOnce();
      if (SUCCEEDED(hr) && WaitForStop(CProgressDlg::kMonitorPeriodMs)) break;
    }
    return S_OK;
  }

 private:
  HRESULT AskOnce() {
    std::u16string path;
    HRESULT hr = session_->GetLibraryPath(&path);
    if (FAILED(hr)) return hr;
    std::string text;
    float percent = 0;
    hr = session_->GetLibraryTaskProgress(Utf16ToCodePage(CP_ACP, path), &text, &percent);
    if (FAILED(hr)) return hr;
    CProgressDlg* dialog = dialog_;
    std::shared_ptr<bool> alive = alive_;
    UiPostToUiThread([dialog, alive, text, percent] {
      if (*alive) dialog->ShowProgress(text, percent);
    });
    return hr;
  }

  ITaskProgressSource* session_;
  CProgressDlg* dialog_;
  std::shared_ptr<bool> alive_;
};

void CProgressDlg::SetObserver(Observer* observer) { g_observer = observer; }

CProgressDlg::CProgressDlg(UINT templateId, HWND, const char*)
    : CModalDialog(templateId), alive_(std::make_shared<bool>(true)) {}

CProgressDlg::~CProgressDlg() {
  StopMonitor();
  *alive_ = false;
}

bool TaskMonitoringDisabled() {
  DWORD value = 0;
  UtilRegQueryDword(HKEY_LOCAL_MACHINE, "Software\\Veltra\\Tarnhold", "DisableTaskMonitoring", &value);
  return value != 0;
}

bool CProgressDlg::Threaded() const { return operation_ && operation_->Threaded(); }

BOOL CProgressDlg::OnInitDialog() {
  CModalDialog::OnInitDialog();
  *alive_ = true;
  frame_ = 0;
  step_ = 1;
  ShowFrame();
  SetTimer(kIconTimer, kIconFrameMs);
  if (!TaskMonitoringDisabled()) {
    monitor_ = std::make_unique<CTaskMonitor>(session_, this, alive_);
    if (!monitor_->StartThread()) monitor_.reset();
  }
  std::u16string text = CodePageToUtf16(CP_ACP, text_);
  if (text.empty() && textId_) text = UiLoadString(Module(), textId_);
  if (!text.empty()) {
    if (textControl_) Controls().SetText(textControl_, text);
    else SetCaption(text);
  }
  // A threaded operation cannot be abandoned: no close box.
  UiShowCloseBox(GetSafeHwnd(), Threaded() ? FALSE : TRUE);
  SetTimer(kCloseTimer, kCloseTimerMs);
  Controls().SetRange(kProgressControl, 0, 100);
  if (g_observer) g_observer->OnShown(this);
  return TRUE;
}

void CProgressDlg::ShowFrame() {
  const UINT id = IconId();
  Controls().SetIcon(kIconControl, LoadIconW(Module(), MAKEINTRESOURCEW(id)));
  if (g_observer) g_observer->OnIconFrame(this, id);
}

void CProgressDlg::NextFrame() {
  frame_ += step_;
  if (frame_ <= 0 || frame_ >= kIconFrames - 1) step_ = -step_;
  ShowFrame();
}

bool CProgressDlg::CloseTick() {
  if (operation_ && !ended_) {
    DWORD state = 0;
    if (operation_->QueryThreadState(0, FALSE, &state) && state == kThreadEnded) ended_ = true;
  }
  return ended_ && --countdown_ == 0;
}

void CProgressDlg::OnTimer(UINT_PTR id) {
  if (id == kIconTimer) {
    NextFrame();
    return;
  }
  if (id != kCloseTimer) return;
  KillTimer(kCloseTimer);
  if (CloseTick()) {
    EndDialog(IDOK);
    return;
  }
  SetTimer(kCloseTimer, kCloseTimerMs);
}

void CProgressDlg::OnOK() {
  if (!operation_ || Threaded()) return;
  cancelled_ = 1;
  EndDialog(IDOK);
}

void CProgressDlg::OnCancel() {
  if (!operation_ || Threaded()) return;
  cancelled_ = 1;
  EndDialog(IDCANCEL);
}

void CProgressDlg::ShowProgress(const std::string& text, float percent) {
  Controls().SetText(kTextControl, CodePageToUtf16(CP_ACP, text));
  Controls().Show(kProgressControl, true);
  Controls().SetPos(kProgressControl, int(percent));
}

void CProgressDlg::StopMonitor() {
  // Signalled and joined: the monitor's last question is bounded by the
  // call layer's time-out.
  monitor_.reset();
}

void CProgressDlg::OnDestroy() {
  KillTimer(kCloseTimer);
  KillTimer(kIconTimer);
  if (g_observer) g_observer->OnClosing(this);
  StopMonitor();
  *alive_ = false;
  CModalDialog::OnDestroy();
}
