// String tables of modules: the numbered texts that LoadStringA reads.
//
// A module hands its table to the layer while it starts, under its
// instance handle (its load base, as dladdr gives it), and takes it back
// when it ends. The layer keeps copies of the texts, so a table outlives
// nothing of the module's own storage. One table per module and language;
// a module may give several languages.
#pragma once

#include <cstddef>

#include "platform/win32/wintypes.h"

constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// One text of a table; the text is 8-bit (CP_ACP), without a NUL inside.
struct StringTableEntry {
  UINT id;
  const char* text;
};

// Sets (or replaces) the table of `module` for `language`.
// ERROR_INVALID_PARAMETER for a null module, a null entries array with a
// count, an entry without text or an id that is there twice.
DWORD Win32SetStringTable(HINSTANCE module, WORD language, const StringTableEntry* entries, size_t count);
// Removes every table of the module; ERROR_RESOURCE_NAME_NOT_FOUND when it
// had none.
DWORD Win32RemoveStringTables(HINSTANCE module);

// Copies the text of `id` from the module's table into `buffer` and ends it
// with a NUL, cut at `size` - 1 bytes. Of several languages the one given
// first is searched first. Answers the bytes copied without the NUL; 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND when the module has no table or no text of
// that id (the buffer then holds an empty text), ERROR_INVALID_PARAMETER
// for a null buffer or a size below 1.
WINBASEAPI int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
