// Hub records.
#include <algorithm>

#include "hubexport/plimhubexp.h"

namespace {

bool IsTrimmed(char16_t c) { return c == u'\\' || c == u' ' || c == u'\t'; }

std::u16string TrimmedPart(std::u16string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return std::u16string(text);
}

}  // namespace

CActCIDData::~CActCIDData() = default;

const WCHAR* CActCIDData::GetCID(PLIM_PRODUCTS slot) const {
  for (const CidPair& pair : cids_) {
    if (pair.first == slot) return pair.second.c_str();
  }
  return u"";
}

void CActCIDData::SetCID(PLIM_PRODUCTS slot, const WCHAR* path, BOOL clear) {
  // Clearing comes before the null check, so a null path with `clear` set empties the list and
  // adds nothing.
  if (clear) cids_.clear();
  if (!path) return;
  const auto it = std::find_if(cids_.begin(), cids_.end(), [slot](const CidPair& pair) { return pair.first == slot; });
  if (it != cids_.end()) it->second = path;
  else cids_.emplace_back(slot, path);
}

void CActCIDData::SetHubPath(const WCHAR* text) {
  if (!text) return;
  const std::u16string_view path(text);
  // The search starts past the leading "\\": in "\\srv\pub" it finds index 5, which gives "srv"
  // and "pub".
  const size_t split = path.size() > 2 ? path.find(u'\\', 2) : std::u16string_view::npos;
  if (split == std::u16string_view::npos) {
    server_ = TrimmedPart(path);
    return;
  }
  server_ = TrimmedPart(path.substr(0, split));
  share_ = TrimmedPart(path.substr(split + 1));
}

std::u16string CActCIDData::HubPath() const {
  // Without a share, "\\srv\" shrinks to "\\srv"; with no server either, only backslashes remain
  // and the result is empty.
  std::u16string path = u"\\\\" + server_ + u"\\" + share_;
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  return path;
}

// Assigning a fresh record takes the defaults from the member initializers, so a field added later
// is reset too.
void CActCIDData::Clear() { *this = CActCIDData(); }
