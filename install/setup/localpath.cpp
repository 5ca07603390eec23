#include "install/setup/localpath.h"

bool IsValidLocalPath(std::u16string_view path) {
  if (path.size() < 3 || path.size() >= 260) return false;
  const char16_t drive = path[0];
  if (!((drive >= u'C' && drive <= u'Z') || (drive >= u'c' && drive <= u'z'))) return false;
  if (path[1] != u':' || path[2] != u'\\') return false;
  return path.substr(2).find_first_of(u"/:*?\"<>|") == std::u16string_view::npos;
}
