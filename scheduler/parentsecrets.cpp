#include "scheduler/parentsecrets.h"

#include "engine/parent/siteparams.h"

HRESULT StoreParentSecret(const std::string& libraryPath, LONG slot, bool proxy, const std::string& password) {
  return StoreParentPassword(libraryPath, slot, proxy ? ParentSecret::Proxy : ParentSecret::Web, password);
}
