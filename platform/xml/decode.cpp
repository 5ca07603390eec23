/*
 * Turns the raw bytes of an XML document into checked UTF-8 for the parser. DecodeDocument settles
 * the encoding from the strongest evidence down: a byte order mark, then the zero bytes that
 * UTF-16 leaves between the characters of an opening "<?", then the name in the XML declaration,
 * and UTF-8 when nothing is named. An accepted encoding leads to one converter, which refuses NUL
 * characters and bytes invalid in that encoding with XML_E_ENCODING. The functions share no state,
 * and a byte order mark settles the matter without the declaration being read.
 */
#include "platform/xml/decode.h"

#include <algorithm>
#include <cctype>

#include "platform/nls/nls.h"
#include "platform/xml/xmldom.h"

namespace {

// The closing "?>" must lie within this many bytes. Otherwise the document counts as having no
// declaration and is taken as UTF-8, so a missing end does not cost a search of the whole input.
constexpr size_t kLongestDeclaration = 1024;

bool StartsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of the "encoding" pseudo-attribute of an XML declaration at the
// start of bytes; empty when there is no declaration or it names none.
std::string DeclaredEncoding(std::string_view bytes) {
  // White space has to follow "<?xml", since "<?xml-stylesheet" is a processing instruction and
  // not a declaration; the size test comes first so that bytes[5] exists.
  if (!StartsWith(bytes, "<?xml") || bytes.size() < 6 || !IsXmlSpace(bytes[5])) return {};
  const std::string_view head = bytes.substr(0, kLongestDeclaration);
  const size_t end = head.find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view declaration = head.substr(0, end);
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < declaration.size() && IsXmlSpace(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  while (at < declaration.size() && IsXmlSpace(declaration[at])) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  const char quote = declaration[at++];
  const size_t close = declaration.find(quote, at);
  if (close == std::string_view::npos) return {};
  return Lower(declaration.substr(at, close - at));
}

// The Windows page a declared name stands for; 0 for none.
UINT WindowsPageOf(const std::string& name) {
  for (const char* prefix : {"windows-", "cp"}) {
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string digits = name.substr(std::char_traits<char>::length(prefix));
    // At most four digits keep std::stoul in range. "windows-1252" and "cp1252" both give 1252,
    // while "windows-1300" passes here and falls to 0 at the range test below.
    if (digits.empty() || digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    const UINT page = UINT(std::stoul(digits));
    return page == 874 || (page >= 1250 && page <= 1258) ? page : 0;
  }
  return 0;
}

bool Utf8Valid(std::string_view text) {
  std::u16string ignored;
  return text.find('\0') == std::string_view::npos && Utf8ToUtf16(text, &ignored);
}

HRESULT FromUtf16(std::string_view bytes, bool bigEndian, std::string* utf8) {
  if (bytes.size() % 2 != 0) return XML_E_ENCODING;
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = char16_t(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  if (units.find(u'\0') != std::u16string::npos || !Utf16ToUtf8(units, utf8)) return XML_E_ENCODING;
  return S_OK;
}

HRESULT FromLatin1(std::string_view bytes, std::string* utf8) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0) return XML_E_ENCODING;
    if (b < 0x80) {
      out += c;
    } else {
      // Latin-1 bytes equal their code points, so those from 0x80 up take two UTF-8 bytes: FC
      // gives C0|3 = C3 and 80|3C = BC, which is ü.
      out += char(0xC0 | (b >> 6));
      out += char(0x80 | (b & 0x3F));
    }
  }
  *utf8 = std::move(out);
  return S_OK;
}

HRESULT FromWindowsPage(UINT page, std::string_view bytes, std::string* utf8) {
  if (bytes.empty()) {
    utf8->clear();
    return S_OK;
  }
  if (bytes.find('\0') != std::string_view::npos) return XML_E_ENCODING;
  const int length = int(bytes.size());
  // The first call only measures, and the flag makes a byte the page leaves undefined an error;
  // the second call must then fill exactly that many units.
  const int units = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (units <= 0) return XML_E_ENCODING;
  std::u16string wide(size_t(units), u'\0');
  if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), units) != units)
    return XML_E_ENCODING;
  return Utf16ToUtf8(wide, utf8) ? S_OK : XML_E_ENCODING;
}

HRESULT FromUtf8(std::string_view bytes, std::string* utf8) {
  if (!Utf8Valid(bytes)) return XML_E_ENCODING;
  utf8->assign(bytes);
  return S_OK;
}

}  // namespace

HRESULT DecodeDocument(std::string_view bytes, std::string* utf8) {
  // Byte order marks, and UTF-16 that opens its declaration without one.
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return FromUtf8(bytes.substr(3), utf8);
  // FF FE 00 00 also begins with the UTF-16 mark FF FE, so this test precedes that one. The
  // explicit length 4 keeps the zero bytes, at which a plain literal would end.
  if (StartsWith(bytes, std::string_view("\xFF\xFE\0\0", 4)) || StartsWith(bytes, std::string_view("\0\0\xFE\xFF", 4)))
    return XML_E_ENCODING;  // UTF-32
  if (StartsWith(bytes, "\xFF\xFE")) return FromUtf16(bytes.substr(2), false, utf8);
  if (StartsWith(bytes, "\xFE\xFF")) return FromUtf16(bytes.substr(2), true, utf8);
  if (StartsWith(bytes, std::string_view("<\0?\0", 4))) return FromUtf16(bytes, false, utf8);
  if (StartsWith(bytes, std::string_view("\0<\0?", 4))) return FromUtf16(bytes, true, utf8);

  const std::string encoding = DeclaredEncoding(bytes);
  if (encoding.empty() || encoding == "utf-8" || encoding == "utf8") return FromUtf8(bytes, utf8);
  if (encoding == "us-ascii" || encoding == "ascii") {
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return XML_E_ENCODING;
    return FromUtf8(bytes, utf8);
  }
  if (encoding == "iso-8859-1" || encoding == "iso_8859-1" || encoding == "latin1" || encoding == "l1")
    return FromLatin1(bytes, utf8);
  if (const UINT page = WindowsPageOf(encoding)) return FromWindowsPage(page, bytes, utf8);
  // A declaration readable as single bytes that names "utf-16" ends here too, because real UTF-16
  // was recognised above.
  return XML_E_ENCODING;
}
