// The relative-location rule, in both widths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// The own files of a library and of a CID, in every spelling the file
// system takes for them, against the locations that only look alike.
std::vector<std::string> Spellings(const std::string& location) {
  std::string backslashes = location, doubled;
  for (char& c : backslashes)
    if (c == '/') c = '\\';
  for (size_t i = 0; i < location.size(); ++i) doubled += i > 0 && location[i] == '/' ? "//" : location.substr(i, 1);
  return {location, backslashes, doubled};
}

std::vector<std::string> LibraryOwnFiles() {
  std::vector<std::string> own = {"/index",          "/index/",         "/index/db.inf", "/INDEX/DB2.INF",
                                  "/index/cache1.dat", "/index/anything", "/mcid.lok",     "/MCID.LOK",
                                  "/mcid.lok.",      "/mcid.lok ",      "/index./db.inf", "/index /x",
                                  "/ /mcid.lok"};
  for (unsigned n = 0; n <= 10; ++n) {
    char lower[32], upper[32];
    std::snprintf(lower, sizeof lower, "/index/%08x.db", n);
    std::snprintf(upper, sizeof upper, "/index/%08X.db", n);
    own.insert(own.end(), {lower, upper, std::string(upper, std::strlen(upper) - 2) + "tmp"});
  }
  return own;
}

const char* const kCidOwnFiles[] = {"/mcidchk.dat", "/MCIDCHK.DAT", "/mcidchk.old", "/write.lok",
                                    "/Write.Lok.",  "/sxrename.lok", "/SXRENAME.LOK"};
// Locations that only look like own files, refused by neither root.
const char* const kLookAlikes[] = {"/indexes/db.inf", "/pkg/index/db.inf", "/pkg/mcid.lok", "/mcid.lok2",
                                   "/sub/write.lok",  "/sub/mcidchk.dat",  "/index.txt",    "/xindex/db.inf",
                                   "/mcidchk.dat2",   "/sxrename.lok.bak", "/",             ""};

TEST(ReservedLocation, ARootsOwnFilesAreRefusedInEverySpelling) {
  for (const std::string& own : LibraryOwnFiles()) {
    for (const std::string& spelled : Spellings(own)) {
      const std::u16string wide(spelled.begin(), spelled.end());
      EXPECT_TRUE(IsReservedLocation(spelled, LocationRoot::Library)) << spelled;
      EXPECT_TRUE(IsReservedLocation(wide, LocationRoot::Library)) << spelled;
      EXPECT_EQ(CheckLocationBelow(spelled, LocationRoot::Library), MakeHr(0x8007007Bu)) << spelled;
      EXPECT_EQ(CheckLocationBelow(wide, LocationRoot::Library), MakeHr(0x8007007Bu)) << spelled;
      // A CID has no index folder of its own.
      EXPECT_EQ(CheckLocationBelow(spelled, LocationRoot::Cid), S_OK) << spelled;
    }
  }
  for (const char* own : kCidOwnFiles) {
    for (const std::string& spelled : Spellings(own)) {
      EXPECT_TRUE(IsReservedLocation(spelled, LocationRoot::Cid)) << spelled;
      EXPECT_EQ(CheckLocationBelow(spelled, LocationRoot::Cid), MakeHr(0x8007007Bu)) << spelled;
      EXPECT_EQ(CheckLocationBelow(spelled, LocationRoot::Library), S_OK) << spelled;
    }
  }
  for (const char* alike : kLookAlikes) {
    EXPECT_FALSE(IsReservedLocation(alike, LocationRoot::Library)) << alike;
    EXPECT_FALSE(IsReservedLocation(alike, LocationRoot::Cid)) << alike;
    EXPECT_EQ(CheckLocationBelow(alike, LocationRoot::Library), S_OK) << alike;
    EXPECT_EQ(CheckLocationBelow(alike, LocationRoot::Cid), S_OK) << alike;
  }
}

TEST(ReservedLocation, LettersFoldAsTheFileSystemFoldsThem) {
  // The Kelvin sign's lower case is "k": the file system finds mcid.lok by it.
  EXPECT_TRUE(IsReservedLocation(std::u16string_view(u"/mcid.lo\u212A"), LocationRoot::Library));
  EXPECT_TRUE(IsReservedLocation(std::u16string_view(u"/write.lo\u212A"), LocationRoot::Cid));
  // In CP_ACP (1252) "\xC9" is a letter of its own, not an "e".
  EXPECT_FALSE(IsReservedLocation("/ind\xC9x/db.inf", LocationRoot::Library));
  // Not relative: refused before the names are looked at.
  EXPECT_EQ(CheckLocationBelow("..\\index\\db.inf", LocationRoot::Library), MakeHr(0x8007007Bu));
}

}  // namespace
