// Setup's resource table, given to the user-interface layer once.
#pragma once

#include "platform/ui/resources.h"

// The handle setup's texts are loaded by.
HINSTANCE SetupResources();
std::u16string SetupString(UINT id);
// The system's text of a status (language neutral, the user's default
// sublanguage) or string 157, then "(", its low 16 bits in decimal, ")".
std::u16string SetupErrorText(DWORD status);
// The decimal digits of a number.
std::u16string SetupDecimal(DWORD value);
// A message box of setup, with the program's caption.
int SetupMessageBox(HWND owner, const std::u16string& text, UINT type);
