// The test binary is a module like any other: it reads storage's list.
#include "storage/registrations.h"

namespace {
[[maybe_unused]] const int g_storageClasses = ReadStorageRegistrations();
}
