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
// This layer's own: with FORMAT_MESSAGE_ARGUMENT_ARRAY, `arguments` is really
// a const FormatMessageArguments*, an array of values with its count.
constexpr DWORD FORMAT_MESSAGE_COUNTED_ARGUMENTS = 0x10000;

// The inserts of FORMAT_MESSAGE_COUNTED_ARGUMENTS: one value per insert,
// %1 first. An insert of a text form ("s", or none) is a const char* cast to
// the value, one of a number form the number itself.
struct FormatMessageArguments {
  const DWORD_PTR* values;
  DWORD count;
};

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
// The escapes of a text: %1 to %99 the inserts (optionally followed by a
// format between "!"s; without FORMAT_MESSAGE_COUNTED_ARGUMENTS the only one
// known is "!s!" and any other gives ERROR_INVALID_PARAMETER), %0 ends the
// text, %n is CR LF, %r CR, %t a tab,
// %% "%", %. "." and %! "!"; "%" before anything else stays as it is. With
// FORMAT_MESSAGE_IGNORE_INSERTS the inserts are copied as they stand.
// The inserts are 8-bit texts: with FORMAT_MESSAGE_ARGUMENT_ARRAY
// `arguments` is really an array of text pointers, otherwise a va_list of
// them; either way the inserts end at the first null pointer, so the caller
// ends them with one. An insert the text names but the caller did not give
// shows as it is written ("%2"), and nothing past the given inserts is
// read. No arguments at all is no inserts. The width bits
// (FORMAT_MESSAGE_MAX_WIDTH_MASK) are not used.
// With FORMAT_MESSAGE_COUNTED_ARGUMENTS the inserts are the given values,
// exactly `count` of them (a null text shows as the insert is written), and
// a format is a printf conversion without "*": flags "-+ #0", a width, a
// precision, a size ("h", "l", "ll" or "I64") and one of "d i u x X o c s".
// A number is 32 bits wide, as a long of the platform is, unless its size is
// "ll" or "I64": "%1!ld!" of 0xFFFFFFFF is "-1", "%2!02ld!" of 7 is "07".
//
// With FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is really a char** that
// receives a LocalAlloc'ed text of at least `size` bytes; otherwise the text
// goes into `buffer` of `size` characters (ERROR_INSUFFICIENT_BUFFER when it
// does not fit). Answers the length without the NUL, 0 on failure.
WINBASEAPI DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                                DWORD size, va_list* arguments);
// The same in UTF-16 (a FROM_STRING text is converted to CP_ACP first);
// it takes no inserts: arguments without FORMAT_MESSAGE_IGNORE_INSERTS give
// ERROR_INVALID_PARAMETER.
WINBASEAPI DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                DWORD size, va_list* arguments);
