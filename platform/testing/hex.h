// Bytes written as hex for the tests: in a test's text, in a fixture file,
// and in what a failed comparison prints.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The bytes of text's hex digits taken two by two; anything that is not a
// digit (blanks between fields) is passed over.
std::vector<unsigned char> BytesOfHex(std::string_view text);

// Two lower-case digits a byte, nothing between: "00ff10".
std::string HexOf(const void* data, size_t size);
template <typename Bytes>
std::string HexOf(const Bytes& bytes) {
  return HexOf(bytes.data(), bytes.size());
}

// Two upper-case digits and a blank a byte: "00 FF 10 ".
std::string SpacedHexOf(const void* data, size_t size);
template <typename Bytes>
std::string SpacedHexOf(const Bytes& bytes) {
  return SpacedHexOf(bytes.data(), bytes.size());
}

// Reads a fixture of commented hex: words of two hex digits, '#' starts a
// comment to the end of its line, and a line "@repeat N: xx .." stands for
// its bytes N times. False, with *error saying where, when the file cannot
// be opened or a line is not hex.
bool ReadHexFixture(const std::string& path, std::vector<unsigned char>* bytes, std::string* error);

}  // namespace testsupport
