// Message texts: FormatMessage with the system's own texts of Win32 errors.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/win32/wintypes.h"

// One insert of an argument array: a text pointer or a number.
using DWORD_PTR = uintptr_t;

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

// The text of a message, with its inserts.
//
// Where the text comes from:
//   FORMAT_MESSAGE_FROM_HMODULE: the message table of `source`, a module
//   loaded as a data file (LoadLibraryExA), a module this process loaded or,
//   for null, the program; searched first when FROM_SYSTEM is given too.
//   FORMAT_MESSAGE_FROM_SYSTEM: the system's text of a Win32 error (an
//   HRESULT of the Win32 facility, 0x8007xxxx, stands for its code), ending
//   in CR LF.
//   FORMAT_MESSAGE_FROM_STRING: `source` is the text (no other source may
//   be given with it).
// Languages: 0, neutral, the user's and the system's default and English
// (US); any other gives ERROR_RESOURCE_LANG_NOT_FOUND. An id that neither
// the module nor the system holds gives 0 and ERROR_MR_MID_NOT_FOUND; a
// module handle that is no module ERROR_INVALID_HANDLE.
//
// The escapes of a text: %1 to %99 the inserts, %0 ends the text, %n is
// CR LF, %r CR, %t a tab, %% "%", %. "." and %! "!"; "%" before anything
// else stays as it is. With FORMAT_MESSAGE_IGNORE_INSERTS the inserts are
// copied as they stand.
// An insert may be followed by its form between "!"s: "!s!" an 8-bit text
// (also the form of an insert without one), or the printf form of a LONG
// number: flags of "-+ #0", a width and a "." precision of at most two
// digits each, then "ld" or "li" (signed), "lu", "lx" or "lX" (unsigned),
// as in "%1!ld!" and "%1!02ld!". Any other form, or one insert named both
// as a text and as a number, gives ERROR_INVALID_PARAMETER.
// With FORMAT_MESSAGE_ARGUMENT_ARRAY `arguments` is really an array of
// DWORD_PTR, one for each insert: a text pointer, or a number's value; otherwise a
// va_list of text pointers and LONGs. Either way a null text pointer ends
// the inserts, so a caller with only texts ends them with one; a number is
// never an end. An insert the text names but the caller did not give shows
// as it is written ("%2"), nothing past the inserts the text names is read,
// and an insert the text leaves out is read as a text. No arguments at all
// is no inserts. The width bits (FORMAT_MESSAGE_MAX_WIDTH_MASK) are not
// used.
//
// With FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is really a char** that
// receives a LocalAlloc'ed text of at least `size` bytes; otherwise the text
// goes into `buffer` of `size` characters (ERROR_INSUFFICIENT_BUFFER when it
// does not fit). Answers the length without the NUL, 0 on failure.
WINBASEAPI DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                                DWORD size, va_list* arguments);
