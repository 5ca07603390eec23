/*
 * Holds at most one host, by reference, and its window in file-level state, and hooks the
 * open-sheet count so that the window is enabled again once no sheet is open.
 */
#include "console/core/consolelock.h"

#include "console/framework/opensheets.h"

namespace {

IConsoleHost* g_host = nullptr;  // noted, with a reference
HWND g_window = nullptr;

}  // namespace

void DisableConsole(IConsoleHost* host) {
  if (!host) return;
  HWND window = nullptr;
  host->GetMainWindow(&window);
  host->EnableMainWindow(FALSE);
  // A repeated call for the same host takes no second reference, which matches the single Release
  // in ReenableConsole.
  if (g_host != host) {
    host->AddRef();
    if (g_host) g_host->Release();
    g_host = host;
  }
  g_window = window;
  OpenSheetCount::SetOnNoneOpen([] { ReenableConsole(); });
}

bool ConsoleKeptDisabled(HWND window) {
  return g_host && window && window == g_window && !OpenSheetCount::NoneOpen();
}

bool ReenableConsole() {
  if (!g_host || !OpenSheetCount::NoneOpen()) return false;
  IConsoleHost* host = g_host;
  g_host = nullptr;
  g_window = nullptr;
  OpenSheetCount::SetOnNoneOpen(nullptr);
  host->EnableMainWindow(TRUE);
  host->Release();
  return true;
}
