// The passwords of a library's web parents in the secrets store of this
// computer, where the engine reads them: what ISSParentSecrets stores.
#pragma once

#include <string>

#include "platform/com/unknwn.h"

// Slot 1 or 2; proxy or web password; an empty password deletes it.
HRESULT StoreParentSecret(const std::string& libraryPath, LONG slot, bool proxy, const std::string& password);
