// The test binary is a module like any other: it reads storage's list and
// the index list.
#include "index/registrations.h"
#include "index/tests/testobjects.h"

namespace {
[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadIndexRegistrations();
}
