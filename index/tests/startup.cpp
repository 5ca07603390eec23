// The test binary is a module like any other: it reads storage's list, the
// index list and its own.
#include "index/registrations.h"
#include "index/tests/testobjects.h"

namespace {
[[maybe_unused]] const int g_classes =
    ReadStorageRegistrations() + ReadIndexRegistrations() + (SUCCEEDED(g_registerCTestPackage) ? 1 : 0);
}
