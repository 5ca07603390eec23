#include "libfiles/base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                           uint32_t(uint8_t(bytes[i + 2]));
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  const size_t left = bytes.size() - i;
  if (left > 0) {
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    if (left == 2) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(left == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  uint32_t bits = 0;
  int held = 0;  // characters in the current group
  for (const char c : text) {
    const int v = ValueOf(c);
    if (v < 0) break;
    bits = bits << 6 | uint32_t(v);
    if (++held == 4) {
      bytes.push_back(char(bits >> 16));
      bytes.push_back(char(bits >> 8));
      bytes.push_back(char(bits));
      bits = 0;
      held = 0;
    }
  }
  if (held == 1) return false;
  if (held == 2) bytes.push_back(char(bits >> 4));
  if (held == 3) {
    bytes.push_back(char(bits >> 10));
    bytes.push_back(char(bits >> 2));
  }
  return true;
}
