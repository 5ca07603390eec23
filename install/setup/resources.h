// Setup's resource table, given to the user-interface layer once.
#pragma once

#include "platform/ui/resources.h"

// The handle setup's texts are loaded by.
HINSTANCE SetupResources();
std::u16string SetupString(UINT id);
