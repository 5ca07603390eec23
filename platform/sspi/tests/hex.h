// Byte strings written as hex text in the tests: blanks between digits are
// ignored, so fields can be set apart.
#pragma once

#include <string>
#include <vector>

#include "platform/types/types.h"

inline std::vector<BYTE> Hex(const std::string& text) {
  std::vector<BYTE> out;
  int high = -1;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(BYTE(high * 16 + digit));
      high = -1;
    }
  }
  return out;
}

inline std::string ToHex(const BYTE* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}
inline std::string ToHex(const std::vector<BYTE>& bytes) { return ToHex(bytes.data(), bytes.size()); }
