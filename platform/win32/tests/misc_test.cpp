#include <dlfcn.h>
#include <unistd.h>
#include <time.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/win32/testing/without_random.h"
#include "platform/win32/tests/fixture.h"

namespace {

TEST(Win32Memory, LocalAllocZeroFillsAndFrees) {
  auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
  std::memset(block, 0xAB, 64);
  EXPECT_EQ(LocalFree(block), nullptr);
  void* empty = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(empty, nullptr);
  LocalFree(empty);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  EXPECT_EQ(LocalAlloc(0x1000, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Win32Memory, SecureZeroMemoryClearsExactlyTheRange) {
  unsigned char block[32];
  std::memset(block, 0xA5, sizeof block);
  EXPECT_EQ(SecureZeroMemory(block + 8, 16), block + 8);
  for (size_t i = 0; i < sizeof block; ++i) EXPECT_EQ(block[i], i >= 8 && i < 24 ? 0 : 0xA5) << i;
  EXPECT_EQ(SecureZeroMemory(nullptr, 0), nullptr);
  EXPECT_EQ(SecureZeroMemory(block, 0), block);
  EXPECT_EQ(block[0], 0xA5);
}

TEST(Win32Random, FillsEveryByteAfresh) {
  unsigned char first[32] = {}, second[32] = {};
  ASSERT_TRUE(RtlGenRandom(first, sizeof first));
  ASSERT_TRUE(RtlGenRandom(second, sizeof second));
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
  const unsigned char zeros[32] = {};
  EXPECT_NE(std::memcmp(first, zeros, sizeof zeros), 0);
  EXPECT_TRUE(RtlGenRandom(nullptr, 0));
  EXPECT_FALSE(RtlGenRandom(nullptr, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Win32Random, FailsLoudlyWhenTheSystemGivesNone) {
  const int status = RunWithoutRandom([] {
    unsigned char bytes[16];
    std::memset(bytes, 0xAA, sizeof bytes);
    if (RtlGenRandom(bytes, sizeof bytes)) return 1;
    if (GetLastError() != ERROR_GEN_FAILURE) return 2;
    for (const unsigned char b : bytes)
      if (b != 0) return 3;
    return 0;
  });
  if (status == kWithoutRandomUnavailable) GTEST_SKIP() << "no system call filter here";
  EXPECT_EQ(status, 0);
}

TEST(Win32Sleep, WaitsAtLeastThatLong) {
  const auto start = std::chrono::steady_clock::now();
  Sleep(60);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(Win32TickCount, FollowsTheMonotonicClockInItsLow32Bits) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const DWORD expected = DWORD(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
  const DWORD first = GetTickCount();
  EXPECT_LE(DWORD(first - expected), 1000u);  // differences wrap as the count does
  Sleep(30);
  EXPECT_GE(DWORD(GetTickCount() - first), 30u);
}

TEST(Win32Identity, ThreadIdsAreStablePerThreadAndDifferBetweenThreads) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(Win32Identity, RevertSucceedsAndForeignHandlesAreInvalid) {
  EXPECT_TRUE(RevertToSelf());
  int something = 0;
  EXPECT_FALSE(ImpersonateLoggedOnUser(&something));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ImpersonateLoggedOnUser(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Test, IssuedHandlesOfOtherKindsAreNoTokens) {
  Put(DriveC() + "/f", "x");
  HANDLE h = CreateFileA("C:\\f", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ImpersonateLoggedOnUser(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  CloseHandle(h);
}

TEST(Win32Modules, FileNamesOfTheProgramAndOfALayer) {
  char program[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
  char buffer[PATH_MAX];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), program);

  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&CreateFileA), &info), 0);
  WCHAR wide[PATH_MAX];
  const DWORD w = GetModuleFileNameW(info.dli_fbase, wide, PATH_MAX);
  const std::u16string layer(wide, w);
  EXPECT_NE(layer.find(u"libtarnhold_win32.so"), std::u16string::npos);

  char small[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(program, 4));
  EXPECT_EQ(GetModuleFileNameA(static_cast<char*>(info.dli_fbase) + 16, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
