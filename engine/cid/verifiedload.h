// The one way code from a library's files is loaded: the file's bytes are
// read once into a sealed image, their MD5 is compared with the checksum
// the index gives for the file, and only the bytes that were checked are
// loaded. The deployment-library host loads with it, and so does every
// other part of the system that runs a library a parent handed down.
#pragma once

#include "platform/win32/libloader.h"
#include "platform/win32/wintypes.h"

// Where a verified load ended.
enum class VerifiedLoad {
  kLoaded,      // *module holds the loaded library
  kNoPath,      // an empty path: nothing was opened
  kUnreadable,  // the file could not be read (*error says why)
  kUnchecked,   // no checksum was given: the file was read, not loaded
  kMismatch,    // the bytes are not the ones the checksum names
  kNotLoaded,   // checked, but the system's loader refused it (*error)
};

// Loads the library at path (a Windows or native path) only when the MD5
// of its bytes equals expected; a null expected is no checksum. *module is
// null unless the answer is kLoaded; *error, when given, is the Win32 error
// of kUnreadable and kNotLoaded, else 0. The module is given back with
// FreeLibrary.
VerifiedLoad LoadVerifiedLibrary(const char* path, const BYTE* expected, HMODULE* module, DWORD* error = nullptr);
