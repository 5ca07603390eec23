/*
 * Turns hex text into bytes and bytes into hex text, with a lenient reader and a strict one.
 * BytesOfHex skips whatever is no digit, while ReadHexFixture takes a file line by line through
 * ParseWords and stops at the first bad line. Both printers share Digits and differ only in
 * alphabet and separator.
 */
#include "platform/testing/hex.h"

#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Digits(const void* data, size_t size, const char* digits, const char* after) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
    out += after;
  }
  return out;
}

// The words of text, each two hex digits, appended to *out.
bool ParseWords(const std::string& text, std::vector<unsigned char>* out) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // Words before the bad one have already been appended, so after a failure *out holds a partial
    // result.
    if (word.size() != 2 || DigitOf(word[0]) < 0 || DigitOf(word[1]) < 0) return false;
    out->push_back(static_cast<unsigned char>(DigitOf(word[0]) * 16 + DigitOf(word[1])));
  }
  return true;
}

}  // namespace

std::vector<unsigned char> BytesOfHex(std::string_view text) {
  std::vector<unsigned char> out;
  // The first digit of a pair waits here, -1 meaning none. An odd last digit is dropped: "0a 1"
  // gives the single byte 0x0a.
  int high = -1;
  for (const char c : text) {
    const int digit = DigitOf(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<unsigned char>(high * 16 + digit));
      high = -1;
    }
  }
  return out;
}

std::string HexOf(const void* data, size_t size) { return Digits(data, size, "0123456789abcdef", ""); }

std::string SpacedHexOf(const void* data, size_t size) { return Digits(data, size, "0123456789ABCDEF", " "); }

bool ReadHexFixture(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
  bytes->clear();
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be opened";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Without a '#' find answers npos and the whole line stays. A blank or comment line becomes
    // empty and adds no bytes, but still counts in the line number.
    line = line.substr(0, line.find('#'));
    bool good = true;
    if (line.rfind("@repeat", 0) == 0) {
      const size_t colon = line.find(':');
      const std::string count = colon == std::string::npos ? "" : line.substr(7, colon - 7);
      std::vector<unsigned char> unit;
      // A missing colon leaves count empty, which fails the first test and skips the others.
      // Requiring a digit keeps stoul from throwing on blanks. "@repeat 3: 00 ff" has the count "
      // 3" and a unit of two bytes, so six are added.
      good = count.find_first_of("0123456789") != std::string::npos &&
             count.find_first_not_of(" 0123456789") == std::string::npos && ParseWords(line.substr(colon + 1), &unit);
      const unsigned long times = good ? std::stoul(count) : 0;
      for (unsigned long i = 0; good && i < times; ++i) bytes->insert(bytes->end(), unit.begin(), unit.end());
    } else {
      good = ParseWords(line, bytes);
    }
    if (!good) {
      *error = path + ":" + std::to_string(number) + ": not a line of hex";
      return false;
    }
  }
  return true;
}

}  // namespace testsupport
