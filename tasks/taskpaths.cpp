/*
 * Judges a path by its text alone, without asking the file system. Length and embedded NULs are
 * ruled out first, so the later branches may index the text freely; a leading double backslash
 * then commits the text to the UNC rules.
 */
#include "tasks/taskpaths.h"

#include <string_view>

namespace {

bool IsSeparator(OLECHAR c) { return c == u'\\' || c == u'/'; }

}  // namespace

bool IsAcceptedTaskPath(const OLECHAR* path, UINT length) {
  if (!path || length == 0 || length > kMaxTaskPath) return false;
  const std::u16string_view text(path, length);
  if (text.find(u'\0') != std::u16string_view::npos) return false;
  if (text.size() >= 2 && text[0] == u'\\' && text[1] == u'\\') {
    // \\server\share, and never a device path.
    const size_t serverEnd = text.find(u'\\', 2);
    // An empty server name, as in \\\share, puts serverEnd at 2.
    if (serverEnd == std::u16string_view::npos || serverEnd == 2) return false;
    const std::u16string_view server = text.substr(2, serverEnd - 2);
    if (server == u"?" || server == u".") return false;
    const size_t shareEnd = text.find(u'\\', serverEnd + 1);
    const size_t shareLength = (shareEnd == std::u16string_view::npos ? text.size() : shareEnd) - serverEnd - 1;
    return shareLength > 0;
  }
  const OLECHAR drive = text[0];
  if (text.size() >= 3 && ((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z')) &&
      text[1] == u':' && IsSeparator(text[2]))
    return true;
  return text[0] == u'/';
}
