// The hook on the console's main window: while the console is busy (the
// busy flag of CBusyCursor) the main window shows the wait cursor. It
// counts its users; the last one takes the hook away again, unless another
// hook was put in front of it meanwhile, in which case the module stays
// loaded for good (the in-call count that DllCanUnloadNow reads is raised).
#pragma once

#include "platform/ui/windows.h"

class CMainFrameHook {
 public:
  CMainFrameHook() = default;
  ~CMainFrameHook();
  CMainFrameHook(const CMainFrameHook&) = delete;
  CMainFrameHook& operator=(const CMainFrameHook&) = delete;

  // Counts this instance as a user; the first user hooks the window.
  void Install(HWND window);
  bool IsUser() const { return user_; }

  static LONG UserCount();
  static HWND HookedWindow();
  // Asks the hooked window for its cursor again (the busy flag changed).
  static void RefreshCursor();

 private:
  static BOOL HookProcedure(HWND window, void* context);
  bool user_ = false;
};
