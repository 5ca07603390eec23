#include "storage/util/relativelocation.h"

#include <type_traits>

namespace {

template <typename Ch>
bool IsSeparator(Ch c) {
  return c == Ch('/') || c == Ch('\\');
}

template <typename Ch>
bool IsRefusedCharacter(Ch c) {
  const auto unit = static_cast<std::make_unsigned_t<Ch>>(c);
  if (unit < 0x20) return true;
  switch (unit) {
    case ':':
    case '<':
    case '>':
    case '"':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

template <typename Ch>
bool IsDotName(std::basic_string_view<Ch> name) {
  return (name.size() == 1 && name[0] == Ch('.')) || (name.size() == 2 && name[0] == Ch('.') && name[1] == Ch('.'));
}

template <typename Ch>
bool Accepted(std::basic_string_view<Ch> location) {
  if (location.empty()) return true;
  if (!IsSeparator(location[0])) return false;
  if (location.size() > 1 && IsSeparator(location[1])) return false;
  size_t start = 1;
  for (size_t i = 1; i <= location.size(); ++i) {
    if (i < location.size() && !IsSeparator(location[i])) {
      if (IsRefusedCharacter(location[i])) return false;
      continue;
    }
    if (IsDotName(location.substr(start, i - start))) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

bool IsRelativeLocation(std::string_view location) { return Accepted(location); }
bool IsRelativeLocation(std::u16string_view location) { return Accepted(location); }

HRESULT CheckRelativeLocation(std::string_view location) {
  return Accepted(location) ? S_OK : LOCATION_E_INVALID_NAME;
}

HRESULT CheckRelativeLocation(std::u16string_view location) {
  return Accepted(location) ? S_OK : LOCATION_E_INVALID_NAME;
}
