#include "libfiles/httpheaders.h"

#include <cctype>

namespace {

unsigned char Lower(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

size_t FindNoCase(std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size()) return std::string::npos;
  for (size_t start = 0; start + pattern.size() <= text.size(); ++start) {
    size_t i = 0;
    while (i < pattern.size() && Lower(text[start + i]) == Lower(pattern[i])) ++i;
    if (i == pattern.size()) return start;
  }
  return std::string::npos;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = Lower(a[i]);
    const unsigned char y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void CHttpHeaderList::Add(const std::string& name, const std::string& value) {
  entries_.emplace(name, value);  // after the entries of an equal name
}

bool CHttpHeaderList::Find(std::string_view name, std::string& value) const {
  const auto it = entries_.find(name);
  if (it == entries_.end()) {
    value.clear();
    return false;
  }
  value = it->second;
  return true;
}

bool CHttpHeaderList::Remove(std::string_view name) {
  const auto [first, last] = entries_.equal_range(name);
  if (first == last) return false;
  entries_.erase(first, last);
  return true;
}

void CHttpHeaderList::Serialize(std::string& out) const {
  out.clear();
  for (const auto& [name, value] : entries_) {
    out.append(name).append(": ").append(value).append("\r\n");
  }
}

bool CHttpHeaderList::HoldsLineBreaks() const {
  for (const auto& [name, value] : entries_) {
    if (HoldsLineBreak(name) || HoldsLineBreak(value)) return true;
  }
  return false;
}

DWORD CHttpHeaderList::SelectAuthScheme(std::string_view name) const {
  DWORD scheme = HTTP_AUTH_NONE;
  const auto [first, last] = entries_.equal_range(name);
  for (auto it = first; it != last; ++it) {
    if (FindNoCase(it->second, "NTLM") != std::string::npos) return HTTP_AUTH_NTLM;
    if (FindNoCase(it->second, "Basic") != std::string::npos) {
      scheme = HTTP_AUTH_BASIC;
    } else if (scheme == HTTP_AUTH_NONE) {
      scheme = HTTP_AUTH_UNSUPPORTED;
    }
  }
  return scheme;
}

bool CHttpHeaderList::GetSchemeToken(std::string_view name, std::string_view scheme, std::string& token) const {
  token.clear();
  const auto [first, last] = entries_.equal_range(name);
  for (auto it = first; it != last; ++it) {
    const std::string& value = it->second;
    const size_t at = FindNoCase(value, scheme);
    if (at == std::string::npos) continue;
    size_t start = at + scheme.size();
    while (start < value.size() && IsBlank(value[start])) ++start;
    size_t end = start;
    while (end < value.size() && !IsBlank(value[end])) ++end;
    token.assign(value, start, end - start);
    return true;
  }
  return false;
}
