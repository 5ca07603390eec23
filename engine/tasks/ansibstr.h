// 8-bit texts of the ANSI code page as BSTRs.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "platform/nls/nls.h"

// The whole text through CP_ACP; an empty text gives an empty BSTR, a text
// the page cannot convert (or no memory) null.
inline BSTR AnsiToBstr(std::string_view text) {
  if (text.empty()) return SysAllocStringLen(u"", 0);
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (units <= 0) return nullptr;
  std::u16string wide(size_t(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), units);
  return SysAllocStringLen(wide.data(), UINT(wide.size()));
}
