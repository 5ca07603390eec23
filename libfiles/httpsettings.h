// The machine settings of the HTTP client, under HKEY_LOCAL_MACHINE
// "Software\Veltra\Tarnhold".
#pragma once

#include <string>

#include "platform/types/types.h"

// Whether "HttpsCAFile" (REG_SZ or REG_EXPAND_SZ; a Windows or a native path
// of a PEM file) is set. *nativePath receives the file's native path, or
// stays empty when the path cannot be mapped: the setting still stands, so
// that no other store is trusted in its place.
bool ReadHttpsCAFile(std::string* nativePath);

// A REG_DWORD setting of the HTTP client, read as "HttpTimeout" is: the
// default when the value is missing, not a REG_DWORD or outside low-high.
DWORD HttpSettingDword(const char16_t* name, DWORD low, DWORD high, DWORD fallback);

// "HttpMaxMetaBytes": the most bytes a response body may have when its
// reader names no size of its own (a generation, a pointer or a description
// file); 256 MiB by default, 64 KiB at least.
DWORD HttpMaxMetaBytes();
// "HttpMinRate": the slowest a body may arrive, in bytes a second, for the
// time a transfer is given (see CHttpConnection); 64 KiB/s by default.
DWORD HttpMinRate();
