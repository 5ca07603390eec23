// The account of the library's tasks, registered as the scheduler service
// registers it once it has proved the account: the task library's classes
// run in the surrogate host beside this program under ACCOUNT, whose
// password is the first line of standard input. For end-to-end scripts,
// which make the account themselves with hostctl.
//   task_account ACCOUNT
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"
#include "platform/win32/misc.h"
#include "scheduler/libraryaccount.h"

int main(int argc, char** argv) {
  constexpr char kUsage[] =
      "usage: task_account ACCOUNT\n"
      "  Registers the task library's classes to run in brossel (beside this program)\n"
      "  under ACCOUNT, its password read from the first line of standard input.\n"
      "  Exit status: 0 registered, 1 the registration failed, 2 usage.\n";
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  if (argc != 2) return PrintToolUsage(stderr, kUsage);
  std::string line;
  std::getline(std::cin, line);
  std::u16string account, password;
  Utf8ToUtf16(argv[1], &account);
  Utf8ToUtf16(line, &password);
  SecureZeroMemory(line.data(), line.size());
  const std::u16string surrogate = TaskSurrogatePath();
  const HRESULT hr = RegisterTaskLibraryAccount(surrogate.c_str(), account.c_str(), password.c_str());
  SecureZeroMemory(password.data(), password.size() * 2);
  if (FAILED(hr)) {
    std::fprintf(stderr, "task_account: the registration failed: 0x%08X\n", unsigned(hr));
    return 1;
  }
  std::printf("the task classes run as %s\n", argv[1]);
  return 0;
}
