// The texts of the configuration file: a line built from its template, the
// escaping of a text value, and the encodings of the other values (GUIDs,
// Yes and No, integrity levels, source protocols, hex bytes, numbers).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

// Where the messages of reading and writing go, each a whole line with its
// line break. Like every message of the tool, they go to standard output
// unless a caller (a test) takes them.
using XmlMessageSink = std::function<void(std::string_view message)>;
XmlMessageSink XmlStandardOutput();

// One insert of a line template: UTF-8 text that is already fit for the
// file, or a number for a %n!ld! form.
class XmlInsert {
 public:
  static XmlInsert Text(std::string text) { return XmlInsert(std::move(text), 0, false); }
  static XmlInsert Number(LONG number) { return XmlInsert({}, number, true); }

  const std::string& text() const { return text_; }
  LONG number() const { return number_; }
  bool isNumber() const { return isNumber_; }

 private:
  XmlInsert(std::string text, LONG number, bool isNumber)
      : text_(std::move(text)), number_(number), isNumber_(isNumber) {}
  std::string text_;
  LONG number_;
  bool isNumber_;
};

// One line of the file without its line break: `depth` tab characters, then
// the template with its inserts (%1 to %9, as texts or in the number forms
// %n!ld! and %n!02ld!) formatted by the message formatter. The inserts are
// placed as they are: escaping them is the caller's work. E_OUTOFMEMORY
// when memory runs out, E_INVALIDARG for a depth outside 0-64 or a template
// the formatter refuses.
HRESULT FormatXmlLine(int depth, const char* pattern, const std::vector<XmlInsert>& inserts, std::string* line);

// A text value as it stands between the quotes of an attribute: UTF-8, with
// "&", "<", ">", "'" and '"' as the entities &amp; &lt; &gt; &apos; &quot;,
// and tab, CR and LF as &#x9; &#xD; &#xA;, so that a reader gets them back
// as they were. False, *out unchanged, for a text that XML 1.0 cannot carry
// at all: another control character below 0x20, U+FFFE, U+FFFF or a lone
// surrogate.
bool EscapeXmlText(std::u16string_view text, std::string* out);

// An element name the file can hold: an ASCII letter or "_" first, then
// letters, digits, "_", "-" or "."; 1 to 255 characters; not beginning with
// "xml" in any case.
bool IsXmlElementName(std::u16string_view name);

// The braced form, upper case.
std::string XmlGuidText(REFGUID guid);
bool ParseXmlGuid(std::u16string_view text, GUID* guid);

// "Yes" or "No", exactly.
const char* XmlBoolText(bool value);
bool ParseXmlBool(std::u16string_view text, bool* value);

// The integrity levels: "Low" 0, "Presence" 1, "Medium" 2, "High" 3. A level
// outside the table is written "Medium"; a text outside it reads as 2.
constexpr LONG kXmlIntegrityMedium = 2;
const char* XmlIntegrityText(LONG level);
LONG ParseXmlIntegrity(std::u16string_view text);

// The source protocol of a parent: "None" 0, "UNC" 1, "URL" 2. A number
// outside the table is written "None"; a text outside it does not read.
constexpr LONG kXmlProtocolNone = 0;
constexpr LONG kXmlProtocolUnc = 1;
constexpr LONG kXmlProtocolUrl = 2;
const char* XmlProtocolText(LONG protocol);
bool ParseXmlProtocol(std::u16string_view text, LONG* protocol);

// Two hex digits a byte, upper case on writing; either case reads. False
// for an odd length or a character that is no hex digit.
std::string XmlHexText(std::string_view bytes);
bool ParseXmlHex(std::u16string_view text, std::string* bytes);

// A decimal LONG: an optional "-", then digits; nothing else, and within
// the range of a LONG.
bool ParseXmlLong(std::u16string_view text, LONG* value);

// A text for a message: UTF-8, each control character as "?".
std::string XmlMessageText(std::u16string_view text);
