// The test binary's start-up: what the engine module's start-up does, here
// for the test's own class registry.
#include "engine/notificationreader.h"
#include "engine/progress.h"
#include "index/registrations.h"
#include "storage/registrations.h"

namespace {

struct Startup {
  Startup() {
    registered = ReadStorageRegistrations() + ReadIndexRegistrations() + RegisterProgressClasses();
    SetProgressModule(kBuiltInProgressTable);
    InstallEngineServices(&EngineReaderServices());
  }
  int registered = 0;
} g_startup;

}  // namespace
