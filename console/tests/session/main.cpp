// The start-up of the session, sheet and CID tests: the storable, index,
// schedule and task classes, the console module's texts under this
// program, and the application off screen.
#include <gtest/gtest.h>

#include "console/framework/framework.h"
#include "console/res/strings.h"
#include "index/registrations.h"
#include "mobrey/registrations.h"
#include "platform/com/com.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "storage/com/registrations.h"
#include "tasks/carriers.h"

extern const UiResourceTable kCorrinResources;

namespace {

const int kAnchor = 0;

class SessionEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ReadStorageRegistrations();
    ReadIndexRegistrations();
    ReadScheduleRegistrations();
    ReadTaskRegistrations();
    UiInitApplication(nullptr, nullptr);
    HINSTANCE module = UiModuleOf(&kAnchor);
    UiRegisterResources(module, &kCorrinResources);
    SetFrameworkResourceModule(module);
    SetFrameworkMessageCaption(UiLoadString(module, IDS_VESK_LIBRARY));
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

}  // namespace

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
