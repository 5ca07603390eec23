// Text conversions where the layer meets the file system and its callers.
#include <algorithm>
#include <cstring>

#include "platform/nls/nls.h"
#include "platform/win32/internal.h"

namespace win32_internal {

// Reads code page text strictly: bytes that are not valid in the code page give ERROR_INVALID_NAME
// and leave out empty, while a null text leaves out untouched.
bool WidenName(const char* text, std::u16string* out) {
  if (!text) return Fail(ERROR_INVALID_PARAMETER, false);
  out->clear();
  if (!*text) return true;
  // With a length of -1 the count includes the closing NUL: "abc" gives 4 units, and the pop_back
  // below leaves 3.
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (units <= 0) return Fail(ERROR_INVALID_NAME, false);
  std::u16string wide(static_cast<size_t>(units), u'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, wide.data(), units) != units) {
    return Fail(ERROR_INVALID_NAME, false);
  }
  wide.pop_back();  // the NUL
  *out = std::move(wide);
  return true;
}

bool WidenArgument(const char* text, std::u16string* out) { return WidenName(text, out); }

bool WidenArgument(const WCHAR* text, std::u16string* out) {
  if (!text) return Fail(ERROR_INVALID_PARAMETER, false);
  *out = text;
  return true;
}

// The length is passed explicitly, so the byte count has no NUL in it. A failed conversion gives
// an empty string, which the caller can't tell from empty input.
std::string NarrowText(std::u16string_view text) {
  if (text.empty()) return {};
  const int len = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), len, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), len, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

bool ToUtf8(std::u16string_view text, std::string* out) { return Utf16ToUtf8(text, out); }

bool FromUtf8(std::string_view text, std::u16string* out) { return Utf8ToUtf16(text, out); }

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  return U16CompareNoCase(a.c_str(), b.c_str()) == 0;
}

bool SameNoCaseUtf8(std::string_view a, std::string_view b) {
  // Equal bytes match before any conversion, so a name that is not valid UTF-8 still equals
  // itself. If the bytes differ and either side is invalid, the answer is false.
  if (a == b) return true;
  std::u16string wa, wb;
  if (!FromUtf8(a, &wa) || !FromUtf8(b, &wb)) return false;
  return SameNoCase(wa, wb);
}

namespace {

// Returns the length without the NUL on success, or the size needed with the NUL when the buffer
// is too small. For "abc", size 4 returns 3 and size 3 returns 4, so a result below size means the
// text was copied.
template <typename C>
DWORD CopyOutImpl(std::basic_string_view<C> text, C* buffer, DWORD size) {
  // A null buffer becomes a query for the size, whatever size was passed.
  if (!buffer) size = 0;
  if (text.size() + 1 > size) {
    if (size > 0) buffer[0] = 0;
    return static_cast<DWORD>(text.size() + 1);
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// Copies what fits and always ends it with a NUL: "abcdef" into 4 units gives "abc". The caller is
// not told about the cut.
template <typename C>
void CopyTruncatedImpl(std::basic_string_view<C> text, C* buffer, size_t size) {
  if (!buffer || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
}

}  // namespace

DWORD CopyOut(std::u16string_view text, WCHAR* buffer, DWORD size) { return CopyOutImpl(text, buffer, size); }
DWORD CopyOut(std::string_view text, char* buffer, DWORD size) { return CopyOutImpl(text, buffer, size); }
void CopyTruncated(std::u16string_view text, WCHAR* buffer, size_t size) { CopyTruncatedImpl(text, buffer, size); }
void CopyTruncated(std::string_view text, char* buffer, size_t size) { CopyTruncatedImpl(text, buffer, size); }

}  // namespace win32_internal
