// The console's main window while sheets are open. A long operation's busy
// cursor enables the active window again when it ends; when that window is
// the console's and a sheet is still open, DisableConsole disables it once
// more and notes it. It is enabled again when the open-sheet count returns
// to 0, and no busy cursor enables it while a sheet is open.
#pragma once

#include "console/snapin/snapin.h"

// Disables the host's main window and notes it; the host is held until the
// window is enabled again.
void DisableConsole(IConsoleHost* host);
// Whether `window` is the noted main window while a sheet is open (it then
// stays disabled).
bool ConsoleKeptDisabled(HWND window);
// Enables the noted main window when no sheet is open; true when it did.
bool ReenableConsole();
