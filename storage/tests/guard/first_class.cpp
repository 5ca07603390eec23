/*
 * Registers GuardFirst at load time with a creator that refuses each request, leaving *ppv null.
 */
#include "storage/com/classreg.h"
#include "storage/tests/guard/guard_classes.h"

namespace {
HRESULT CreateFirst(REFIID, void** ppv) {
  *ppv = nullptr;
  return E_NOINTERFACE;
}
}  // namespace

const HRESULT g_registerGuardFirst = RegisterClassCreator(&CLSID_GuardFirst, CreateFirst, "GuardFirst");
