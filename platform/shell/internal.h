// Inside the shell layer: the browser window behind both browsers.
#pragma once

#include <string>

#include "platform/shell/shellapi.h"

namespace shell_internal {

// The modal browser; TRUE with the chosen path.
BOOL RunBrowser(HWND owner, const std::u16string& prompt, std::u16string* path, const std::u16string& initial,
                UINT flags);

}  // namespace shell_internal
