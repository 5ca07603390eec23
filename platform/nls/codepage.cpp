// The code-page conversions, on glibc's iconv.
//
// Single-byte pages become two tables, built once from iconv: byte to UTF-16
// and UTF-16 to byte, the second the exact inverse of the first, so nothing
// is ever mapped to a look-alike. Double-byte pages go through iconv one
// character at a time, with descriptors kept per thread (an iconv descriptor
// carries state and is not shareable); a character is encoded only when its
// bytes decode back to it. UTF-8 is converted here, strictly.
#include <iconv.h>
#include <wctype.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/nls/internal.h"
#include "platform/nls/nls.h"

using namespace nls_internal;

namespace {

enum class Kind { Single, Double, Utf8 };

struct Page {
  UINT cp;
  const char* iconvName;
  Kind kind;
};

constexpr Page kPages[] = {
    {437, "CP437", Kind::Single},   {874, "CP874", Kind::Single},   {1250, "CP1250", Kind::Single},
    {1251, "CP1251", Kind::Single}, {1252, "CP1252", Kind::Single}, {1253, "CP1253", Kind::Single},
    {1254, "CP1254", Kind::Single}, {1255, "CP1255", Kind::Single}, {1256, "CP1256", Kind::Single},
    {1257, "CP1257", Kind::Single}, {1258, "CP1258", Kind::Single}, {932, "CP932", Kind::Double},
    {936, "CP936", Kind::Double},   {949, "CP949", Kind::Double},   {950, "CP950", Kind::Double},
    {CP_UTF8, nullptr, Kind::Utf8},
};
constexpr size_t kPageCount = std::size(kPages);
constexpr UINT kOemCodePage = 437;
constexpr UINT kDefaultAnsiCodePage = 1252;

std::atomic<UINT> g_acp{kDefaultAnsiCodePage};

bool IsAnsiCodePage(UINT cp) { return cp == 874 || (cp >= 1250 && cp <= 1258); }

// The index in kPages of a page (CP_ACP and CP_OEMCP resolved), or -1.
int PageIndex(UINT cp) {
  if (cp == CP_ACP) cp = GetACP();
  else if (cp == CP_OEMCP) cp = kOemCodePage;
  for (size_t i = 0; i < kPageCount; ++i) {
    if (kPages[i].cp == cp) return static_cast<int>(i);
  }
  return -1;
}

bool IsLead(UINT cp, BYTE b) {
  switch (cp) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

// The second bytes a double-byte character of the page can have.
bool IsTrail(UINT cp, BYTE b) {
  switch (cp) {
    case 932: return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    case 936: return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
    case 949: return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
    case 950: return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
    default: return false;
  }
}

// ---- iconv descriptors, one pair per page and thread ----

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

struct ThreadDescriptors {
  std::array<iconv_t, kPageCount> toWide;
  std::array<iconv_t, kPageCount> fromWide;
  ThreadDescriptors() {
    toWide.fill(kClosed);
    fromWide.fill(kClosed);
  }
  ~ThreadDescriptors() {
    for (iconv_t cd : toWide) {
      if (cd != kClosed) iconv_close(cd);
    }
    for (iconv_t cd : fromWide) {
      if (cd != kClosed) iconv_close(cd);
    }
  }
  ThreadDescriptors(const ThreadDescriptors&) = delete;
  ThreadDescriptors& operator=(const ThreadDescriptors&) = delete;
};

thread_local ThreadDescriptors t_descriptors;

// The descriptor of this thread for a page and direction, reset to its
// initial state; kClosed when iconv lacks the page.
iconv_t Descriptor(size_t page, bool toWide) {
  iconv_t& cd = toWide ? t_descriptors.toWide[page] : t_descriptors.fromWide[page];
  if (cd == kClosed) {
    cd = toWide ? iconv_open("WCHAR_T", kPages[page].iconvName) : iconv_open(kPages[page].iconvName, "WCHAR_T");
  } else {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return cd;
}

// Runs one whole conversion of `in` (state flushed at the end); false when
// iconv refuses any of it or the output does not fit.
bool RunIconv(iconv_t cd, const void* in, size_t inSize, void* out, size_t outSize, size_t* produced) {
  char* inPtr = const_cast<char*>(static_cast<const char*>(in));
  size_t inLeft = inSize;
  char* outPtr = static_cast<char*>(out);
  size_t outLeft = outSize;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  *produced = outSize - outLeft;
  return true;
}

// Decodes one character (one or two bytes) of a page through iconv.
bool IconvDecode(size_t page, const unsigned char* bytes, size_t count, char32_t* cp) {
  const iconv_t cd = Descriptor(page, true);
  if (cd == kClosed) return false;
  wchar_t wide[4];
  size_t produced = 0;
  if (!RunIconv(cd, bytes, count, wide, sizeof wide, &produced) || produced != sizeof(wchar_t)) return false;
  const auto value = static_cast<char32_t>(wide[0]);
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *cp = value;
  return true;
}

// Encodes one character of a page through iconv; at most two bytes.
bool IconvEncode(size_t page, char32_t cp, unsigned char* bytes, size_t* count) {
  const iconv_t cd = Descriptor(page, false);
  if (cd == kClosed) return false;
  const auto wide = static_cast<wchar_t>(cp);
  unsigned char out[8];
  size_t produced = 0;
  if (!RunIconv(cd, &wide, sizeof wide, out, sizeof out, &produced) || produced == 0 || produced > 2) return false;
  std::memcpy(bytes, out, produced);
  *count = produced;
  return true;
}

// ---- single-byte tables ----

constexpr uint16_t kNoByte = 0xFFFF;

struct SingleTable {
  std::array<char16_t, 256> toWide{};
  std::array<bool, 256> defined{};
  std::vector<uint16_t> fromWide = std::vector<uint16_t>(0x10000, kNoByte);
  std::array<BYTE, 256> lower{};
};

// Bytes glibc's CP1252 leaves undefined and Windows maps to the C1 control of
// the same value, so that every byte of a 1252 text survives a round trip.
constexpr BYTE k1252Controls[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

std::unique_ptr<SingleTable> BuildTable(size_t page) {
  auto table = std::make_unique<SingleTable>();
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    char32_t cp;
    if (IconvDecode(page, &byte, 1, &cp) && cp < 0x10000) {
      table->toWide[b] = static_cast<char16_t>(cp);
      table->defined[b] = true;
    }
  }
  if (kPages[page].cp == 1252) {
    for (BYTE b : k1252Controls) {
      if (!table->defined[b]) {
        table->toWide[b] = b;
        table->defined[b] = true;
      }
    }
  }
  for (unsigned b = 0; b < 256; ++b) {
    if (table->defined[b] && table->fromWide[table->toWide[b]] == kNoByte) {
      table->fromWide[table->toWide[b]] = static_cast<uint16_t>(b);
    }
  }
  // One-to-one upper/lower pairs inside the page.
  const locale_t locale = CaseLocale();
  for (unsigned b = 0; b < 256; ++b) {
    table->lower[b] = static_cast<BYTE>(b);
    if (!table->defined[b]) continue;
    const auto upper = static_cast<wint_t>(table->toWide[b]);
    const wint_t lower = towlower_l(upper, locale);
    if (lower == upper || lower >= 0x10000 || towupper_l(lower, locale) != upper) continue;
    if (table->fromWide[lower] != kNoByte) table->lower[b] = static_cast<BYTE>(table->fromWide[lower]);
  }
  return table;
}

const SingleTable& Table(size_t page) {
  static std::once_flag once[kPageCount];
  static std::unique_ptr<SingleTable> tables[kPageCount];
  std::call_once(once[page], [page] { tables[page] = BuildTable(page); });
  return *tables[page];
}

// ---- the two directions ----

// Multibyte text to UTF-16; false when `strict` and a sequence is invalid,
// which otherwise becomes U+FFFD.
bool Decode(size_t page, const unsigned char* s, size_t len, bool strict, std::u16string* out) {
  out->reserve(len);
  switch (kPages[page].kind) {
    case Kind::Single: {
      const SingleTable& table = Table(page);
      for (size_t i = 0; i < len; ++i) {
        if (table.defined[s[i]]) out->push_back(table.toWide[s[i]]);
        else if (strict) return false;
        else out->push_back(kReplacement);
      }
      return true;
    }
    case Kind::Utf8:
      for (size_t i = 0; i < len;) {
        char32_t cp;
        i += DecodeUtf8(s + i, len - i, &cp);
        if (cp != kInvalid) AppendUtf16(cp, out);
        else if (strict) return false;
        else out->push_back(kReplacement);
      }
      return true;
    case Kind::Double: {
      const UINT cp = kPages[page].cp;
      for (size_t i = 0; i < len;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
          out->push_back(b);
          ++i;
          continue;
        }
        const bool pair = IsLead(cp, b) && i + 1 < len;
        char32_t value;
        if (IconvDecode(page, s + i, pair ? 2 : 1, &value)) {
          AppendUtf16(value, out);
          i += pair ? 2 : 1;
          continue;
        }
        if (strict) return false;
        out->push_back(kReplacement);
        // A well-formed but unmapped pair is one character; a lead byte
        // before anything else stands alone.
        i += pair && IsTrail(cp, s[i + 1]) ? 2 : 1;
      }
      return true;
    }
  }
  return false;
}

// UTF-16 to multibyte text; units the page lacks become `defaultChar`.
// False only for a lone surrogate under `strict` UTF-8.
bool Encode(size_t page, const char16_t* s, size_t len, const std::string& defaultChar, bool strict,
            bool* usedDefault, std::string* out) {
  out->reserve(len);
  switch (kPages[page].kind) {
    case Kind::Single: {
      const SingleTable& table = Table(page);
      for (size_t i = 0; i < len; ++i) {
        const uint16_t b = table.fromWide[s[i]];
        if (b != kNoByte) {
          out->push_back(static_cast<char>(b));
        } else {
          *out += defaultChar;
          *usedDefault = true;
        }
      }
      return true;
    }
    case Kind::Utf8:
      for (size_t i = 0; i < len; ++i) {
        char32_t cp = s[i];
        if (IsHighSurrogate(cp) && i + 1 < len && IsLowSurrogate(s[i + 1])) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t{s[i + 1]} - 0xDC00);
          ++i;
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
          if (strict) return false;
          cp = kReplacement;
        }
        AppendUtf8(cp, out);
      }
      return true;
    case Kind::Double:
      for (size_t i = 0; i < len; ++i) {
        const char16_t u = s[i];
        if (u < 0x80) {
          out->push_back(static_cast<char>(u));
          continue;
        }
        unsigned char bytes[2];
        size_t count = 0;
        char32_t back;
        if (!IsHighSurrogate(u) && !IsLowSurrogate(u) && IconvEncode(page, u, bytes, &count) &&
            IconvDecode(page, bytes, count, &back) && back == u) {
          out->append(reinterpret_cast<const char*>(bytes), count);
        } else {
          *out += defaultChar;
          *usedDefault = true;
        }
      }
      return true;
  }
  return false;
}

// The caller's default character as bytes of the page: its first character.
std::string DefaultCharFor(size_t page, const char* defaultChar) {
  if (!defaultChar) return "?";
  if (IsLead(kPages[page].cp, static_cast<BYTE>(defaultChar[0])) && defaultChar[1]) {
    return std::string(defaultChar, 2);
  }
  return std::string(1, defaultChar[0]);
}

// Hands a finished conversion to the caller: the count when n is 0, the
// text when it fits.
template <typename Char>
int Deliver(const std::basic_string<Char>& text, Char* dst, int n) {
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int size = static_cast<int>(text.size());
  if (n == 0) return size;
  if (size > n) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, text.data(), text.size() * sizeof(Char));
  return size;
}

}  // namespace

namespace nls_internal {

BYTE LowerByte(UINT cp, BYTE b) {
  const int page = PageIndex(cp);
  if (page >= 0 && kPages[page].kind == Kind::Single) return Table(static_cast<size_t>(page)).lower[b];
  return b >= 'A' && b <= 'Z' ? static_cast<BYTE>(b + ('a' - 'A')) : b;
}

}  // namespace nls_internal

UINT GetACP() { return g_acp.load(std::memory_order_relaxed); }

void SetAnsiCodePage(UINT cp) {
  if (IsAnsiCodePage(cp)) g_acp.store(cp, std::memory_order_relaxed);
}

UINT GetOEMCP() { return kOemCodePage; }

bool IsSupportedCodePage(UINT cp) { return PageIndex(cp) >= 0; }

int MultiByteToWideChar(UINT cp, DWORD flags, const char* src, int len, WCHAR* dst, int n) {
  const int page = PageIndex(cp);
  if (page < 0 || !src || len == 0 || len < -1 || n < 0 || (n > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t count = len == -1 ? std::strlen(src) + 1 : static_cast<size_t>(len);
  std::u16string wide;
  if (!Decode(static_cast<size_t>(page), reinterpret_cast<const unsigned char*>(src), count,
              (flags & MB_ERR_INVALID_CHARS) != 0, &wide)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return Deliver(wide, dst, n);
}

int WideCharToMultiByte(UINT cp, DWORD flags, const WCHAR* src, int len, char* dst, int n,
                        const char* defaultChar, BOOL* usedDefault) {
  const int page = PageIndex(cp);
  if (page < 0 || !src || len == 0 || len < -1 || n < 0 || (n > 0 && !dst) ||
      (kPages[page].kind == Kind::Utf8 && (defaultChar || usedDefault))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t count = len == -1 ? U16Length(src) + 1 : static_cast<size_t>(len);
  const bool strict = kPages[page].kind == Kind::Utf8 && (flags & WC_ERR_INVALID_CHARS) != 0;
  bool used = false;
  std::string bytes;
  if (!Encode(static_cast<size_t>(page), src, count, DefaultCharFor(static_cast<size_t>(page), defaultChar),
              strict, &used, &bytes)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  return Deliver(bytes, dst, n);
}

BOOL IsDBCSLeadByteEx(UINT cp, BYTE b) {
  const int page = PageIndex(cp);
  if (page < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return IsLead(kPages[page].cp, b) ? TRUE : FALSE;
}

char* CharNextExA(WORD cp, const char* p, DWORD /*flags*/) {
  if (!p || !*p) return const_cast<char*>(p);
  const int page = PageIndex(cp);
  const bool lead = page >= 0 && IsLead(kPages[page].cp, static_cast<BYTE>(*p));
  return const_cast<char*>(p + (lead && p[1] ? 2 : 1));
}

size_t AnsiToWide(WCHAR* dst, const char* src, size_t n) {
  constexpr size_t kFailed = static_cast<size_t>(-1);
  const int page = PageIndex(CP_ACP);
  if (!src || page < 0) return kFailed;
  std::u16string wide;
  if (!Decode(static_cast<size_t>(page), reinterpret_cast<const unsigned char*>(src), std::strlen(src), true,
              &wide)) {
    return kFailed;
  }
  if (!dst) return wide.size();
  size_t count = wide.size() < n ? wide.size() : n;
  if (count < wide.size() && count > 0 && IsHighSurrogate(wide[count - 1])) --count;
  std::memcpy(dst, wide.data(), count * sizeof(WCHAR));
  if (count < n) dst[count] = 0;
  return count;
}

std::u16string CodePageToUtf16(UINT cp, std::string_view text) {
  if (text.empty() || text.size() > size_t(INT_MAX)) return {};
  const int n = MultiByteToWideChar(cp, 0, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(size_t(n), u'\0');
  MultiByteToWideChar(cp, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

std::string Utf16ToCodePage(UINT cp, std::u16string_view text, bool* lossy) {
  if (lossy) *lossy = false;
  if (text.empty() || text.size() > size_t(INT_MAX)) return {};
  BOOL defaulted = FALSE;
  const int n = WideCharToMultiByte(cp, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(cp, 0, text.data(), int(text.size()), out.data(), n, nullptr, lossy ? &defaulted : nullptr);
  if (lossy) *lossy = defaulted != FALSE;
  return out;
}
