// The application every test of the start-page controls runs in: COM and
// the user-interface layer started once, off screen.
#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/ui/app.h"

namespace {

class StartPageEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    UiInitApplication(nullptr, nullptr);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new StartPageEnvironment);

}  // namespace

// The font library keeps its caches for the life of the process and never
// frees them; the leak check of a process that draws text leaves them out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
