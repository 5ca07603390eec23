// The test binary's start-up: what the engine module's start-up does, here
// for the test's own class registry.
#include "engine/progress/progress.h"
#include "engine/report/notificationreader.h"
#include "engine/sync/syncmciddb.h"
#include "index/registrations.h"
#include "libfiles/liberrors.h"
#include "storage/com/registrations.h"

namespace {

struct Startup {
  Startup() {
    registered = ReadStorageRegistrations() + ReadIndexRegistrations() + RegisterProgressClasses() +
                 RegisterSyncClasses();
    SetLibraryErrorStack(&EngineErrorStack());
    SetProgressModule(kBuiltInProgressTable);
    InstallEngineServices(&EngineReaderServices());
  }
  int registered = 0;
} g_startup;

}  // namespace
