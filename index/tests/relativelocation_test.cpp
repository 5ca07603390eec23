// The relative-location rule, in both widths.
#include <gtest/gtest.h>

#include <string>

#include "storage/util/relativelocation.h"

namespace {

struct LocationCase {
  const char* location;
  bool accepted;
};

const LocationCase kLocations[] = {
    {"", true},
    {"\\", true},
    {"/", true},
    {"\\pkg\\snf.xml", true},
    {"/pkg/snf.xml", true},
    {"\\pkg/mixed\\seps.txt", true},
    {"\\a\\\\b", true},           // an empty name inside
    {"\\dir\\", true},            // a trailing separator
    {"\\...\\x", true},           // three dots are a name
    {"\\.hidden\\x..y", true},
    {"\\caf\xc3\xa9.txt", true},  // bytes above 0x7F
    {"snf.xml", false},           // no leading separator
    {"\\\\server\\share", false},
    {"//server/share", false},
    {"\\/x", false},
    {"\\..\\..\\x\\snf.xml", false},
    {"..\\..\\x\\snf.xml", false},
    {"\\a\\..", false},
    {"\\a\\.\\b", false},
    {"\\.", false},
    {"\\C:\\x", false},
    {"\\a:b", false},
    {"\\a<b", false},
    {"\\a>b", false},
    {"\\a\"b", false},
    {"\\a|b", false},
    {"\\a?b", false},
    {"\\a*b", false},
    {"\\a\tb", false},
    {"\\a\x1f", false},
};

TEST(RelativeLocation, OneRuleForBothWidths) {
  for (const LocationCase& c : kLocations) {
    const std::string narrow = c.location;
    const std::u16string wide(narrow.begin(), narrow.end());  // bytes as units: the rule looks at ASCII only
    EXPECT_EQ(IsRelativeLocation(narrow), c.accepted) << narrow;
    EXPECT_EQ(IsRelativeLocation(wide), c.accepted) << narrow;
    const HRESULT expected = c.accepted ? S_OK : MakeHr(0x8007007Bu);
    EXPECT_EQ(CheckRelativeLocation(narrow), expected) << narrow;
    EXPECT_EQ(CheckRelativeLocation(wide), expected) << narrow;
  }
}

TEST(RelativeLocation, AnEmbeddedNulIsRefused) {
  EXPECT_FALSE(IsRelativeLocation(std::string_view("\\a\0b", 4)));
  EXPECT_FALSE(IsRelativeLocation(std::u16string_view(u"\\a\0b", 4)));
  EXPECT_TRUE(IsRelativeLocation(std::u16string_view(u"\\\u00e9\u4e2d")));
}

}  // namespace
