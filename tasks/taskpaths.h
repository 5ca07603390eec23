// The paths a task may work on: its library, the parent that overrides the
// library's own, the location a connection check writes to.
#pragma once

#include <cstddef>

#include "platform/com/com.h"

// The longest library path or parent override a task may carry, in UTF-16
// units.
constexpr size_t kMaxTaskPath = 260;
// A path a task may work on: a UNC path (\\server\share...), a drive path
// (X:\...) or an absolute native path (/...), of at most kMaxTaskPath units
// and without NUL; not a device path (\\?\, \\.\).
bool IsAcceptedTaskPath(const OLECHAR* path, UINT length);
