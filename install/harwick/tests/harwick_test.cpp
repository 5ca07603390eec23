// Harwick as setup's task runs it, in TARGET1's root: the split of its
// argument, the copy and register steps, the log-on check; and its reader
// of performance data.
#include "install/harwick/harwick.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/host/tests/hostfixture.h"
#include "platform/registry/registry.h"
#include "platform/registry/winperf.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"

namespace {

using namespace hosttest;
namespace fs = std::filesystem;

class HarwickTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    MakeComputers(1, true, {"TARGET1"});
    On(A());
    c_ = A().root + "/drives/c";
    fs::create_directories(c_);
    // Kobbel's COM application, as its registration leaves it.
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kKobbelAppId, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    RegCloseKey(h);
  }

  // Harwick started as a task starts it, with this whole command line.
  DWORD Run(const std::u16string& arguments) {
    std::u16string line = u"Harwick.exe " + arguments;
    PROCESS_INFORMATION info{};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const std::u16string program = Wide(HARWICK_PATH);
    EXPECT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &info));
    WaitForSingleObject(info.hProcess, 120000);
    DWORD code = 999;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
  }

  std::string C(const std::string& rest) const { return c_ + "/" + rest; }

  // The six files, each holding its name and `tag`.
  void Source(const std::string& dir, const std::string& tag, bool withCab = true) {
    fs::create_directories(dir);
    for (const char* name : {"Kobbel.exe", "Kobbelps.dll", "Veltra Vesk Library.msi", "instmsiw.exe", "isscript.msi",
                             "Data1.cab"}) {
      if (!withCab && std::strcmp(name, "Data1.cab") == 0) continue;
      std::ofstream(dir + "/" + name) << name << " " << tag;
    }
  }

  std::string c_;
};

TEST_F(HarwickTest, TheSplitOfItsArgument) {
  Source(C("src"), "new");
  struct Case {
    const char* what;
    std::u16string arguments;
    DWORD exitCode;
    std::string created;  // below C:, empty: nothing
    bool copied;
  };
  const Case cases[] = {
      {"copy", u"C:\\src\\;C:\\d1\\;copy", 0, "d1", true},
      {"Copy", u"C:\\src\\;C:\\d2\\;Copy", 0, "d2", true},
      {"REGISTER (no Kobbel there)", u"C:\\src\\;C:\\d3\\;REGISTER", 5, "d3", false},
      {"a UNC source", u"\\\\S\\i\\;C:\\d4\\;x", 0, "d4", false},
      {"another command only makes the folder", u"C:\\src\\;C:\\d5\\;x", 0, "d5", false},
      {"a ; inside the destination stays", u"C:\\src\\;C:\\a;b\\;x", 0, "a;b", false},
      {"%PATH% is kept literally", u"C:\\src\\;C:\\a%PATH%b\\;x", 0, "a%PATH%b", false},
      {"no ;", u"C:\\src\\", 87, "", false},
      {"one ;", u"C:\\src\\;C:\\d6\\", 87, "", false},
      {"a quote in the destination", u"C:\\src\\;C:\\d7\" & touch x\\;x", 123, "", false},
      {"drive A", u"C:\\src\\;A:\\x\\;x", 123, "", false},
      {"no closing backslash", u"C:\\src\\;C:\\d8;x", 123, "", false},
      {"a source without its backslash", u"C:\\src;C:\\d9\\;x", 123, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = std::distance(fs::directory_iterator(c_), fs::directory_iterator());
    EXPECT_EQ(Run(c.arguments), c.exitCode);
    if (c.created.empty()) {
      EXPECT_EQ(std::distance(fs::directory_iterator(c_), fs::directory_iterator()), before);
    } else {
      EXPECT_TRUE(fs::is_directory(C(c.created)));
      EXPECT_EQ(fs::exists(C(c.created + "/common/bin/Kobbel.exe")), c.copied);
    }
  }
  // A destination with a blank, as setup gives it, and its parents.
  EXPECT_EQ(Run(u"C:\\src\\;C:\\Program Files\\Veltra Tarnhold\\;x"), 0u);
  EXPECT_TRUE(fs::is_directory(C("Program Files/Veltra Tarnhold")));
}

TEST_F(HarwickTest, TheCopyStep) {
  Source(C("src"), "new");
  const std::vector<std::string> six = {"common/bin/Kobbel.exe", "common/bin/Kobbelps.dll", "Veltra Vesk Library.msi",
                                        "instmsiw.exe", "isscript.msi", "Data1.cab"};
  auto holds = [&](const std::string& dir, const std::string& tag) {
    size_t n = 0;
    for (const auto& f : six) n += ReadFile(C(dir + "/" + f)).ends_with(" " + tag);
    return n;
  };
  EXPECT_EQ(Run(u"C:\\src\\;C:\\empty\\;copy"), 0u);
  EXPECT_EQ(holds("empty", "new"), 6u);

  // Over older copies, and through a link planted for one of them.
  Source(C("old"), "old");
  ASSERT_EQ(Run(u"C:\\old\\;C:\\over\\;copy"), 0u);
  ASSERT_EQ(holds("over", "old"), 6u);
  const std::string outside = Scratch() + "/outside";
  std::ofstream(outside) << "untouched";
  fs::remove(C("over/instmsiw.exe"));
  fs::create_symlink(outside, C("over/instmsiw.exe"));
  EXPECT_EQ(Run(u"C:\\src\\;C:\\over\\;copy"), 0u);
  EXPECT_EQ(holds("over", "new"), 6u);
  EXPECT_FALSE(fs::is_symlink(C("over/instmsiw.exe")));
  EXPECT_EQ(ReadFile(outside), "untouched");

  // Without Data1.cab the five before it are there, and the code says why.
  Source(C("nocab"), "five", false);
  EXPECT_EQ(Run(u"C:\\nocab\\;C:\\five\\;copy"), 2u);
  EXPECT_EQ(holds("five", "five"), 5u);
  EXPECT_FALSE(fs::exists(C("five/Data1.cab")));
}

class HarwickRegister : public HarwickTest {
 protected:
  void SetUp() override {
    HarwickTest::SetUp();
    fs::create_directories(C("dest/common/bin"));
    record_ = Scratch() + "/record";
    Program(C("dest/common/bin/Kobbel.exe"), "");
    std::ofstream(C("dest/common/bin/Kobbelps.dll")) << "proxies";
    chmod(C("dest/common/bin/Kobbelps.dll").c_str(), 0644);
    system_ = A().root + "/system";
    fs::create_directories(system_);
    Program(system_ + "/regsvr32.exe", "");
  }

  // A program that appends its command line to the record and then runs
  // `then`.
  void Program(const std::string& path, const std::string& then, mode_t mode = 0755) {
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$TARNHOLD_COMMAND_LINE\" >> '" << record_ << "'\n" << then << "\n";
    chmod(path.c_str(), mode);
  }

  std::string record_, system_;
};

TEST_F(HarwickRegister, RunsKobbelAndRegsvr32AsTheyAreWritten) {
  EXPECT_EQ(Run(u"C:\\src\\;C:\\dest\\;register"), 0u);
  EXPECT_EQ(ReadFile(record_), "\"C:\\dest\\common\\bin\\Kobbel.exe\" /RegServer\n" + system_ +
                                   "\\regsvr32.exe \"C:\\dest\\common\\bin\\Kobbelps.dll\" /s\n");
}

TEST_F(HarwickRegister, AHangingKobbelIsKilledAtTheBound) {
  SetNumber(A(), u"Software\\Veltra\\Tarnhold", kRegisterTimeoutSetting, 1);
  HKEY h = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kKobbelAppId, 0, KEY_READ, &h), 0) << "after SetNumber";
  if (h) RegCloseKey(h);
  Program(C("dest/common/bin/Kobbel.exe"), "sleep 60");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(u"C:\\src\\;C:\\dest\\;register"), 258u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(HarwickRegister, AProgramOthersCouldChangeNeverRuns) {
  Program(C("dest/common/bin/Kobbel.exe"), "", 0775);
  EXPECT_EQ(Run(u"C:\\src\\;C:\\dest\\;register"), 5u);
  EXPECT_FALSE(fs::exists(record_));
  // Nor a link to a program outside the destination.
  Program(Scratch() + "/elsewhere", "");
  fs::remove(C("dest/common/bin/Kobbel.exe"));
  fs::create_symlink(Scratch() + "/elsewhere", C("dest/common/bin/Kobbel.exe"));
  EXPECT_EQ(Run(u"C:\\src\\;C:\\dest\\;register"), 5u);
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(HarwickRegister, TheLogonCheckDecidesTheAppIdSettings) {
  ASSERT_EQ(Tool(A(), HOSTCTL_PATH " account add alice", "alices secret\n").exitCode, 0);
  On(A());
  const std::u16string key = kKobbelAppId;
  auto setUp = [&] {
    HKEY h = nullptr;
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    const DWORD level = 2;
    RegSetValueExW(h, u"AuthenticationLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
    const std::u16string runAs = u"alice";
    RegSetValueExW(h, u"RunAs", 0, REG_SZ, reinterpret_cast<const BYTE*>(runAs.c_str()), DWORD((runAs.size() + 1) * 2));
    RegCloseKey(h);
  };
  auto read = [&](DWORD* level, bool* runAs) {
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h), 0);
    DWORD type = 0, size = sizeof *level;
    EXPECT_EQ(RegQueryValueExW(h, u"AuthenticationLevel", nullptr, &type, reinterpret_cast<BYTE*>(level), &size), 0);
    EXPECT_EQ(type, REG_DWORD);
    size = 0;
    *runAs = RegQueryValueExW(h, u"RunAs", nullptr, &type, nullptr, &size) == 0;
    RegCloseKey(h);
  };
  // Alice at the console: both stay.
  setUp();
  ASSERT_EQ(Tool(A(), HOSTCTL_PATH " logon alice").exitCode, 0);
  On(A());
  EXPECT_EQ(Run(u"C:\\src\\;C:\\dest\\;register"), 0u);
  DWORD level = 99;
  bool runAs = false;
  read(&level, &runAs);
  EXPECT_EQ(level, 2u);
  EXPECT_TRUE(runAs);
  // Nobody: the default level and no RunAs.
  ASSERT_EQ(Tool(A(), HOSTCTL_PATH " logoff alice").exitCode, 0);
  On(A());
  EXPECT_EQ(Run(u"C:\\src\\;C:\\dest\\;register"), 0u);
  read(&level, &runAs);
  EXPECT_EQ(level, 0u);
  EXPECT_FALSE(runAs);
  // No AppID key: that registry error is the exit code.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str()), 0);
  EXPECT_EQ(Run(u"C:\\src\\;C:\\dest\\;register"), 2u);
}

TEST_F(HarwickTest, Regsvr32TakesItsSwitchesAndAWindowsPath) {
  // The build's modules as drive L: of the computer.
  const std::string fennet = FENNET_PATH;
  On(A());
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "L:", fennet.substr(0, fennet.rfind('/'))), 0u);
  const std::string windows = "L:\\" + fennet.substr(fennet.rfind('/') + 1);
  for (const char* how : {"/s", "/u /s", "/S"}) {
    SCOPED_TRACE(how);
    const ToolRun run = Tool(A(), std::string(REGSVR_PATH " ") + how + " '" + windows + "'");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "");
  }
  const ToolRun loud = Tool(A(), std::string(REGSVR_PATH " '") + windows + "'");
  EXPECT_EQ(loud.exitCode, 0) << loud.out;
  EXPECT_NE(loud.out.find("DllRegisterServer: 0x00000000"), std::string::npos) << loud.out;
  EXPECT_EQ(Tool(A(), std::string(REGSVR_PATH " /s 'L:\\none.so'")).exitCode, 1);
}

// Performance data written out by hand: a PERF_DATA_BLOCK with one object
// of three instances, each with its name and counter block.
std::string HandBuilt(DWORD pid1, DWORD pid2, DWORD pid3) {
  std::string out;
  auto put = [&](DWORD v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto put64 = [&](uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); };
  // The block: "PERF", little endian, version, revision, total (patched),
  // header 88, one object, default 230, time, perf times, no name.
  out.append("P\0E\0R\0F\0", 8);
  for (DWORD v : {1u, 1u, 1u, 0u, 88u, 1u, 230u}) put(v);
  out.append(16, '\0');
  put(0);  // padding before the 64-bit times
  put64(0);
  put64(0);
  put64(0);
  put(0);
  put(0);
  EXPECT_EQ(out.size(), 88u);
  // The object: total (patched), definitions to 104, header 64, index 230,
  // title, help index and title, detail, one counter, default, three
  // instances, code page, times.
  const size_t object = out.size();
  for (DWORD v : {0u, 104u, 64u, 230u, 0u, 0u, 0u, 100u, 1u, 0u, 3u, 0u}) put(v);
  put64(0);
  put64(0);
  // The counter: 40 bytes, index 784, ..., size 4, offset 4.
  for (DWORD v : {40u, 784u, 0u, 0u, 0u, 0u, 100u, 0x10000u, 4u, 4u}) put(v);
  for (DWORD pid : {pid1, pid2, pid3}) {
    // The instance: 24 bytes and the name "p" (4 bytes with its NUL).
    for (DWORD v : {28u, 0u, 0u, 0xFFFFFFFFu, 24u, 4u}) put(v);
    out.append("p\0\0\0", 4);
    put(8);  // the counter block
    put(pid);
  }
  const DWORD total = DWORD(out.size());
  const DWORD objectTotal = DWORD(out.size() - object);
  std::memcpy(out.data() + 20, &total, 4);
  std::memcpy(out.data() + object, &objectTotal, 4);
  return out;
}

TEST(HarwickPerfData, IdsFromHandBuiltBlocksAndNoneFromBrokenOnes) {
  const std::string good = HandBuilt(4, 108, 2020);
  const auto* bytes = reinterpret_cast<const BYTE*>(good.data());
  EXPECT_EQ(ProcessIdsFromPerfData(bytes, good.size()), (std::vector<DWORD>{4, 108, 2020}));
  // The layer's own data reads the same way.
  const std::string made = PerfProcessData({{7, u"a"}, {9, u"bb"}});
  EXPECT_EQ(ProcessIdsFromPerfData(reinterpret_cast<const BYTE*>(made.data()), made.size()),
            (std::vector<DWORD>{7, 9}));

  struct Case {
    const char* what;
    size_t offset;
    DWORD value;
  };
  const size_t firstInstance = 88 + 104;
  const Case broken[] = {
      {"an instance length past the end", firstInstance + 2 * 36, 0x7FFFFFF0u},
      {"a counter block past the end", firstInstance + 2 * 36 + 28, 4096},
      {"a counter offset past its block", 88 + 64 + 36, 4000},
      {"a definition length past the object", 88 + 4, 0x10000},
      {"a total past the data", 20, 0x10000},
      {"more instances than there are", 88 + 40, 4},
  };
  for (const Case& c : broken) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    std::memcpy(bad.data() + c.offset, &c.value, 4);
    EXPECT_TRUE(ProcessIdsFromPerfData(reinterpret_cast<const BYTE*>(bad.data()), bad.size()).empty());
  }
  EXPECT_TRUE(ProcessIdsFromPerfData(bytes, 40).empty());
  EXPECT_TRUE(ProcessIdsFromPerfData(nullptr, 0).empty());
}

}  // namespace
