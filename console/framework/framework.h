// What the console's dialog framework shares: the module whose resources
// its dialogs and pages are made from when they name none, and the caption
// of its own message boxes. Each module that links the framework has its
// own; the console module sets both as it starts.
#pragma once

#include <string>

#include "platform/ui/winuser.h"

HINSTANCE FrameworkResourceModule();
void SetFrameworkResourceModule(HINSTANCE module);
const std::u16string& FrameworkMessageCaption();
void SetFrameworkMessageCaption(std::u16string caption);
