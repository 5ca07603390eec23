// HTTP header lists and the case-insensitive text functions of the HTTP
// client.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/types/types.h"

// Position of `pattern` in `text`, both lower-cased with the locale's
// tolower, or std::string::npos.
size_t FindNoCase(std::string_view text, std::string_view pattern);
// 0 when the lower-cased texts are equal; else below or above 0 as the first
// differing lower-cased byte is.
int CompareNoCase(std::string_view a, std::string_view b);

// True when the text holds a CR, an LF or a NUL: it cannot go into a
// request line or a header line.
bool HoldsLineBreak(std::string_view text);

// Authentication schemes as an account keeps them.
constexpr DWORD HTTP_AUTH_NONE = 0;
constexpr DWORD HTTP_AUTH_BASIC = 1;
constexpr DWORD HTTP_AUTH_NTLM = 2;
constexpr DWORD HTTP_AUTH_UNSUPPORTED = 3;

// Header names and values. The list is ordered by the lower-cased names;
// entries of one name keep the order in which they were added.
class CHttpHeaderList {
 public:
  CHttpHeaderList() = default;
  CHttpHeaderList(const CHttpHeaderList&) = default;
  CHttpHeaderList& operator=(const CHttpHeaderList&) = default;
  virtual ~CHttpHeaderList() = default;

  void Add(const std::string& name, const std::string& value);
  // The value of the first entry of that name; false (and an empty value)
  // when there is none.
  bool Find(std::string_view name, std::string& value) const;
  // Erases every entry of that name; true when any was erased.
  bool Remove(std::string_view name);
  // "name: value" CR LF for each entry in list order.
  void Serialize(std::string& out) const;
  void Clear() { entries_.clear(); }
  size_t Count() const { return entries_.size(); }
  // True when a name or a value holds a CR, an LF or a NUL.
  bool HoldsLineBreaks() const;

  // The scheme offered by the headers of that name: NTLM before Basic,
  // HTTP_AUTH_UNSUPPORTED when only other schemes are named, HTTP_AUTH_NONE
  // when there is no such header.
  DWORD SelectAuthScheme(std::string_view name) const;
  // In the first header of that name that holds `scheme`, the token after
  // it (blanks skipped, up to the next blank or the end).
  bool GetSchemeToken(std::string_view name, std::string_view scheme, std::string& token) const;

  template <class F>
  void ForEach(F&& visit) const {
    for (const auto& [name, value] : entries_) visit(name, value);
  }

 private:
  struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
  };
  std::multimap<std::string, std::string, NoCaseLess> entries_;
};
