// The registry of another computer, and this computer's stores for a
// process of another account, through the daemons.
#include "platform/host/tests/hostfixture.h"
#include "platform/registry/registry.h"
#include "platform/secrets/lsa.h"

namespace {

using namespace hosttest;
using HostRegistry = HostFixture;

constexpr char16_t kProduct[] = u"Software\\Veltra\\Tarnhold";

TEST_F(HostRegistry, AnotherComputersRegistryIsReadByAllAndWrittenByItsAdministrators) {
  MakeComputers(2);
  SetText(B(), kProduct, u"SiteLocation", u"\\\\B\\Tolvarn");
  const ToolRun dumped = Tool(A(), REGTOOL_PATH " --computer B dump 'HKLM\\Software\\Veltra\\Tarnhold'");
  ASSERT_EQ(dumped.exitCode, 0) << dumped.out;
  EXPECT_NE(dumped.out.find("\"SiteLocation\" = REG_SZ \"\\\\B\\Tolvarn\""), std::string::npos) << dumped.out;

  // A's root is "A\root" on B, a member of B's Administrators only when listed.
  const std::string set = REGTOOL_PATH " --computer B set 'HKLM\\Software\\Veltra\\Tarnhold' FromA sz yes";
  ToolRun written = Tool(A(), set);
  EXPECT_EQ(written.exitCode, 1);
  EXPECT_NE(written.out.find("error 5"), std::string::npos) << written.out;
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " group addmember Administrators 'A\\root'").exitCode, 0);
  written = Tool(A(), set);
  EXPECT_EQ(written.exitCode, 0) << written.out;
  EXPECT_NE(Tool(B(), REGTOOL_PATH " dump 'HKLM\\Software\\Veltra\\Tarnhold'").out.find("\"FromA\" = REG_SZ \"yes\""),
            std::string::npos);

  // Through the registry calls themselves: HKCR is HKLM's Software\Classes
  // there too, and a key that is not there stays not there.
  SetText(B(), u"Software\\Classes\\Tarnhold.Probe", nullptr, u"probe");
  On(A());
  HKEY classes = nullptr, key = nullptr;
  ASSERT_EQ(RegConnectRegistryW(u"\\\\B", HKEY_CLASSES_ROOT, &classes), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(classes, u"Tarnhold.Probe", 0, KEY_READ, &key), ERROR_SUCCESS);
  WCHAR value[16];
  DWORD size = sizeof value, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(value), u"probe");
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExW(classes, u"Tarnhold.Absent", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  RegCloseKey(classes);
  // A computer without a daemon is not reached.
  EXPECT_EQ(RegConnectRegistryW(u"\\\\NOWHERE", HKEY_LOCAL_MACHINE, &key), ERROR_BAD_NETPATH);
}

// Root only: a process of nobody with root's data root.
TEST_F(HostRegistry, AProcessOfAnotherAccountReachesTheStoresThroughTheDaemon) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as nobody";
  MakeComputers(1);
  SetText(A(), kProduct, u"Marker", u"through the daemon");
  const ToolRun read = Tool(A(), REGTOOL_PATH " dump 'HKLM\\Software\\Veltra\\Tarnhold'", "", "nobody");
  EXPECT_EQ(read.exitCode, 0) << read.out;
  EXPECT_NE(read.out.find("\"Marker\" = REG_SZ \"through the daemon\""), std::string::npos) << read.out;
  const ToolRun write = Tool(A(), REGTOOL_PATH " set 'HKLM\\Software\\Veltra\\Tarnhold' Marker sz changed", "", "nobody");
  EXPECT_EQ(write.exitCode, 1);
  EXPECT_NE(write.out.find("error 5"), std::string::npos) << write.out;
  EXPECT_NE(Tool(A(), REGTOOL_PATH " dump 'HKLM\\Software\\Veltra\\Tarnhold'").out.find("through the daemon"),
            std::string::npos);
  // The secrets are the Administrators' alone.
  On(A());
  LSA_HANDLE policy = nullptr;
  ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
  std::u16string key = u"SCM:probe", data = u"secret";
  LSA_UNICODE_STRING k{USHORT(key.size() * 2), USHORT(key.size() * 2), key.data()};
  LSA_UNICODE_STRING d{USHORT(data.size() * 2), USHORT(data.size() * 2), data.data()};
  ASSERT_EQ(LsaStorePrivateData(policy, &k, &d), STATUS_SUCCESS);
  LsaClose(policy);
  const ToolRun secret = Tool(A(), PROBE_PATH " lsa-get SCM:probe", "", "nobody");
  EXPECT_EQ(secret.out, "0xC0000022\n");
  // The event log takes its reports.
  const ToolRun reported = Tool(A(), PROBE_PATH " report Probe 'from nobody'", "", "nobody");
  EXPECT_EQ(reported.out, "0\n");
  EXPECT_NE(Tool(A(), EVTLOG_PATH " --last 1").out.find("from nobody"), std::string::npos);
  // The files themselves are closed to it.
  struct stat st {};
  ASSERT_EQ(stat((A().root + "/registry/HKLM.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((A().root + "/registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
