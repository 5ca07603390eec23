#include "platform/crypto/libcontext.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <mutex>

ossl_lib_ctx_st* CryptLibraryContext() {
  static std::once_flag once;
  // Never freed: what was fetched from it may be in use to the end.
  static OSSL_LIB_CTX* context = nullptr;
  std::call_once(once, [] {
    OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
    if (!made) return;
    OSSL_PROVIDER* defaults = OSSL_PROVIDER_load(made, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(made, "legacy");
    if (defaults && legacy) {
      context = made;
      return;
    }
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (defaults) OSSL_PROVIDER_unload(defaults);
    OSSL_LIB_CTX_free(made);
  });
  return context;
}
