// The machine settings of the HTTP client, under HKEY_LOCAL_MACHINE
// "Software\Veltra\Tarnhold".
#pragma once

#include <string>

// Whether "HttpsCAFile" (REG_SZ or REG_EXPAND_SZ; a Windows or a native path
// of a PEM file) is set. *nativePath receives the file's native path, or
// stays empty when the path cannot be mapped: the setting still stands, so
// that no other store is trusted in its place.
bool ReadHttpsCAFile(std::string* nativePath);
