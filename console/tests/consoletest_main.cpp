// The application every console test runs in: started once, off screen.
#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/ui/app.h"
#include "storage/com/registrations.h"

namespace {

class ConsoleEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ReadStorageRegistrations();
    UiInitApplication(nullptr, nullptr);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

}  // namespace

// The font library keeps its caches for the life of the process and never
// frees them; the leak check of a process that draws text leaves them out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
