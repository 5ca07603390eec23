/*
 * Ties the module to its two registering files and exports a function that looks both class ids up
 * in the module's own registry.
 */
#include "storage/com/classreg.h"
#include "storage/com/module.h"
#include "storage/tests/guard/guard_classes.h"

namespace {
// Naming both constants makes the linker bring in the files that define them.
[[maybe_unused]] const int g_moduleClasses =
    ReadStorageRegistrations() + (SUCCEEDED(g_registerGuardFirst) ? 1 : 0) + (SUCCEEDED(g_registerGuardSecond) ? 1 : 0);

bool Holds(const CLSID& clsid) {
  ULONG count = 0;
  GetClassRegistrySize(&count, nullptr);
  for (ULONG i = 0; i < count; ++i)
    if (IsEqualGUID(*GetClassRegistryClsid(i), clsid)) return true;
  return false;
}
}  // namespace

// 1 when this module's own class registry holds both of its classes.
MODULE_EXPORT int GuardModuleHoldsClasses() { return Holds(CLSID_GuardFirst) && Holds(CLSID_GuardSecond) ? 1 : 0; }
