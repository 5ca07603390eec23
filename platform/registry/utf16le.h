// UTF-16 text in the byte forms the hives store it in.
#pragma once

#include <string>
#include <string_view>

namespace registry_detail {

// Little-endian bytes, as string values and names are kept; an odd last
// byte is dropped on the way back.
std::string ToLittleEndian(std::u16string_view text);
std::u16string FromLittleEndian(std::string_view bytes);
// The comparison form of a name: upper case, UTF-16BE, so that comparing it
// byte by byte orders by code unit.
std::string FoldName(std::u16string_view name);

}  // namespace registry_detail
