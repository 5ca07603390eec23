// For tests: the key material of the scheduler's credential store (the
// secret the engine derives the accounts' key from), put in by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/logon/credentials.h"
#include "platform/secrets/lsa.h"

namespace enginetest {

inline void StoreKeyMaterial(const std::string& material) {
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  ASSERT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
  std::u16string name = kKeyMaterialSecret;
  LSA_UNICODE_STRING key{USHORT(name.size() * 2), USHORT(name.size() * 2), name.data()};
  std::u16string data((material.size() + 1) / 2, u'\0');
  std::memcpy(data.data(), material.data(), material.size());
  LSA_UNICODE_STRING value{USHORT(material.size()), USHORT(data.size() * 2), data.data()};
  ASSERT_EQ(LsaStorePrivateData(policy, &key, &value), STATUS_SUCCESS);
  LsaClose(policy);
}

}  // namespace enginetest
