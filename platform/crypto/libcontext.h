// The crypto layer's own OpenSSL library context, which loads the default
// and the legacy providers (MD4, RC2 and RC4 live in the latter), for the
// layers that speak a stored or network format needing them: the
// CryptoAPI subset here and the NTLM client above it. The process's default
// context is left alone.
#pragma once

struct ossl_lib_ctx_st;

// Null when a provider cannot be loaded (the legacy provider is missing, for
// instance). Made once, kept to the process's end.
ossl_lib_ctx_st* CryptLibraryContext();
