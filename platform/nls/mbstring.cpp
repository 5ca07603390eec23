// The run-time's multibyte string functions, under the current multibyte
// code page: the computer's ANSI page.
#include <climits>
#include <cstdint>

#include "platform/nls/internal.h"
#include "platform/nls/nls.h"

using nls_internal::LowerByte;

namespace {

bool Lead(UINT cp, const unsigned char* p) { return IsDBCSLeadByteEx(cp, *p) && p[1] != 0; }

// The character at *p for a comparison without case, *p moved past it: a
// two-byte character as it is, a single byte by its lower case; the NUL
// stays put.
unsigned NextFolded(UINT cp, const unsigned char** p) {
  const unsigned char* s = *p;
  if (Lead(cp, s)) {
    *p = s + 2;
    return (unsigned{s[0]} << 8) | s[1];
  }
  if (*s) *p = s + 1;
  return LowerByte(cp, *s);
}

// What the comparisons answer for a null argument.
constexpr int kCompareError = INT_MAX;

}  // namespace

int _mbscmp(const unsigned char* a, const unsigned char* b) {
  if (!a || !b) return kCompareError;
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int _mbsicmp(const unsigned char* a, const unsigned char* b) {
  if (!a || !b) return kCompareError;
  const UINT cp = GetACP();
  for (;;) {
    const unsigned ca = NextFolded(cp, &a);
    const unsigned cb = NextFolded(cp, &b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

namespace {

unsigned AsciiLower(char c) {
  const unsigned u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

}  // namespace

int _strnicmp(const char* a, const char* b, size_t count) {
  if (!a || !b) return kCompareError;
  for (size_t i = 0; i < count; ++i) {
    const unsigned ca = AsciiLower(a[i]), cb = AsciiLower(b[i]);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    if (ca == 0) break;
  }
  return 0;
}

int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, SIZE_MAX); }

size_t _mbslen(const unsigned char* s) {
  if (!s) return 0;
  const UINT cp = GetACP();
  size_t count = 0;
  while (*s) {
    s += Lead(cp, s) ? 2 : 1;
    ++count;
  }
  return count;
}

size_t _mbsnbcnt(const unsigned char* s, size_t count) {
  if (!s) return 0;
  const UINT cp = GetACP();
  const unsigned char* p = s;
  for (; count > 0 && *p; --count) p += Lead(cp, p) ? 2 : 1;
  return static_cast<size_t>(p - s);
}

unsigned char* _mbsnbcpy(unsigned char* dst, const unsigned char* src, size_t count) {
  if (!dst || !src) return dst;
  const UINT cp = GetACP();
  size_t i = 0;
  while (i < count && src[i]) {
    if (Lead(cp, src + i)) {
      if (i + 1 == count) break;  // half a character: cut before it
      dst[i] = src[i];
      dst[i + 1] = src[i + 1];
      i += 2;
    } else {
      dst[i] = src[i];
      ++i;
    }
  }
  for (; i < count; ++i) dst[i] = 0;
  return dst;
}
