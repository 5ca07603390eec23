// hostd: the host daemon of one computer (one data root).
//   hostd [--foreground]
// Serves this computer's processes at <root>/run/hostd.sock and the other
// computers' daemons over TLS at the address the hosts table gives this
// computer; keeps the stores the other accounts cannot open, the accounts,
// the services and the activation of servers. SIGTERM (or SIGINT) stops
// the services it started, then the daemon. Without --foreground it goes
// to the background once it serves. Exit status 0 after a clean stop.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host/hostapi.h"
#include "platform/host/hostclient.h"
#include "platform/host/hostd/hostd.h"
#include "platform/host/objectdirectory.h"
#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/rpc/rpc.h"
#include "platform/service/daemon.h"
#include "platform/types/toolusage.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/paths.h"

namespace {

int Usage(std::FILE* out = stderr) {
  return PrintToolUsage(out,
                        "usage: hostd [--foreground]\n"
                        "  The host daemon of this computer (the data root TARNHOLD_ROOT names): its\n"
                        "  accounts, services, activation of servers and the stores other accounts\n"
                        "  reach through it. --foreground stays attached (for systemd and tests);\n"
                        "  SIGTERM stops the services it started, then the daemon.\n");
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "hostd: %s: 0x%08X\n", what, unsigned(hr));
  return 1;
}

// Callers of this computer and the daemons of others; each call checks its
// own rules.
BOOL Policy(void*, const COM_CALLER* caller) {
  return caller->transport == COM_TRANSPORT_LOCAL || caller->transport == COM_TRANSPORT_TLS;
}

HRESULT Activate(void*, const COM_CALLER* caller, REFCLSID clsid, std::u16string* endpoint) {
  hostd::Principal p;
  p.caller = *caller;
  p.local = false;
  p.name = caller->computer + u"\\" + caller->account;
  return hostd::ActivateClass(p, clsid, endpoint);
}

// Another daemon of this data root still serving.
bool AnotherDaemon() {
  struct stat st {};
  if (stat(ComputerDataPath("run/hostd.sock").c_str(), &st) != 0) return false;
  RpcObjectCounts counts;
  const HRESULT hr = RpcQueryCounts(RpcHostDaemonEndpoint().c_str(), &counts);
  return SUCCEEDED(hr) || hr == E_ACCESSDENIED;
}

bool WritePidFile() {
  const std::string path = RpcHostDaemonPidFile();
  const std::string temp = path + ".tmp";
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = std::to_string(getpid()) + "\n";
  const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fchmod(fd, 0644) == 0;
  close(fd);
  return ok && rename(temp.c_str(), path.c_str()) == 0;
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  Utf16ToUtf8(s, &out);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  bool foreground = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--foreground") == 0) {
      foreground = true;
    } else {
      return Usage();
    }
  }
  // The signals that stop the daemon come to this thread alone.
  if (!ServiceBlockStopSignals()) return Fail("cannot block the stop signals", HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  signal(SIGPIPE, SIG_IGN);

  const std::string root = ComputerDataRoot();
  if (!EnsureDirectory(root)) {
    std::fprintf(stderr, "hostd: cannot use the data root %s\n", root.c_str());
    return 1;
  }
  const long owner = DataRootOwner();
  if (geteuid() != 0 && long(geteuid()) != owner) {
    std::fprintf(stderr, "hostd: the data root %s is another account's; run as root or as its owner\n",
                 root.c_str());
    return 1;
  }
  HostLinkBecomeDaemon();
  HostUseProxyStubs();
  // The sockets of this computer's servers, of any account: none may remove
  // another's.
  const std::string run = ComputerDataPath("run");
  struct stat st {};
  if (!EnsureDirectory(run) || lstat(run.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      (st.st_uid == geteuid() && chmod(run.c_str(), 01777) != 0)) {
    std::fprintf(stderr, "hostd: cannot prepare %s\n", run.c_str());
    return 1;
  }
  if (!foreground) {
    // To the background once serving: the parent waits for the word.
    int ready[2];
    if (pipe(ready) != 0) return Fail("pipe", HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    const pid_t child = fork();
    if (child < 0) return Fail("fork", HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    if (child > 0) {
      close(ready[1]);
      char c = 0;
      const bool served = read(ready[0], &c, 1) == 1 && c == 'r';
      return served ? 0 : 1;
    }
    close(ready[0]);
    setsid();
    dup2(ready[1], 200);
    close(ready[1]);
  }
  // Nothing of the call layer runs before this point: a fork keeps no thread.
  if (AnotherDaemon()) {
    std::fprintf(stderr, "hostd: a host daemon already serves %s\n", root.c_str());
    return 1;
  }
  HRESULT hr = CoInitializeSecurity(Policy, nullptr, RPC_C_AUTHN_LEVEL_CONNECT);
  if (FAILED(hr)) return Fail("CoInitializeSecurity", hr);
  hr = RpcServeLocal("hostd.sock");
  if (FAILED(hr)) return Fail("cannot serve at run/hostd.sock", hr);
  DWORD hostCookie = 0, directoryCookie = 0;
  hr = CoRegisterClassObject(CLSID_HostDaemon, hostd::NewHostObject(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                             &hostCookie);
  if (SUCCEEDED(hr))
    hr = CoRegisterClassObject(CLSID_ObjectDirectory, hostd::NewDirectoryClassObject(), CLSCTX_LOCAL_SERVER,
                               REGCLS_MULTIPLEUSE, &directoryCookie);
  if (FAILED(hr)) return Fail("CoRegisterClassObject", hr);
  RpcEnableRelay();
  RpcSetActivationHandler(Activate, nullptr);
  std::string network;
  std::string address;
  if (ComputerTableLookup(ComputerTable::Hosts, ThisComputerNameA(), &address)) {
    hr = RpcServeNetwork();
    network = SUCCEEDED(hr) ? " and over TLS at " + address : "";
    if (FAILED(hr)) std::fprintf(stderr, "hostd: not serving other computers (0x%08X)\n", unsigned(hr));
  }
  if (!WritePidFile()) return Fail("cannot write run/hostd.pid", HRESULT_FROM_WIN32(ERROR_CANTWRITE));
  hostd::StartMonitor();
  hostd::OnEachRound(hostd::SweepDirectory);
  hostd::StartSessions();
  std::thread automatic(hostd::StartAutomaticServices);

  std::printf("hostd: %s serves at %s%s (pid %d)\n", ThisComputerNameA().c_str(), Narrow(RpcLocalEndpoint()).c_str(),
              network.c_str(), int(getpid()));
  std::fflush(stdout);
  ServiceNotifyReady();
  if (!foreground) {
    (void)!write(200, "r", 1);
    close(200);
  }

  ServiceWaitForStopSignal();
  ServiceNotifyStopping();
  std::printf("hostd: stopping\n");
  std::fflush(stdout);
  automatic.join();
  hostd::StopAllServices();
  hostd::StopServers();
  unlink(RpcHostDaemonPidFile().c_str());
  CoRevokeClassObject(directoryCookie);
  CoRevokeClassObject(hostCookie);
  RpcShutdown();
  hostd::StopMonitor();
  return 0;
}
