/*
 * Checks case mapping and comparison of UTF-16 text, the strict conversions to and from UTF-8, and
 * the escaping of control characters. Most checks run through tables of inputs and expected
 * results. Comparisons are reduced to their sign, so the size of a difference is not pinned down,
 * and failed conversions must leave the caller's output as it was.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/nls/nls.h"

namespace {

std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

// U+10428 can only become U+10400 if both halves of the pair are joined before mapping. In the
// rows with a lone surrogate, the letter beside it must still change case.
TEST(U16Case, UpperAndLower) {
  const struct {
    std::u16string in;
    std::u16string upper;
    std::u16string lower;
  } cases[] = {
      {u"\u00DF", u"\u00DF", u"\u00DF"},                    // ß has no one-code-point capital
      {u"\u00E9", u"\u00C9", u"\u00E9"},                    // é
      {u"\U00010428", u"\U00010400", u"\U00010428"},        // a Deseret letter, beyond the BMP
      {u"\U00010400", u"\U00010400", u"\U00010428"},
      {u"Gr\u00FC\u00DFe", u"GR\u00DC\u00DFE", u"gr\u00FC\u00DFe"},
      {u"\u03A3\u03C3", u"\u03A3\u03A3", u"\u03C3\u03C3"},  // Σσ
      {Units({u'a', 0xD801}), Units({u'A', 0xD801}), Units({u'a', 0xD801})},  // a lone surrogate stays
      {Units({0xDC28, u'b'}), Units({0xDC28, u'B'}), Units({0xDC28, u'b'})},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U16Upper(c.in), c.upper);
    EXPECT_EQ(U16Lower(c.in), c.lower);
  }
}

// The helpers pass their own locale object to the mapping, so setlocale has no say in it. The test
// needs a system that offers C.UTF-8, as the helpers' fallback to "C" would leave these letters
// alone.
TEST(U16Case, IgnoresTheProcessLocale) {
  // The plain C process locale knows no letters beyond ASCII; the helpers
  // case them all the same.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(U16Upper(u"\u00E9\u0444"), u"\u00C9\u0424");
  EXPECT_EQ(U16CompareNoCase(u"\u00E9", u"\u00C9"), 0);
}

TEST(U16Text, LengthAndCompare) {
  // Lengths count code units, not characters: U+10400 is stored as a surrogate pair and counts as
  // 2.
  EXPECT_EQ(U16Length(u"Gr\u00FC\u00DFe"), 5u);
  EXPECT_EQ(U16Length(u"\U00010400"), 2u);
  EXPECT_EQ(U16Length(u""), 0u);
  EXPECT_EQ(U16Length(nullptr), 0u);

  // The two columns can differ in sign: "Z" (0x5A) sorts before "a" (0x61), but lowered to "z"
  // (0x7A) it sorts after.
  const struct {
    const char16_t* a;
    const char16_t* b;
    int cmp;
    int nocase;
  } cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"abd", -1, -1},
      {u"ab", u"abc", -1, -1},
      {u"Z", u"a", -1, 1},
      {u"\u00E9", u"\u00C9", 1, 0},
      {u"Gr\u00FC\u00DFe", u"GR\u00DCSSE", 1, 1},  // no full case folding
      {u"\U00010400", u"\U00010428", -1, 0},
      {u"\U00010400", u"\uE000", -1, -1},  // by code unit: a surrogate before U+E000
  };
  for (const auto& c : cases) {
    const int cmp = U16Compare(c.a, c.b);
    const int nocase = U16CompareNoCase(c.a, c.b);
    EXPECT_EQ((cmp > 0) - (cmp < 0), c.cmp);
    EXPECT_EQ((nocase > 0) - (nocase < 0), c.nocase);
  }
}

TEST(Utf8, ToUtf16Table) {
  const struct {
    const char* name;
    std::string in;
    bool ok;
    std::u16string out;
  } cases[] = {
      {"ASCII", "abc", true, u"abc"},
      {"empty", "", true, u""},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, u"\u00E9\u20AC\U0001F600"},
      {"embedded NUL", std::string("a\0b", 3), true, Units({u'a', 0, u'b'})},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
      {"overlong slash", "\xC0\xAF", false, u""},
      {"overlong three bytes", "\xE0\x80\xAF", false, u""},
      {"encoded surrogate", "\xED\xA0\x80", false, u""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, u""},
      {"truncated", "\xE2\x82", false, u""},
      {"stray continuation", "a\x80", false, u""},
      {"byte FE", "\xFE", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker text shows whether a failed conversion wrote to the output; even "a\x80", whose
    // first byte is valid, must leave it whole.
    std::u16string out = u"untouched";
    EXPECT_EQ(Utf8ToUtf16(c.in, &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.out : u"untouched");
  }
}

TEST(Utf8, FromUtf16Table) {
  const struct {
    const char* name;
    std::u16string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"ASCII", u"abc", true, "abc"},
      {"pair", u"\u00E9\U0001F600", true, "\xC3\xA9\xF0\x9F\x98\x80"},
      {"U+FFFF", u"\uFFFF", true, "\xEF\xBF\xBF"},
      {"lone high surrogate", Units({u'a', 0xD800}), false, ""},
      {"lone low surrogate", Units({0xDC00, u'a'}), false, ""},
      {"reversed pair", Units({0xDC00, 0xD800}), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "untouched";
    EXPECT_EQ(Utf16ToUtf8(c.in, &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.out : "untouched");
    // The replacing form takes what converts and writes U+FFFD for the rest.
    if (c.ok) {
      EXPECT_EQ(Utf16ToUtf8Replacing(c.in), c.out);
    }
  }
  EXPECT_EQ(Utf16ToUtf8Replacing(Units({u'a', 0xD800})), "a\xEF\xBF\xBD");
  // The first 0xDC00 has no partner and becomes EF BF BD. The units 0xD800 0xDE00 then form
  // U+10200, which encodes as F0 90 88 80.
  EXPECT_EQ(Utf16ToUtf8Replacing(Units({0xDC00, 0xD800, 0xDE00})), "\xEF\xBF\xBD\xF0\x90\x88\x80");
}

// A carriage return survives only directly before a line feed, so "\r\r\n" shows its first one
// escaped and keeps the other two characters. In the last row A0 lies just above the control range
// and the lone 80 has no C2 before it, so both pass through.
TEST(EscapeControls, ShowsEveryControlCharacterAndKeepsTheRest) {
  const struct {
    std::string text;
    bool keepLineBreaks, utf8;
    std::string shown;
  } rows[] = {
      {"plain \\ text", false, true, "plain \\ text"},
      {"a\rb", true, true, "a\\rb"},
      {"a\r\nb\nc\td", true, true, "a\r\nb\nc\td"},
      {"a\r\nb\nc\td", false, true, "a\\r\\nb\\nc\\td"},
      {"\r\r\n", true, false, "\\r\r\n"},
      {std::string("\x00\x1b[2J\x07\x7f", 7), true, true, "\\x00\\x1b[2J\\x07\\x7f"},
      {"\xc2\x9b" "31m \xc2\x85", true, true, "\\u009b31m \\u0085"},
      {"\xc2\x9b", true, false, "\xc2\x9b"},           // 8-bit text: two characters of its page
      {"\xc2\xa0 \xe2\x82\xac \x80", true, true, "\xc2\xa0 \xe2\x82\xac \x80"},
  };
  for (const auto& row : rows) EXPECT_EQ(EscapeControls(row.text, row.keepLineBreaks, row.utf8), row.shown) << row.text;
}

}  // namespace
