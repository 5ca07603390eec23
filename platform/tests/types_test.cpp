/*
 * Checks the basic types against written-out values: the stored form and equality of GUIDs, the
 * mapping of Win32 codes to HRESULTs, and the last error of each thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/types/guid.h"
#include "platform/types/hresult.h"
#include "platform/types/lasterror.h"

namespace {

TEST(Guid, StoredFormIsLittleEndianFieldsThenBytes) {
  constexpr GUID g = MakeGuid("{D98085D1-7586-11D3-B08A-00105A305A2B}");
  // Data1 0xD98085D1 is stored as D1 85 80 D9, while the last eight bytes keep the order of the
  // text.
  const std::array<uint8_t, 16> expected = {0xD1, 0x85, 0x80, 0xD9, 0x86, 0x75, 0xD3, 0x11,
                                            0xB0, 0x8A, 0x00, 0x10, 0x5A, 0x30, 0x5A, 0x2B};
  EXPECT_EQ(GuidToBytes(g), expected);
  const GUID back = GuidFromBytes(expected.data());
  EXPECT_TRUE(IsEqualGUID(back, g));
  EXPECT_EQ(back.Data1, 0xD98085D1u);
  EXPECT_EQ(back.Data2, 0x7586u);
  EXPECT_EQ(back.Data3, 0x11D3u);
}

TEST(Guid, EqualityComparesAllSixteenBytes) {
  constexpr GUID a = MakeGuid("{D98085D1-7586-11D3-B08A-00105A305A2B}");
  GUID b = a;
  EXPECT_TRUE(IsEqualGUID(a, b));
  // One bit in the last byte, which a comparison that stops early would miss.
  b.Data4[7] ^= 1;
  EXPECT_FALSE(IsEqualGUID(a, b));
}

TEST(HResult, FromWin32) {
  struct Case {
    uint32_t in;
    uint32_t out;
  } cases[] = {
      {0, 0},
      {5, 0x80070005u},
      {0x80070005u, 0x80070005u},  // already an HRESULT
      {0x8004020Au, 0x8004020Au},  // any negative value passes unchanged
      {0x12345u, 0x80072345u},     // only the low 16 bits are kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(c.in)), c.out) << std::hex << c.in;
  }
  // S_FALSE is 1: success is a matter of sign, not of being zero.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
}

TEST(LastError, IsPerThread) {
  SetLastError(5);
  // Neither 0 nor 5, so the check proves that the thread stored its own value.
  DWORD seen = 1234;
  std::thread other([&] { seen = GetLastError(); SetLastError(87); });
  other.join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), 5u);
}

}  // namespace
