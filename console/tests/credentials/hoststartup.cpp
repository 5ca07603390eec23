// The class lists and the console module's resources of the two-computer
// credentials tests' process.
#include "console/framework/framework.h"
#include "index/registrations.h"
#include "mobrey/registrations.h"
#include "platform/com/com.h"
#include "platform/ui/resources.h"
#include "storage/com/registrations.h"
#include "tasks/carriers.h"

extern const UiResourceTable kCorrinResources;

namespace {

int Startup() {
  static const int anchor = 0;
  HINSTANCE module = UiModuleOf(&anchor);
  UiRegisterResources(module, &kCorrinResources);
  SetFrameworkResourceModule(module);
  return ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations() + ReadTaskRegistrations();
}

[[maybe_unused]] const int g_classes = Startup();

}  // namespace
