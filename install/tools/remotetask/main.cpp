// remotetask: creates, runs, deletes and reads a task on a computer as
// setup does (CRemoteTask). See Usage.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "install/setup/remotetask.h"
#include "platform/mstask/mstask.h"
#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"
#include "platform/ui/services.h"
#include "platform/win32/misc.h"
#include "platform/wnet/wnet.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage(std::FILE* out = stderr) {
  return PrintToolUsage(
      out,
      "usage: remotetask [--user NAME] COMMAND COMPUTER TASK [OPTION...]\n"
      "  create   define and save the task (an existing one of the name is replaced)\n"
      "  run      run the saved task now, wait for it, check its exit code and delete it\n"
      "  exec     create, then run\n"
      "  delete   delete the task\n"
      "  status   print the task's status and last exit code\n"
      "options of create and exec:\n"
      "  --application PATH    the program (required)\n"
      "  --parameters TEXT     its parameters\n"
      "  --directory DIR       its working directory\n"
      "  --account NAME        the account it runs as (default: the --user; none: the system account)\n"
      "options of run and exec:\n"
      "  --no-check            any exit code counts as success\n"
      "--user NAME connects to \\\\COMPUTER\\C$ as NAME first, with the password read from standard\n"
      "input (one line); the task is saved with that password. Message boxes go to standard error.\n"
      "Exit status: 0 when the step succeeded, 1 when it failed (the reason on standard error), 2 usage.\n");
}

std::string Narrow(const std::u16string& s) { return Utf16ToUtf8Replacing(s); }

class StderrBoxes final : public MessageBoxService {
 public:
  int Show(const MessageBoxRequest& request) override {
    std::fprintf(stderr, "remotetask: %s\n", Narrow(request.text).c_str());
    return IDOK;
  }
};

class NoCursor final : public WaitCursorService {
 public:
  void Show(bool) override {}
};

int Failed(HRESULT hr) {
  std::u16string text;
  FormatRemoteTaskError(text, hr);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  std::fprintf(stderr, "remotetask: %s [0x%08X]\n", Narrow(text).c_str(), unsigned(hr));
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string user;
  if (args.size() >= 2 && args[0] == "--user") {
    user = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 3) return Usage();
  const std::string command = args[0], computer = args[1], name = args[2];
  std::string application, parameters, directory, account = user;
  bool check = true;
  for (size_t i = 3; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--application" && hasValue) {
      application = args[++i];
    } else if (a == "--parameters" && hasValue) {
      parameters = args[++i];
    } else if (a == "--directory" && hasValue) {
      directory = args[++i];
    } else if (a == "--account" && hasValue) {
      account = args[++i];
    } else if (a == "--no-check") {
      check = false;
    } else {
      return Usage();
    }
  }
  const bool creates = command == "create" || command == "exec";
  if (command != "create" && command != "run" && command != "exec" && command != "delete" && command != "status")
    return Usage();
  if (creates && application.empty()) return Usage();

  std::string password;
  if (!user.empty() && !std::getline(std::cin, password)) {
    std::fprintf(stderr, "remotetask: no password on standard input\n");
    return kFailed;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::u16string secret = Utf8ToUtf16OrEmpty(password);
  SecureZeroMemory(password.data(), password.size());

  StderrBoxes boxes;
  NoCursor cursor;
  UiSetMessageBoxService(&boxes);
  UiSetWaitCursorService(&cursor);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return kFailed;

  const std::u16string share = u"\\\\" + Utf8ToUtf16OrEmpty(computer) + u"\\C$";
  bool connected = false;
  int rc = 0;
  if (!user.empty()) {
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    std::u16string remote = share;
    resource.lpRemoteName = remote.data();
    const std::u16string who = Utf8ToUtf16OrEmpty(user);
    const DWORD error = WNetAddConnection2W(&resource, secret.c_str(), who.c_str(), 0);
    if (error != NO_ERROR) rc = Failed(HRESULT_FROM_WIN32(error));
    connected = error == NO_ERROR;
  }
  if (rc == 0) {
    CRemoteTask task(Utf8ToUtf16OrEmpty(name), Utf8ToUtf16OrEmpty(computer), Utf8ToUtf16OrEmpty(application),
                     Utf8ToUtf16OrEmpty(parameters), Utf8ToUtf16OrEmpty(directory), Utf8ToUtf16OrEmpty(account),
                     account == user ? secret : std::u16string());
    HRESULT hr = S_OK;
    if (creates) hr = task.Create();
    if (SUCCEEDED(hr) && (command == "run" || command == "exec")) hr = task.Run(check ? TRUE : FALSE);
    if (SUCCEEDED(hr) && command == "delete") hr = task.Delete();
    if (SUCCEEDED(hr) && command == "status") {
      HRESULT status = 0;
      DWORD code = 0;
      hr = task.GetStatus(&status);
      HRESULT exit = S_OK;
      if (SUCCEEDED(hr)) exit = task.GetExitCode(&code);
      if (SUCCEEDED(hr) && SUCCEEDED(exit)) {
        std::printf("status 0x%08X\n", unsigned(status));
        if (exit == SCHED_S_TASK_HAS_NOT_RUN)
          std::printf("exit code: none, it has not run\n");
        else
          std::printf("exit code %u\n", unsigned(code));
      }
      if (SUCCEEDED(hr)) hr = exit;
    }
    if (FAILED(hr)) {
      rc = Failed(hr);
    } else if (command == "create") {
      std::printf("task %s saved on %s\n", name.c_str(), computer.c_str());
    } else if (command == "run" || command == "exec") {
      std::printf("task %s ran on %s and is deleted\n", name.c_str(), computer.c_str());
    } else if (command == "delete") {
      std::printf("task %s deleted on %s\n", name.c_str(), computer.c_str());
    }
  }
  SecureZeroMemory(secret.data(), secret.size() * sizeof(char16_t));
  if (connected) WNetCancelConnection2W(share.c_str(), 0, TRUE);
  CoUninitialize();
  UiSetMessageBoxService(nullptr);
  UiSetWaitCursorService(nullptr);
  return rc;
}
