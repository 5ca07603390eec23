// Modules loaded as data files, and the message tables of modules. Internal
// to the Win32 layer.
#pragma once

#include <string>

#include "platform/win32/wintypes.h"

namespace [[gnu::visibility("hidden")]] win32_internal {

// Reads the message table of the ELF file at `native` (msgtable.h) without
// loading it: every offset and length is checked against the file and the
// table. 0 with an empty table for a module that has none;
// ERROR_MOD_NOT_FOUND for a file that cannot be read; ERROR_BAD_EXE_FORMAT
// for one that is not a 64-bit little-endian ELF file or whose sections or
// table do not hold together.
DWORD ReadMessageTable(const std::string& native, std::string* table);

// A handle on the table of a file; its low bit set tells it from the base
// address of a loaded module. Null with the error of ReadMessageTable.
HMODULE LoadDataFileModule(const std::string& native, DWORD* error);
// False when the handle is no data-file module's.
bool FreeDataFileModule(HMODULE module);
bool IsDataFileModule(HMODULE module);

// The text of `id` in the table of a module: a data-file module, a module
// this process loaded (its file is read) or, for null, the program.
// 0, ERROR_MR_MID_NOT_FOUND, ERROR_INVALID_HANDLE for a handle that is no
// module, or the error of reading the module's file.
DWORD FindModuleMessage(HMODULE module, DWORD id, std::string* text);

}  // namespace win32_internal
