#include "tool/xml/xmltext.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"

namespace {

constexpr int kMaxDepth = 64;
constexpr size_t kMaxElementName = 255;

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The words of a value kept as a number, searched both ways.
struct Word {
  LONG number;
  const char* text;
};
constexpr Word kIntegrity[] = {{0, "Low"}, {1, "Presence"}, {2, "Medium"}, {3, "High"}};
constexpr Word kProtocols[] = {{kXmlProtocolNone, "None"}, {kXmlProtocolUnc, "UNC"}, {kXmlProtocolUrl, "URL"}};

template <size_t N>
const char* WordOf(const Word (&table)[N], LONG number, const char* otherwise) {
  for (const Word& word : table)
    if (word.number == number) return word.text;
  return otherwise;
}

template <size_t N>
bool NumberOf(const Word (&table)[N], std::u16string_view text, LONG* number) {
  for (const Word& word : table) {
    if (text != std::u16string(word.text, word.text + std::char_traits<char>::length(word.text))) continue;
    *number = word.number;
    return true;
  }
  return false;
}

}  // namespace

XmlMessageSink XmlStandardOutput() {
  return [](std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
  };
}

HRESULT FormatXmlLine(int depth, const char* pattern, const std::vector<XmlInsert>& inserts, std::string* line) {
  line->clear();
  if (depth < 0 || depth > kMaxDepth || !pattern) return E_INVALIDARG;
  return ComGuard([&]() -> HRESULT {
    std::string scratch(size_t(depth), '\t');
    scratch += pattern;
    std::vector<DWORD_PTR> values;
    for (const XmlInsert& insert : inserts)
      values.push_back(insert.isNumber() ? DWORD_PTR(DWORD(insert.number()))
                                         : reinterpret_cast<DWORD_PTR>(insert.text().c_str()));
    const FormatMessageArguments arguments{values.data(), DWORD(values.size())};
    char* formatted = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING |
                                            FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_COUNTED_ARGUMENTS,
                                        scratch.c_str(), 0, 0, reinterpret_cast<LPSTR>(&formatted), 0,
                                        reinterpret_cast<va_list*>(const_cast<FormatMessageArguments*>(&arguments)));
    if (length == 0) {
      LocalFree(formatted);
      const DWORD error = GetLastError();
      if (error == NO_ERROR) return S_OK;  // a template that formats to nothing
      return error == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : E_INVALIDARG;
    }
    line->assign(formatted, length);
    LocalFree(formatted);
    return S_OK;
  });
}

bool EscapeXmlText(std::u16string_view text, std::string* out) {
  std::string utf8;
  if (!Utf16ToUtf8(text, &utf8)) return false;  // a lone surrogate
  std::string escaped;
  escaped.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '&':
        escaped += "&amp;";
        continue;
      case '<':
        escaped += "&lt;";
        continue;
      case '>':
        escaped += "&gt;";
        continue;
      case '\'':
        escaped += "&apos;";
        continue;
      case '"':
        escaped += "&quot;";
        continue;
      case '\t':
        escaped += "&#x9;";
        continue;
      case '\r':
        escaped += "&#xD;";
        continue;
      case '\n':
        escaped += "&#xA;";
        continue;
      default:
        break;
    }
    if (c < 0x20) return false;
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE)
      return false;
    escaped.push_back(char(c));
  }
  *out = std::move(escaped);
  return true;
}

bool IsXmlElementName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxElementName) return false;
  if (!IsAsciiLetter(name[0]) && name[0] != u'_') return false;
  for (const char16_t c : name)
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'_' && c != u'-' && c != u'.') return false;
  if (name.size() >= 3) {
    const std::u16string head = U16Lower(name.substr(0, 3));
    if (head == u"xml") return false;
  }
  return true;
}

std::string XmlGuidText(REFGUID guid) { return GuidToString(guid); }

bool ParseXmlGuid(std::u16string_view text, GUID* guid) {
  if (text.size() != 38) return false;
  const std::u16string terminated(text);
  return SUCCEEDED(CLSIDFromString(terminated.c_str(), guid));
}

const char* XmlBoolText(bool value) { return value ? "Yes" : "No"; }

bool ParseXmlBool(std::u16string_view text, bool* value) {
  if (text == u"Yes") {
    *value = true;
    return true;
  }
  if (text == u"No") {
    *value = false;
    return true;
  }
  return false;
}

const char* XmlIntegrityText(LONG level) { return WordOf(kIntegrity, level, "Medium"); }

LONG ParseXmlIntegrity(std::u16string_view text) {
  LONG level = kXmlIntegrityMedium;
  NumberOf(kIntegrity, text, &level);
  return level;
}

const char* XmlProtocolText(LONG protocol) { return WordOf(kProtocols, protocol, "None"); }

bool ParseXmlProtocol(std::u16string_view text, LONG* protocol) { return NumberOf(kProtocols, text, protocol); }

std::string XmlHexText(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    hex.push_back(kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF]);
    hex.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
  }
  return hex;
}

bool ParseXmlHex(std::u16string_view text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(char(high << 4 | low));
  }
  *bytes = std::move(out);
  return true;
}

bool ParseXmlLong(std::u16string_view text, LONG* value) {
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return false;
  int64_t number = 0;
  for (const char16_t c : text) {
    if (!IsAsciiDigit(c)) return false;
    number = number * 10 + (c - u'0');
  }
  if (negative) number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return false;
  *value = LONG(number);
  return true;
}

std::string XmlMessageText(std::u16string_view text) {
  std::string utf8 = Utf16ToUtf8Replacing(text);
  for (char& c : utf8)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return utf8;
}
