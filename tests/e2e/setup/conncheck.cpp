// The console's run-now connection check of a CID folder, run through the
// scheduler service of another computer, for the end-to-end script of
// setup's remote installation: with a log-on session of ADMIN there (its
// password the first line of standard input) the account STORED is stored
// in that scheduler (its password the second line), the check creates
// FOLDER as that account in a task of the library account, and the stored
// account is removed again. On this computer no session is made.
//   setup_conncheck COMPUTER ADMIN STORED FOLDER
// Exit status 0 when the folder was written, 1 otherwise, 2 usage.
#include <cstdio>
#include <iostream>
#include <string>

#include "console/dialogs/scheduler/checks.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/dialogs/scheduler/session.h"
#include "platform/nls/nls.h"
#include "platform/rpc/rpc.h"
#include "platform/types/toolusage.h"
#include "platform/win32/paths.h"
#include "platform/wnet/wnet.h"

namespace {

constexpr char kUsage[] =
    "usage: setup_conncheck COMPUTER ADMIN STORED FOLDER\n"
    "  runs the console's check of a CID folder through COMPUTER's scheduler, connected as ADMIN, with\n"
    "  the stored account STORED; their passwords are the two lines of standard input. Exit status 0\n"
    "  when FOLDER was written.\n";

class OnComputer final : public CLibrarySessionBase {
 public:
  OnComputer(std::u16string computer, std::u16string library)
      : computer_(std::move(computer)), library_(std::move(library)) {}
  HRESULT GetLibraryPath(std::u16string* path) override { return *path = library_, S_OK; }
  HRESULT GetServicesComputer(std::u16string* computer) override { return *computer = computer_, S_OK; }

 private:
  const std::u16string computer_, library_;
};

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  if (argc != 5) return PrintToolUsage(stderr, kUsage);
  std::u16string computer, account;
  Utf8ToUtf16(argv[1], &computer);
  Utf8ToUtf16(argv[2], &account);
  std::string password, stored;
  std::getline(std::cin, password);
  std::getline(std::cin, stored);
  std::u16string wide, share = u"\\\\" + computer + u"\\C$";
  Utf8ToUtf16(password, &wide);
  NETRESOURCEW resource{};
  resource.dwType = RESOURCETYPE_DISK;
  resource.lpRemoteName = share.data();
  // On this computer the process is its own account already.
  const DWORD error = IsThisComputer(computer) ? 0 : WNetAddConnection2W(&resource, wide.c_str(), account.c_str(), 0);
  if (error) {
    std::fprintf(stderr, "setup_conncheck: no session on %s (%u)\n", argv[1], unsigned(error));
    return 1;
  }
  const std::u16string library = u"\\\\" + computer + u"\\VeltraVesk";
  HRESULT hr = S_OK;
  {
    CAccountManagerClient accounts(computer, library);
    LONG id = 0;
    hr = accounts.AddAccount(argv[3], stored, &id);
    if (SUCCEEDED(hr)) {
      OnComputer session(computer, library);
      CCheckShareOperation check(&session, ShareCheck{DWORD(id), 0, argv[4], 1});
      hr = check.Run();
      accounts.RemoveAccount(id);
    }
  }
  std::printf("check 0x%08X\n", unsigned(hr));
  WNetResetConnections();
  RpcShutdown();
  return hr == CHECKCONN_S_WRITTEN ? 0 : 1;
}
