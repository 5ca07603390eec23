// How string objects are shown, for the tree printing beside it.
#pragma once

#include "platform/com/unknwn.h"

// Prints a string data object, a native string or a string array (with its
// variants) at the given depth; false when object is none of these.
bool PrintStringObject(IUnknown* object, int depth);
