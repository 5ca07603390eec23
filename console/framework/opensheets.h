// The open-sheet count of a module: every sheet raises it in its
// constructor and lowers it in its destructor, with interlocked steps. Its
// flag, a manual-reset event, is set while the count is 0 (so at first)
// and reset while a sheet exists; the console tests it without waiting.
#pragma once

#include <functional>

#include "platform/win32/wintypes.h"

class OpenSheetCount {
 public:
  static void Raise();
  static void Lower();
  static LONG Count();
  // The flag, tested with a zero time-out: true when no sheet is open.
  static bool NoneOpen();
  // Called, on the thread that lowered the count, each time it returns to
  // 0; null takes the call away.
  static void SetOnNoneOpen(std::function<void()> call);
};
