// Message texts: FormatMessage with the system's own texts of Win32 errors.
#pragma once

#include <cstdarg>

#include "platform/win32/wintypes.h"

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0xFF;

constexpr DWORD LANG_NEUTRAL_DEFAULT = 0x400;  // MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)

constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;

// FORMAT_MESSAGE_FROM_SYSTEM: the system's text of a Win32 error (an
// HRESULT of the Win32 facility, 0x8007xxxx, stands for its code), ending in
// CR LF. Languages: 0, neutral, the user's and the system's default and
// English (US); any other gives ERROR_RESOURCE_LANG_NOT_FOUND. A code the
// system holds no text for gives 0 and ERROR_MR_MID_NOT_FOUND.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is really a char** that
// receives a LocalAlloc'ed text of at least `size` bytes; otherwise the text
// goes into `buffer` of `size` characters (ERROR_INSUFFICIENT_BUFFER when it
// does not fit). Answers the length without the NUL, 0 on failure.
// Message tables of modules and texts with inserts are not handled here:
// FROM_HMODULE and FROM_STRING give ERROR_INVALID_PARAMETER.
WINBASEAPI DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                                DWORD size, va_list* arguments);
