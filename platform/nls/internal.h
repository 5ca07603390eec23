// Pieces the layer's sources share; not part of its interface.
#pragma once

#include <locale.h>

#include <cstddef>
#include <string>

#include "platform/types/types.h"

namespace nls_internal {

// The C.UTF-8 locale every case mapping goes through (never the process
// locale); the plain C locale should the built-in one be missing.
locale_t CaseLocale();

// Reads one UTF-8 character of s[0..len) (len >= 1). Returns the bytes taken;
// *cp is the code point, or -1 for an ill-formed sequence, whose maximal
// ill-formed part (at least one byte) is what is taken.
size_t DecodeUtf8(const unsigned char* s, size_t len, char32_t* cp);

// Appends the UTF-8 form of a code point (not a surrogate, at most U+10FFFF).
void AppendUtf8(char32_t cp, std::string* out);

// Appends a code point as one or two UTF-16 units.
void AppendUtf16(char32_t cp, std::u16string* out);

constexpr char32_t kInvalid = static_cast<char32_t>(-1);
constexpr char16_t kReplacement = 0xFFFD;

inline bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The lower-case byte of `b` in the single-byte page `cp` when the two form a
// one-to-one upper/lower pair of that page; `b` itself otherwise.
BYTE LowerByte(UINT cp, BYTE b);

}  // namespace nls_internal
