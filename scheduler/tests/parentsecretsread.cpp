// The engine's reading of a stored parent password, for the tests, apart
// from the call layer's headers.
#include "engine/parent/siteparams.h"

std::string StoredParentPassword(const std::string& path, LONG slot, bool proxy) {
  std::string password;
  const HRESULT hr = ReadParentPassword(path, slot, proxy ? ParentSecret::Proxy : ParentSecret::Web, &password);
  return hr == S_OK ? password : "<" + std::to_string(hr) + ">";
}
