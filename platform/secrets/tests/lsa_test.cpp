/*
 * Runs the LSA calls against the data root in root_ and then inspects the files they leave there.
 * The fixture's Open, Store and Retrieve wrap the usual sequence of policy, store and read, while
 * tests that check a status step by step make the calls themselves. Several tests change files
 * directly between calls, such as a damaged seal, a foreign key or a file in an older layout, and
 * check how the next call reacts.
 */
#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "platform/secrets/lsa.h"

namespace {

// Lengths count bytes, so u"x" gives 2, and no terminator is included. The result points into s,
// which has to outlive it.
LSA_UNICODE_STRING Str(const std::u16string& s) {
  return LSA_UNICODE_STRING{USHORT(s.size() * 2), USHORT(s.size() * 2), const_cast<WCHAR*>(s.data())};
}

class LsaTest : public FreshRootTest {
 protected:
  // EXPECT does not stop a test, so after a failed open the caller goes on with whatever handle it
  // got, null at the start.
  LSA_HANDLE Open() {
    LSA_HANDLE policy = nullptr;
    LSA_OBJECT_ATTRIBUTES attributes{};
    EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
    return policy;
  }
  static NTSTATUS Store(LSA_HANDLE policy, const std::u16string& key, const std::u16string& secret) {
    auto k = Str(key), v = Str(secret);
    return LsaStorePrivateData(policy, &k, &v);
  }
  // The secret as retrieved; *status gets the answer.
  static std::u16string Retrieve(LSA_HANDLE policy, const std::u16string& key, NTSTATUS* status) {
    auto k = Str(key);
    PLSA_UNICODE_STRING read = nullptr;
    *status = LsaRetrievePrivateData(policy, &k, &read);
    // A null read gives an empty text, so the status is needed to tell a failure from an empty
    // secret. The text is copied out before LsaFreeMemory takes the buffer.
    std::u16string secret = read ? std::u16string(read->Buffer, read->Length / 2) : std::u16string();
    LsaFreeMemory(read);
    return secret;
  }
};

TEST_F(LsaTest, SecretsRoundTripInPrivateFiles) {
  LSA_HANDLE policy = Open();
  const std::u16string key = u"SCM:{1974B754-532F-11D4-87E8-00104BB79039}";
  const std::u16string password = u"p\u00e4ssw\u00f6rd-sentinel";
  auto k = Str(key), v = Str(password);
  ASSERT_EQ(LsaStorePrivateData(policy, &k, &v), STATUS_SUCCESS);

  struct stat st {};
  ASSERT_EQ(stat((root_ + "/secrets").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(root_ + "/secrets")) {
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
    EXPECT_EQ(e.path().filename().string().find("tmp"), std::string::npos);  // no temporary left
    ++files;
  }
  // Counts every entry, so a lock file left in the directory would fail the test as well as a
  // second copy.
  EXPECT_EQ(files, 1);

  PLSA_UNICODE_STRING read = nullptr;
  ASSERT_EQ(LsaRetrievePrivateData(policy, &k, &read), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(read->Buffer, read->Length / 2), password);
  LsaFreeMemory(read);

  ASSERT_EQ(LsaStorePrivateData(policy, &k, nullptr), STATUS_SUCCESS);  // null data deletes
  EXPECT_EQ(LsaRetrievePrivateData(policy, &k, &read), STATUS_OBJECT_NAME_NOT_FOUND);
  // The name is already gone, so a second deletion reports it missing.
  EXPECT_EQ(LsaStorePrivateData(policy, &k, nullptr), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

TEST_F(LsaTest, KeyNamesCannotNamePaths) {
  LSA_HANDLE policy = Open();
  // Taken as a path from <root>/secrets, this would climb to the parent of the root; the checks
  // below also cover the root itself, one level short of that.
  const std::u16string key = u"../../escape", secret = u"x";
  auto k = Str(key), v = Str(secret);
  ASSERT_EQ(LsaStorePrivateData(policy, &k, &v), STATUS_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/escape"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_).parent_path() / "escape"));
  LsaClose(policy);
}

TEST_F(LsaTest, ThereAreNoTrustedDomains) {
  LSA_HANDLE policy = nullptr;
  LSA_OBJECT_ATTRIBUTES attributes{};
  ASSERT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy), STATUS_SUCCESS);
  // Values the call has to overwrite: outputs left untouched would go unnoticed if they began as 0
  // and null.
  ULONG context = 0, count = 7;
  void* buffer = this;
  EXPECT_EQ(LsaEnumerateTrustedDomains(policy, &context, &buffer, 32000, &count), STATUS_NO_MORE_ENTRIES);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
  EXPECT_EQ(LsaEnumerateTrustedDomains(policy, &context, &buffer, 32000, &count), STATUS_INVALID_HANDLE);
}

TEST_F(LsaTest, PolicyRefusals) {
  LSA_HANDLE policy = nullptr;
  const std::u16string other = u"\\\\OTHERBOX";
  auto name = Str(other);
  // Naming another computer gives the status of an unreachable server, which is 1722 as a Win32
  // error.
  EXPECT_EQ(LsaOpenPolicy(&name, nullptr, POLICY_ALL_ACCESS, &policy), RPC_NT_SERVER_UNAVAILABLE);
  EXPECT_EQ(LsaNtStatusToWinError(RPC_NT_SERVER_UNAVAILABLE), 1722u);
  EXPECT_EQ(LsaNtStatusToWinError(STATUS_ACCESS_DENIED), 5u);

  // A secrets "directory" that is not one cannot be used.
  std::ofstream(root_ + "/secrets") << "not a directory";
  EXPECT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy), STATUS_ACCESS_DENIED);
  std::filesystem::remove(root_ + "/secrets");

  // A directory opened up by someone is closed again.
  std::filesystem::create_directory(root_ + "/secrets");
  // chmod sets the bits exactly, whereas the mode create_directory asks for passes through the
  // umask.
  chmod((root_ + "/secrets").c_str(), 0777);
  policy = Open();
  struct stat st {};
  stat((root_ + "/secrets").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
  EXPECT_EQ(LsaClose(policy), STATUS_INVALID_HANDLE);
}

// Six processes add one right each to the same account at the same time; an update lost between
// them shows up as a count below seven.
TEST_F(LsaTest, AccountRightsFromSeveralProcesses) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE buffer[64];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  CloseHandle(token);
  // Points into buffer, which therefore has to live as long as sid is used.
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;

  constexpr int kWriters = 6;
  for (int w = 0; w < kWriters; ++w) {
    // The child leaves through _exit, so it runs no later test and no exit handlers inherited from
    // the parent; code 1 means the policy did not open, 2 that the right was not added.
    if (fork() == 0) {
      LSA_HANDLE policy = nullptr;
      if (LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy) != STATUS_SUCCESS) _exit(1);
      const std::u16string right = u"Right" + std::u16string(1, char16_t(u'A' + w));
      auto r = Str(right);
      _exit(LsaAddAccountRights(policy, sid, &r, 1) == STATUS_SUCCESS ? 0 : 2);
    }
  }
  // Each child is reaped before the count, so that no addition is still under way.
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  LSA_HANDLE policy = Open();
  const std::u16string batch = u"SeBatchLogonRight";
  auto b = Str(batch);
  ASSERT_EQ(LsaAddAccountRights(policy, sid, &b, 1), STATUS_SUCCESS);
  ASSERT_EQ(LsaAddAccountRights(policy, sid, &b, 1), STATUS_SUCCESS);  // twice: held once
  PLSA_UNICODE_STRING rights = nullptr;
  ULONG count = 0;
  ASSERT_EQ(LsaEnumerateAccountRights(policy, sid, &rights, &count), STATUS_SUCCESS);
  // Six rights from the children and one batch right: 6 + 1 = 7, and 8 if the repeated addition
  // were kept twice.
  EXPECT_EQ(count, ULONG(kWriters + 1));
  bool sawBatch = false;
  // Looks at every entry because the order of the rights is not part of the test.
  for (ULONG i = 0; i < count; ++i) sawBatch |= std::u16string(rights[i].Buffer, rights[i].Length / 2) == batch;
  EXPECT_TRUE(sawBatch);
  LsaFreeMemory(rights);

  // An account without rights.
  BYTE other[16] = {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0x39, 0x30, 0, 0};
  EXPECT_EQ(LsaEnumerateAccountRights(policy, other, &rights, &count), STATUS_OBJECT_NAME_NOT_FOUND);
  LsaClose(policy);
}

TEST_F(LsaTest, TheSecretIsStoredOnlyInItsFile) {
  LSA_HANDLE policy = Open();
  const std::u16string key = u"SCM:{00000000-0000-0000-0000-000000000001}", secret = u"QuiteSecretSentinel";
  auto k = Str(key), v = Str(secret);
  ASSERT_EQ(LsaStorePrivateData(policy, &k, &v), STATUS_SUCCESS);
  LsaClose(policy);
  const std::string all = EverythingUnderRoot();
  const std::string utf16(reinterpret_cast<const char*>(secret.data()), secret.size() * 2);
  // Exactly one copy: the secret's own file.
  EXPECT_EQ(all.find(utf16), all.rfind(utf16));
  // A one-byte copy needs its own search, as UTF-16 has a zero byte between these letters and does
  // not match the narrow text.
  EXPECT_EQ(all.find("QuiteSecretSentinel"), std::string::npos);
}

// The one file a stored secret is kept in.
std::string SecretFileOf(const std::string& root) {
  // Stays empty when no name matches. With several matches the last one visited wins, in an
  // unspecified order, so the tests call it while one secret is stored.
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(root + "/secrets"))
    if (e.path().filename().string().rfind("secret-", 0) == 0) found = e.path().string();
  return found;
}

std::string Bytes(const std::string& path) {
  // Binary and whole; a file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A secret rests sealed in its file, under a key of the computer's own
// kept beside the secrets directory: nothing under the data root holds it.
TEST_F(LsaTest, ASecretRestsSealedUnderTheComputersKey) {
  LSA_HANDLE policy = Open();
  const std::u16string key = u"Tarnhold:Parent:C:\\Lib:1:web", secret = u"QuiteSecretSentinel";
  ASSERT_EQ(Store(policy, key, secret), STATUS_SUCCESS);
  const std::string all = EverythingUnderRoot();
  EXPECT_EQ(all.find(std::string(reinterpret_cast<const char*>(secret.data()), secret.size() * 2)), std::string::npos);
  EXPECT_EQ(all.find("QuiteSecretSentinel"), std::string::npos);
  // The length is passed because the literal begins with a zero byte and would otherwise make an
  // empty string.
  EXPECT_EQ(Bytes(SecretFileOf(root_)).substr(0, 8), std::string("\0THSEAL\1", 8));
  struct stat st {};
  ASSERT_EQ(stat((root_ + "/secrets.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  for (const auto& e : std::filesystem::directory_iterator(root_ + "/secrets"))
    EXPECT_EQ(e.path().filename().string().find("key"), std::string::npos) << e.path();
  NTSTATUS status = 0;
  EXPECT_EQ(Retrieve(policy, key, &status), secret);
  EXPECT_EQ(status, STATUS_SUCCESS);
  // Sealed anew each time: the same secret never gives the same file.
  const std::string first = Bytes(SecretFileOf(root_));
  ASSERT_EQ(Store(policy, key, secret), STATUS_SUCCESS);
  // A new nonce is drawn for each sealing, so equal secrets give different bytes.
  EXPECT_NE(Bytes(SecretFileOf(root_)), first);
  LsaClose(policy);
}

// A sealed secret moved to another name, sealed under another computer's
// key, or damaged, does not open; a key open to other accounts is refused.
TEST_F(LsaTest, ASealedSecretOpensOnlyUnderItsNameAndItsKey) {
  LSA_HANDLE policy = Open();
  const std::u16string secret = u"sentinel";
  ASSERT_EQ(Store(policy, u"secret a", secret), STATUS_SUCCESS);
  // Looked up while a's file is the only one; b's is then the other match.
  const std::string fileA = SecretFileOf(root_);
  const std::string sealedA = Bytes(fileA);
  ASSERT_EQ(Store(policy, u"secret b", secret), STATUS_SUCCESS);
  std::string fileB;
  for (const auto& e : std::filesystem::directory_iterator(root_ + "/secrets"))
    if (e.path().string() != fileA && e.path().filename().string().rfind("secret-", 0) == 0) fileB = e.path().string();
  ASSERT_FALSE(fileB.empty());
  const std::string keyFile = root_ + "/secrets.key";
  const std::string ours = Bytes(keyFile);
  std::string damaged = sealedA;
  // The last byte belongs to the tag; flipping one bit keeps the length and the mark valid.
  damaged[damaged.size() - 1] = char(damaged.back() ^ 1);
  // Each row changes a file, names the secret to read and gives the expected status. A tag that
  // does not match comes back as STATUS_INTERNAL_DB_ERROR; a key file with a wide mode is refused
  // before any decryption, with STATUS_ACCESS_DENIED. The replacement key has the right size and
  // mode, so it fails at the tag alone.
  const struct {
    const char* name;
    std::function<void()> change;
    const char16_t* key;
    NTSTATUS status;
  } rows[] = {
      {"a's sealed form under b's name", [&] { std::ofstream(fileB, std::ios::binary) << sealedA; }, u"secret b",
       STATUS_INTERNAL_DB_ERROR},
      {"a damaged tag", [&] { std::ofstream(fileA, std::ios::binary) << damaged; }, u"secret a",
       STATUS_INTERNAL_DB_ERROR},
      {"another computer's key", [&] { std::ofstream(keyFile, std::ios::binary) << std::string(32, 'k'); },
       u"secret a", STATUS_INTERNAL_DB_ERROR},
      {"a key open to others", [&] { chmod(keyFile.c_str(), 0644); }, u"secret a", STATUS_ACCESS_DENIED},
  };
  for (const auto& row : rows) {
    row.change();
    NTSTATUS status = 0;
    EXPECT_EQ(Retrieve(policy, row.key, &status), u"") << row.name;
    EXPECT_EQ(status, row.status) << row.name;
    // Puts back a's file, the key and its mode, so that rows do not affect each other. b's file
    // keeps a's bytes, which no later row reads.
    std::ofstream(fileA, std::ios::binary) << sealedA;
    std::ofstream(keyFile, std::ios::binary) << ours;
    chmod(keyFile.c_str(), 0600);
    EXPECT_EQ(Retrieve(policy, u"secret a", &status), secret) << row.name;
  }
  chmod(keyFile.c_str(), 0644);
  // Storing is refused as well, rather than falling back to clear text.
  EXPECT_EQ(Store(policy, u"secret a", secret), STATUS_ACCESS_DENIED);
  LsaClose(policy);
}

// A secret stored before secrets were sealed opens once as it is and is
// sealed in its place.
TEST_F(LsaTest, ASecretStoredInClearOpensOnceAndIsSealed) {
  LSA_HANDLE policy = Open();
  const std::u16string key = u"old secret", secret = u"OldClearSentinel";
  // Stored once through the API to learn the file's name, then overwritten.
  ASSERT_EQ(Store(policy, key, secret), STATUS_SUCCESS);
  const std::string file = SecretFileOf(root_);
  // 16 letters give 32 bytes, below the 36 a sealed form has at least, so this cannot pass for
  // one.
  const std::string clear(reinterpret_cast<const char*>(secret.data()), secret.size() * 2);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << clear;  // what was stored before
  NTSTATUS status = 0;
  EXPECT_EQ(Retrieve(policy, key, &status), secret);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(Bytes(file).substr(0, 8), std::string("\0THSEAL\1", 8));
  // The clear bytes are gone from the whole root, not just from this file.
  EXPECT_EQ(EverythingUnderRoot().find(clear), std::string::npos);
  // The second read opens the sealed form that the first one left.
  EXPECT_EQ(Retrieve(policy, key, &status), secret);
  EXPECT_EQ(status, STATUS_SUCCESS);
  LsaClose(policy);
}

}  // namespace

namespace {

// Rights an earlier layout kept in the file "rights" of the secrets
// directory move into the account table the first time a policy opens,
// and the file goes.
TEST_F(LsaTest, RightsKeptBesideTheSecretsMoveIntoTheAccountTable) {
  LsaClose(Open());  // makes the secrets directory
  std::ofstream(root_ + "/secrets/rights", std::ios::binary)
      << "S-1-22-1-12345\tSeBatchLogonRight\nS-1-22-1-12345\tSeServiceLogonRight\nS-1-22-1-4\tSeBatchLogonRight\n";
  LSA_HANDLE policy = Open();
  const BYTE sid[16] = {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0x39, 0x30, 0, 0};  // S-1-22-1-12345
  PLSA_UNICODE_STRING rights = nullptr;
  ULONG count = 0;
  ASSERT_EQ(LsaEnumerateAccountRights(policy, const_cast<BYTE*>(sid), &rights, &count), STATUS_SUCCESS);
  std::vector<std::u16string> names;
  for (ULONG i = 0; i < count; ++i) names.emplace_back(rights[i].Buffer, rights[i].Length / 2);
  LsaFreeMemory(rights);
  // Compares the whole list: the right of the second account in the file must not appear, and
  // order counts.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"SeBatchLogonRight", u"SeServiceLogonRight"}));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/secrets/rights"));
  LsaClose(policy);
}

}  // namespace
