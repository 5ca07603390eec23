/*
 * Registers GuardSecond at load time with a creator that refuses each request, leaving *ppv null.
 */
#include "storage/com/classreg.h"
#include "storage/tests/guard/guard_classes.h"

namespace {
HRESULT CreateSecond(REFIID, void** ppv) {
  *ppv = nullptr;
  return E_NOINTERFACE;
}
}  // namespace

const HRESULT g_registerGuardSecond = RegisterClassCreator(&CLSID_GuardSecond, CreateSecond, "GuardSecond");
