#include "libfiles/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const struct {
    std::string plain;
    const char* encoded;
  } table[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {std::string("\x00\xFF\xFE\x3E\x3F", 5), "AP/+Pj8="},
  };
  for (const auto& row : table) {
    EXPECT_EQ(Base64Encode(row.plain), row.encoded);
    std::string decoded;
    EXPECT_TRUE(Base64Decode(row.encoded, decoded));
    EXPECT_EQ(decoded, row.plain) << row.encoded;
  }
}

TEST(Base64, DecoderStopsAtTheFirstCharacterOutsideTheAlphabet) {
  const struct {
    const char* text;
    bool ok;
    std::string bytes;
  } table[] = {
      {"Zm9v YmFy", true, "foo"},
      {"Zm9vYmFy\r\n", true, "foobar"},
      {"Zm8=Zm9v", true, "fo"},
      {"Zm8", true, "fo"},
      {"Zg", true, "f"},
      {"Zm9vY", false, "foo"},  // a lone character holds no whole byte
      {"=Zm9v", true, ""},
      {"*", true, ""},
  };
  for (const auto& row : table) {
    std::string bytes = "old";
    EXPECT_EQ(Base64Decode(row.text, bytes), row.ok) << row.text;
    EXPECT_EQ(bytes, row.bytes) << row.text;
  }
}

}  // namespace
