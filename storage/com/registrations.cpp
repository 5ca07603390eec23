/*
 * Expands one class list twice: first to declare every class's registration, then to read the
 * stored results and count those that succeeded. A class added to the list is therefore covered by
 * both.
 */
#include "storage/com/registrations.h"

// One line per registrable class of the library.
#define STORAGE_REGISTERED_CLASSES(X) \
  X(CMemBuff)                      \
  X(CHSNode)                       \
  X(CDateTime)                     \
  X(CU32Array) \
  X(CU16Array) \
  X(CU08Array) \
  X(CS32Array) \
  X(CS16Array) \
  X(CS08Array) \
  X(CGUIDArray) \
  X(CU32u32Array) \
  X(CGUIDu32Array) \
  X(CUnkArray) \
  X(CU32UnkArray) \
  X(CGuidUnkArray) \
  X(CStr2StrMapArray) \
  X(CU32ObjBaseArray) \
  X(CStr2StrMap) \
  X(CHSDataBase) \
  X(CZarnStringData)               \
  X(CZarnStringArray)              \
  X(CTranslatableString)           \
  X(CMBCSNativeString)             \
  X(CANSINativeString)             \
  X(CUnicodeNativeString)          \
  X(CWin32MBCSNativeStringStringFactory) \
  X(CANSINativeStringStringFactory) \
  X(CUnicodeNativeStringStringFactory)

#define STORAGE_DECLARE(Class) DECLARE_CLASS_REGISTRATION(Class);
STORAGE_REGISTERED_CLASSES(STORAGE_DECLARE)
#undef STORAGE_DECLARE

int ReadStorageRegistrations() {
  int registered = 0;
// For CMemBuff this becomes a test of g_registerCMemBuff, adding 1 on success and 0 on failure, so
// a failed registration only lowers the total.
#define STORAGE_READ(Class) registered += SUCCEEDED(g_register##Class) ? 1 : 0;
  STORAGE_REGISTERED_CLASSES(STORAGE_READ)
#undef STORAGE_READ
  return registered;
}
