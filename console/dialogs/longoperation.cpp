#include "console/dialogs/longoperation.h"

#include <atomic>

#include "console/core/consolelock.h"
#include "console/dialogs/mainframehook.h"
#include "console/dialogs/progressdlg.h"
#include "console/framework/framework.h"
#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "platform/ui/app.h"
#include "platform/ui/windows.h"

namespace {

std::atomic<LONG> g_busyCount{0};
std::atomic<bool> g_busy{false};

}  // namespace

void CHostStatusSink::SetStatusText(const std::u16string& left, const std::u16string& middle,
                                    const std::u16string& right) {
  if (host_) host_->SetStatusText(left.c_str(), middle.c_str(), right.c_str());
}

// ---- CBusyCursor ------------------------------------------------------------------------

CBusyCursor::CBusyCursor() {
  if (++g_busyCount == 1) g_busy = true;
  window_ = GetActiveWindow();
  Refresh();
  if (window_) EnableWindow(window_, FALSE);
}

CBusyCursor::~CBusyCursor() {
  if (window_ && !ConsoleKeptDisabled(window_)) EnableWindow(window_, TRUE);
  if (--g_busyCount == 0) g_busy = false;
  // The cursor that was shown before comes back with the last one.
  CMainFrameHook::RefreshCursor();
}

void CBusyCursor::Refresh() {
  if (window_) EnableWindow(window_, FALSE);
  CMainFrameHook::RefreshCursor();
}

bool CBusyCursor::IsBusy() { return g_busy.load(); }
LONG CBusyCursor::Count() { return g_busyCount.load(); }

// ---- CComInitScope ---------------------------------------------------------------------

CComInitScope::CComInitScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

CComInitScope::~CComInitScope() {
  if (SUCCEEDED(result_)) CoUninitialize();
}

// ---- Running and waiting -------------------------------------------------------------------

DWORD RunLongOperation(IStatusSink* status, CWorkerThread* operation, const char* text, UINT textId,
                       CBusyCursor* busy, const char* title, ITaskProgressSource* session, LONG* cancelled) {
  if (!operation) return kNoOperation;
  // An operation without a thread runs its Run here; what it answers is
  // the operation's own business.
  operation->StartThread();
  return WaitWithProgressDialog(status, operation, text, textId, busy, title, session, cancelled);
}

DWORD WaitWithProgressDialog(IStatusSink* status, CWorkerThread* operation, const char* text, UINT textId,
                             CBusyCursor* busy, const char* title, ITaskProgressSource* session, LONG* cancelled) {
  if (!operation) return kNoOperation;
  std::u16string shown = textId ? UiLoadString(FrameworkResourceModule(), textId) : std::u16string();
  if (text) shown = CodePageToUtf16(CP_ACP, text);
  if (status) status->SetStatusText(shown, u"", u"");
  if (busy && operation->Threaded()) busy->Refresh();
  // The console's events go on while the wait lasts: an event loop that
  // the end of the operation or the time-out ends.
  UiEventWait events;
  operation->SetTimedMessagePump([&events](DWORD left) { events.Run(left); }, events.Waker());
  // A wait that fails leaves this state.
  DWORD state = kThreadWaitFailed;
  const BOOL answered = operation->QueryThreadState(kLongOperationGraceMs, TRUE, &state);
  if (answered && state == kThreadStillActive) {
    CProgressDlg dialog(CProgressDlg::kTemplate, nullptr, title);
    dialog.SetOperation(operation);
    dialog.SetText(Utf16ToCodePage(CP_ACP, shown));
    dialog.SetTextId(textId);
    dialog.SetTextControl(0);
    dialog.SetSession(session);
    dialog.DoModal();
    if (cancelled) *cancelled = dialog.Cancelled();
  }
  if (status && !cancelled) status->SetStatusText(u"", u"", u"");
  if (state == kThreadStillActive) operation->QueryThreadState(0, TRUE, &state);
  operation->SetMessagePump(nullptr);
  return state;
}
