// The test binary is a module like any other: it reads storage's list and
// its own.
#include "storage/com/registrations.h"
#include "storage/tests/storable_only.h"

namespace {
[[maybe_unused]] const int g_storageClasses = ReadStorageRegistrations() + (SUCCEEDED(g_registerCTestNodeOnly) ? 1 : 0) +
                                              (SUCCEEDED(g_registerCTestFailingLoad) ? 1 : 0);
}
