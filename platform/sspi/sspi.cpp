#include "platform/sspi/sspi.h"


#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "platform/nls/nls.h"
#include "platform/sspi/ntlm.h"

namespace {

constexpr char kPackage[] = "NTLM";
constexpr char kComment[] = "NTLM Security Package";
// Marks the second word of the layer's handles.
constexpr ULONG_PTR kCredentialTag = 0x4e544c4dC0DEu;
constexpr ULONG_PTR kContextTag = 0x4e544c4dC0E1u;

struct Credential {
  std::shared_ptr<const ntlm::Identity> identity;
};

struct Context {
  explicit Context(const ntlm::Crypto& crypto, std::shared_ptr<const ntlm::Identity> identity)
      : client(crypto, std::move(identity), ntlm::SystemEnvironment()) {}
  ntlm::Client client;
};

// What the layer has handed out, so that a stale or foreign handle or
// buffer is refused rather than followed.
struct Issued {
  std::mutex mutex;
  std::set<const Credential*> credentials;
  std::set<const Context*> contexts;
  std::set<const void*> buffers;
};

Issued& Table() {
  static Issued issued;
  return issued;
}

bool IsPackage(const SEC_CHAR* name) { return name && std::strcmp(name, kPackage) == 0; }

void SetNever(PTimeStamp expiry) {
  if (!expiry) return;
  expiry->LowPart = 0xFFFFFFFFu;
  expiry->HighPart = 0x7FFFFFFF;
}

// The object a handle of the layer stands for, or null.
template <class T>
T* Find(const SecHandle* handle, ULONG_PTR tag, std::set<const T*> Issued::*kind) {
  if (!handle || handle->dwUpper != tag) return nullptr;
  auto* object = reinterpret_cast<T*>(handle->dwLower);
  Issued& issued = Table();
  std::lock_guard<std::mutex> lock(issued.mutex);
  return (issued.*kind).count(object) ? object : nullptr;
}

// A new handle for the object, which the layer then owns.
template <class T>
void Give(std::unique_ptr<T> object, SecHandle* handle, ULONG_PTR tag, std::set<const T*> Issued::*kind) {
  Issued& issued = Table();
  std::lock_guard<std::mutex> lock(issued.mutex);
  (issued.*kind).insert(object.get());
  handle->dwLower = reinterpret_cast<ULONG_PTR>(object.release());
  handle->dwUpper = tag;
}

template <class T>
SECURITY_STATUS Release(SecHandle* handle, ULONG_PTR tag, std::set<const T*> Issued::*kind) {
  T* found = Find(handle, tag, kind);
  if (!found) return SEC_E_INVALID_HANDLE;
  {
    Issued& issued = Table();
    std::lock_guard<std::mutex> lock(issued.mutex);
    (issued.*kind).erase(found);
  }
  delete found;
  handle->dwLower = handle->dwUpper = 0;
  return SEC_E_OK;
}

Credential* FindCredential(const CredHandle* handle) { return Find(handle, kCredentialTag, &Issued::credentials); }
Context* FindContext(const CtxtHandle* handle) { return Find(handle, kContextTag, &Issued::contexts); }

// ANSI text of the computer's code page to UTF-16; false for text that does
// not convert or is too long.
bool WideText(const unsigned char* text, ULONG length, std::u16string& out) {
  out.clear();
  if (length == 0) return true;
  if (!text || length > ntlm::kLongestText) return false;
  out.resize(length);
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(text),
                                        int(length), out.data(), int(out.size()));
  if (units <= 0) {
    ntlm::Wipe(out);
    return false;
  }
  out.resize(size_t(units));
  return true;
}

// The single token buffer of a descriptor, or null.
SecBuffer* TokenBuffer(PSecBufferDesc desc) {
  if (!desc || desc->ulVersion != SECBUFFER_VERSION || !desc->pBuffers) return nullptr;
  for (ULONG i = 0; i < desc->cBuffers; ++i) {
    if ((desc->pBuffers[i].BufferType & 0xFFFF) == SECBUFFER_TOKEN) return &desc->pBuffers[i];
  }
  return nullptr;
}

SECURITY_STATUS GiveToken(ntlm::Bytes& message, PSecBufferDesc output) {
  SecBuffer* token = TokenBuffer(output);
  SECURITY_STATUS status = SEC_E_OK;
  if (!token || !token->pvBuffer) {
    status = SEC_E_INVALID_TOKEN;
  } else if (token->cbBuffer < message.size()) {
    status = SEC_E_BUFFER_TOO_SMALL;
  } else {
    std::memcpy(token->pvBuffer, message.data(), message.size());
    token->cbBuffer = ULONG(message.size());
  }
  ntlm::Wipe(message);
  return status;
}

PSecurityFunctionTableA FunctionTable() {
  static SecurityFunctionTableA table{SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION,
                                      &AcquireCredentialsHandleA,
                                      &FreeCredentialsHandle,
                                      &InitializeSecurityContextA,
                                      &DeleteSecurityContext,
                                      &FreeContextBuffer,
                                      &QuerySecurityPackageInfoA};
  return &table;
}

}  // namespace

SECURITY_STATUS SEC_ENTRY AcquireCredentialsHandleA(SEC_CHAR*, SEC_CHAR* package, ULONG credentialUse, void*,
                                                    void* authData, SEC_GET_KEY_FN, void*, PCredHandle credential,
                                                    PTimeStamp expiry) {
  if (!credential) return SEC_E_INVALID_HANDLE;
  credential->dwLower = credential->dwUpper = 0;
  if (!IsPackage(package)) return SEC_E_SECPKG_NOT_FOUND;
  const ntlm::Crypto* crypto = ntlm::Crypto::Instance();
  if (!crypto) return SEC_E_SECPKG_NOT_FOUND;
  if (credentialUse != SECPKG_CRED_OUTBOUND) return SEC_E_UNSUPPORTED_FUNCTION;
  // No account of a logon session is offered in place of a missing one.
  const auto* given = static_cast<const SEC_WINNT_AUTH_IDENTITY_A*>(authData);
  if (!given || given->UserLength == 0 || !given->User) return SEC_E_NO_CREDENTIALS;
  if (given->Flags != SEC_WINNT_AUTH_IDENTITY_ANSI || given->PasswordLength > ntlm::kLongestText ||
      (given->PasswordLength > 0 && !given->Password)) {
    return SEC_E_UNKNOWN_CREDENTIALS;
  }
  try {
    auto identity = std::make_shared<ntlm::Identity>();
    std::u16string password;
    const bool converted = WideText(given->User, given->UserLength, identity->user) &&
                           WideText(given->Domain, given->DomainLength, identity->domain) &&
                           WideText(given->Password, given->PasswordLength, password);
    const bool hashed = converted && ntlm::NtHash(*crypto, password, identity->ntHash);
    ntlm::Wipe(password);
    if (!converted) return SEC_E_UNKNOWN_CREDENTIALS;
    if (!hashed) return SEC_E_INTERNAL_ERROR;
    auto made = std::make_unique<Credential>();
    made->identity = std::move(identity);
    Give(std::move(made), credential, kCredentialTag, &Issued::credentials);
  } catch (const std::bad_alloc&) {
    return SEC_E_INSUFFICIENT_MEMORY;
  }
  SetNever(expiry);
  return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY FreeCredentialsHandle(PCredHandle credential) {
  return Release(credential, kCredentialTag, &Issued::credentials);
}

SECURITY_STATUS SEC_ENTRY InitializeSecurityContextA(PCredHandle credential, PCtxtHandle context, SEC_CHAR*, ULONG,
                                                     ULONG, ULONG, PSecBufferDesc input, ULONG,
                                                     PCtxtHandle newContext, PSecBufferDesc output,
                                                     ULONG* contextAttributes, PTimeStamp expiry) {
  if (contextAttributes) *contextAttributes = 0;
  try {
    ntlm::Bytes message;
    if (!context) {
      // The first call: a new context and its Negotiate message.
      Credential* found = FindCredential(credential);
      if (!found || !newContext) return SEC_E_INVALID_HANDLE;
      if (TokenBuffer(input)) return SEC_E_INVALID_TOKEN;
      auto made = std::make_unique<Context>(*ntlm::Crypto::Instance(), found->identity);
      if (const SECURITY_STATUS status = made->client.Negotiate(message); status != SEC_E_OK) return status;
      if (const SECURITY_STATUS status = GiveToken(message, output); status != SEC_E_OK) return status;
      Give(std::move(made), newContext, kContextTag, &Issued::contexts);
      SetNever(expiry);
      return SEC_I_CONTINUE_NEEDED;
    }
    // The second call: the peer's Challenge answered on the same context.
    Context* found = FindContext(context);
    if (!found) return SEC_E_INVALID_HANDLE;
    const SecBuffer* challenge = TokenBuffer(input);
    if (!challenge || (challenge->cbBuffer > 0 && !challenge->pvBuffer)) return SEC_E_INVALID_TOKEN;
    const SECURITY_STATUS status =
        found->client.Authenticate(static_cast<const BYTE*>(challenge->pvBuffer), challenge->cbBuffer, message);
    if (status != SEC_E_OK) return status;
    if (const SECURITY_STATUS given = GiveToken(message, output); given != SEC_E_OK) return given;
    if (newContext) *newContext = *context;
    SetNever(expiry);
    return SEC_E_OK;
  } catch (const std::bad_alloc&) {
    return SEC_E_INSUFFICIENT_MEMORY;
  }
}

SECURITY_STATUS SEC_ENTRY DeleteSecurityContext(PCtxtHandle context) {
  return Release(context, kContextTag, &Issued::contexts);
}

SECURITY_STATUS SEC_ENTRY QuerySecurityPackageInfoA(SEC_CHAR* package, PSecPkgInfoA* info) {
  if (!info) return SEC_E_INVALID_HANDLE;
  *info = nullptr;
  if (!IsPackage(package)) return SEC_E_SECPKG_NOT_FOUND;
  // One block: the structure, then its two texts.
  const size_t size = sizeof(SecPkgInfoA) + sizeof kPackage + sizeof kComment;
  auto* block = static_cast<unsigned char*>(::operator new(size, std::nothrow));
  if (!block) return SEC_E_INSUFFICIENT_MEMORY;
  auto* made = new (block) SecPkgInfoA{};
  made->fCapabilities = SECPKG_FLAG_CONNECTION | SECPKG_FLAG_CLIENT_ONLY;
  made->wVersion = 1;
  made->wRPCID = RPC_C_AUTHN_WINNT;
  made->cbMaxToken = ULONG(ntlm::kMaxTokenSize);
  made->Name = reinterpret_cast<SEC_CHAR*>(block + sizeof(SecPkgInfoA));
  made->Comment = made->Name + sizeof kPackage;
  std::memcpy(made->Name, kPackage, sizeof kPackage);
  std::memcpy(made->Comment, kComment, sizeof kComment);
  try {
    Issued& issued = Table();
    std::lock_guard<std::mutex> lock(issued.mutex);
    issued.buffers.insert(block);
  } catch (const std::bad_alloc&) {
    ::operator delete(block);
    return SEC_E_INSUFFICIENT_MEMORY;
  }
  *info = made;
  return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY FreeContextBuffer(void* buffer) {
  if (!buffer) return SEC_E_OK;
  {
    Issued& issued = Table();
    std::lock_guard<std::mutex> lock(issued.mutex);
    if (!issued.buffers.erase(buffer)) return SEC_E_INVALID_HANDLE;
  }
  ::operator delete(buffer);
  return SEC_E_OK;
}

PSecurityFunctionTableA SEC_ENTRY InitSecurityInterfaceA() { return FunctionTable(); }
