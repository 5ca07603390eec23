// The NTLM challenge: the bytes as a Challenge message, parsed and answered
// by a client with a fixed account and fixed surroundings; and the bytes as
// the base64 token of a "WWW-Authenticate: NTLM" header, decoded and parsed.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "libfiles/base64.h"
#include "platform/sspi/ntlm.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

class FixedEnvironment final : public ntlm::Environment {
 public:
  uint64_t Now() override { return 0; }
  bool Random(BYTE* out, size_t size) override {
    std::memset(out, 0xAA, size);
    return true;
  }
  ntlm::Version OsVersion() override { return {5, 1, 2600, 15}; }
  std::u16string Workstation() override { return u"COMPUTER"; }
};

const ntlm::Crypto* g_crypto = nullptr;
std::shared_ptr<const ntlm::Identity> g_identity;

void Answer(const BYTE* data, size_t size) {
  ntlm::Challenge challenge;
  ntlm::ParseChallenge(data, size, challenge);
  if (!g_crypto) return;
  FixedEnvironment environment;
  ntlm::Client client(*g_crypto, g_identity, environment);
  ntlm::Bytes negotiate, authenticate;
  if (client.Negotiate(negotiate) == SEC_E_OK) client.Authenticate(data, size, authenticate);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::ScratchRoot();
  g_crypto = ntlm::Crypto::Instance();
  auto identity = std::make_shared<ntlm::Identity>();
  identity->user = u"User";
  identity->domain = u"Domain";
  if (g_crypto) ntlm::NtHash(*g_crypto, u"Password", identity->ntHash);
  g_identity = identity;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_identity) LLVMFuzzerInitialize(nullptr, nullptr);
  Answer(data, size);
  std::string decoded;
  if (Base64Decode(std::string_view(reinterpret_cast<const char*>(data), size), decoded))
    Answer(reinterpret_cast<const BYTE*>(decoded.data()), decoded.size());
  return 0;
}
