#include "console/core/snapinmodule.h"

#include <string>

#include "platform/registry/registry.h"
#include "storage/com/selfreg.h"

namespace {

std::string SnapinKey(const CLSID& clsid) {
  char id[39];
  CLSIDToAnsiString(clsid, id, sizeof id);
  return std::string(kSnapInsKey) + "\\" + id;
}

}  // namespace

HRESULT RegisterSnapinClass(HMODULE module, const SnapinRegistration& r) {
  const LONG result = RegisterComServer(module, r.clsid, r.description, r.versionIndependentProgId, r.progId,
                                        "Apartment", nullptr);
  if (result != 0) return HRESULT_FROM_WIN32(DWORD(result));
  const std::string key = SnapinKey(r.clsid);
  if (!SetRegistryKeyValue(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, nullptr) ||
      !SetRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), kSnapInNameValue, r.name)) {
    return E_FAIL;
  }
  for (size_t i = 0; i < r.nodeTypeCount; ++i) {
    char id[39];
    CLSIDToAnsiString(r.nodeTypes[i], id, sizeof id);
    if (!SetRegistryKeyValue(HKEY_LOCAL_MACHINE, (key + "\\NodeTypes").c_str(), id, nullptr)) return E_FAIL;
  }
  return S_OK;
}

HRESULT UnregisterSnapinClass(const SnapinRegistration& r) {
  DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, SnapinKey(r.clsid).c_str());
  UnregisterComServer(r.clsid, r.versionIndependentProgId, r.progId);
  return S_OK;
}
