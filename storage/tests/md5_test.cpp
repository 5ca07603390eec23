#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/crypto/testing/rfc1321.h"
#include "platform/testing/hex.h"
#include "storage/status.h"
#include "storage/util/md5.h"

namespace {

std::string DigestOf(IMd5Digest* d) {
  BYTE out[16];
  ULONG written = 0;
  EXPECT_EQ(d->Final(out, 16, &written), S_OK);
  EXPECT_EQ(written, 16u);
  return testsupport::HexOf(out, 16);
}

void Feed(IMd5Digest* d, const std::string& s) {
  d->Update(reinterpret_cast<const BYTE*>(s.data()), ULONG(s.size()));
}

TEST(Md5, Rfc1321TestSuite) {
  for (const auto& c : md5test::kRfc1321Suite) {
    auto* d = new CMd5Digest;
    Feed(d, c.message);
    EXPECT_EQ(DigestOf(d), c.digest) << c.message;
    d->Init();
    Feed(d, c.message);
    EXPECT_EQ(DigestOf(d), c.digest) << "after Init: " << c.message;
    d->Release();
  }
}

TEST(Md5, FinalKeepsTheState) {
  auto* d = new CMd5Digest;
  Feed(d, "a");
  const std::string once = DigestOf(d);
  EXPECT_EQ(DigestOf(d), once);
  Feed(d, "bc");
  EXPECT_EQ(DigestOf(d), "900150983cd24fb0d6963f7d28e17f72");  // the digest of "abc"
  d->Update(nullptr, 0);
  EXPECT_EQ(DigestOf(d), "900150983cd24fb0d6963f7d28e17f72");
  d->Release();
}

TEST(Md5, FinalBufferRules) {
  auto* d = new CMd5Digest;
  BYTE out[16];
  std::memset(out, 0xAA, sizeof out);
  ULONG written = 0;
  EXPECT_EQ(d->Final(out, 15, &written), HS_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(written, 16u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[15], 0xAA);

  written = 0;
  EXPECT_EQ(d->Final(nullptr, 0, &written), S_OK);  // asking for the length
  EXPECT_EQ(written, 16u);
  EXPECT_EQ(d->Final(nullptr, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(d->Final(out, 16, nullptr), S_OK);
  EXPECT_EQ(testsupport::HexOf(out, 16), "d41d8cd98f00b204e9800998ecf8427e");

  void* p = nullptr;
  EXPECT_EQ(d->QueryInterface(IID_IMd5Digest, &p), S_OK);
  d->Release();
  d->Release();
}

TEST(CopyOut, BufferRules) {
  struct Case {
    const char16_t* text;
    ULONG size;
    HRESULT hr;
    ULONG needed;
    std::u16string content;
  } cases[] = {
      {u"ab", 2, HS_E_BUFFER_TOO_SMALL, 3, u""},
      {u"ab", 3, S_OK, 3, u"ab"},
      {u"ab", 8, S_OK, 3, u"ab"},
      {u"", 1, S_OK, 1, u""},
      {nullptr, 1, S_OK, 1, u""},
      {u"abc", 1, HS_E_BUFFER_TOO_SMALL, 4, u""},
  };
  for (const auto& c : cases) {
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ULONG needed = 0;
    EXPECT_EQ(CopyOutString16(c.text, c.size, buffer, &needed), c.hr);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(std::u16string(buffer), c.content);
  }
  ULONG needed = 0;
  EXPECT_EQ(CopyOutString16(u"abcd", 0, nullptr, &needed), S_OK);
  EXPECT_EQ(needed, 5u);
  EXPECT_EQ(CopyOutString16(u"abcd", 4, nullptr, nullptr), E_INVALIDARG);
  char16_t none[1] = {u'#'};
  EXPECT_EQ(CopyOutString16(u"a", 0, none, &needed), HS_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(none[0], u'#');  // a zero-size buffer is left untouched

  char narrow[4];
  EXPECT_EQ(CopyOutString08("xyz", 4, narrow, &needed), S_OK);
  EXPECT_STREQ(narrow, "xyz");
  EXPECT_EQ(CopyOutString08("xyz", 3, narrow, &needed), HS_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 4u);
  EXPECT_STREQ(narrow, "");
}

}  // namespace
