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

// The roots that keep files of their own beside what they receive.
enum class LocationRoot {
  // A library: its index folder "/index" with everything in it (the
  // generations, the pointer files, the parents' caches) and its lock
  // file "/mcid.lok".
  Library,
  // A CID: its file list "/mcidchk.dat", the list an update keeps aside
  // "/mcidchk.old", its lock file "/write.lok" and the name its guarded
  // file lies aside under, "/sxrename.lok".
  Cid,
};

// Whether a location names one of the root's own files, as the file system
// would find it: names compared without case (the lower case of their
// UTF-16 form; 8-bit text is in CP_ACP), either separator, repeated
// separators as one, and each name without the dots and blanks that end it
// (which the file system drops). Text that does not convert names nothing
// the root could be found by, and counts as its own.
bool IsReservedLocation(std::string_view location, LocationRoot root);
bool IsReservedLocation(std::u16string_view location, LocationRoot root);

// The rule for a location that is to be used below a root of that kind:
// CheckRelativeLocation, and then LOCATION_E_INVALID_NAME for a location
// that names one of the root's own files.
HRESULT CheckLocationBelow(std::string_view location, LocationRoot root);
HRESULT CheckLocationBelow(std::u16string_view location, LocationRoot root);
