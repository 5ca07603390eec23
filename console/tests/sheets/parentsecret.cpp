#include "console/tests/sheets/parentsecret.h"

#include "engine/parent/siteparams.h"

std::string ParentWebSecretName(const std::string& libraryPath, LONG parent) {
  return ParentSecretName(libraryPath, parent, ParentSecret::Web);
}

HRESULT ReadParentWebPassword(const std::string& libraryPath, LONG parent, std::string* password) {
  return ReadParentPassword(libraryPath, parent, ParentSecret::Web, password);
}
