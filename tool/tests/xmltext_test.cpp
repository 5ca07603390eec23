// The line format and the value encodings of the configuration file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/xml/xmltext.h"

namespace {

// In a pattern, %1 takes the first insert as text and %1!02ld! puts it through the printf form
// between the marks, so 5 and 0 become 05:00. The depth becomes that many tabs, even for an empty
// pattern.
TEST(XmlLine, TabsTemplateAndInserts) {
  const struct {
    int depth;
    const char* pattern;
    std::vector<XmlInsert> inserts;
    const char* line;
  } kLines[] = {
      {0, "</Library>", {}, "</Library>"},
      {3, "<CIDPath src='%1'/>", {XmlInsert::Text("C:\\CIDs")}, "\t\t\t<CIDPath src='C:\\CIDs'/>"},
      {3,
       "<ScheduleTime entry='%1!02ld!:%2!02ld!' type='%3!ld!'/>",
       {XmlInsert::Number(5), XmlInsert::Number(0), XmlInsert::Number(1)},
       "\t\t\t<ScheduleTime entry='05:00' type='1'/>"},
      {1, "<ProxyServerPort number='%1!ld!'/>", {XmlInsert::Number(-1)}, "\t<ProxyServerPort number='-1'/>"},
      {0,
       "<%1 type='%2!ld!' value='%3'/>",
       {XmlInsert::Text("Entry"), XmlInsert::Number(0), XmlInsert::Text("%2")},
       "<Entry type='0' value='%2'/>"},  // an insert's own "%" is no insert
      {2, "", {}, "\t\t"},
  };
  for (const auto& row : kLines) {
    // Starts filled to show that FormatXmlLine replaces the line and does not append to it.
    std::string line = "left over";
    ASSERT_EQ(FormatXmlLine(row.depth, row.pattern, row.inserts, &line), S_OK) << row.pattern;
    EXPECT_EQ(line, row.line) << row.pattern;
  }
  std::string line;
  EXPECT_EQ(FormatXmlLine(-1, "<a/>", {}, &line), E_INVALIDARG);
  EXPECT_EQ(FormatXmlLine(65, "<a/>", {}, &line), E_INVALIDARG);
  EXPECT_EQ(FormatXmlLine(0, "%1!q!", {XmlInsert::Number(1)}, &line), E_INVALIDARG);  // no printf form
}

// What each text becomes between the quotes of an attribute, and the texts
// XML cannot carry at all.
TEST(XmlValues, TextsAreEscapedAndUncarriableOnesRefused) {
  // Tab, CR and LF become character references because an XML parser turns raw ones in an
  // attribute into spaces. The emoji is a surrogate pair in UTF-16 but one sequence of 4 bytes in
  // UTF-8. The row that starts with x would, unescaped, end its attribute and open an element of
  // its own.
  const struct {
    std::u16string text;
    const char* escaped;
  } kTexts[] = {
      {u"plain", "plain"},
      {u"a&b<c>d'e\"f", "a&amp;b&lt;c&gt;d&apos;e&quot;f"},
      {u"tab\tcr\rlf\n", "tab&#x9;cr&#xD;lf&#xA;"},
      {u"B\u00fcro \u20ac \U0001F600", "B\xc3\xbcro \xe2\x82\xac \xf0\x9f\x98\x80"},
      {u"x'/><CIDPath src='\\\\evil\\x", "x&apos;/&gt;&lt;CIDPath src=&apos;\\\\evil\\x"},
      {u"", ""},
  };
  for (const auto& row : kTexts) {
    std::string escaped;
    ASSERT_TRUE(EscapeXmlText(row.text, &escaped)) << row.escaped;
    EXPECT_EQ(escaped, row.escaped);
  }
  const std::u16string kRefused[] = {std::u16string(1, u'\0'),
                                     u"a\x01",
                                     u"\x1f",
                                     u"\x0b",
                                     u"\uFFFE",
                                     u"\uFFFF",
                                     std::u16string(1, char16_t(0xD800)),
                                     std::u16string(1, char16_t(0xDC00)) + u"x"};
  for (const std::u16string& text : kRefused) {
    std::string out = "unchanged";
    EXPECT_FALSE(EscapeXmlText(text, &out)) << int(text[0]);
    EXPECT_EQ(out, "unchanged");
  }
}

TEST(XmlValues, ElementNames) {
  // The rule is narrower than XML's own: ASCII only, no colon, at most 255 characters. Names that
  // begin with xml in any case are refused because XML reserves them, while xm alone passes.
  const struct {
    std::u16string name;
    bool valid;
  } kNames[] = {
      {u"ScanLevel", true},
      {u"_private", true},
      {u"a-b.c_9", true},
      {u"x", true},
      {std::u16string(255, u'n'), true},
      {u"1bad", false},
      {u"", false},
      {u"-x", false},
      {u".x", false},
      {u"has space", false},
      {u"a'b", false},
      {u"a/b", false},
      {u"a:b", false},
      {u"xmlThing", false},
      {u"XmLthing", false},
      {u"xm", true},
      {u"B\u00fcro", false},
      {std::u16string(256, u'n'), false},
  };
  for (const auto& row : kNames)
    EXPECT_EQ(IsXmlElementName(row.name), row.valid) << std::string(row.name.begin(), row.name.end());
}

// An unknown level or text falls back to Medium, 2, with no sign of an error, so the two ways are
// not inverse outside 0 to 3: 7 is written as Medium and read back as 2.
TEST(XmlValues, IntegrityBothWays) {
  const struct {
    LONG level;
    const char* text;
  } kTable[] = {{0, "Low"}, {1, "Presence"}, {2, "Medium"}, {3, "High"}};
  for (const auto& row : kTable) {
    EXPECT_STREQ(XmlIntegrityText(row.level), row.text);
    const std::string text = row.text;
    EXPECT_EQ(ParseXmlIntegrity(std::u16string(text.begin(), text.end())), row.level);
  }
  EXPECT_STREQ(XmlIntegrityText(7), "Medium");
  EXPECT_STREQ(XmlIntegrityText(-1), "Medium");
  EXPECT_EQ(ParseXmlIntegrity(u"Bogus"), 2);
  EXPECT_EQ(ParseXmlIntegrity(u"high"), 2);  // the table's texts are exact
  EXPECT_EQ(ParseXmlIntegrity(u""), 2);
}

TEST(XmlValues, BooleansProtocolsNumbersAndHex) {
  bool value = false;
  // Both the result and the stored value are checked. As value starts false, Yes has to set it,
  // and No then has to clear it.
  EXPECT_TRUE(ParseXmlBool(u"Yes", &value) && value);
  EXPECT_TRUE(ParseXmlBool(u"No", &value) && !value);
  for (const char16_t* text : {u"yes", u"NO", u"1", u"", u"Yes "}) EXPECT_FALSE(ParseXmlBool(text, &value));

  LONG protocol = -1;
  EXPECT_TRUE(ParseXmlProtocol(u"UNC", &protocol) && protocol == kXmlProtocolUnc);
  EXPECT_TRUE(ParseXmlProtocol(u"URL", &protocol) && protocol == kXmlProtocolUrl);
  EXPECT_TRUE(ParseXmlProtocol(u"None", &protocol) && protocol == kXmlProtocolNone);
  EXPECT_FALSE(ParseXmlProtocol(u"unc", &protocol));
  EXPECT_STREQ(XmlProtocolText(9), "None");

  // The range is that of a signed 32-bit number, so 2147483647 passes and 2147483648 fails. Only a
  // minus sign may come before the digits, and nothing may follow them.
  const struct {
    std::u16string text;
    bool valid;
    LONG value;
  } kNumbers[] = {
      {u"0", true, 0},
      {u"8080", true, 8080},
      {u"-1", true, -1},
      {u"05", true, 5},
      {u"2147483647", true, 2147483647},
      {u"-2147483648", true, INT32_MIN},
      {u"2147483648", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u"+1", false, 0},
      {u" 1", false, 0},
      {u"1x", false, 0},
      {u"99999999999", false, 0},
  };
  for (const auto& row : kNumbers) {
    LONG number = 12345;
    EXPECT_EQ(ParseXmlLong(row.text, &number), row.valid) << std::string(row.text.begin(), row.text.end());
    if (row.valid) {
      EXPECT_EQ(number, row.value);
    }
  }

  // The length matters: without it, the leading zero byte would make this string empty.
  EXPECT_EQ(XmlHexText(std::string("\x00\xde\xad\xbe\xef\x7f", 6)), "00DEADBEEF7F");
  std::string bytes;
  ASSERT_TRUE(ParseXmlHex(u"deadBEEF00", &bytes));  // either case reads
  EXPECT_EQ(bytes, std::string("\xde\xad\xbe\xef\x00", 5));
  // Empty hex is valid and gives no bytes, unlike an empty number. An odd count of digits, a 0x
  // prefix or a blank is refused.
  EXPECT_TRUE(ParseXmlHex(u"", &bytes) && bytes.empty());
  for (const char16_t* text : {u"abc", u"zz", u"0x00", u"12 3"}) EXPECT_FALSE(ParseXmlHex(text, &bytes));

  GUID guid{};
  // Lower case reads, but upper case is written; nothing may follow the closing brace.
  ASSERT_TRUE(ParseXmlGuid(u"{c0ffee00-1234-4567-89ab-cdef01234567}", &guid));
  EXPECT_EQ(XmlGuidText(guid), "{C0FFEE00-1234-4567-89AB-CDEF01234567}");
  EXPECT_FALSE(ParseXmlGuid(u"C0FFEE00-1234-4567-89AB-CDEF01234567", &guid));
  EXPECT_FALSE(ParseXmlGuid(u"{C0FFEE00-1234-4567-89AB-CDEF01234567}x", &guid));
}

}  // namespace
