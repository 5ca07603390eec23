// The stand-ins setup drives, on a test computer with its own host daemon:
// Kobbel's registration, its activation as whoever is logged on, a package
// run through it with each step reported to an advised sink, and the
// parameters the engine installer takes.
#include "platform/host/tests/hostfixture.h"

#include <mutex>

#include "install/standins/kobbel.h"
#include "platform/com/comptr.h"
#include "platform/msi/engine/package.h"
#include "platform/msi/engine/tests/packagefixture.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"

namespace {

using namespace hosttest;

constexpr HRESULT CO_E_RUNAS_LOGON_FAILURE = HRESULT(0x8000401Au);

std::string ClassText() { return Narrow(Braced(CLSID_KobbelInstaller)); }

// Every report as "Name(a,b)", in the order they came.
class RecordingSink final : public IInstallerEvents {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IInstallerEvents)) return E_NOINTERFACE;
    *ppv = static_cast<IInstallerEvents*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT InitProgress(LONG a, LONG b) override { return Note("InitProgress", a, b); }
  HRESULT SetTotal(LONG a, LONG b) override { return Note("SetTotal", a, b); }
  HRESULT SetStep(LONG a, LONG b) override { return Note("SetStep", a, b); }
  HRESULT SetPosition(LONG a, LONG b) override { return Note("SetPosition", a, b); }
  HRESULT Advance(LONG a, LONG b) override { return Note("Advance", a, b); }
  HRESULT SetRange(LONG a, LONG b) override { return Note("SetRange", a, b); }
  HRESULT StepIt() override { return Note("StepIt"); }
  HRESULT Notify() override { return Note("Notify"); }
  HRESULT NotifyValue(LONG a) override { return Note("NotifyValue", a); }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> all;
    all.swap(seen_);
    return all;
  }
  ULONG Count() const { return refs_; }

 private:
  HRESULT Note(const char* name, LONG a = 0, LONG b = 0) {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
    return S_OK;
  }
  std::mutex lock_;
  std::vector<std::string> seen_;
  std::atomic<ULONG> refs_{1};
};

class Standins : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    MakeComputers(1);
    On(A());
  }
  ToolRun Kobbel(const std::string& arguments) { return Tool(A(), "'" KOBBEL_PATH "' " + arguments); }
  std::string Dump(const std::string& key) { return Tool(A(), REGTOOL_PATH " dump '" + key + "'").out; }

  static bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // The installer on A, asked for both interfaces as setup asks.
  static HRESULT Create(IInstaller** installer, IConnectionPointContainer** container) {
    MULTI_QI qi[2] = {{&IID_IInstaller, nullptr, S_OK}, {&IID_IConnectionPointContainer, nullptr, S_OK}};
    const HRESULT hr = CoCreateInstanceEx(CLSID_KobbelInstaller, nullptr,
                                          CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, nullptr,
                                          2, qi);
    *installer = static_cast<IInstaller*>(qi[0].pItf);
    *container = static_cast<IConnectionPointContainer*>(qi[1].pItf);
    return FAILED(hr) ? hr : qi[0].hr;
  }
};

TEST_F(Standins, RegServerWritesTheClassAndUnregServerRemovesIt) {
  EXPECT_EQ(Kobbel("--help").exitCode, 0);
  EXPECT_EQ(Kobbel("").exitCode, 2);
  EXPECT_EQ(Kobbel("/Install").exitCode, 2);
  ASSERT_EQ(Kobbel("/RegServer").exitCode, 0);
  const std::string classKey = Dump("HKCR\\CLSID\\" + ClassText());
  EXPECT_NE(classKey.find("AppID"), std::string::npos) << classKey;
  EXPECT_NE(classKey.find("{66C36F6F-5C3D-4085-9CED-198D49D3647C}"), std::string::npos) << classKey;
  EXPECT_NE(classKey.find("LocalServer32"), std::string::npos) << classKey;
  // The program in quotes, for a folder with blanks.
  EXPECT_NE(classKey.find("REG_SZ \"\\\"" KOBBEL_PATH "\\\"\""), std::string::npos) << classKey;
  const std::string progId = Dump("HKCR\\Kobbel.Installer");
  EXPECT_NE(progId.find(ClassText()), std::string::npos) << progId;
  const std::string appId = Dump("HKCR\\AppID\\{66C36F6F-5C3D-4085-9CED-198D49D3647C}");
  EXPECT_NE(appId.find("RunAs"), std::string::npos) << appId;
  EXPECT_NE(appId.find("Interactive User"), std::string::npos) << appId;
  // The ProgID names the class on this computer.
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Kobbel.Installer", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_KobbelInstaller));

  ASSERT_EQ(Kobbel("-unregserver").exitCode, 0);
  EXPECT_FALSE(KeyExists(u"CLSID\\" + Braced(CLSID_KobbelInstaller)));
  EXPECT_FALSE(KeyExists(u"Kobbel.Installer"));
  EXPECT_FALSE(KeyExists(u"AppID\\{66C36F6F-5C3D-4085-9CED-198D49D3647C}"));
  EXPECT_TRUE(KeyExists(u"AppID"));
  EXPECT_TRUE(KeyExists(u"CLSID"));
  EXPECT_NE(CLSIDFromProgID(u"Kobbel.Installer", &clsid), S_OK);
  // Nothing to remove is no failure.
  EXPECT_EQ(Kobbel("/UnregServer").exitCode, 0);
}

TEST_F(Standins, RunAsTheInteractiveUserItRunsThePackageAndReportsEachStep) {
  ASSERT_EQ(Kobbel("/RegServer").exitCode, 0);
  ASSERT_EQ(Tool(A(), REGSVR_PATH " '" KOBBELPS_PATH "'").exitCode, 0);
  ASSERT_EQ(Tool(A(), HOSTCTL_PATH " account add alice", "Alice-Secret-1\n").exitCode, 0);
  ComPtr<IInstaller> installer;
  ComPtr<IConnectionPointContainer> container;
  // Nobody is logged on: nobody to run as.
  EXPECT_EQ(Create(installer.Put(), container.Put()), CO_E_RUNAS_LOGON_FAILURE);
  EXPECT_EQ(Tool(A(), HOSTCTL_PATH " ps").out.find("\tserver\t"), std::string::npos);

  ASSERT_EQ(Tool(A(), HOSTCTL_PATH " logon alice").exitCode, 0);
  ASSERT_EQ(Create(installer.Put(), container.Put()), S_OK);
  ASSERT_TRUE(container);
  const std::string ps = Tool(A(), HOSTCTL_PATH " ps").out;
  EXPECT_NE(ps.find("\tserver\t" + ClassText() + "\talice\t"), std::string::npos) << ps;

  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_IInstaller, point.Put()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(IID_IInstallerEvents, point.Put()), S_OK);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_IInstallerEvents));
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);

  // A package of two files and its folder.
  std::string why;
  ASSERT_EQ(WritePackage(SmallPackage(), Scratch() + "/small.msi", &why), 0u) << why;
  const auto run = [&](const std::u16string& folder, const std::u16string& file, const std::u16string& properties) {
    BSTR f = SysAllocString(folder.c_str()), n = SysAllocString(file.c_str()), p = SysAllocString(properties.c_str());
    const HRESULT result = installer->InitiateInstall(f, n, p);
    SysFreeString(f);
    SysFreeString(n);
    SysFreeString(p);
    return result;
  };
  const std::u16string folder = Wide(Scratch());  // no "\" at its end: one is put between
  ASSERT_EQ(run(folder, u"small.msi", u"INSTALLDIR=\"C:\\Program Files\\Other Small\\\" "), HRESULT(0));
  std::string native;
  ASSERT_EQ(Win32NativePathA("C:\\Program Files\\Other Small\\notes.txt", &native), 0u);
  EXPECT_EQ(ReadFile(native), "notes\n");
  std::vector<std::string> seen = sink.Take();
  ASSERT_GE(seen.size(), 5u);
  // The range once, then the position after each step, then the end.
  const std::string total = seen[0].substr(seen[0].find('(') + 1, seen[0].find(',') - seen[0].find('(') - 1);
  EXPECT_EQ(seen[0], "InitProgress(" + total + ",0)");
  EXPECT_EQ(seen[1], "SetRange(0," + total + ")");
  const size_t steps = std::stoul(total);
  ASSERT_EQ(seen.size(), steps + 5) << ::testing::PrintToString(seen);
  for (size_t i = 0; i <= steps; ++i) EXPECT_EQ(seen[2 + i], "SetPosition(" + std::to_string(i) + ",0)");
  EXPECT_EQ(seen[steps + 3], "Notify(0,0)");
  EXPECT_EQ(seen[steps + 4], "NotifyValue(0,0)");

  // The installer's own failures come back as its results.
  struct Case {
    const char* what;
    std::u16string file, properties;
    HRESULT result;
  };
  const Case cases[] = {
      {"no such package", u"none.msi", u"", HRESULT(1619)},
      {"no file at all", u"", u"", HRESULT(1619)},
      {"an unclosed quote", u"small.msi", u"INSTALLDIR=\"C:\\x", HRESULT(1639)},
      {"a property of the package's own", u"small.msi", u"Private=1", HRESULT(1639)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(folder + u"\\", c.file, c.properties), c.result);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"Notify(0,0)", "NotifyValue(" + std::to_string(c.result) + ",0)"}));
  }

  // Unadvised, the sink hears nothing more and is let go.
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(run(folder, u"none.msi", u""), HRESULT(1619));
  EXPECT_TRUE(sink.Take().empty());
  EXPECT_TRUE(WaitUntil([&] { return sink.Count() == 1; }, std::chrono::seconds(10)));
  // A sink without the interface is refused.
  IUnknown* plain = static_cast<IUnknown*>(container.Get());
  EXPECT_EQ(point->Advise(plain, &cookie), CONNECT_E_CANNOTCONNECT);
}

// Each command line the engine installer may be given, and its exit code:
// only setup's own parameters, exactly, succeed.
TEST_F(Standins, TheEngineInstallerTakesOnlySetupsParameters) {
  struct Case {
    std::u16string parameters;
    DWORD code;
  };
  const Case cases[] = {
      {u"/q /c:\"msiinst /delayrebootq\"", 0},
      {u"", 1},
      {u"/q", 1},
      {u"/Q /c:\"msiinst /delayrebootq\"", 1},
      {u"/q  /c:\"msiinst /delayrebootq\"", 1},
      {u"/q /c:\"msiinst /delayrebootq\" /x", 1},
      {u"/q /c:msiinst /delayrebootq", 1},
  };
  const std::u16string program = Wide(INSTMSIW_PATH);
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.parameters));
    std::u16string line = u"\"" + program + u"\"" + (c.parameters.empty() ? u"" : u" " + c.parameters);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &info));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, c.code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

// The folder setup takes the installer files from: each file beside the
// others, the placeholders small and never read.
TEST(InstallerFiles, TheFolderHoldsEveryFileSetupCopies) {
  namespace fs = std::filesystem;
  for (const char* name : {"Harwick.exe", "Kobbel.exe", "Kobbelps.dll", "instmsiw.exe", "isscript.msi", "Data1.cab",
                           "Veltra Vesk Library.msi"}) {
    SCOPED_TRACE(name);
    const fs::path path = fs::path(INSTALLER_DIR) / name;
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_GT(fs::file_size(path), 0u);
  }
  for (const char* placeholder : {"isscript.msi", "Data1.cab"})
    EXPECT_LT(fs::file_size(fs::path(INSTALLER_DIR) / placeholder), 200u);
  // The package among them is a package the installer reads.
  Package package;
  std::string why;
  EXPECT_EQ(OpenPackage(std::string(INSTALLER_DIR) + "/Veltra Vesk Library.msi", &package, &why), 0u) << why;
}

}  // namespace
