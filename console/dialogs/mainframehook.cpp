#include "console/dialogs/mainframehook.h"

#include <atomic>

#include "console/core/moduleguards.h"
#include "console/dialogs/longoperation.h"

namespace {

std::atomic<LONG> g_users{0};
HWND g_window = nullptr;
UiCursorHookProc g_previous = nullptr;
void* g_previousContext = nullptr;

}  // namespace

void CMainFrameHook::Install(HWND window) {
  if (user_) return;
  user_ = true;
  const bool first = ++g_users == 1;
  if (!first || g_window || !IsWindow(window)) return;
  if (UiSetCursorHook(window, &CMainFrameHook::HookProcedure, nullptr, &g_previous, &g_previousContext)) {
    g_window = window;
  }
}

CMainFrameHook::~CMainFrameHook() {
  if (!user_) return;
  if (--g_users != 0 || !g_window) return;
  if (IsWindow(g_window)) {
    UiCursorHookProc current = nullptr;
    UiGetCursorHook(g_window, &current, nullptr);
    if (current == &CMainFrameHook::HookProcedure) {
      UiSetCursorHook(g_window, g_previous, g_previousContext, nullptr, nullptr);
    } else {
      // Another hook sits in front of this one and may still call it.
      ++MainFrameHookInCalls();
    }
  }
  g_window = nullptr;
  g_previous = nullptr;
  g_previousContext = nullptr;
}

BOOL CMainFrameHook::HookProcedure(HWND window, void*) {
  ++MainFrameHookInCalls();
  BOOL wait = CBusyCursor::IsBusy() ? TRUE : FALSE;
  if (!wait && g_previous) wait = g_previous(window, g_previousContext);
  --MainFrameHookInCalls();
  return wait;
}

LONG CMainFrameHook::UserCount() { return g_users.load(); }
HWND CMainFrameHook::HookedWindow() { return g_window; }

void CMainFrameHook::RefreshCursor() {
  if (g_window) UiRefreshCursor(g_window);
}
