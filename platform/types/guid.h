// GUIDs: the struct, a compile-time parser of the text form, the 16-byte
// comparison and the little-endian stored form.
#pragma once

#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/types/types.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

namespace guid_detail {
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
// Returns false on any other text.
template <typename Ch>
constexpr bool Parse(const Ch* s, size_t n, GUID& g) {
  if (n == 38) {
    if (s[0] != Ch('{') || s[37] != Ch('}')) return false;
    ++s;
    n -= 2;
  }
  if (n != 36) return false;
  if (s[8] != Ch('-') || s[13] != Ch('-') || s[18] != Ch('-') || s[23] != Ch('-')) return false;
  uint8_t b[16] = {};
  constexpr int pos[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 16; ++i) {
    const auto hi = s[pos[i]], lo = s[pos[i] + 1];
    if (hi > 0x7F || lo > 0x7F) return false;
    int h = HexValue(static_cast<char>(hi)), l = HexValue(static_cast<char>(lo));
    if (h < 0 || l < 0) return false;
    b[i] = static_cast<uint8_t>(h * 16 + l);
  }
  g.Data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  g.Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  g.Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return true;
}
}  // namespace guid_detail

// A GUID from its text form at compile time; a malformed text does not compile.
consteval GUID MakeGuid(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  GUID g{};
  if (!guid_detail::Parse(text, n, g)) throw std::invalid_argument("malformed GUID text");
  return g;
}

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, 16) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// The stored form of a GUID: Data1, Data2, Data3 little-endian, Data4 as bytes.
constexpr std::array<uint8_t, 16> GuidToBytes(const GUID& g) {
  std::array<uint8_t, 16> b{};
  b[0] = uint8_t(g.Data1);
  b[1] = uint8_t(g.Data1 >> 8);
  b[2] = uint8_t(g.Data1 >> 16);
  b[3] = uint8_t(g.Data1 >> 24);
  b[4] = uint8_t(g.Data2);
  b[5] = uint8_t(g.Data2 >> 8);
  b[6] = uint8_t(g.Data3);
  b[7] = uint8_t(g.Data3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
  return b;
}

constexpr GUID GuidFromBytes(const uint8_t* b) {
  GUID g{};
  g.Data1 = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  g.Data2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
  g.Data3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return g;
}

constexpr GUID GUID_NULL{};
