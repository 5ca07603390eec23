// The CryptoAPI subset that decrypts and encrypts stored account passwords:
// a provider context of the RSA full type, MD5 hashes, RC2 keys derived
// from a hash, and RC2-CBC with a zero IV and PKCS#5 padding, each call one
// final block. The algorithms come from OpenSSL in the security layer's own
// library context, which loads the legacy provider that RC2 needs.
//
// A derived RC2 key is that of the base provider: the first 5 bytes of the
// hash followed by 11 zero salt bytes, 16 key bytes with 40 effective bits.
//
// Handles are numbers of this layer's own table, never addresses: a handle
// that is not in the table, or of another kind, gives ERROR_INVALID_HANDLE
// (or the NTE code of that kind of handle) and is never followed. Key and
// hash state is wiped when the handle goes.
#pragma once

#include "platform/win32/wintypes.h"

#define WINCRYPTAPI extern "C" __attribute__((visibility("default")))

using ULONG_PTR = uintptr_t;
using HCRYPTPROV = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using ALG_ID = UINT;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;
constexpr DWORD CRYPT_NEWKEYSET = 0x00000008u;
constexpr DWORD CRYPT_EXPORTABLE = 0x00000001u;

constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_RC2 = 0x6602;

inline constexpr char MS_DEF_PROV_A[] = "Microsoft Base Cryptographic Provider v1.0";

// Errors, as GetLastError gives them.
constexpr DWORD NTE_BAD_HASH = 0x80090002u;
constexpr DWORD NTE_BAD_KEY = 0x80090003u;
constexpr DWORD NTE_BAD_LEN = 0x80090004u;
constexpr DWORD NTE_BAD_DATA = 0x80090005u;
constexpr DWORD NTE_BAD_ALGID = 0x80090008u;
constexpr DWORD NTE_BAD_FLAGS = 0x80090009u;
constexpr DWORD NTE_BAD_HASH_STATE = 0x8009000Cu;
constexpr DWORD NTE_BAD_PROV_TYPE = 0x80090014u;
constexpr DWORD NTE_PROVIDER_DLL_FAIL = 0x8009001Du;

// The RC2 key of the base provider, in bits: 40 effective bits of a 16-byte
// key.
constexpr DWORD kCryptRc2EffectiveBits = 40;

// PROV_RSA_FULL only (NTE_BAD_PROV_TYPE); flags 0, CRYPT_NEWKEYSET or
// CRYPT_VERIFYCONTEXT (NTE_BAD_FLAGS). The container and provider names are
// accepted as they are and not interpreted. NTE_PROVIDER_DLL_FAIL when the
// algorithms cannot be loaded.
WINCRYPTAPI BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR providerName,
                                      DWORD providerType, DWORD flags);
// Flags must be 0. Hashes and keys made with the context stay usable until
// they are destroyed.
WINCRYPTAPI BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
// CALG_MD5 without a key and with flags 0.
WINCRYPTAPI BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                                 HCRYPTHASH* hash);
// NTE_BAD_HASH_STATE once a key was derived from the hash.
WINCRYPTAPI BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
WINCRYPTAPI BOOL CryptDestroyHash(HCRYPTHASH hash);
// CALG_RC2 from an MD5 hash; the flags' upper 16 bits are the key length in
// bits, 0 or 40; of the lower bits only CRYPT_EXPORTABLE is taken. The hash
// is finished by it.
WINCRYPTAPI BOOL CryptDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH baseData, DWORD flags,
                                HCRYPTKEY* key);
WINCRYPTAPI BOOL CryptDestroyKey(HCRYPTKEY key);
// One final block (final TRUE, no hash, flags 0; anything else
// NTE_BAD_FLAGS or NTE_BAD_HASH). Encrypt: *length bytes of data in a buffer
// of bufferLength bytes become the padded ciphertext; with null data
// *length receives the size it needs, and a buffer too small gives
// ERROR_MORE_DATA with that size. Decrypt in place: *length, a multiple of
// 8, becomes the plaintext's length; a length that is not, or padding that
// does not check, gives NTE_BAD_DATA and leaves *length.
WINCRYPTAPI BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                              DWORD bufferLength);
WINCRYPTAPI BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length);
