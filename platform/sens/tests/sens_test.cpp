// The platform's "SensApi.dll", reached by name through the module table.
#include <gtest/gtest.h>

#include "platform/sens/sensapi.h"
#include "platform/win32/libloader.h"

namespace {

// Goes through LoadLibraryA and GetProcAddress as a program would, so the lookup by name is tested
// along with the call.
TEST(Sens, TheBuiltInModuleSaysTheNetworkIsAliveOverALan) {
  const HMODULE module = LoadLibraryA("SensApi.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  auto alive = reinterpret_cast<IsNetworkAliveFunction>(GetProcAddress(module, "IsNetworkAlive"));
  ASSERT_NE(alive, nullptr);
  DWORD flags = 0;
  EXPECT_TRUE(alive(&flags));
  EXPECT_EQ(flags, NETWORK_ALIVE_LAN);
  // Cleared first, so that the code checked below comes from the failing call.
  SetLastError(0);
  EXPECT_FALSE(alive(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
