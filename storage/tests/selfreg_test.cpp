#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/netapi/lmshare.h"
#include "platform/testing/files.h"
#include "platform/win32/win32.h"
#include "storage/com/selfreg.h"

namespace {

constexpr CLSID kClass = MakeGuid("{1974B754-532F-11D4-87E8-00104BB79039}");

class SelfRegTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ComputerTableRead(ComputerTable::Drives);
    DWORD size = sizeof computer_;
    ASSERT_TRUE(GetComputerNameA(computer_, &size));
  }
  static std::string Value(const std::string& path, const char* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
    char value[600] = {};
    DWORD size = sizeof value;
    const LONG r = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? std::string(value) : "(no value)";
  }
  static bool KeyExists(const std::string& path) { return Value(path) != "(no key)"; }
  char computer_[32] = {};
};

LONG Register(const std::string& file) {
  return RegisterComServerFile(file.c_str(), kClass, "Test Class", "Test.Class", "Test.Class.1", "Both", nullptr);
}

const std::string kClassKey = "CLSID\\{1974B754-532F-11D4-87E8-00104BB79039}";

TEST_F(SelfRegTest, ModuleNames) {
  SHARE_INFO_2 lib{const_cast<LPWSTR>(u"lib"), STYPE_DISKTREE, nullptr, 0, SHI_USES_UNLIMITED, 0,
                   const_cast<LPWSTR>(u"C:\\Lib"), nullptr};
  ASSERT_EQ(NetShareAdd(nullptr, 2, reinterpret_cast<LPBYTE>(&lib), nullptr), NERR_Success);
  const std::string here = std::string("\\\\") + computer_;
  struct Case {
    std::string file;
    LONG result;
    const char* server;      // the key written, or null for none
    std::string registered;  // its default value
  } cases[] = {
      {"/opt/lumet/libLumet.so", 0, "InprocServer32", "/opt/lumet/libLumet.so"},
      {"C:\\Program Files\\tool.exe", 0, "LocalServer32", "C:\\Program Files\\tool.exe"},
      {here + "\\lib\\dir\\file.so", 0, "InprocServer32", "C:\\Lib\\dir\\file.so"},
      {here + "\\unknown\\x.so", 0, "InprocServer32", here + "\\unknown\\x.so"},
      {"\\\\OTHER\\share\\x.so", LONG(ERROR_BAD_NETPATH), nullptr, ""},
      {"\\\\" + std::string(300, 'S') + "\\share\\x.so", LONG(ERROR_BAD_NETPATH), nullptr, ""},
  };
  for (const auto& c : cases) {
    UnregisterComServer(kClass, "Test.Class", "Test.Class.1");
    EXPECT_EQ(Register(c.file), c.result) << c.file;
    if (!c.server) {
      EXPECT_FALSE(KeyExists(kClassKey)) << c.file;  // nothing written
      continue;
    }
    EXPECT_EQ(Value(kClassKey + "\\" + c.server), c.registered) << c.file;
    const bool inproc = std::string(c.server) == "InprocServer32";
    EXPECT_EQ(Value(kClassKey + "\\InprocServer32", "ThreadingModel"), inproc ? "Both" : "(no key)") << c.file;
    EXPECT_EQ(KeyExists(kClassKey + "\\LocalServer32"), !inproc) << c.file;
  }
}

TEST_F(SelfRegTest, KeysAndTheirRemoval) {
  ASSERT_TRUE(SetRegistryKeyValue(HKEY_CLASSES_ROOT, "Test.Sibling", nullptr, "stays"));
  ASSERT_EQ(Register("/opt/x.so"), 0);
  EXPECT_EQ(Value(kClassKey), "Test Class");
  EXPECT_EQ(Value(kClassKey, "AppID"), "{1974B754-532F-11D4-87E8-00104BB79039}");
  EXPECT_EQ(Value(kClassKey + "\\ProgID"), "Test.Class.1");
  EXPECT_EQ(Value(kClassKey + "\\VersionIndependentProgID"), "Test.Class");
  EXPECT_EQ(Value("Test.Class\\CurVer"), "Test.Class.1");
  EXPECT_EQ(Value("Test.Class\\CLSID"), "{1974B754-532F-11D4-87E8-00104BB79039}");
  EXPECT_EQ(Value("Test.Class.1\\CLSID"), "{1974B754-532F-11D4-87E8-00104BB79039}");
  EXPECT_EQ(Value("AppID\\{1974B754-532F-11D4-87E8-00104BB79039}"), "Test Class");
  EXPECT_EQ(UnregisterComServer(kClass, "Test.Class", "Test.Class.1"), 0);
  for (const std::string& gone : {kClassKey, std::string("Test.Class"), std::string("Test.Class.1"),
                                  std::string("AppID\\{1974B754-532F-11D4-87E8-00104BB79039}")})
    EXPECT_FALSE(KeyExists(gone)) << gone;
  EXPECT_EQ(Value("Test.Sibling"), "stays");

  ASSERT_TRUE(SetRegistryKeyValue(HKEY_CLASSES_ROOT, "Tree\\a\\b\\c", nullptr, "deep"));
  ASSERT_TRUE(SetRegistryKeyValue(HKEY_CLASSES_ROOT, "Tree\\a\\d", nullptr, "x"));
  EXPECT_EQ(DeleteRegistryKeyTree(HKEY_CLASSES_ROOT, "Tree"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists("Tree"));
  EXPECT_EQ(DeleteRegistryKeyTree(HKEY_CLASSES_ROOT, "Tree"), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(SetRegistryValue(HKEY_CLASSES_ROOT, "Missing", "v", "x"));
  EXPECT_FALSE(DeleteRegistryValue(HKEY_CLASSES_ROOT, "Missing", "v"));
}

TEST_F(SelfRegTest, ClsidTexts) {
  char text[39];
  EXPECT_FALSE(CLSIDToAnsiString(kClass, text, 38));
  ASSERT_TRUE(CLSIDToAnsiString(kClass, text, 39));
  EXPECT_STREQ(text, "{1974B754-532F-11D4-87E8-00104BB79039}");
  CLSID back{};
  EXPECT_EQ(AnsiStringToCLSID(text, 38, FALSE, &back), S_OK);
  EXPECT_TRUE(IsEqualCLSID(back, kClass));
  EXPECT_EQ(AnsiStringToCLSID(u"{1974B754-532F-11D4-87E8-00104BB79039}", 38, TRUE, &back), S_OK);
  EXPECT_EQ(AnsiStringToCLSID(text, 40, FALSE, &back), E_INVALIDARG);
  EXPECT_EQ(AnsiStringToCLSID("{not a clsid}", 13, FALSE, &back), CO_E_CLASSSTRING);
  EXPECT_EQ(GetWindowsVersionCode(), 32u);
}

TEST_F(SelfRegTest, RunAsPasswordGoesOnlyToTheSecretsStore) {
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  const std::string sentinel = "Sentinel-Pa55word-7731";
  ASSERT_EQ(SetAppIdRunAsPassword(nullptr, "{1974B754-532F-11D4-87E8-00104BB79039}", me->pw_name, sentinel.c_str()), 0);

  // The key is "SCM:" and the braced AppID: 42 characters, 86 bytes with the NUL.
  const std::u16string key = u"SCM:{1974B754-532F-11D4-87E8-00104BB79039}";
  EXPECT_EQ(key.size(), 42u);
  std::u16string keyWithNul = key;
  keyWithNul.push_back(0);
  LSA_UNICODE_STRING k{86, 86, keyWithNul.data()};
  LSA_HANDLE policy = nullptr;
  ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
  PLSA_UNICODE_STRING data = nullptr;
  ASSERT_EQ(LsaRetrievePrivateData(policy, &k, &data), STATUS_SUCCESS);
  EXPECT_EQ(data->Length, (sentinel.size() + 1) * 2);  // the NUL is counted
  EXPECT_EQ(std::u16string(data->Buffer, sentinel.size()), std::u16string(sentinel.begin(), sentinel.end()));
  LsaFreeMemory(data);

  PSID sid = nullptr;
  ASSERT_EQ(LookupAccountSidByName(nullptr, me->pw_name, &sid), 0u);
  PLSA_UNICODE_STRING rights = nullptr;
  ULONG count = 0;
  ASSERT_EQ(LsaEnumerateAccountRights(policy, sid, &rights, &count), STATUS_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(rights[0].Buffer, rights[0].Length / 2), u"SeBatchLogonRight");
  LsaFreeMemory(rights);
  LocalFree(sid);
  LsaClose(policy);
  EXPECT_EQ(LookupAccountSidByName(nullptr, "no-such-account-anywhere", &sid), DWORD(ERROR_NONE_MAPPED));

  // In UTF-8 and in UTF-16LE nowhere: the secret's own file, in the
  // secrets store, holds it sealed.
  const std::u16string wide(sentinel.begin(), sentinel.end());
  const std::string wideBytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  int secretFiles = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
    if (!e.is_regular_file()) continue;
    const std::string content = testsupport::ReadWholeFile(e.path().string());
    EXPECT_EQ(content.find(sentinel), std::string::npos) << e.path();
    EXPECT_EQ(content.find(wideBytes), std::string::npos) << e.path();
    if (e.path().parent_path().filename() == "secrets" && e.path().filename().string().rfind("secret-", 0) == 0)
      ++secretFiles;
  }
  EXPECT_EQ(secretFiles, 1);
}

TEST_F(SelfRegTest, AnotherAccountCannotReachTheSecrets) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another account";
  LSA_HANDLE policy = nullptr;
  ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
  LsaClose(policy);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    LSA_HANDLE p = nullptr;
    _exit(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &p) == STATUS_ACCESS_DENIED ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
