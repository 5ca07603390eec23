// The machine settings of the system's own key (HKEY_LOCAL_MACHINE
// "Software\Veltra\Tarnhold") as tests set them in their fresh data root.
#pragma once

#include <string>

#include "platform/types/types.h"

namespace testsettings {

// True when the value was written.
bool SetDword(const char16_t* name, DWORD value);
bool SetString(const char16_t* name, const std::string& text);

}  // namespace testsettings
