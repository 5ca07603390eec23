/*
 * Checks the conversions between code pages and UTF-16, the ANSI page setting and the lead-byte
 * functions against literal expected values. Most conversion tables run through two helpers that
 * ask for the count, allocate exactly that much and convert, so a disagreement between the two
 * calls shows up as a failed row. The tests share two pieces of state: the thread's last error,
 * which is cleared before a call whose error is checked, and the process-wide ANSI page. Tests
 * that change that page use a fixture that restores it, because others expect CP_ACP to mean 1252.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/nls/nls.h"

namespace {

constexpr DWORD kNone = 0;

struct Wide {
  int count;
  // The thread's last error after the last call made. The table compares it only in rows that
  // expect a failure.
  DWORD error;
  std::u16string text;
};

// Converts with a count query first, then into a buffer of exactly that size.
Wide ToWide(UINT cp, DWORD flags, const std::string& bytes) {
  // Clears what an earlier call left behind, so that the error returned belongs to this
  // conversion.
  SetLastError(kNone);
  const int need = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  // A count of 0 means failure here, and the error is read before any other call can replace it.
  // An empty `bytes` also ends here, since length 0 is refused.
  if (need == 0) return {0, GetLastError(), {}};
  std::u16string out(static_cast<size_t>(need), u'\0');
  const int got = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), need);
  // The text is kept only when both calls agree on the count; otherwise it stays empty and the
  // comparison of a row with non-empty text fails.
  return {got, GetLastError(), got == need ? out : std::u16string()};
}

struct Narrow {
  int count;
  DWORD error;
  std::string bytes;
  BOOL usedDefault;
};

// Runs the same two steps for the other direction. `askUsed` decides whether the call gets a
// pointer for the default-character flag at all, because for 65001 passing one is itself an error.
Narrow ToBytes(UINT cp, DWORD flags, const std::u16string& text, const char* defaultChar, bool askUsed) {
  SetLastError(kNone);
  // -1 is neither TRUE nor FALSE, so a result of -1 shows that the flag was never written.
  BOOL used = -1;
  BOOL* usedPtr = askUsed ? &used : nullptr;
  const int len = static_cast<int>(text.size());
  const int need = WideCharToMultiByte(cp, flags, text.data(), len, nullptr, 0, defaultChar, usedPtr);
  if (need == 0) return {0, GetLastError(), {}, used};
  std::string out(static_cast<size_t>(need), '\0');
  // Reset after the count query, so that the value returned comes from the call that converts and
  // not from the query.
  used = -1;
  const int got = WideCharToMultiByte(cp, flags, text.data(), len, out.data(), need, defaultChar, usedPtr);
  return {got, GetLastError(), got == need ? out : std::string(), used};
}

std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

// Tests that change the ANSI page put 1252 back, so the others see the
// page a process starts with whichever way the binary is run.
class AnsiCodePage : public testing::Test {
 protected:
  // Runs even after a failed ASSERT has left the test body early, so a failure cannot pass a
  // changed page on to the next test.
  void TearDown() override { SetAnsiCodePage(1252); }
};

// ---- every byte of 1252 ----

// Windows' 1252 at 0x80-0x9F; the rest of the page is Latin-1.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

TEST(CodePage1252, EveryByteRoundTrips) {
  std::string all;
  std::u16string expected;
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
    // Only 0x80 to 0x9F needs the table: byte 0x80 takes entry 0, U+20AC, while 0xE9 is simply
    // U+00E9.
    expected.push_back(b >= 0x80 && b < 0xA0 ? k1252High[b - 0x80] : static_cast<char16_t>(b));
  }
  // The strict flag must reject no byte, not even 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which become
  // the C1 controls of the same value. Byte 0 is converted like the rest, since the length is
  // explicit.
  const Wide wide = ToWide(1252, MB_ERR_INVALID_CHARS, all);
  // Stops the test on a wrong count, as the loop below indexes 256 units.
  ASSERT_EQ(wide.count, 256);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(wide.text[b], expected[b]) << "byte " << b;

  const Narrow back = ToBytes(1252, WC_NO_BEST_FIT_CHARS, wide.text, nullptr, true);
  ASSERT_EQ(back.count, 256);
  EXPECT_EQ(back.bytes, all);
  // Equal bytes alone would not prove the mapping: a real "?" and a substituted one look the same,
  // and this flag tells them apart.
  EXPECT_EQ(back.usedDefault, FALSE);
}

// ---- multibyte to UTF-16 ----

struct ToWideCase {
  const char* name;
  UINT cp;
  DWORD flags;
  std::string bytes;
  std::u16string text;  // expected when error is 0
  DWORD error;
};

TEST(MultiByteToWideChar, Table) {
  // Ill-formed UTF-8 is replaced per maximal ill-formed part. E2 82 before "A" is one unfinished
  // sequence and gives one U+FFFD, but in ED A0 80 the A0 cannot follow ED, so each of the three
  // bytes gives its own. Rows with an embedded NUL pass a length to std::string, which would
  // otherwise stop at the NUL. "\xE2\x82" "A" is split because A is a hex digit and would join the
  // escape.
  const ToWideCase cases[] = {
      {"1252 euro", 1252, 0, "\x80", u"\u20AC", 0},
      {"CP_ACP is 1252 by default", CP_ACP, 0, "\xE9", u"\u00E9", 0},
      {"CP_OEMCP is 437", CP_OEMCP, 0, "\x82", u"\u00E9", 0},
      {"1251", 1251, 0, "\xC0", u"\u0410", 0},
      {"1253 undefined byte", 1253, 0, "a\xAA", u"a\uFFFD", 0},
      {"1253 undefined byte, strict", 1253, MB_ERR_INVALID_CHARS, "a\xAA", u"", 1113},
      {"874", 874, 0, "\xA1", u"\u0E01", 0},
      {"1258 combining mark stays apart", 1258, MB_PRECOMPOSED, "a\xEC", u"a\u0301", 0},
      {"1255 point stays apart", 1255, MB_PRECOMPOSED, "\xE0\xC8", u"\u05D0\u05B8", 0},
      {"932 hiragana", 932, 0, "\x82\xA0", u"\u3042", 0},
      {"932 trail byte is a backslash", 932, MB_ERR_INVALID_CHARS, "\x95\x5C", u"\u8868", 0},
      {"932 half-width katakana", 932, 0, "\xB1", u"\uFF71", 0},
      {"932 lone lead byte, strict", 932, MB_ERR_INVALID_CHARS, "\x81", u"", 1113},
      {"932 lone lead byte", 932, 0, "\x81", u"\uFFFD", 0},
      {"932 lead byte before a space", 932, 0, "\x81 ", u"\uFFFD ", 0},
      {"932 lead byte before a NUL", 932, 0, std::string("\x81\0", 2), Units({0xFFFD, 0}), 0},
      {"936 euro", 936, 0, "\x80", u"\u20AC", 0},
      {"936", 936, 0, "\xD6\xD0", u"\u4E2D", 0},
      {"949", 949, 0, "\xB0\xA1", u"\uAC00", 0},
      {"950", 950, 0, "\xA4\x40", u"\u4E00", 0},
      {"UTF-8 two and four bytes", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9\xF0\x9F\x98\x80",
       u"\u00E9\U0001F600", 0},
      {"UTF-8 overlong, strict", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC0\xAF", u"", 1113},
      {"UTF-8 overlong", CP_UTF8, 0, "\xC0\xAF", u"\uFFFD\uFFFD", 0},
      {"UTF-8 encoded surrogate, strict", CP_UTF8, MB_ERR_INVALID_CHARS, "\xED\xA0\x80", u"", 1113},
      {"UTF-8 encoded surrogate", CP_UTF8, 0, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", 0},
      {"UTF-8 above U+10FFFF, strict", CP_UTF8, MB_ERR_INVALID_CHARS, "\xF4\x90\x80\x80", u"", 1113},
      {"UTF-8 truncated sequence is one U+FFFD", CP_UTF8, 0, "\xE2\x82" "A", u"\uFFFDA", 0},
      {"embedded NUL converted", 1252, 0, std::string("a\0b", 3), Units({u'a', 0, u'b'}), 0},
      {"UTF-16 is no code page here", 1200, 0, "a", u"", ERROR_INVALID_PARAMETER},
      {"unknown page", 20127, 0, "a", u"", ERROR_INVALID_PARAMETER},
      {"CP_MACCP", 2, 0, "a", u"", ERROR_INVALID_PARAMETER},
  };
  for (const ToWideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Wide got = ToWide(c.cp, c.flags, c.bytes);
    // A failing row needs both a count of 0 and the exact error; its text field is not looked at.
    if (c.error) {
      EXPECT_EQ(got.count, 0);
      EXPECT_EQ(got.error, c.error);
    } else {
      EXPECT_EQ(got.text, c.text);
      EXPECT_EQ(got.count, static_cast<int>(c.text.size()));
    }
  }
}

// ---- UTF-16 to multibyte ----

struct ToBytesCase {
  const char* name;
  UINT cp;
  DWORD flags;
  std::u16string text;
  // Null asks for the page's own default. The rows show that just the first character counts: "*#"
  // yields "*", while the two bytes 81 48 are one character in 932 and are written whole.
  const char* defaultChar;
  bool askUsed;
  std::string bytes;  // expected when error is 0
  // -1 in rows that pass no pointer, matching the start value ToBytes leaves in place. Rows that
  // expect an error do not compare it.
  BOOL usedDefault;
  DWORD error;
};

TEST(WideCharToMultiByte, Table) {
  const ToBytesCase cases[] = {
      {"1252 euro", 1252, 0, u"\u20AC", nullptr, true, "\x80", FALSE, 0},
      {"1252 C1 control", 1252, 0, u"\u009D", nullptr, true, "\x9D", FALSE, 0},
      {"1252 has no best fit", 1252, 0, u"\u0100", nullptr, true, "?", TRUE, 0},
      {"1252 no best fit, flag given", 1252, WC_NO_BEST_FIT_CHARS, u"A\u0100", nullptr, true, "A?", TRUE, 0},
      {"1252 lone surrogate", 1252, 0, Units({0xD800}), nullptr, true, "?", TRUE, 0},
      {"1252 beyond U+FFFF, one default per unit", 1252, 0, u"\U0001F600", nullptr, true, "??", TRUE, 0},
      {"1252 caller's default", 1252, 0, u"x\u0100", "*#", true, "x*", TRUE, 0},
      {"1252 default without asking", 1252, 0, u"\u03A9", nullptr, false, "?", -1, 0},
      {"1253", 1253, 0, u"\u03A9", nullptr, true, "\xD9", FALSE, 0},
      {"1257", 1257, 0, u"\u0100", nullptr, true, "\xC2", FALSE, 0},
      {"1255 letter and point", 1255, 0, u"\u05D0\u05B8", nullptr, true, "\xE0\xC8", FALSE, 0},
      {"1255 has no precomposed form", 1255, 0, u"\uFB2F", nullptr, true, "?", TRUE, 0},
      {"CP_ACP is 1252 by default", CP_ACP, 0, u"\u00FC", nullptr, true, "\xFC", FALSE, 0},
      {"932 hiragana", 932, 0, u"\u3042", nullptr, true, "\x82\xA0", FALSE, 0},
      {"932 yen sign has no best fit", 932, 0, u"\u00A5", nullptr, true, "?", TRUE, 0},
      {"932 backslash", 932, 0, u"\\", nullptr, true, "\\", FALSE, 0},
      {"932 lone surrogate", 932, 0, Units({0xDC00}), nullptr, true, "?", TRUE, 0},
      {"932 double-byte default", 932, 0, u"\u0100", "\x81\x48", true, "\x81\x48", TRUE, 0},
      {"936 euro", 936, 0, u"\u20AC", nullptr, true, "\x80", FALSE, 0},
      {"949", 949, 0, u"\uAC00", nullptr, true, "\xB0\xA1", FALSE, 0},
      {"950", 950, 0, u"\u4E00", nullptr, true, "\xA4\x40", FALSE, 0},
      {"UTF-8 pair", CP_UTF8, 0, u"\u00E9\U0001F600", nullptr, false, "\xC3\xA9\xF0\x9F\x98\x80", -1, 0},
      {"UTF-8 lone surrogate", CP_UTF8, 0, Units({u'a', 0xDC00}), nullptr, false, "a\xEF\xBF\xBD", -1, 0},
      {"UTF-8 lone surrogate, strict", CP_UTF8, WC_ERR_INVALID_CHARS, Units({0xD800, u'a'}), nullptr, false, "",
       -1, 1113},
      {"UTF-8 takes no usedDefault", CP_UTF8, 0, u"a", nullptr, true, "", -1, ERROR_INVALID_PARAMETER},
      {"UTF-8 takes no default", CP_UTF8, 0, u"a", "?", false, "", -1, ERROR_INVALID_PARAMETER},
      {"unknown page", 28591, 0, u"a", nullptr, true, "", -1, ERROR_INVALID_PARAMETER},
  };
  for (const ToBytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Narrow got = ToBytes(c.cp, c.flags, c.text, c.defaultChar, c.askUsed);
    if (c.error) {
      EXPECT_EQ(got.count, 0);
      EXPECT_EQ(got.error, c.error);
    } else {
      EXPECT_EQ(got.bytes, c.bytes);
      EXPECT_EQ(got.count, static_cast<int>(c.bytes.size()));
      EXPECT_EQ(got.usedDefault, c.usedDefault);
    }
  }
}

// ---- counts, lengths and buffers ----

TEST(Conversions, WholeTextsOfACodePage) {
  EXPECT_EQ(CodePageToUtf16(1252, "Caf\xE9 \x80"), u"Caf\u00E9 \u20AC");
  EXPECT_EQ(CodePageToUtf16(1252, ""), u"");
  EXPECT_EQ(CodePageToUtf16(65001, "\xC3"), u"\uFFFD");  // as MultiByteToWideChar without flags
  EXPECT_EQ(CodePageToUtf16(12345, "abc"), u"");           // a page the layer does not know
  // Starts as true so that the check after the first call proves the function writes false when
  // nothing was lost.
  bool lossy = true;
  EXPECT_EQ(Utf16ToCodePage(1252, u"Caf\u00E9", &lossy), "Caf\xE9");
  EXPECT_FALSE(lossy);
  EXPECT_EQ(Utf16ToCodePage(1252, u"\u4E2D!", &lossy), "?!");  // no best fit: the default character
  EXPECT_TRUE(lossy);
  // The underlying call refuses length 0, yet an empty text must still clear the flag, which is
  // true from the conversion before it.
  EXPECT_EQ(Utf16ToCodePage(1252, u"", &lossy), "");
  EXPECT_FALSE(lossy);
}

TEST(Conversions, MinusOneCountsTheNul) {
  // The literal is split because "e" is a hex digit and would be read as part of the \xDF escape.
  const char grusse1252[] = "Gr\xFC\xDF" "e";
  // Five characters and the NUL make 6. The next line has seven units and the NUL; in UTF-8 the
  // two non-ASCII letters take two bytes each, so 2 + 2 + 2 + 1 and the NUL again make 8.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, grusse1252, -1, nullptr, 0), 6);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"Gr\u00FC\u00DFe \u20AC", -1, nullptr, 0, nullptr, nullptr), 8);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"Gr\u00FC\u00DFe", -1, nullptr, 0, nullptr, nullptr), 8);

  WCHAR wide[6];
  ASSERT_EQ(MultiByteToWideChar(1252, 0, grusse1252, -1, wide, 6), 6);
  EXPECT_EQ(std::u16string(wide, 6), Units({u'G', u'r', 0xFC, 0xDF, u'e', 0}));
  char bytes[8];
  ASSERT_EQ(WideCharToMultiByte(1252, 0, u"Gr\u00FC\u00DFe \u20AC", -1, bytes, 8, nullptr, nullptr), 8);
  // The length 8 is given so that the comparison includes the final NUL.
  EXPECT_EQ(std::string(bytes, 8), std::string("Gr\xFC\xDF" "e \x80\0", 8));
}

struct BufferCase {
  const char* name;
  UINT cp;
  std::string bytes;
  std::u16string text;
};

// One unit short fails with ERROR_INSUFFICIENT_BUFFER in both directions,
// with an explicit length and with -1 (which needs room for the NUL).
TEST(Conversions, BufferOneUnitShort) {
  const BufferCase cases[] = {
      {"1252", 1252, "abc", u"abc"},
      {"932", 932, "\x82\xA0\x82\xA2", u"\u3042\u3044"},
      {"UTF-8", CP_UTF8, "\xC3\xA9\xF0\x9F\x98\x80", u"\u00E9\U0001F600"},
  };
  for (const BufferCase& c : cases) {
    for (const bool minusOne : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (minusOne ? ", length -1" : ", explicit length"));
      const int byteLen = minusOne ? -1 : static_cast<int>(c.bytes.size());
      const int textLen = minusOne ? -1 : static_cast<int>(c.text.size());
      // The UTF-8 row holds 6 bytes and 3 units, so length -1 needs 7 and 4. Each row needs at
      // least two units even without the NUL: one less than a need of 1 would be size 0, which
      // asks for the count instead of failing.
      const int wideNeed = static_cast<int>(c.text.size()) + (minusOne ? 1 : 0);
      const int byteNeed = static_cast<int>(c.bytes.size()) + (minusOne ? 1 : 0);

      // One unit more than the call is told about, filled with a marker, so that a write past the
      // stated size is detected.
      std::vector<WCHAR> wide(static_cast<size_t>(wideNeed) + 1, u'\x7777');
      SetLastError(kNone);
      // c_str() matters here, since with length -1 the call reads on until it meets a NUL.
      EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.bytes.c_str(), byteLen, wide.data(), wideNeed - 1), 0);
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      // Exactly the needed size must succeed in the same buffer, which places the limit between
      // `wideNeed - 1` and `wideNeed`.
      ASSERT_EQ(MultiByteToWideChar(c.cp, 0, c.bytes.c_str(), byteLen, wide.data(), wideNeed), wideNeed);
      EXPECT_EQ(std::u16string(wide.data(), c.text.size()), c.text);
      EXPECT_EQ(wide[static_cast<size_t>(wideNeed)], u'\x7777');  // nothing beyond the count
      if (minusOne) {
        EXPECT_EQ(wide[c.text.size()], 0);
      }

      std::vector<char> bytes(static_cast<size_t>(byteNeed) + 1, '#');
      SetLastError(kNone);
      EXPECT_EQ(WideCharToMultiByte(c.cp, 0, c.text.c_str(), textLen, bytes.data(), byteNeed - 1, nullptr, nullptr),
                0);
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      ASSERT_EQ(WideCharToMultiByte(c.cp, 0, c.text.c_str(), textLen, bytes.data(), byteNeed, nullptr, nullptr),
                byteNeed);
      EXPECT_EQ(std::string(bytes.data(), c.bytes.size()), c.bytes);
      EXPECT_EQ(bytes[static_cast<size_t>(byteNeed)], '#');
      if (minusOne) {
        EXPECT_EQ(bytes[c.bytes.size()], '\0');
      }
    }
  }
}

TEST(Conversions, BadArgumentsAreInvalidParameter) {
  WCHAR wide[4];
  char bytes[4];
  // Each row spoils one argument and keeps the others valid, so a failure can be traced to that
  // argument. The calls are stored as lambdas because the last error must be cleared just before
  // each one runs.
  const struct {
    const char* name;
    std::function<int()> call;
  } cases[] = {
      {"null source", [&] { return MultiByteToWideChar(1252, 0, nullptr, 1, wide, 4); }},
      {"length 0", [&] { return MultiByteToWideChar(1252, 0, "a", 0, wide, 4); }},
      {"length -2", [&] { return MultiByteToWideChar(1252, 0, "a", -2, wide, 4); }},
      {"negative size", [&] { return MultiByteToWideChar(1252, 0, "a", 1, wide, -1); }},
      {"null buffer with a size", [&] { return MultiByteToWideChar(1252, 0, "a", 1, nullptr, 4); }},
      {"wide null source", [&] { return WideCharToMultiByte(1252, 0, nullptr, 1, bytes, 4, nullptr, nullptr); }},
      {"wide length 0", [&] { return WideCharToMultiByte(1252, 0, u"a", 0, bytes, 4, nullptr, nullptr); }},
      {"wide negative size", [&] { return WideCharToMultiByte(1252, 0, u"a", 1, bytes, -1, nullptr, nullptr); }},
      {"wide null buffer with a size",
       [&] { return WideCharToMultiByte(1252, 0, u"a", 1, nullptr, 4, nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row expects the same error, so without this the value left by one row would let the
    // next pass.
    SetLastError(kNone);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// ---- the ANSI page ----

TEST_F(AnsiCodePage, OnlySingleByteWindowsPagesAreTaken) {
  EXPECT_EQ(GetACP(), 1252u);
  const struct {
    std::vector<UINT> settings;
    // 1249 and 1259 lie just outside the accepted range and 1250 and 1258 at its ends. {1251,
    // 65001} expects 1251: a refused value keeps the page in force and does not go back to 1252.
    UINT expected;
  } cases[] = {
      {{65001}, 1252}, {{932}, 1252},        {{936}, 1252}, {{1249}, 1252}, {{1259}, 1252}, {{0}, 1252},
      {{1251}, 1251},  {{1251, 65001}, 1251}, {{874}, 874}, {{1258}, 1258}, {{1250, 1257}, 1257},
  };
  for (const auto& c : cases) {
    // Each row starts from 1252, whatever the previous one set. `settings` must not be empty,
    // because the failure message reads its last element.
    SetAnsiCodePage(1252);
    for (const UINT cp : c.settings) SetAnsiCodePage(cp);
    EXPECT_EQ(GetACP(), c.expected) << "after setting " << c.settings.back();
  }
}

TEST_F(AnsiCodePage, CpAcpFollowsTheSetting) {
  SetAnsiCodePage(1251);
  // 0xC0 would be U+00C0 under 1252, so this result shows that CP_ACP is resolved at the time of
  // the call.
  EXPECT_EQ(ToWide(CP_ACP, 0, "\xC0").text, u"\u0410");
  // 1251 has the Cyrillic letter but no U+00E9, which therefore becomes "?".
  EXPECT_EQ(ToBytes(CP_ACP, 0, u"\u0410\u00E9", nullptr, true).bytes, "\xC0?");
  EXPECT_FALSE(IsDBCSLeadByteEx(CP_ACP, 0x81));
}

TEST_F(AnsiCodePage, AnsiToWideIsMbstowcs) {
  const char text[] = "Gr\xFC\xDF" "e";
  EXPECT_EQ(AnsiToWide(nullptr, text, 0), 5u);

  WCHAR exact[5];
  ASSERT_EQ(AnsiToWide(exact, text, 5), 5u);  // no room for the NUL: none written
  EXPECT_EQ(std::u16string(exact, 5), u"Gr\u00FC\u00DFe");

  WCHAR roomy[8];
  // The marker shows where writing stops: of the seven units compared below, five are text, the
  // sixth is the NUL and the seventh must still be "#".
  std::fill(std::begin(roomy), std::end(roomy), u'#');
  ASSERT_EQ(AnsiToWide(roomy, text, 8), 5u);
  EXPECT_EQ(std::u16string(roomy, 7), Units({u'G', u'r', 0xFC, 0xDF, u'e', 0, u'#'}));

  WCHAR shortBuf[3];
  // A buffer that is too short is no error here, unlike in MultiByteToWideChar: the first 3 units
  // are written and counted, without a NUL.
  EXPECT_EQ(AnsiToWide(shortBuf, text, 3), 3u);
  EXPECT_EQ(std::u16string(shortBuf, 3), u"Gr\u00FC");

  EXPECT_EQ(AnsiToWide(roomy, nullptr, 8), static_cast<size_t>(-1));
  // Every byte converts in 1252, so an invalid sequence needs another page; 1253 has no character
  // at 0xAA. The count query must report it too, not only the call that writes.
  SetAnsiCodePage(1253);
  EXPECT_EQ(AnsiToWide(roomy, "a\xAA", 8), static_cast<size_t>(-1));
  EXPECT_EQ(AnsiToWide(nullptr, "a\xAA", 0), static_cast<size_t>(-1));
}

// ---- lead bytes ----

TEST(LeadBytes, RangesOfThePages) {
  // The rows sit on both sides of the range limits. In 932 the gap from 0xA0 to 0xDF matters,
  // because it holds single-byte characters such as 0xB1, the half-width katakana in the
  // conversion table.
  const struct {
    UINT cp;
    BYTE b;
    BOOL lead;
  } cases[] = {
      {932, 0x80, FALSE}, {932, 0x81, TRUE},  {932, 0x9F, TRUE},  {932, 0xA0, FALSE}, {932, 0xDF, FALSE},
      {932, 0xE0, TRUE},  {932, 0xFC, TRUE},  {932, 0xFD, FALSE}, {936, 0x80, FALSE}, {936, 0x81, TRUE},
      {936, 0xFE, TRUE},  {936, 0xFF, FALSE}, {949, 0x81, TRUE},  {949, 0xFE, TRUE},  {950, 0xA4, TRUE},
      {950, 0xFF, FALSE}, {1252, 0x81, FALSE}, {CP_UTF8, 0xE3, FALSE}, {CP_ACP, 0x81, FALSE}, {932, 0x41, FALSE},
  };
  for (const auto& c : cases) {
    // The byte is widened to int so that a failure prints its number and not a character.
    EXPECT_EQ(IsDBCSLeadByteEx(c.cp, c.b), c.lead) << "page " << c.cp << " byte " << int{c.b};
  }
  // FALSE is also the normal answer for a page without lead bytes, so only the last error shows
  // that page 1200 was refused.
  SetLastError(kNone);
  EXPECT_FALSE(IsDBCSLeadByteEx(1200, 0x81));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LeadBytes, CharNextStepsOverPairs) {
  const char text[] = "\x95\x5C\x41";  // a character whose trail byte is a backslash, then "A"
  const char* p = CharNextExA(932, text, 0);
  EXPECT_EQ(p, text + 2);
  // Continues from the returned pointer, as a caller walking a text does. Starting on the trail
  // byte instead would take 0x5C for a backslash.
  p = CharNextExA(932, p, 0);
  EXPECT_EQ(p, text + 3);
  EXPECT_EQ(CharNextExA(932, p, 0), text + 3);  // the NUL stays put

  const char lone[] = "\x81";  // a lead byte before the NUL steps 1
  EXPECT_EQ(CharNextExA(932, lone, 0), lone + 1);
  // The same bytes step by 1 under a page without lead bytes; the CP_ACP line expects the ANSI
  // page to be 1252 at this point.
  EXPECT_EQ(CharNextExA(1252, text, 0), text + 1);
  EXPECT_EQ(CharNextExA(CP_ACP, text, 0), text + 1);
}

// ---- threads ----

TEST(Conversions, ThreadsConvertIndependently) {
  // "abc" is a separate literal because its letters are hex digits and would extend the \xB1
  // escape.
  const std::string bytes = "\x82\xA0\x95\x5C\xB1" "abc";
  const std::u16string text = ToWide(932, 0, bytes).text;
  ASSERT_EQ(text, u"\u3042\u8868\uFF71abc");
  std::vector<std::thread> threads;
  // One counter per thread, each written by its own thread alone, so no lock is needed. The vector
  // must not be resized while they run.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs; the
    // rest is shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Switching page on every turn makes the threads use both double-byte pages at overlapping
        // times, so conversion state wrongly shared between calls could spoil a result.
        const UINT cp = (i % 2) ? 932 : 936;
        const std::u16string source = cp == 932 ? text : u"\u4E2D\u20AC";
        char out[32];
        const int n = WideCharToMultiByte(cp, 0, source.data(), static_cast<int>(source.size()), out, 32,
                                          nullptr, nullptr);
        WCHAR back[32];
        // If the first conversion fails, `m` is 0 and the text built from `back` is empty, which
        // differs from the source and counts as a failure.
        const int m = n > 0 ? MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, out, n, back, 32) : 0;
        if (std::u16string(back, static_cast<size_t>(m)) != source) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  // The counters may be read only after every thread has been joined.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
