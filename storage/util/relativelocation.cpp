/*
 * Judges locations in two stages. Accepted checks the raw text for its leading separator, refused
 * characters and dot names; IsReservedLocation then folds the names and compares them with the
 * root's own files. The templates serve 8-bit and UTF-16 text alike, and 8-bit text is widened for
 * the second stage alone.
 */
#include "storage/util/relativelocation.h"

#include <climits>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/nls/nls.h"

namespace {

template <typename Ch>
bool IsSeparator(Ch c) {
  return c == Ch('/') || c == Ch('\\');
}

template <typename Ch>
bool IsRefusedCharacter(Ch c) {
  // Where char is signed, a byte from 0x80 up would be negative and fall below 0x20; the unsigned
  // form keeps such letters acceptable.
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
  // Windows reads two leading separators as the start of a network path.
  if (location.size() > 1 && IsSeparator(location[1])) return false;
  size_t start = 1;
  // Runs one step past the end so that the last name is checked too: for "/a/..", i = 5 tests
  // substr(3, 2), which is "..", and refuses it.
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

// The names of a location as the file system finds them: lower case, the
// dots and blanks that end each dropped, and the names left empty gone.
std::vector<std::u16string> FoldedNames(std::u16string_view location) {
  std::vector<std::u16string> names;
  const std::u16string lower = U16Lower(location);
  size_t start = 0;
  for (size_t i = 0; i <= lower.size(); ++i) {
    if (i < lower.size() && !IsSeparator(lower[i])) continue;
    // "/Index./x " has become "/index./x " here and yields "index" and "x"; the empty name before
    // the first separator is dropped below.
    std::u16string name = lower.substr(start, i - start);
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
    start = i + 1;
  }
  return names;
}

bool ReservedNames(const std::vector<std::u16string>& names, LocationRoot root) {
  if (names.empty()) return false;  // the root itself
  // The index folder is reserved at any depth below it, the lock file directly under the root
  // alone: "/index/a" is reserved, "/sub/mcid.lok" is not.
  if (root == LocationRoot::Library) return names[0] == u"index" || (names.size() == 1 && names[0] == u"mcid.lok");
  static const char16_t* const kCidFiles[] = {u"mcidchk.dat", u"mcidchk.old", u"write.lok", u"sxrename.lok"};
  if (names.size() != 1) return false;
  for (const char16_t* file : kCidFiles)
    if (names[0] == file) return true;
  return false;
}

}  // namespace

bool IsReservedLocation(std::u16string_view location, LocationRoot root) {
  return ReservedNames(FoldedNames(location), root);
}

bool IsReservedLocation(std::string_view location, LocationRoot root) {
  // Answered before the conversion, which fails for a length of zero and would make the root count
  // as reserved.
  if (location.empty()) return false;
  // The conversion takes its length as an int.
  if (location.size() > size_t(INT_MAX)) return true;
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, location.data(), int(location.size()), nullptr, 0);
  if (units <= 0) return true;
  std::u16string wide(size_t(units), u'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, location.data(), int(location.size()), wide.data(), units) !=
      units)
    return true;
  return IsReservedLocation(std::u16string_view(wide), root);
}

namespace {

template <typename Ch>
HRESULT Below(std::basic_string_view<Ch> location, LocationRoot root) {
  // Syntax comes first, so the folding below sees text without dot names or refused characters.
  if (!Accepted(location)) return LOCATION_E_INVALID_NAME;
  return IsReservedLocation(location, root) ? LOCATION_E_INVALID_NAME : S_OK;
}

}  // namespace

HRESULT CheckLocationBelow(std::string_view location, LocationRoot root) { return Below(location, root); }
HRESULT CheckLocationBelow(std::u16string_view location, LocationRoot root) { return Below(location, root); }

bool IsRelativeLocation(std::string_view location) { return Accepted(location); }
bool IsRelativeLocation(std::u16string_view location) { return Accepted(location); }

HRESULT CheckRelativeLocation(std::string_view location) {
  return Accepted(location) ? S_OK : LOCATION_E_INVALID_NAME;
}

HRESULT CheckRelativeLocation(std::u16string_view location) {
  return Accepted(location) ? S_OK : LOCATION_E_INVALID_NAME;
}
