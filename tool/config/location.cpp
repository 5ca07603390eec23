#include "tool/config/location.h"

#include "platform/nls/nls.h"
#include "platform/win32/paths.h"
#include "storage/com/selfreg.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool HasControl(std::u16string_view text) {
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && U16Lower(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

LibraryLocation LocateLibrary(std::u16string_view path) {
  LibraryLocation location;
  location.path = std::u16string(path);
  if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t end = 2;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    location.servicesComputer = std::u16string(path.substr(2, end - 2));
  }
  if (location.servicesComputer.empty()) {
    location.servicesComputer = ThisComputerName();
    location.local = true;
  } else {
    location.local = IsThisComputer(location.servicesComputer);
  }
  return location;
}

bool IsAbsoluteLocation(std::u16string_view text) {
  if (text.empty() || HasControl(text)) return false;
  if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    std::u16string unc(text);
    for (char16_t& c : unc)
      if (c == u'/') c = u'\\';
    const std::string narrow = Utf16ToCodePage(CP_ACP, unc);
    std::string server, share, rest;
    return SplitUncName(narrow.c_str(), &server, &share, &rest);
  }
  if (text.size() >= 3 && ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z')) &&
      text[1] == u':' && IsSeparator(text[2]))
    return true;
  return text[0] == u'/';
}

bool IsWebAddress(std::u16string_view text) {
  if (HasControl(text)) return false;
  for (std::u16string_view scheme : {std::u16string_view(u"http://"), std::u16string_view(u"https://")}) {
    if (!StartsWithNoCase(text, scheme)) continue;
    const std::u16string_view rest = text.substr(scheme.size());
    return !rest.empty() && !IsSeparator(rest[0]) && rest[0] != u' ';
  }
  return false;
}
