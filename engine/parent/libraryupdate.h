// What the update of a library from its parent shares: the events of the
// merge, the library file check and the downloads, the pass flags of the
// downloads, the checked locations of library files and the download-window
// decision with its pseudo-random draw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"

// The events of the update from the parent.
constexpr DWORD EV_UPDATE_NO_PARENT = 0x40000d0a;
constexpr DWORD EV_UPDATE_NO_LIBRARY = 0x40000d0b;
constexpr DWORD EV_UPDATE_MERGE_FAILED = 0x40000d0c;
// The events of the library file check.
constexpr DWORD EV_LIBRARY_FILE_CORRUPT = 0x80000d37;
constexpr DWORD EV_LIBRARY_FILE_SIZE = 0x80000d38;
constexpr DWORD EV_LIBRARY_FILE_MISSING = 0x80000d39;
// The events of the downloads.
constexpr DWORD EV_PARENT_COPY_FAILED = 0x80000d3d;
constexpr DWORD EV_PARENT_FILE_COPIED = 0xc0000d3e;
constexpr DWORD EV_AUTODEPLOY_COPIED = 0xc0000d41;
constexpr DWORD EV_PACKAGE_UPDATED = 0xc0000f10;
constexpr DWORD EV_PACKAGE_LATEST_UPDATED = 0xc0000f11;
constexpr DWORD EV_PACKAGE_FILE = 0xc0000f12;

// The attribute of the packages whose heading says "Latest".
inline constexpr GUID kLatestPackageAttribute = MakeGuid("{8A8882F9-0BC9-11D5-95D9-00105A305DE9}");

// The passes of a download; each pass uses exactly one.
constexpr WORD kPassCopy = 1;
constexpr WORD kPassVerify = 2;
constexpr WORD kPassPrepare = 4;

// Integrity levels: no check, names and sizes, checksums, and the
// library's own level kept in store node 9.
constexpr WORD kIntegrityNone = 0;
constexpr WORD kIntegritySizes = 1;
constexpr WORD kIntegrityChecksums = 2;
constexpr WORD kIntegrityStored = 3;

// A locator of the library file system for a location that came from an
// index or a parent: LOCATION_E_INVALID_NAME (0x8007007B) unless the text is
// a relative location that names something ("/" or "\" first, no "." or ".."
// name, no drive, no wildcard) other than the library's own files (its
// index folder and its lock file, see CheckLocationBelow).
HRESULT CheckedLocator(const std::string& location, IUnknown** locator);

// The download-window decision for a package the library does not subscribe
// to: whether it is prepared now and whether its window is written; the
// window's fields are updated in place. draw(seed) gives a number from 0 to
// 32767.
struct WindowDecision {
  bool prepare = false;
  bool write = false;
};
WindowDecision DecideDownloadWindow(DownloadWindow* window, DWORD now, const RandomDraw& draw);

// The run-time library's generator, one per thread: seeded with seed, one
// number drawn and discarded, the next one returned (0 to 32767).
uint32_t RunTimeRandomDraw(uint32_t seed);
// The current time in seconds since 1 January 1970, clamped to 32 bits.
DWORD CurrentUnixSeconds();
