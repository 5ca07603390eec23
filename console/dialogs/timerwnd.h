// The console's hidden timer window: a window of its own that calls its
// callback's tick once a second, and that hands a close request on to its
// target window instead of closing itself.
#pragma once

#include <string>

#include "platform/ui/windows.h"

class ITimerCallback {
 public:
  virtual void OnTimerTick() = 0;

 protected:
  ~ITimerCallback() = default;
};

class CTimerWnd {
 public:
  static constexpr UINT_PTR kTimerId = 103011817;
  static constexpr UINT kPeriodMs = 1000;

  // The target (may be null) and the callback (may be null) are not owned.
  CTimerWnd(HWND target, ITimerCallback* callback) : target_(target), callback_(callback) {}
  // The callback is cleared and the window destroyed.
  ~CTimerWnd();
  CTimerWnd(const CTimerWnd&) = delete;
  CTimerWnd& operator=(const CTimerWnd&) = delete;

  // Makes the hidden window and starts the timer; FALSE when either fails.
  BOOL Create(const std::u16string& name);
  HWND Handle() const { return window_; }

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void* context);
  static void Tick(HWND window, UINT_PTR id, void* context);

  HWND target_;
  ITimerCallback* callback_;
  HWND window_ = nullptr;
};
