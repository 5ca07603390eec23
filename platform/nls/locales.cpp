// The locale ids of the locale names of the environment.
#include <string>

#include "platform/nls/nls.h"

namespace {

struct LocaleName {
  const char* language;
  const char* country;  // null: the language's default
  DWORD lcid;
};
// The first matching row wins, so a language's null row must come after its rows with a country;
// placed earlier, it would hide them.
const LocaleName kLocaleNames[] = {
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "IE", 0x1809}, {"en", nullptr, 0x0409}, {"de", "DE", 0x0407}, {"de", "AT", 0x0C07},
    {"de", "CH", 0x0807}, {"de", nullptr, 0x0407}, {"fr", "FR", 0x040C}, {"fr", "CA", 0x0C0C},
    {"fr", nullptr, 0x040C}, {"it", nullptr, 0x0410}, {"es", nullptr, 0x0C0A}, {"nl", nullptr, 0x0413},
    {"sv", nullptr, 0x041D}, {"pt", "BR", 0x0416}, {"pt", nullptr, 0x0816}, {"ru", nullptr, 0x0419},
    {"pl", nullptr, 0x0415}, {"ja", nullptr, 0x0411}, {"zh", nullptr, 0x0804}, {"ko", nullptr, 0x0412},
};

}  // namespace

// Matching is exact and case-sensitive. "de_AT.UTF-8@euro" is cut to "de_AT" and gives 0x0C07;
// "de_LU" matches no German country row and ends at the null row, 0x0407.
DWORD LocaleIdOfName(std::string_view name) {
  // language[_COUNTRY][.codeset][@modifier]
  const size_t cut = name.find_first_of(".@");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  const size_t bar = name.find('_');
  const std::string_view language = name.substr(0, bar);
  // Without an underscore the country is empty, which equals no country in the table, so only the
  // language's null row can match.
  const std::string_view country = bar == std::string_view::npos ? std::string_view() : name.substr(bar + 1);
  for (const LocaleName& row : kLocaleNames) {
    if (language != row.language) continue;
    if (row.country && country != row.country) continue;
    return row.lcid;
  }
  return kLocaleEnglishUS;
}
