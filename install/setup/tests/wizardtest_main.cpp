// The application every wizard test runs in: started once, off screen, in
// the multithreaded apartment as setup runs.
#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/ui/app.h"

namespace {

class WizardEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    UiInitApplication(nullptr, nullptr);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new WizardEnvironment);

}  // namespace

// The font library keeps its caches for the life of the process and never
// frees them; the leak check of a process that draws text leaves them out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
