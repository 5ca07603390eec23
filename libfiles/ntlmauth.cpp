// The NTLM token builder: the security library's NTLM package, reached at
// run time through its function table.
#include <cstring>
#include <string_view>
#include <vector>

#include "libfiles/base64.h"
#include "libfiles/httpauth.h"
#include "libfiles/httpcodes.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"

namespace {

constexpr size_t kIdentityBuffer = 256;  // a text and its NUL

char kPackage[] = "NTLM";

HRESULT WithBit31(SECURITY_STATUS status) { return HRESULT(DWORD(status) | 0x80000000u); }

// Copies a text into a buffer of the identity; false when it does not fit.
bool CopyText(const char* text, char (&buffer)[kIdentityBuffer], ULONG* length) {
  const size_t size = text ? std::strlen(text) : 0;
  if (size >= kIdentityBuffer) return false;
  if (size > 0) std::memcpy(buffer, text, size);
  buffer[size] = '\0';
  *length = ULONG(size);
  return true;
}

// The three buffers an identity is passed in, wiped when they go.
struct IdentityBuffers {
  char user[kIdentityBuffer] = {};
  char password[kIdentityBuffer] = {};
  char domain[kIdentityBuffer] = {};
  ~IdentityBuffers() {
    SecureZeroMemory(user, sizeof user);
    SecureZeroMemory(password, sizeof password);
    SecureZeroMemory(domain, sizeof domain);
  }
};

unsigned char* Bytes(char* text) { return reinterpret_cast<unsigned char*>(text); }

}  // namespace

CNtlmAuthGenerator::~CNtlmAuthGenerator() {
  if (functions_ && haveCredentials_) functions_->FreeCredentialsHandle(&credentials_);
  if (functions_ && haveContext_) functions_->DeleteSecurityContext(&context_);
  if (library_) FreeLibrary(library_);
}

HRESULT CNtlmAuthGenerator::Initialize(const HttpAuthIdentity* identity) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return AUTH_E_GENERATOR;
  const bool oldNt = version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion <= 4;
  library_ = LoadLibraryA(oldNt ? "security.dll" : "secur32.dll");
  if (!library_) return AUTH_E_GENERATOR;
  const auto init = InitSecurityInterfaceFrom(GetProcAddress(library_, "InitSecurityInterfaceA"));
  if (!init) return AUTH_E_GENERATOR;
  functions_ = init();
  if (!functions_) return AUTH_E_GENERATOR;

  SECURITY_STATUS status = SEC_E_OK;
  if (!identity || !identity->userName || !*identity->userName) {
    // No account given: nothing but the package is named.
    status = functions_->AcquireCredentialsHandleA(nullptr, kPackage, SECPKG_CRED_OUTBOUND, nullptr, nullptr,
                                                   nullptr, nullptr, &credentials_, &expiry_);
  } else {
    if (!identity->password) return AUTH_E_GENERATOR;
    IdentityBuffers buffers;
    SEC_WINNT_AUTH_IDENTITY_A given{};
    if (!CopyText(identity->userName, buffers.user, &given.UserLength) ||
        !CopyText(identity->password, buffers.password, &given.PasswordLength) ||
        !CopyText(identity->domain, buffers.domain, &given.DomainLength)) {
      return AUTH_E_GENERATOR;
    }
    given.User = Bytes(buffers.user);
    given.Password = Bytes(buffers.password);
    given.Domain = Bytes(buffers.domain);
    given.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    status = functions_->AcquireCredentialsHandleA(nullptr, kPackage, SECPKG_CRED_OUTBOUND, nullptr, &given,
                                                   nullptr, nullptr, &credentials_, &expiry_);
  }
  if (status != SEC_E_OK) return WithBit31(status);
  haveCredentials_ = true;

  PSecPkgInfoA info = nullptr;
  status = functions_->QuerySecurityPackageInfoA(kPackage, &info);
  if (status != SEC_E_OK) return WithBit31(status);
  maxToken_ = info->cbMaxToken;
  functions_->FreeContextBuffer(info);
  return S_OK;
}

HRESULT CNtlmAuthGenerator::GetInitialToken(std::string& token) { return MakeToken(nullptr, token); }

HRESULT CNtlmAuthGenerator::GetResponseToken(const std::string& challenge, std::string& token) {
  return MakeToken(&challenge, token);
}

HRESULT CNtlmAuthGenerator::MakeToken(const std::string* challenge, std::string& token) {
  WipeText(token);
  if (!functions_ || !haveCredentials_) return AUTH_E_GENERATOR;
  std::vector<unsigned char> output(maxToken_);
  SecBuffer outBuffer{maxToken_, SECBUFFER_TOKEN, output.data()};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
  std::string input;
  SecBuffer inBuffer{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
  if (challenge) {
    if (!Base64Decode(*challenge, input)) return AUTH_E_GENERATOR;
    inBuffer.cbBuffer = ULONG(input.size());
    inBuffer.pvBuffer = input.data();
  }
  ULONG attributes = 0;
  const SECURITY_STATUS status = functions_->InitializeSecurityContextA(
      &credentials_, haveContext_ ? &context_ : nullptr, nullptr, 0, 0, SECURITY_NATIVE_DREP,
      challenge ? &inDesc : nullptr, 0, &context_, &outDesc, &attributes, &expiry_);
  if (status == SEC_I_CONTINUE_NEEDED || (status == SEC_E_OK && !haveContext_)) haveContext_ = true;
  HRESULT result = S_OK;
  if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
    result = WithBit31(status);
  } else {
    token = Base64Encode(std::string_view(reinterpret_cast<const char*>(output.data()), outBuffer.cbBuffer));
  }
  SecureZeroMemory(output.data(), output.size());
  return result;
}
