// A client of the remote installer for the tests: as the last step of an
// installation does, it creates Kobbel.Installer on a computer (with a
// log-on session of --user there first, its password from standard
// input), advises a sink that prints each report, and runs a package.
//   kobbel_client [--user NAME] COMPUTER|. FOLDER FILE PROPERTIES
// Prints "result N" last; exit status 0 for the results 0, 1641 and 3010,
// 1 for any other, 2 usage.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "install/standins/kobbel.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/rpc/rpc.h"
#include "platform/types/toolusage.h"
#include "platform/wnet/wnet.h"

namespace {

constexpr char kUsage[] =
    "usage: kobbel_client [--user NAME] COMPUTER|. FOLDER FILE PROPERTIES\n"
    "  runs the package FILE of FOLDER through Kobbel.Installer on COMPUTER ('.' this one), printing\n"
    "  each progress report and the result; --user connects to \\\\COMPUTER\\C$ as NAME first, the\n"
    "  password read from standard input. Exit status 0 when the result is a success.\n";

class PrintingSink final : public IInstallerEvents {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IInstallerEvents)) return E_NOINTERFACE;
    *ppv = static_cast<IInstallerEvents*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT InitProgress(LONG a, LONG b) override { return Say("InitProgress", a, b); }
  HRESULT SetTotal(LONG a, LONG b) override { return Say("SetTotal", a, b); }
  HRESULT SetStep(LONG a, LONG b) override { return Say("SetStep", a, b); }
  HRESULT SetPosition(LONG a, LONG b) override { return Say("SetPosition", a, b); }
  HRESULT Advance(LONG a, LONG b) override { return Say("Advance", a, b); }
  HRESULT SetRange(LONG a, LONG b) override { return Say("SetRange", a, b); }
  HRESULT StepIt() override { return Say("StepIt", 0, 0); }
  HRESULT Notify() override { return Say("Notify", 0, 0); }
  HRESULT NotifyValue(LONG a) override { return Say("NotifyValue", a, 0); }

 private:
  static HRESULT Say(const char* name, LONG a, LONG b) {
    std::printf("%s %ld %ld\n", name, long(a), long(b));
    std::fflush(stdout);
    return S_OK;
  }
};

BOOL AnyCaller(void*, const COM_CALLER*) { return TRUE; }

BSTR Text(const char* utf8) {
  std::u16string wide;
  Utf8ToUtf16(utf8, &wide);
  return SysAllocString(wide.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  int at = 1;
  std::u16string user;
  if (argc > 2 && std::strcmp(argv[1], "--user") == 0) {
    Utf8ToUtf16(argv[2], &user);
    at = 3;
  }
  if (argc - at != 4) return PrintToolUsage(stderr, kUsage);
  std::u16string computer;
  if (std::strcmp(argv[at], ".") != 0) Utf8ToUtf16(argv[at], &computer);
  // The installer calls back as whoever it runs as.
  CoInitializeSecurity(AnyCaller, nullptr, RPC_C_AUTHN_LEVEL_CONNECT);
  if (!user.empty()) {
    std::string line;
    std::getline(std::cin, line);
    std::u16string password, share = u"\\\\" + computer + u"\\C$";
    Utf8ToUtf16(line, &password);
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpRemoteName = share.data();
    const DWORD connected = WNetAddConnection2W(&resource, password.c_str(), user.c_str(), 0);
    if (connected) {
      std::fprintf(stderr, "kobbel_client: no session on %s (%u)\n", argv[at], unsigned(connected));
      return 1;
    }
  }
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(kInstallerProgId, &clsid);
  MULTI_QI qi[2] = {{&IID_IInstaller, nullptr, S_OK}, {&IID_IConnectionPointContainer, nullptr, S_OK}};
  COSERVERINFO server{0, computer.data(), nullptr, 0};
  if (SUCCEEDED(hr))
    hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                            computer.empty() ? nullptr : &server, 2, qi);
  if (FAILED(hr) || FAILED(qi[0].hr)) {
    std::printf("created 0x%08X\n", unsigned(FAILED(hr) ? hr : qi[0].hr));
    return 1;
  }
  auto installer = ComPtr<IInstaller>::Adopt(static_cast<IInstaller*>(qi[0].pItf));
  auto container = ComPtr<IConnectionPointContainer>::Adopt(static_cast<IConnectionPointContainer*>(qi[1].pItf));
  static PrintingSink sink;
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  if (container && SUCCEEDED(container->FindConnectionPoint(IID_IInstallerEvents, point.Put())))
    std::printf("advised 0x%08X\n", unsigned(point->Advise(&sink, &cookie)));
  BSTR folder = Text(argv[at + 1]), file = Text(argv[at + 2]), properties = Text(argv[at + 3]);
  const HRESULT result = installer->InitiateInstall(folder, file, properties);
  SysFreeString(folder);
  SysFreeString(file);
  SysFreeString(properties);
  if (cookie) point->Unadvise(cookie);
  std::printf("result %ld\n", long(result));
  point = nullptr;
  container = nullptr;
  installer = nullptr;
  WNetResetConnections();
  RpcShutdown();
  return InstallSucceeded(result) ? 0 : 1;
}
