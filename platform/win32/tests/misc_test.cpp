#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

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

TEST(Win32Sleep, WaitsAtLeastThatLong) {
  const auto start = std::chrono::steady_clock::now();
  Sleep(60);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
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
