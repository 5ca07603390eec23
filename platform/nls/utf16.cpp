// UTF-16 text helpers and the strict UTF-8 codec.
#include <wctype.h>

#include "platform/nls/internal.h"
#include "platform/nls/nls.h"

namespace nls_internal {

// Built once on first use, thread-safely, and kept for the life of the process. Only LC_CTYPE is
// taken, and where C.UTF-8 is not installed the "C" locale stands in, with case mapping for ASCII
// letters only.
locale_t CaseLocale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

// Reads one sequence from `s` and returns how many bytes to move on; `len` must be at least 1,
// since s[0] is read unchecked. On bad input *cp is kInvalid and the result is still at least 1,
// so a caller's loop goes forward.
size_t DecodeUtf8(const unsigned char* s, size_t len, char32_t* cp) {
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t need;
  // These bounds hold for the second byte only, where overlong forms, surrogates and values past
  // U+10FFFF show themselves. After E0, for example, 80 is refused and A0 accepted.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  // C0 and C1 are left out because they could only encode values below 0x80, which take one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
    else if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;       // no overlong forms
    else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *cp = kInvalid;
    return 1;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (i >= len || s[i] < lo || s[i] > hi) {
      *cp = kInvalid;
      // Counts the good bytes before the bad one, which is not consumed and may start the next
      // sequence: E2 82 41 gives 2, and 41 is read afresh.
      return i;
    }
    value = (value << 6) | (s[i] & 0x3F);
    // Third and fourth bytes take the full continuation range again.
    lo = 0x80;
    hi = 0xBF;
  }
  *cp = value;
  return need + 1;
}

// Does not check `cp`: a surrogate would come out as three bytes of invalid UTF-8, so callers must
// sort those out first. U+20AC becomes E2 82 AC.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(char32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    // The remaining 20 bits are split in two tens: U+1F600 leaves 0xF600, giving 0xD83D and
    // 0xDE00.
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

}  // namespace nls_internal

using namespace nls_internal;

namespace {

// Maps each code point of `s` through `map`; lone surrogates pass unchanged.
template <typename Map>
std::u16string MapCodePoints(std::u16string_view s, Map map) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (IsHighSurrogate(u) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
      const char32_t cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{s[i + 1]} - 0xDC00);
      // Steps over the low half, which has just been used; otherwise it would be copied again as a
      // lone surrogate.
      ++i;
      AppendUtf16(map(cp), &out);
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      out.push_back(u);
    } else {
      AppendUtf16(map(u), &out);
    }
  }
  return out;
}

// A mapped code point that would not be a scalar value keeps the original.
char32_t Checked(char32_t mapped, char32_t original) {
  if (mapped > 0x10FFFF || (mapped >= 0xD800 && mapped <= 0xDFFF)) return original;
  return mapped;
}

// towupper_l maps one code point to one, so a letter whose capital is a sequence, such as ß, stays
// as it is.
char32_t Upper(char32_t cp) {
  return Checked(static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), CaseLocale())), cp);
}

char32_t Lower(char32_t cp) {
  return Checked(static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), CaseLocale())), cp);
}

}  // namespace

size_t U16Length(const char16_t* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// A null pointer sorts before any string, even an empty one, and two nulls are equal. Otherwise
// the result is the difference of the first unequal units; the terminator counts as 0, so a prefix
// sorts first.
int U16Compare(const char16_t* a, const char16_t* b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int U16CompareNoCase(const char16_t* a, const char16_t* b) {
  // Nulls must be settled here: U16Length gives 0 for them, and they would then compare equal to
  // an empty string.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  const std::u16string la = U16Lower(std::u16string_view(a, U16Length(a)));
  const std::u16string lb = U16Lower(std::u16string_view(b, U16Length(b)));
  return U16Compare(la.c_str(), lb.c_str());
}

std::u16string U16Upper(std::u16string_view s) { return MapCodePoints(s, Upper); }

std::u16string U16Lower(std::u16string_view s) { return MapCodePoints(s, Lower); }

bool Utf8ToUtf16(std::string_view in, std::u16string* out) {
  std::u16string result;
  // Enough for any input, as no UTF-8 sequence yields more UTF-16 units than it has bytes.
  result.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  for (size_t i = 0; i < in.size();) {
    char32_t cp;
    i += DecodeUtf8(s + i, in.size() - i, &cp);
    // Leaves before *out is touched, so a failure keeps the caller's old text.
    if (cp == kInvalid) return false;
    AppendUtf16(cp, &result);
  }
  *out = std::move(result);
  return true;
}

namespace {

// UTF-16 to UTF-8; a lone surrogate fails, or with `replace` becomes U+FFFD.
bool EncodeUtf8(std::u16string_view in, bool replace, std::string* out) {
  std::string result;
  result.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char16_t u = in[i];
    char32_t cp = u;
    if (IsHighSurrogate(u) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
      cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{in[i + 1]} - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      // The partial result is dropped and *out keeps its old value.
      if (!replace) return false;
      cp = 0xFFFD;
    }
    AppendUtf8(cp, &result);
  }
  *out = std::move(result);
  return true;
}

}  // namespace

bool Utf16ToUtf8(std::u16string_view in, std::string* out) { return EncodeUtf8(in, false, out); }

std::string Utf16ToUtf8Replacing(std::u16string_view in) {
  std::string out;
  // The result can be ignored, because with `replace` set no path returns false.
  EncodeUtf8(in, true, &out);
  return out;
}

// Makes control characters visible for display. A backslash in the text is not doubled, so the
// output cannot be turned back into the input without doubt.
std::string EscapeControls(std::string_view text, bool keepLineBreaks, bool utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Only the carriage return of a CR LF pair counts as part of a line break; a lone one is
    // escaped even with keepLineBreaks.
    const bool pairEnd = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (keepLineBreaks && (c == '\n' || c == '\t' || pairEnd)) {
      out += char(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    } else if (utf8 && c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      const auto next = static_cast<unsigned char>(text[++i]);
      out += {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 0xF]};
    } else {
      out += char(c);
    }
  }
  return out;
}

// Invalid input and empty input both give an empty string; callers who must tell them apart need
// Utf8ToUtf16.
std::u16string Utf8ToUtf16OrEmpty(std::string_view in) {
  std::u16string out;
  Utf8ToUtf16(in, &out);
  return out;
}
