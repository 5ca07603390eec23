// The layer as a client reaches it: the module by its Windows names, the
// function table, credentials, contexts and the package information.
#include "platform/sspi/sspi.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/root/testing/fresh_root.h"
#include "platform/sspi/ntlm.h"
#include "platform/testing/freshprocess.h"
#include "platform/testing/hex.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

using testsupport::BytesOfHex;
using testsupport::HexOf;

namespace {

using Bytes = std::vector<BYTE>;

// A challenge with a timestamp, as a server of today sends it.
const char* const kChallenge =
    "4e544c4d53535000 02000000 0000000038000000 35828ae2 0123456789abcdef 0000000000000000"
    "20002000 38000000 060070170000000f"
    "0200040044004f00 0600040000000000 070008000011223344556677 00000000";

// The module through the Windows names, and its table.
class Sspi : public FreshRootTest {
 protected:
  // The base set-up runs first because the module is to be loaded into the fresh root. Each ASSERT
  // ends the set-up on failure, so a test body only runs with a table that is not null.
  void SetUp() override {
    FreshRootTest::SetUp();
    module_ = LoadLibraryA("secur32.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    // The export is looked up by name and turned into a typed function pointer. Calling that
    // pointer is what yields the table the tests go through.
    auto init = InitSecurityInterfaceFrom(GetProcAddress(module_, "InitSecurityInterfaceA"));
    ASSERT_NE(init, nullptr);
    table_ = init();
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override {
    // gtest calls TearDown even after a fatal failure in SetUp, so the module may never have been
    // loaded. It is released before the base tears the root down, the reverse of the order in
    // SetUp.
    if (module_) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
    FreshRootTest::TearDown();
  }

  // The defaults describe a request that is expected to succeed, so a test names the package or
  // the use only where it wants a refusal. The expiry time is received because the call takes a
  // place for it, and is then dropped.
  SECURITY_STATUS Acquire(SEC_WINNT_AUTH_IDENTITY_A* identity, CredHandle* credential, const char* package = "NTLM",
                          ULONG use = SECPKG_CRED_OUTBOUND) {
    TimeStamp expiry{};
    return table_->AcquireCredentialsHandleA(nullptr, const_cast<SEC_CHAR*>(package), use, nullptr, identity,
                                             nullptr, nullptr, credential, &expiry);
  }

  // One call of InitializeSecurityContextA with an output buffer of `room`
  // bytes; the token written goes to *token.
  SECURITY_STATUS Step(CredHandle* credential, CtxtHandle* context, const Bytes* in, CtxtHandle* made, Bytes* token,
                       size_t room = ntlm::kMaxTokenSize) {
    // SecBuffer holds a pointer to writable bytes while the caller's token is const, so the call
    // is given a copy. When `in` is null the copy is empty and its descriptor is not passed at
    // all, which is how a first call looks.
    Bytes input = in ? *in : Bytes();
    SecBuffer inBuffer{ULONG(input.size()), SECBUFFER_TOKEN, input.data()};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    // The buffer really has `room` bytes, the same number that cbBuffer states, so a small room
    // tests the size check with honest figures.
    token->assign(room, 0);
    SecBuffer outBuffer{ULONG(room), SECBUFFER_TOKEN, token->data()};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    ULONG attributes = 0;
    TimeStamp expiry{};
    const SECURITY_STATUS status = table_->InitializeSecurityContextA(
        credential, context, nullptr, 0, 0, SECURITY_NATIVE_DREP, in ? &inDesc : nullptr, 0, made, &outDesc,
        &attributes, &expiry);
    // On success cbBuffer has become the count of bytes written, and the token shrinks to it: a
    // first call with the default room leaves 40 bytes. After any other status the token is empty,
    // so a caller cannot take leftover bytes for an answer.
    token->resize(status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ? outBuffer.cbBuffer : 0);
    return status;
  }

  // The structure keeps the three pointers and copies no text, so the strings must outlive it.
  // Lengths are in characters without the closing zero: "DOMAIN" gives 6.
  static SEC_WINNT_AUTH_IDENTITY_A Identity(const char* user, const char* domain, const char* password) {
    auto text = [](const char* t) { return reinterpret_cast<unsigned char*>(const_cast<char*>(t)); };
    return SEC_WINNT_AUTH_IDENTITY_A{text(user),     ULONG(std::strlen(user)),     text(domain),
                                     ULONG(std::strlen(domain)), text(password), ULONG(std::strlen(password)),
                                     SEC_WINNT_AUTH_IDENTITY_ANSI};
  }

  // Null until SetUp has loaded the module, which is what TearDown goes by.
  HMODULE module_ = nullptr;
  PSecurityFunctionTableA table_ = nullptr;
};

TEST_F(Sspi, BothWindowsNamesReachTheSameProvider) {
  const HMODULE other = LoadLibraryA("SECURITY.DLL");
  // Two names for one module must give one handle, not a second copy with a table and handles of
  // its own.
  ASSERT_EQ(other, module_);
  auto init = InitSecurityInterfaceFrom(GetProcAddress(other, "InitSecurityInterfaceA"));
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init(), table_);
  // This gives back only the load made in this test. The fixture's own load still stands, so the
  // table may be used below and TearDown can free the module in its turn.
  EXPECT_TRUE(FreeLibrary(other));
  EXPECT_EQ(table_->dwVersion, SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION);
  EXPECT_EQ(GetProcAddress(module_, "InitSecurityInterfaceW"), nullptr);
}

TEST_F(Sspi, PackageInformationHoldsTheLargestToken) {
  PSecPkgInfoA info = nullptr;
  ASSERT_EQ(table_->QuerySecurityPackageInfoA(const_cast<SEC_CHAR*>("NTLM"), &info), SEC_E_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->Name, "NTLM");
  EXPECT_EQ(info->cbMaxToken, ntlm::kMaxTokenSize);
  EXPECT_EQ(info->wRPCID, RPC_C_AUTHN_WINNT);
  EXPECT_EQ(table_->FreeContextBuffer(info), SEC_E_OK);
  // The pointer is already freed here, so the layer has to recognise what it handed out rather
  // than accept whatever address it gets. Null, on the next line, counts as nothing to free and
  // succeeds.
  EXPECT_EQ(table_->FreeContextBuffer(info), SEC_E_INVALID_HANDLE);
  EXPECT_EQ(table_->FreeContextBuffer(nullptr), SEC_E_OK);
  EXPECT_EQ(table_->QuerySecurityPackageInfoA(const_cast<SEC_CHAR*>("Kerberos"), &info), SEC_E_SECPKG_NOT_FOUND);
  // info still held the freed pointer before the failed query, so null here shows that a refusal
  // clears the result.
  EXPECT_EQ(info, nullptr);
}

TEST_F(Sspi, CredentialsAreOutboundNtlmWithAnAnsiIdentity) {
  // One character over the limit. The string has to stay alive through the loop, since two of the
  // identities point into it.
  std::string longName(257, 'u');
  SEC_WINNT_AUTH_IDENTITY_A good = Identity("user", "DOMAIN", "secret");
  SEC_WINNT_AUTH_IDENTITY_A noUser = Identity("", "DOMAIN", "secret");
  SEC_WINNT_AUTH_IDENTITY_A unicode = good;
  // Only the flag differs from the good identity, so the refusal in that row comes from the flag
  // and not from the text.
  unicode.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
  SEC_WINNT_AUTH_IDENTITY_A tooLong = Identity(longName.c_str(), "DOMAIN", "secret");
  // Skipping the first of 257 characters leaves 256, the longest name accepted, so the two rows
  // stand on either side of the limit.
  SEC_WINNT_AUTH_IDENTITY_A longest = Identity(longName.c_str() + 1, "DOMAIN", "secret");
  const struct {
    const char* what;
    SEC_WINNT_AUTH_IDENTITY_A* identity;
    const char* package;
    ULONG use;
    SECURITY_STATUS status;
  } table[] = {
      {"account", &good, "NTLM", SECPKG_CRED_OUTBOUND, SEC_E_OK},
      {"256 characters", &longest, "NTLM", SECPKG_CRED_OUTBOUND, SEC_E_OK},
      {"no identity", nullptr, "NTLM", SECPKG_CRED_OUTBOUND, SEC_E_NO_CREDENTIALS},
      {"empty user name", &noUser, "NTLM", SECPKG_CRED_OUTBOUND, SEC_E_NO_CREDENTIALS},
      {"UTF-16 identity", &unicode, "NTLM", SECPKG_CRED_OUTBOUND, SEC_E_UNKNOWN_CREDENTIALS},
      {"257 characters", &tooLong, "NTLM", SECPKG_CRED_OUTBOUND, SEC_E_UNKNOWN_CREDENTIALS},
      {"inbound", &good, "NTLM", SECPKG_CRED_INBOUND, SEC_E_UNSUPPORTED_FUNCTION},
      {"another package", &good, "Negotiate", SECPKG_CRED_OUTBOUND, SEC_E_SECPKG_NOT_FOUND},
  };
  for (const auto& row : table) {
    // The handle starts out non-zero, so that the check for 0 after a refusal proves the call
    // cleared it and did not just leave it alone.
    CredHandle credential{1, 1};
    EXPECT_EQ(Acquire(row.identity, &credential, row.package, row.use), row.status) << row.what;
    if (row.status == SEC_E_OK) {
      EXPECT_EQ(table_->FreeCredentialsHandle(&credential), SEC_E_OK);
      // The handle still has its old value if the first call left it so, and it must be refused
      // either way: a credential is freed once.
      EXPECT_EQ(table_->FreeCredentialsHandle(&credential), SEC_E_INVALID_HANDLE);
    } else {
      EXPECT_EQ(credential.dwLower, 0u) << row.what;
    }
  }
  // The address is that of a live object, so reading through it would not crash. The handle must
  // be refused because the layer never issued it.
  CredHandle forged{reinterpret_cast<ULONG_PTR>(&good), 0};
  EXPECT_EQ(table_->FreeCredentialsHandle(&forged), SEC_E_INVALID_HANDLE);
}

TEST_F(Sspi, ContextGivesNegotiateThenAuthenticate) {
  // The name has to be set before the exchange, because the Authenticate message is expected to
  // carry it as the workstation.
  ASSERT_TRUE(SetComputerNameA("NTLMTEST"));
  // "J\xf6rg" is "Jörg" in the computer's code page, 1252.
  SEC_WINNT_AUTH_IDENTITY_A identity = Identity("J\xf6rg", "DOMAIN", "secret");
  CredHandle credential{};
  ASSERT_EQ(Acquire(&identity, &credential), SEC_E_OK);

  CtxtHandle context{};
  Bytes negotiate;
  ASSERT_EQ(Step(&credential, nullptr, nullptr, &context, &negotiate), SEC_I_CONTINUE_NEEDED);
  ASSERT_EQ(negotiate.size(), 40u);
  // Signature, message type 1 and the flags, the numbers with their low byte first: the last four
  // bytes are the flags value 0xe2088207.
  EXPECT_EQ(HexOf(negotiate.data(), 16), "4e544c4d53535000" "01000000" "078208e2");
  // The Version field tells what GetVersionExA tells, with revision 15.
  OSVERSIONINFOA os{};
  os.dwOSVersionInfoSize = sizeof os;
  ASSERT_TRUE(GetVersionExA(&os));
  EXPECT_EQ(negotiate[32], os.dwMajorVersion);
  EXPECT_EQ(negotiate[33], os.dwMinorVersion);
  // The build number takes two bytes, low byte first, so byte 35 is moved up by eight bits before
  // the two are joined.
  EXPECT_EQ(negotiate[34] | (negotiate[35] << 8), int(os.dwBuildNumber));
  EXPECT_EQ(negotiate[39], 15);

  // The credentials may go while the context lives on.
  EXPECT_EQ(table_->FreeCredentialsHandle(&credential), SEC_E_OK);
  const Bytes challenge = BytesOfHex(kChallenge);
  Bytes authenticate;
  CtxtHandle same{};
  // From the second call on the context stands for the exchange by itself, so no credential is
  // passed. The handle that comes back must name the same context, not a new one.
  ASSERT_EQ(Step(nullptr, &context, &challenge, &same, &authenticate), SEC_E_OK);
  EXPECT_EQ(same.dwLower, context.dwLower);
  // Checked as fatal because the lines below index into the fixed part of the message, which must
  // be there first.
  ASSERT_GE(authenticate.size(), 88u);
  EXPECT_EQ(authenticate[8], 3);
  // Each field descriptor starts with a two-byte length and has its offset four bytes in; the two
  // bytes between are skipped. For "DOMAIN" the length is 12, six UTF-16 units, so 24 hex digits
  // come back. The low 16 bits of the offset are enough for a token of this size.
  auto field = [&](size_t at) {
    const size_t length = authenticate[at] | (authenticate[at + 1] << 8);
    const size_t offset = authenticate[at + 4] | (authenticate[at + 5] << 8);
    return HexOf(authenticate.data() + offset, length);
  };
  EXPECT_EQ(field(28), "44004f004d00410049004e00");          // "DOMAIN"
  EXPECT_EQ(field(36), "4a00f60072006700");                  // "Jörg" in UTF-16LE
  EXPECT_EQ(field(44), "4e0054004c004d005400450053005400");  // "NTLMTEST"
  // The exchange ended with SEC_E_OK, so even a valid challenge is now refused: a context answers
  // once.
  EXPECT_EQ(Step(nullptr, &context, &challenge, &same, &authenticate), SEC_E_OUT_OF_SEQUENCE);
  EXPECT_EQ(table_->DeleteSecurityContext(&context), SEC_E_OK);
  // Both handles name one context, so deleting it through the first makes the second invalid too.
  EXPECT_EQ(table_->DeleteSecurityContext(&same), SEC_E_INVALID_HANDLE);
  // The layer's providers live in its own library context: after a whole
  // exchange the process's default context still has no MD4.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
  EXPECT_EQ(md4, nullptr);
  // Freeing null does nothing, so this line suits both outcomes of the fetch.
  EVP_MD_free(md4);
}

TEST_F(Sspi, ContextRefusals) {
  SEC_WINNT_AUTH_IDENTITY_A identity = Identity("user", "DOMAIN", "secret");
  CredHandle credential{};
  ASSERT_EQ(Acquire(&identity, &credential), SEC_E_OK);
  Bytes token;
  CtxtHandle context{};
  // A Negotiate does not fit in 39 bytes; a context handle that is no
  // context's; no credentials.
  EXPECT_EQ(Step(&credential, nullptr, nullptr, &context, &token, 39), SEC_E_BUFFER_TOO_SMALL);
  CtxtHandle forged{1, 2};
  const Bytes challenge = BytesOfHex(kChallenge);
  EXPECT_EQ(Step(nullptr, &forged, &challenge, &context, &token), SEC_E_INVALID_HANDLE);
  CredHandle none{};
  EXPECT_EQ(Step(&none, nullptr, nullptr, &context, &token), SEC_E_INVALID_HANDLE);

  // A real context is needed for the refusals that follow, and the same one serves all three of
  // them.
  ASSERT_EQ(Step(&credential, nullptr, nullptr, &context, &token), SEC_I_CONTINUE_NEEDED);
  // No challenge, a damaged one, then one answered into too small a buffer.
  EXPECT_EQ(Step(nullptr, &context, nullptr, nullptr, &token), SEC_E_INVALID_TOKEN);
  // The challenge has 88 bytes, and its target information is given as 32 bytes at offset 56,
  // which ends exactly there. With four bytes gone, that field runs past the end of the 84 that
  // remain.
  Bytes cut(challenge.begin(), challenge.end() - 4);
  EXPECT_EQ(Step(nullptr, &context, &cut, nullptr, &token), SEC_E_INVALID_TOKEN);
  // The two refusals before this one must leave the context waiting for its challenge, otherwise
  // the status here would be another. 100 bytes are too few: the names "DOMAIN" and "user" alone
  // take 20 in UTF-16, on top of the 88 of the fixed part.
  EXPECT_EQ(Step(nullptr, &context, &challenge, nullptr, &token, 100), SEC_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(table_->DeleteSecurityContext(&context), SEC_E_OK);
  EXPECT_EQ(table_->FreeCredentialsHandle(&credential), SEC_E_OK);
}

// Without the legacy provider there is no MD4, and so no NTLM. The
// providers are loaded once per process, so the look is made in a process
// of its own.
TEST(SspiWithoutLegacy, CredentialsFailWithPackageNotFound) {
  // In the ordinary run the test only starts itself again and reports how that went. The rest of
  // the body runs in the child, where the variable set below cannot come too late or disturb other
  // tests.
  if (!testsupport::InFreshProcess()) {
    EXPECT_TRUE(testsupport::PassesInFreshProcess("SspiWithoutLegacy.CredentialsFailWithPackageNotFound"));
    return;
  }
  // mkdtemp replaces the six X in place, so the string is made writable and afterwards holds the
  // real directory name.
  std::string empty = (std::filesystem::temp_directory_path() / "tarnhold-no-modules-XXXXXX").string();
  ASSERT_NE(mkdtemp(empty.data()), nullptr);
  // OpenSSL looks for provider modules in this directory, and an empty one has no legacy module to
  // load. It must be set before the first call into the layer, which may load the providers.
  setenv("OPENSSL_MODULES", empty.c_str(), 1);
  SEC_WINNT_AUTH_IDENTITY_A identity{reinterpret_cast<unsigned char*>(const_cast<char*>("user")), 4, nullptr, 0,
                                     reinterpret_cast<unsigned char*>(const_cast<char*>("secret")), 6,
                                     SEC_WINNT_AUTH_IDENTITY_ANSI};
  CredHandle credential{};
  TimeStamp expiry{};
  // Called by its own name and not through a table, as this test has no fixture that loads the
  // module.
  EXPECT_EQ(AcquireCredentialsHandleA(nullptr, const_cast<SEC_CHAR*>("NTLM"), SECPKG_CRED_OUTBOUND, nullptr,
                                      &identity, nullptr, nullptr, &credential, &expiry),
            SEC_E_SECPKG_NOT_FOUND);
  unsetenv("OPENSSL_MODULES");
  // The directory is still empty, which is the only state in which this call removes one.
  std::filesystem::remove(empty);
}

}  // namespace
