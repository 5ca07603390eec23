/*
 * Owns a hidden message window whose one-second timer becomes OnTimerTick calls, and passes a
 * WM_CLOSE it receives on to the target window while staying open itself.
 */
#include "console/dialogs/timerwnd.h"

CTimerWnd::~CTimerWnd() {
  callback_ = nullptr;
  if (window_) DestroyWindow(window_);
}

BOOL CTimerWnd::Create(const std::u16string& name) {
  if (window_) return FALSE;
  window_ = UiCreateMessageWindow(name, &CTimerWnd::Procedure, this);
  if (!window_) return FALSE;
  if (!UiSetTimer(window_, kTimerId, kPeriodMs, &CTimerWnd::Tick, this)) {
    // A window without its timer is of no use, so it is destroyed; the cleared handle lets Create
    // be tried again.
    DestroyWindow(window_);
    window_ = nullptr;
    return FALSE;
  }
  return TRUE;
}

LRESULT CTimerWnd::Procedure(HWND, UINT message, WPARAM, LPARAM, void* context) {
  auto* self = static_cast<CTimerWnd*>(context);
  if (message == WM_CLOSE && self->target_) {
    try {
      SendMessageW(self->target_, WM_CLOSE, 0, 0);
    } catch (...) {
      // A target that fails its close leaves the timer window as it is.
    }
  }
  return 0;
}

void CTimerWnd::Tick(HWND, UINT_PTR id, void* context) {
  auto* self = static_cast<CTimerWnd*>(context);
  if (id == kTimerId && self->callback_) self->callback_->OnTimerTick();
}
