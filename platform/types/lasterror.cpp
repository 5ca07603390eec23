/*
 * Keeps one Win32 error value per thread, zero until that thread sets it.
 */
#include "platform/types/lasterror.h"

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" {
__attribute__((visibility("default"))) DWORD GetLastError() { return t_lastError; }
__attribute__((visibility("default"))) void SetLastError(DWORD error) { t_lastError = error; }
}
