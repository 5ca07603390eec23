// The product's settings that setup and its programs read: REG_DWORD
// values under HKLM "Software\Veltra\Tarnhold", read at each use.
#pragma once

#include "platform/types/types.h"

// The value; 0, missing or of another type gives the fallback.
DWORD SetupSetting(const char16_t* name, DWORD fallback);
