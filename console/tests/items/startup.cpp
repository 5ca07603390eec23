// The item tests' start-up: the storable and index classes in the test's
// own class registry, and the console module's texts under the module that
// holds the items' code, this program.
#include "index/registrations.h"
#include "platform/ui/resources.h"
#include "storage/com/registrations.h"

extern const UiResourceTable kCorrinResources;

namespace {

struct Startup {
  Startup() {
    registered = ReadStorageRegistrations() + ReadIndexRegistrations();
    static const int anchor = 0;
    UiRegisterResources(UiModuleOf(&anchor), &kCorrinResources);
  }
  int registered = 0;
} g_startup;

}  // namespace
