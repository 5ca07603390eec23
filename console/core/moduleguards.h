// What keeps the console module loaded while the console may still call
// into it: DllCanUnloadNow refuses while either count is above 0.
#pragma once

#include <atomic>

#include "platform/types/types.h"

// Raised by the main window's hook for the duration of each call into it,
// and for good when another window procedure was put in front of it.
std::atomic<LONG>& MainFrameHookInCalls();
