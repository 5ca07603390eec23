// The locale ids of the environment's locale names.
#include <gtest/gtest.h>

#include "platform/nls/nls.h"

// Encoding and modifier suffixes do not count: de_AT@euro still gives 0x0C07. A name with an
// unknown or missing language, such as xx_YY, _DE or the wrongly cased DE_de, gives 0x0409.
TEST(LocaleIdOfName, TheCountryFirstThenTheLanguageThenEnglish) {
  const struct {
    const char* name;
    DWORD lcid;
  } cases[] = {
      {"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809}, {"en_NZ", 0x0409},      {"de_DE.UTF-8", 0x0407},
      {"de_AT@euro", 0x0C07},  {"de", 0x0407},          {"pt_BR.ISO-8859-1", 0x0416}, {"pt_PT", 0x0816},
      {"C", 0x0409},           {"POSIX", 0x0409},       {"", 0x0409},         {"xx_YY", 0x0409},
      {"_DE", 0x0409},         {"DE_de", 0x0409},
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleIdOfName(c.name), c.lcid) << c.name;
}
