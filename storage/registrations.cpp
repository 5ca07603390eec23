#include "storage/registrations.h"

// One line per registrable class of the library.
#define STORAGE_REGISTERED_CLASSES(X) \
  X(CMemBuff)                      \
  X(CHSNode)                       \
  X(CDateTime)

#define STORAGE_DECLARE(Class) DECLARE_CLASS_REGISTRATION(Class);
STORAGE_REGISTERED_CLASSES(STORAGE_DECLARE)
#undef STORAGE_DECLARE

int ReadStorageRegistrations() {
  int registered = 0;
#define STORAGE_READ(Class) registered += SUCCEEDED(g_register##Class) ? 1 : 0;
  STORAGE_REGISTERED_CLASSES(STORAGE_READ)
#undef STORAGE_READ
  return registered;
}
