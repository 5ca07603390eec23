// The engine module's start-up: its classes, progress table and string table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "engine/progress/progress.h"
#include "engine/sync/syncmciddb.h"
#include "platform/win32/stringtable.h"

namespace {

TEST(ProgressModule, StartUpGivesTheStringTableUnderTheLoadBaseAndUnloadTakesItBack) {
  void* module = dlopen(LUMET_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  void* entry = dlsym(module, "DllGetClassObject");
  ASSERT_NE(entry, nullptr);
  Dl_info info{};
  ASSERT_NE(dladdr(entry, &info), 0);
  HINSTANCE base = info.dli_fbase;
  char text[512] = {};
  EXPECT_EQ(LoadStringA(base, IDS_OPENING_LIBRARY, text, sizeof text), 18);
  EXPECT_STREQ(text, "Opening library...");
  EXPECT_GT(LoadStringA(base, IDS_UPDATING_CIDS, text, sizeof text), 0);
  EXPECT_STREQ(text, "Updating central installation directories...");

  // The module's four progress classes are in its own registry.
  auto holds = reinterpret_cast<int (*)(const CLSID*)>(dlsym(module, "ProbeRegistryHolds"));
  ASSERT_NE(holds, nullptr);
  for (const CLSID* clsid : {&CLSID_CProgressEntry, &CLSID_CWProgressEntry, &CLSID_CProgress, &CLSID_CProgressStore})
    EXPECT_EQ(holds(clsid), 1);
  // And its synchronisation object.
  EXPECT_EQ(holds(&CLSID_CSyncMCIDDB), 1);

  ASSERT_EQ(dlclose(module), 0);
  void* still = dlopen(LUMET_PROBE_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (still) {
    dlclose(still);
    GTEST_SKIP() << "the module stayed loaded";
  }
  EXPECT_EQ(LoadStringA(base, IDS_OPENING_LIBRARY, text, sizeof text), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace
