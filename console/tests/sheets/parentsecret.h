// The engine's reader of the parent passwords in this computer's secrets
// store, for tests whose headers cannot sit beside the engine's (the
// socket declarations of the host tests).
#pragma once

#include <string>

#include "platform/types/types.h"

// The key of a parent's web password, and the password itself: S_OK with
// it, S_FALSE when the store holds none.
std::string ParentWebSecretName(const std::string& libraryPath, LONG parent);
HRESULT ReadParentWebPassword(const std::string& libraryPath, LONG parent, std::string* password);
