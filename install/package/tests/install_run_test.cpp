// The product package installed and removed with msirun on a fresh test
// computer with its own host daemon, as a new user would run it, and
// checked from outside: services, accounts, shares, registry and files.
#include "platform/host/tests/hostfixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "install/customactions/fennick.h"
#include "platform/netapi/lmaccess.h"
#include "platform/nls/nls.h"
#include "platform/secrets/lsa.h"
#include "platform/service/winsvc.h"

namespace {

using namespace hosttest;
namespace fs = std::filesystem;

constexpr char kInstall[] =
    " /i '" PACKAGE_PATH "' 'INSTALLDIR=C:\\Program Files\\Veltra Tarnhold\\' SHARENAME=VeltraVesk "
    "CREATETQSHARE=yes 'TQSHARELOCATION=C:\\Tolvarn\\'";
constexpr char kRemove[] = " /x '" PACKAGE_PATH "'";
// The AppID whose secret keeps the task account's password.
constexpr char16_t kSecret[] = u"SCM:{1974B754-532F-11D4-87E8-00104BB79039}";

class InstallRun : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    MakeComputers(1);
    On(A());
    // The key every computer has, whose classes' entries come and go.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"AppID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
  }

  // What the removal must leave as the installation found it.
  std::string State() {
    std::string state;
    for (const char* key : {"HKLM\\Software\\Veltra", "HKCR\\AppID"}) {
      state += "-- " + std::string(key) + "\n" + Tool(A(), REGTOOL_PATH " dump '" + std::string(key) + "'").out;
    }
    state += "-- shares\n" + ReadFile(A().root + "/shares.tab");
    state += "-- services\n" + Tool(A(), HOSTCTL_PATH " service list").out;
    state += "-- groups\n" + Tool(A(), HOSTCTL_PATH " group list").out;
    std::vector<LocalAccount> accounts;
    AccountList(&accounts);
    state += "-- accounts\n";
    for (const LocalAccount& a : accounts) state += Narrow(a.name) + (a.hidden ? " hidden\n" : "\n");
    return state;
  }

  static std::u16string SharePath(const char16_t* name) {
    LPBYTE buffer = nullptr;
    std::u16string n = name;
    if (NetShareGetInfo(nullptr, n.data(), 502, &buffer) != NERR_Success) return u"(none)";
    const std::u16string path = reinterpret_cast<SHARE_INFO_502*>(buffer)->shi502_path;
    NetApiBufferFree(buffer);
    return path;
  }

  static std::vector<std::u16string> Members(const char16_t* group) {
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    std::vector<std::u16string> names;
    if (NetLocalGroupGetMembers(nullptr, group, 3, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr)) return names;
    for (DWORD i = 0; i < read; ++i)
      names.emplace_back(reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buffer)[i].lgrmi3_domainandname);
    NetApiBufferFree(buffer);
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::u16string StoredPassword() {
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    if (LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, &policy) != 0) return {};
    std::u16string secretName = kSecret;
    const USHORT bytes = USHORT((secretName.size() + 1) * sizeof(WCHAR));
    LSA_UNICODE_STRING name{bytes, bytes, secretName.data()};
    LSA_UNICODE_STRING* data = nullptr;
    std::u16string value;
    if (LsaRetrievePrivateData(policy, &name, &data) == 0 && data) {
      value.assign(data->Buffer, data->Length / sizeof(WCHAR));
      value.resize(std::min(value.size(), value.find(u'\0')));
      LsaFreeMemory(data);
    }
    LsaClose(policy);
    return value;
  }

  // Every regular file under the root that holds one of the texts (read
  // whole at once: the root holds the installed files, some hundred MB).
  std::vector<std::string> FilesHolding(const std::vector<std::string>& texts) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(A().root)) {
      if (!e.is_regular_file()) continue;
      std::string bytes(size_t(e.file_size()), '\0');
      std::FILE* f = std::fopen(e.path().c_str(), "rb");
      if (!f) continue;
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
      std::fclose(f);
      for (const std::string& text : texts) {
        if (bytes.find(text) != std::string::npos) {
          found.push_back(fs::relative(e.path(), A().root).string());
          break;
        }
      }
    }
    return found;
  }
};

TEST_F(InstallRun, InstallsOnAFreshComputerAndTheRemovalLeavesItAsItWas) {
  const std::string before = State();
  const std::string log = Scratch() + "/install.log";
  const ToolRun installed = Tool(A(), MSIRUN_PATH + std::string(kInstall) + " /l '" + log + "'");
  ASSERT_EQ(installed.exitCode, 0) << installed.out << ReadFile(log);

  // The files.
  const std::string folder = A().root + "/drives/c/Program Files/Veltra Tarnhold";
  for (const char* name : {"oskarn", "Pardo.dll", "Brossel.exe", "quillet", "libLumet.so", "libFennet.so",
                           "libtarnhold_win32.so"}) {
    EXPECT_TRUE(fs::is_regular_file(folder + "/" + name)) << name;
  }
  // The shares; the library's folder gives others nothing.
  EXPECT_EQ(SharePath(u"VeltraVesk"), u"C:\\Program Files\\Veltra Tarnhold\\Library");
  EXPECT_EQ(SharePath(u"Tolvarn"), u"C:\\Tolvarn");
  struct stat st {};
  ASSERT_EQ(stat((folder + "/Library").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);

  // The group holds the Administrators' members, and the service account.
  std::vector<std::u16string> expected = Members(u"Administrators");
  const std::vector<std::u16string> group = Members(u"VeskLibrary Users");
  for (const std::u16string& m : expected) {
    EXPECT_NE(std::find(group.begin(), group.end(), m), group.end()) << Narrow(m);
  }
  EXPECT_EQ(std::count_if(group.begin(), group.end(),
                          [](const std::u16string& m) { return m == u"VeskLibUser1" || m.ends_with(u"\\VeskLibUser1"); }),
            1);
  // The account: there, hidden from the enumeration, no administrator.
  LocalAccount account;
  ASSERT_EQ(AccountGet(u"VeskLibUser1", &account), 0u);
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0;
  ASSERT_EQ(NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr), 0u);
  for (DWORD i = 0; i < read; ++i) {
    EXPECT_NE(std::u16string(reinterpret_cast<USER_INFO_0*>(buffer)[i].usri0_name), u"VeskLibUser1");
  }
  NetApiBufferFree(buffer);
  bool administrator = true;
  ASSERT_EQ(GroupIsMember(u"Administrators", u"VeskLibUser1", &administrator), 0u);
  EXPECT_FALSE(administrator);

  // The task classes' AppIDs: the account and the surrogate.
  const std::string appIds = Tool(A(), REGTOOL_PATH " dump 'HKCR\\AppID'").out;
  const auto count = [&](const std::string& pattern) {
    const std::regex re(pattern);
    return std::distance(std::sregex_iterator(appIds.begin(), appIds.end(), re), std::sregex_iterator());
  };
  EXPECT_EQ(count("\"RunAs\" = REG_SZ \"VeskLibUser1\""), 6) << appIds;
  EXPECT_EQ(count("\"DllSurrogate\" = REG_SZ \"[^\"]*Brossel\\.exe\""), 6) << appIds;

  // The password: in the secret's own 0600 file (named by the key's
  // UTF-16LE bytes in hex, and sealed), nowhere else, never in the log.
  const std::u16string password = StoredPassword();
  ASSERT_EQ(password.size(), 15u);
  std::string secretFile = "secret-";
  for (const char16_t c : std::u16string(kSecret)) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%02x%02x", unsigned(c & 0xFF), unsigned(c >> 8));
    secretFile += hex;
  }
  int secretFiles = 0;
  for (const auto& e : fs::directory_iterator(A().root + "/secrets")) {
    const std::string name = e.path().filename().string();
    if (name != secretFile && name != secretFile + "0000") continue;
    ++secretFiles;
    struct stat secret {};
    ASSERT_EQ(stat(e.path().c_str(), &secret), 0);
    EXPECT_EQ(secret.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(secretFiles, 1);
  std::string utf8;
  Utf16ToUtf8(password, &utf8);
  const std::string utf16(reinterpret_cast<const char*>(password.data()), password.size() * 2);
  for (const std::string& file : FilesHolding({utf8, utf16})) {
    EXPECT_EQ(file.rfind("secrets/", 0), 0u) << file;
    struct stat secret {};
    stat((A().root + "/" + file).c_str(), &secret);
    EXPECT_EQ(secret.st_mode & 0777, 0600u) << file;
  }
  EXPECT_EQ(ReadFile(log).find(utf8), std::string::npos);

  // The scheduler runs.
  const std::string services = Tool(A(), HOSTCTL_PATH " service list").out;
  EXPECT_TRUE(std::regex_search(services, std::regex("QuormScheduler[^\n]*running", std::regex::icase))) << services;

  // The removal, and a second one that finds nothing to do.
  const ToolRun removed = Tool(A(), MSIRUN_PATH + std::string(kRemove) + " /l '" + Scratch() + "/remove.log'");
  ASSERT_EQ(removed.exitCode, 0) << removed.out << ReadFile(Scratch() + "/remove.log");
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(fs::exists(folder));
  const ToolRun again = Tool(A(), MSIRUN_PATH + std::string(kRemove));
  EXPECT_EQ(again.exitCode, 1605 & 0xFF);
  EXPECT_EQ(again.out, "");
}

// StopServices waits for a service of the host daemon that takes 3 s to
// stop, as long as its check point advances, and then answers 0.
TEST_F(InstallRun, StopServicesWaitsForAServiceThatStopsSlowly) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr) << GetLastError();
  const std::u16string image = Wide("\"" TEST_SERVICE_PATH "\" slow \"" + Scratch() + "\"");
  SC_HANDLE service = CreateServiceW(manager, u"QuormScheduler", u"QuormScheduler", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(fennick::StopOneService(u"QuormScheduler"), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2500));
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_TRUE(fs::exists(Scratch() + "/stopped"));
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

}  // namespace
