// The key material of the scheduler's credential store (the secret the
// engine derives the accounts' key from), put in by hand: for tests and the
// test tools' fixtures.
#pragma once

#include <cstring>
#include <string>

#include "engine/logon/credentials.h"
#include "platform/secrets/lsa.h"

namespace enginetest {

inline HRESULT StoreKeyMaterial(const std::string& material) {
  if (material.size() > 0xFFFC) return E_INVALIDARG;
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_ALL_ACCESS, &policy);
  if (status != STATUS_SUCCESS) return E_ACCESSDENIED;
  std::u16string name = kKeyMaterialSecret;
  LSA_UNICODE_STRING key{USHORT(name.size() * 2), USHORT(name.size() * 2), name.data()};
  std::u16string data((material.size() + 1) / 2, u'\0');
  std::memcpy(data.data(), material.data(), material.size());
  LSA_UNICODE_STRING value{USHORT(material.size()), USHORT(data.size() * 2), data.data()};
  status = LsaStorePrivateData(policy, &key, &value);
  LsaClose(policy);
  return status == STATUS_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace enginetest
