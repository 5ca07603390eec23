// Code pages: the national-language conversions, the multibyte run-time
// functions and the UTF-16 helpers the string classes rely on.
//
// Conversions follow Windows' rules: code page 0 is the computer's ANSI page,
// a length of -1 means "up to and including the NUL", an output size of 0
// asks for the count, and failures return 0 with the thread's last error set.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/types/lasterror.h"
#include "platform/types/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// The ANSI code page of the computer: 1252 until SetAnsiCodePage names
// another single-byte Windows page (874, 1250-1258). Process-wide.
UINT GetACP();

// Sets the ANSI code page; any value other than 874 or 1250-1258 (65001, a
// double-byte page, ...) is ignored and the page stays as it was.
void SetAnsiCodePage(UINT cp);

// The OEM code page of the computer (437); CP_OEMCP names it.
UINT GetOEMCP();

// True for the code pages the conversions accept: CP_ACP, CP_OEMCP, 437, 874,
// 1250-1258, 932, 936, 949, 950 and 65001.
bool IsSupportedCodePage(UINT cp);

// Multibyte text of page `cp` to UTF-16. `len` -1 converts up to and
// including the NUL, any other length (never 0) exactly that many bytes,
// embedded NULs included; `n` 0 returns the count of units needed. With
// MB_ERR_INVALID_CHARS an invalid sequence fails (ERROR_NO_UNICODE_TRANSLATION);
// without it each one becomes U+FFFD. Other flags (MB_PRECOMPOSED) change
// nothing. Returns the units written, or 0 with ERROR_INVALID_PARAMETER
// (unknown page, null source, length 0 or below -1, n < 0, null buffer with
// n > 0) or ERROR_INSUFFICIENT_BUFFER (nothing useful is left in dst).
int MultiByteToWideChar(UINT cp, DWORD flags, const char* src, int len, WCHAR* dst, int n);

// UTF-16 to multibyte text of page `cp`, lengths as for MultiByteToWideChar.
// A unit the page lacks (a lone surrogate, or either half of a pair: no page
// but 65001 holds characters beyond U+FFFF) becomes `defaultChar` (its first
// character; the page's "?" when null), and *usedDefault, when given, tells
// whether that happened; no best-fit look-alike is ever chosen, with or
// without WC_NO_BEST_FIT_CHARS. For 65001 `defaultChar` and `usedDefault`
// must be null (ERROR_INVALID_PARAMETER) and a lone surrogate becomes U+FFFD,
// or fails with ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS.
// Returns the bytes written, or 0 with the last error set.
int WideCharToMultiByte(UINT cp, DWORD flags, const WCHAR* src, int len, char* dst, int n,
                        const char* defaultChar, BOOL* usedDefault);

// True when `b` opens a two-byte character of the double-byte page `cp`
// (932: 0x81-0x9F and 0xE0-0xFC; 936, 949, 950: 0x81-0xFE). Single-byte pages
// and 65001 have no lead bytes.
BOOL IsDBCSLeadByteEx(UINT cp, BYTE b);

// The next character of `p` in page `cp`: a lead byte followed by a non-NUL
// byte steps 2, anything else 1, and the NUL stays put.
char* CharNextExA(WORD cp, const char* p, DWORD flags);

// The run-time's multibyte functions under the current multibyte code page
// (GetACP()). A null argument gives INT_MAX from the comparisons, 0 from the
// counts, and no copy.
// Compares byte-wise as unsigned characters.
int _mbscmp(const unsigned char* a, const unsigned char* b);
// Compares without case: ASCII letters and the page's one-to-one upper/lower
// pairs ("é" equals "É" in 1252).
int _mbsicmp(const unsigned char* a, const unsigned char* b);
// The run time's byte comparisons without case, as in its "C" locale: only
// the ASCII letters fold (to lower case), every byte compares as an
// unsigned character, whatever the code page; _strnicmp compares at most
// `count` bytes. <0, 0 or >0; INT_MAX for a null argument.
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
// The number of characters (not bytes).
size_t _mbslen(const unsigned char* s);
// The number of bytes in the first `count` characters, stopping at the NUL.
size_t _mbsnbcnt(const unsigned char* s, size_t count);
// Copies at most `count` bytes; pads with NULs when `src` is shorter, and
// never leaves half of a two-byte character at the end (it becomes a NUL).
unsigned char* _mbsnbcpy(unsigned char* dst, const unsigned char* src, size_t count);

// The mbstowcs of the string classes: CP_ACP text to UTF-16. With `dst` null
// returns the units `src` needs (no NUL counted); otherwise writes at most `n`
// units, the NUL included when it fits, and returns the units written without
// the NUL. (size_t)-1 on an invalid sequence anywhere in `src` (or a null
// `src`); a surrogate pair is never cut in two.
size_t AnsiToWide(WCHAR* dst, const char* src, size_t n);

// Whole texts of a code page and UTF-16, by the rules of the two calls
// above without flags: an invalid sequence converts as they convert it, an
// unmappable character becomes the page's default character, which
// *lossy, when given, tells. A text the calls refuse gives an empty one.
std::u16string CodePageToUtf16(UINT cp, std::string_view text);
std::string Utf16ToCodePage(UINT cp, std::u16string_view text, bool* lossy = nullptr);

// The locale id of a locale name as the environment gives it
// ("de_DE.UTF-8": language, country, code set, modifier): the language with
// that country, else the language's default; English (United States) for
// "C", "POSIX", an empty name or a language the table lacks.
constexpr DWORD kLocaleEnglishUS = 0x0409;
DWORD LocaleIdOfName(std::string_view name);

// UTF-16 helpers for char16_t text.
size_t U16Length(const char16_t* s);
// <0, 0, >0 by code unit value.
int U16Compare(const char16_t* a, const char16_t* b);
// As U16Compare after lower-casing each code point.
int U16CompareNoCase(const char16_t* a, const char16_t* b);
// Per code point through the C.UTF-8 locale (never the process locale); a
// lone surrogate is kept as it is.
std::u16string U16Upper(std::u16string_view s);
std::u16string U16Lower(std::u16string_view s);
// Strict conversions: false, *out unchanged, on an invalid sequence
// (overlong forms, surrogates encoded in UTF-8, values above U+10FFFF,
// truncated sequences, lone surrogates).
bool Utf8ToUtf16(std::string_view in, std::u16string* out);
bool Utf16ToUtf8(std::u16string_view in, std::string* out);
// As Utf8ToUtf16, answering the empty string for an invalid sequence (for
// command lines and settings, where invalid text names nothing).
std::u16string Utf8ToUtf16OrEmpty(std::string_view in);
// As Utf16ToUtf8, with each lone surrogate written as U+FFFD instead.
std::string Utf16ToUtf8Replacing(std::u16string_view in);

// Text for a display that shows it as it is and never obeys it: each
// control character written as an escape, "\r", "\n", "\t", or "\x1b"
// for the other C0 characters and DEL. With keepLineBreaks, LF and CR LF
// stay line breaks and a tab stays a tab (a CR alone is escaped). With
// utf8, the C1 characters of UTF-8 text are escaped too, as "\u009b";
// 8-bit text of a code page keeps its bytes 0x80 to 0x9F, which are
// characters there. Every other byte is kept as it is.
std::string EscapeControls(std::string_view text, bool keepLineBreaks, bool utf8);
