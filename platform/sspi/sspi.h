// The security support provider interface, as far as an HTTP client uses it
// for NTLM: outbound credentials, the client side of a security context,
// the package's information and the release of what the layer hands out.
//
// The layer is the module that "secur32.dll" and "security.dll" stand for;
// its one provider, "NTLM", is an NTLMv2 client of our own (ntlm.h). Every
// call answers a SECURITY_STATUS: SEC_E_OK, SEC_I_CONTINUE_NEEDED or one of
// the SEC_E_ codes below.
#pragma once

#include <cstdint>

#include "platform/types/hresult.h"
#include "platform/types/types.h"

#define SEC_ENTRY
#define SSPI_API extern "C" __attribute__((visibility("default")))

using SECURITY_STATUS = LONG;
using SEC_CHAR = char;
using ULONG_PTR = uintptr_t;

// A handle the layer gives out: two words, both 0 for none.
struct SecHandle {
  ULONG_PTR dwLower;
  ULONG_PTR dwUpper;
};
using PSecHandle = SecHandle*;
using CredHandle = SecHandle;
using PCredHandle = CredHandle*;
using CtxtHandle = SecHandle;
using PCtxtHandle = CtxtHandle*;

// 100-nanosecond ticks since 1601-01-01 00:00 UTC.
struct SECURITY_INTEGER {
  ULONG LowPart;
  LONG HighPart;
};
using TimeStamp = SECURITY_INTEGER;
using PTimeStamp = TimeStamp*;

struct SecBuffer {
  ULONG cbBuffer;
  ULONG BufferType;
  void* pvBuffer;
};
using PSecBuffer = SecBuffer*;

struct SecBufferDesc {
  ULONG ulVersion;
  ULONG cBuffers;
  PSecBuffer pBuffers;
};
using PSecBufferDesc = SecBufferDesc*;

constexpr ULONG SECBUFFER_VERSION = 0;
constexpr ULONG SECBUFFER_EMPTY = 0;
constexpr ULONG SECBUFFER_TOKEN = 2;

struct SecPkgInfoA {
  ULONG fCapabilities;
  USHORT wVersion;
  USHORT wRPCID;
  ULONG cbMaxToken;
  SEC_CHAR* Name;
  SEC_CHAR* Comment;
};
using PSecPkgInfoA = SecPkgInfoA*;

constexpr ULONG SECPKG_FLAG_CONNECTION = 0x10;
constexpr ULONG SECPKG_FLAG_CLIENT_ONLY = 0x40;
constexpr USHORT RPC_C_AUTHN_WINNT = 10;

// An account given as ANSI text of the computer's code page; the lengths
// count characters without the NUL.
struct SEC_WINNT_AUTH_IDENTITY_A {
  unsigned char* User;
  ULONG UserLength;
  unsigned char* Domain;
  ULONG DomainLength;
  unsigned char* Password;
  ULONG PasswordLength;
  ULONG Flags;
};
constexpr ULONG SEC_WINNT_AUTH_IDENTITY_ANSI = 0x1;
constexpr ULONG SEC_WINNT_AUTH_IDENTITY_UNICODE = 0x2;

constexpr ULONG SECPKG_CRED_INBOUND = 1;
constexpr ULONG SECPKG_CRED_OUTBOUND = 2;
constexpr ULONG SECURITY_NATIVE_DREP = 0x10;
constexpr ULONG SECURITY_NETWORK_DREP = 0x0;

constexpr SECURITY_STATUS SEC_E_OK = 0;
constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr SECURITY_STATUS SEC_E_INSUFFICIENT_MEMORY = MakeHr(0x80090300u);
constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = MakeHr(0x80090301u);
constexpr SECURITY_STATUS SEC_E_UNSUPPORTED_FUNCTION = MakeHr(0x80090302u);
constexpr SECURITY_STATUS SEC_E_INTERNAL_ERROR = MakeHr(0x80090304u);
constexpr SECURITY_STATUS SEC_E_SECPKG_NOT_FOUND = MakeHr(0x80090305u);
constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = MakeHr(0x80090308u);
constexpr SECURITY_STATUS SEC_E_UNKNOWN_CREDENTIALS = MakeHr(0x8009030Du);
constexpr SECURITY_STATUS SEC_E_NO_CREDENTIALS = MakeHr(0x8009030Eu);
constexpr SECURITY_STATUS SEC_E_OUT_OF_SEQUENCE = MakeHr(0x80090310u);
constexpr SECURITY_STATUS SEC_E_BUFFER_TOO_SMALL = MakeHr(0x80090321u);

using SEC_GET_KEY_FN = void (*)(void* arg, void* principal, ULONG keyVersion, void** key, SECURITY_STATUS* status);

// Credentials for the package "NTLM", outbound only. The identity is a
// SEC_WINNT_AUTH_IDENTITY_A with Flags SEC_WINNT_AUTH_IDENTITY_ANSI and a
// non-empty user name of at most 256 characters (domain and password too);
// the layer keeps the NT hash, never the password. No identity is
// SEC_E_NO_CREDENTIALS: there is no logon session whose account could be
// offered instead. SEC_E_SECPKG_NOT_FOUND for another package, or when the
// cryptography the package needs cannot be loaded.
SSPI_API SECURITY_STATUS SEC_ENTRY AcquireCredentialsHandleA(SEC_CHAR* principal, SEC_CHAR* package,
                                                             ULONG credentialUse, void* logonId, void* authData,
                                                             SEC_GET_KEY_FN getKeyFn, void* getKeyArgument,
                                                             PCredHandle credential, PTimeStamp expiry);
SSPI_API SECURITY_STATUS SEC_ENTRY FreeCredentialsHandle(PCredHandle credential);

// The first call (no context, no input) writes the Negotiate message into
// the output token and answers SEC_I_CONTINUE_NEEDED with the new context;
// the second (that context, the Challenge message as the input token) writes
// the Authenticate message and answers SEC_E_OK. A challenge that cannot be
// read safely is SEC_E_INVALID_TOKEN; an output buffer too small for the
// message, SEC_E_BUFFER_TOO_SMALL; a third call, SEC_E_OUT_OF_SEQUENCE.
SSPI_API SECURITY_STATUS SEC_ENTRY InitializeSecurityContextA(PCredHandle credential, PCtxtHandle context,
                                                              SEC_CHAR* targetName, ULONG contextRequest,
                                                              ULONG reserved1, ULONG targetDataRep,
                                                              PSecBufferDesc input, ULONG reserved2,
                                                              PCtxtHandle newContext, PSecBufferDesc output,
                                                              ULONG* contextAttributes, PTimeStamp expiry);
SSPI_API SECURITY_STATUS SEC_ENTRY DeleteSecurityContext(PCtxtHandle context);

// The package's information in one block released with FreeContextBuffer;
// cbMaxToken bounds every message the package writes.
SSPI_API SECURITY_STATUS SEC_ENTRY QuerySecurityPackageInfoA(SEC_CHAR* package, PSecPkgInfoA* info);
// Releases a block the layer handed out (null is allowed); any other
// pointer is SEC_E_INVALID_HANDLE.
SSPI_API SECURITY_STATUS SEC_ENTRY FreeContextBuffer(void* buffer);

// The calls a client reaches through the module's table.
using ACQUIRE_CREDENTIALS_HANDLE_FN_A = decltype(&AcquireCredentialsHandleA);
using FREE_CREDENTIALS_HANDLE_FN = decltype(&FreeCredentialsHandle);
using INITIALIZE_SECURITY_CONTEXT_FN_A = decltype(&InitializeSecurityContextA);
using DELETE_SECURITY_CONTEXT_FN = decltype(&DeleteSecurityContext);
using FREE_CONTEXT_BUFFER_FN = decltype(&FreeContextBuffer);
using QUERY_SECURITY_PACKAGE_INFO_FN_A = decltype(&QuerySecurityPackageInfoA);

struct SecurityFunctionTableA {
  ULONG dwVersion;
  ACQUIRE_CREDENTIALS_HANDLE_FN_A AcquireCredentialsHandleA;
  FREE_CREDENTIALS_HANDLE_FN FreeCredentialsHandle;
  INITIALIZE_SECURITY_CONTEXT_FN_A InitializeSecurityContextA;
  DELETE_SECURITY_CONTEXT_FN DeleteSecurityContext;
  FREE_CONTEXT_BUFFER_FN FreeContextBuffer;
  QUERY_SECURITY_PACKAGE_INFO_FN_A QuerySecurityPackageInfoA;
};
using PSecurityFunctionTableA = SecurityFunctionTableA*;
constexpr ULONG SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION = 1;

// The module's entry point, found by its name "InitSecurityInterfaceA".
SSPI_API PSecurityFunctionTableA SEC_ENTRY InitSecurityInterfaceA();
using INIT_SECURITY_INTERFACE_A = PSecurityFunctionTableA (*)();

// The entry point from the address GetProcAddress gives for it.
template <class Address>
INIT_SECURITY_INTERFACE_A InitSecurityInterfaceFrom(Address address) {
  return reinterpret_cast<INIT_SECURITY_INTERFACE_A>(reinterpret_cast<void (*)()>(address));
}
