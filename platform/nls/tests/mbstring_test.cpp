#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/nls/nls.h"

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

int Sign(int v) { return (v > 0) - (v < 0); }

class MbsCompare : public testing::Test {
 protected:
  void TearDown() override { SetAnsiCodePage(1252); }
};

TEST_F(MbsCompare, Table) {
  const struct {
    UINT acp;
    const char* a;
    const char* b;
    int cmp;   // sign of _mbscmp
    int icmp;  // sign of _mbsicmp
  } cases[] = {
      {1252, "\xE9", "\xC9", 1, 0},             // é, É
      {1252, "Gr\xFC\xDF" "e", "GR\xDC\xDF" "E", 1, 0},
      {1252, "\xFF", "\x9F", 1, 0},             // ÿ and Ÿ form a pair of the page
      {1252, "\xDF", "SS", 1, 1},               // ß has no one-character capital
      {1252, "abc", "abd", -1, -1},
      {1252, "ab", "abc", -1, -1},
      {1252, "Z", "a", -1, 1},                  // compared as lower case: "z" after "a"
      {1252, "_", "a", -1, -1},
      {1252, "\x80", "a", 1, 1},                // bytes compare unsigned
      {1251, "\xE0", "\xC0", 1, 0},             // Cyrillic а, А
      {1254, "\xDD", "i", 1, 1},                // İ and i are no one-to-one pair
      {1254, "\xFD", "I", 1, 1},                // nor ı and I
      {1253, "\xF3", "\xD3", 1, 0},             // σ, Σ
      {1252, "", "", 0, 0},
  };
  for (const auto& c : cases) {
    SetAnsiCodePage(c.acp);
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " under " + std::to_string(c.acp));
    EXPECT_EQ(Sign(_mbscmp(U(c.a), U(c.b))), c.cmp);
    EXPECT_EQ(Sign(_mbsicmp(U(c.a), U(c.b))), c.icmp);
    EXPECT_EQ(Sign(_mbsicmp(U(c.b), U(c.a))), -c.icmp);
  }
  EXPECT_EQ(_mbscmp(nullptr, U("a")), INT_MAX);
  EXPECT_EQ(_mbsicmp(U("a"), nullptr), INT_MAX);
}

// The byte comparisons fold the ASCII letters only, under every page.
TEST_F(MbsCompare, AsciiOnlyComparisonsWithoutCase) {
  const struct {
    const char* a;
    const char* b;
    size_t count;  // SIZE_MAX: _stricmp
    int sign;
  } cases[] = {
      {"FILE://lib", "file://LIB", SIZE_MAX, 0},
      {"FILE://lib", "file://", 7, 0},
      {"abcX", "ABCy", 3, 0},
      {"abc", "ABD", SIZE_MAX, -1},
      {"ab", "ABC", SIZE_MAX, -1},
      {"ab", "ABC", 2, 0},
      {"Z", "a", SIZE_MAX, 1},      // compared as lower case: "z" after "a"
      {"_", "a", SIZE_MAX, -1},     // "_" lies between the capitals and the small letters
      {"\xE9", "\xC9", SIZE_MAX, 1},  // é and É are not ASCII: never folded
      {"\x80", "a", SIZE_MAX, 1},    // bytes compare unsigned
      {"x", "y", 0, 0},
  };
  for (const UINT acp : {1252u, 1251u}) {
    SetAnsiCodePage(acp);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.a) + " / " + c.b + " under " + std::to_string(acp));
      const int got = c.count == SIZE_MAX ? _stricmp(c.a, c.b) : _strnicmp(c.a, c.b, c.count);
      const int back = c.count == SIZE_MAX ? _stricmp(c.b, c.a) : _strnicmp(c.b, c.a, c.count);
      EXPECT_EQ(Sign(got), c.sign);
      EXPECT_EQ(Sign(back), -c.sign);
    }
  }
  EXPECT_EQ(_stricmp(nullptr, "a"), INT_MAX);
  EXPECT_EQ(_strnicmp("a", nullptr, 1), INT_MAX);
}

TEST(MbsCounts, LengthsAndByteCounts) {
  EXPECT_EQ(_mbslen(U("Gr\xFC\xDF" "e")), 5u);
  EXPECT_EQ(_mbslen(U("")), 0u);
  EXPECT_EQ(_mbsnbcnt(U("Gr\xFC\xDF" "e"), 3), 3u);
  EXPECT_EQ(_mbsnbcnt(U("ab"), 5), 2u);
  EXPECT_EQ(_mbsnbcnt(U("ab"), 0), 0u);
  EXPECT_EQ(_mbslen(nullptr), 0u);
}

TEST(MbsCopy, CopiesCountBytesAndPads) {
  unsigned char buf[8];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(_mbsnbcpy(buf, U("abcdef"), 3), buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abc#");  // no terminator added

  std::memset(buf, '#', sizeof buf);
  _mbsnbcpy(buf, U("ab"), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), std::string("ab\0\0\0#", 6));
}

}  // namespace
