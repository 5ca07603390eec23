// The one rule for a location that names something below a root (a
// library, a CID, the root of a file system) and comes from outside: a
// parent, an index, a CID's file list or any file.
#pragma once

#include <string_view>

#include "platform/types/hresult.h"
#include "platform/types/lasterror.h"

// What a refused location answers.
inline constexpr HRESULT LOCATION_E_INVALID_NAME = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);

// Accepted: the empty location, or one that starts with exactly one "/" or
// "\" and whose names are neither "." nor "..", with no ":" and no other
// character that Windows refuses in names (< > " | ? * and the control
// characters 0-31). Empty names after the first separator are allowed.
bool IsRelativeLocation(std::string_view location);
bool IsRelativeLocation(std::u16string_view location);

// S_OK for an accepted location, LOCATION_E_INVALID_NAME (0x8007007B) for
// any other.
HRESULT CheckRelativeLocation(std::string_view location);
HRESULT CheckRelativeLocation(std::u16string_view location);
