// The application the scheduler client tests run in: the storable, index,
// schedule and task classes in the test's own class registry, the console
// module's resources for the dialogs, and the offscreen application.
#include <gtest/gtest.h>

#include "console/framework/framework.h"
#include "index/registrations.h"
#include "mobrey/registrations.h"
#include "platform/com/com.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "storage/com/registrations.h"
#include "tasks/carriers.h"

extern const UiResourceTable kCorrinResources;

namespace {

class SchedulerClientEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_GT(ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations() +
                  ReadTaskRegistrations(),
              0);
    static const int anchor = 0;
    HINSTANCE module = UiModuleOf(&anchor);
    UiRegisterResources(module, &kCorrinResources);
    UiInitApplication(nullptr, nullptr);
    SetFrameworkResourceModule(module);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SchedulerClientEnvironment);

}  // namespace

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
