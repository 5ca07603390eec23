// The application every test of the layer runs in: started once, off
// screen, before the first test.
#include <gtest/gtest.h>

#include "platform/ui/app.h"

namespace {

class UiEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { UiInitApplication(nullptr, nullptr); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

// The font library keeps its caches for the life of the process and never
// frees them; the leak check of a process that draws text leaves them out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
