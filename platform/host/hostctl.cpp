// hostctl: the accounts, groups, rights and services of a computer, and
// the processes its host daemon runs. See Usage.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/hostapi.h"
#include "platform/host/hostclient.h"
#include "platform/host/hostwire.h"
#include "platform/service/winsvc.h"
#include "platform/netapi/lmaccess.h"
#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"
#include "platform/win32/accounts.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage(std::FILE* out = stderr) {
  return PrintToolUsage(
      out,
      "usage: hostctl [--computer NAME] COMMAND ...\n"
      "  account add NAME [--unix USER] [--comment TEXT] [--hidden]   the password is read from standard input\n"
      "  account del NAME\n"
      "  group add NAME [--comment TEXT]\n"
      "  group del NAME\n"
      "  group addmember GROUP MEMBER...     MEMBER: name, or COMPUTER\\name of another computer\n"
      "  group delmember GROUP MEMBER...\n"
      "  group list [GROUP]                  the groups, or a group's members\n"
      "  right grant ACCOUNT RIGHT...\n"
      "  right revoke ACCOUNT RIGHT...\n"
      "  right list ACCOUNT\n"
      "  service list | start NAME | stop NAME | query NAME\n"
      "  ps                                  the processes the host daemon runs\n"
      "  task list                           the task service's tasks, one a line: name, application,\n"
      "                                      parameters, working directory, account, flags, trigger (hex),\n"
      "                                      status and exit code\n"
      "  logon USER | logoff USER            an interactive log-on of USER, as the computer is said to have\n"
      "  logon list\n"
      "  --computer names another computer, reached through the host daemons.\n");
}

std::string Narrow(const std::u16string& s) { return Utf16ToUtf8Replacing(s); }

// "error N: text".
std::string Explain(DWORD error) {
  char* text = nullptr;
  std::string out = "error " + std::to_string(error);
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr) &&
      text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    out += ": " + t;
  }
  LocalFree(text);
  if (error == RPC_S_SERVER_UNAVAILABLE) out += " (is the host daemon running?)";
  return out;
}

int Report(DWORD error, const std::string& done, const std::string& what) {
  if (error == 0) {
    std::printf("%s\n", done.c_str());
    return 0;
  }
  std::fprintf(stderr, "hostctl: cannot %s: %s\n", what.c_str(), Explain(error).c_str());
  return kFailed;
}

// One line of standard input, without echo on a terminal.
bool ReadPassword(const std::string& account, std::string* password) {
  const bool terminal = isatty(0);
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "Password for %s: ", account.c_str());
    tcgetattr(0, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  const bool read = bool(std::getline(std::cin, *password));
  if (terminal) {
    tcsetattr(0, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
  }
  while (!password->empty() && (password->back() == '\r' || password->back() == '\n')) password->pop_back();
  return read;
}

const char16_t* Server(const std::u16string& computer) { return computer.empty() ? nullptr : computer.c_str(); }

std::string On(const std::u16string& computer) { return computer.empty() ? "" : " on " + Narrow(computer); }

int Account(const std::u16string& computer, const std::vector<std::string>& a) {
  if (a.size() >= 2 && a[0] == "add") {
    const std::string name = a[1];
    std::u16string unix, comment;
    bool hidden = false;
    for (size_t i = 2; i < a.size(); ++i) {
      if (a[i] == "--unix" && i + 1 < a.size()) {
        unix = Utf8ToUtf16OrEmpty(a[++i]);
      } else if (a[i] == "--comment" && i + 1 < a.size()) {
        comment = Utf8ToUtf16OrEmpty(a[++i]);
      } else if (a[i] == "--hidden") {
        hidden = true;
      } else {
        return Usage();
      }
    }
    std::string password;
    if (!ReadPassword(name, &password)) {
      std::fprintf(stderr, "hostctl: no password on standard input\n");
      return kFailed;
    }
    std::u16string wideName = Utf8ToUtf16OrEmpty(name), widePassword = Utf8ToUtf16OrEmpty(password);
    SecureZeroMemory(password.data(), password.size());
    USER_INFO_HOST info{wideName.data(), widePassword.data(), comment.data(), 0, hidden, unix.data()};
    const DWORD error = NetUserAdd(Server(computer), USER_INFO_LEVEL_HOST, reinterpret_cast<LPBYTE>(&info), nullptr);
    SecureZeroMemory(widePassword.data(), widePassword.size() * 2);
    std::string done = "account " + name + " added" + On(computer);
    if (!unix.empty()) done += ", standing for the Unix user " + Narrow(unix);
    if (hidden) done += ", hidden";
    return Report(error, done, "add the account " + name);
  }
  if (a.size() == 2 && a[0] == "del") {
    const std::u16string name = Utf8ToUtf16OrEmpty(a[1]);
    return Report(NetUserDel(Server(computer), name.c_str()), "account " + a[1] + " deleted" + On(computer),
                  "delete the account " + a[1]);
  }
  return Usage();
}

std::string UseName(SID_NAME_USE use) {
  switch (use) {
    case SidTypeUser:
      return "user";
    case SidTypeGroup:
      return "group";
    case SidTypeAlias:
      return "local group";
    case SidTypeWellKnownGroup:
      return "well-known group";
    default:
      return "other";
  }
}

int Group(const std::u16string& computer, const std::vector<std::string>& a) {
  if (a.size() >= 2 && a[0] == "add") {
    std::u16string name = Utf8ToUtf16OrEmpty(a[1]), comment;
    if (a.size() == 4 && a[2] == "--comment") {
      comment = Utf8ToUtf16OrEmpty(a[3]);
    } else if (a.size() != 2) {
      return Usage();
    }
    LOCALGROUP_INFO_1 info{name.data(), comment.data()};
    return Report(NetLocalGroupAdd(Server(computer), 1, reinterpret_cast<LPBYTE>(&info), nullptr),
                  "group " + a[1] + " added" + On(computer), "add the group " + a[1]);
  }
  if (a.size() == 2 && a[0] == "del") {
    const std::u16string name = Utf8ToUtf16OrEmpty(a[1]);
    return Report(NetLocalGroupDel(Server(computer), name.c_str()), "group " + a[1] + " deleted" + On(computer),
                  "delete the group " + a[1]);
  }
  if (a.size() >= 3 && (a[0] == "addmember" || a[0] == "delmember")) {
    const bool add = a[0] == "addmember";
    const std::u16string group = Utf8ToUtf16OrEmpty(a[1]);
    std::vector<std::u16string> names;
    for (size_t i = 2; i < a.size(); ++i) names.push_back(Utf8ToUtf16OrEmpty(a[i]));
    std::vector<LOCALGROUP_MEMBERS_INFO_3> info;
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i) {
      info.push_back({names[i].data()});
      listed += (i ? ", " : "") + a[i + 2];
    }
    const DWORD error =
        add ? NetLocalGroupAddMembers(Server(computer), group.c_str(), 3, reinterpret_cast<LPBYTE>(info.data()),
                                      DWORD(info.size()))
            : NetLocalGroupDelMembers(Server(computer), group.c_str(), 3, reinterpret_cast<LPBYTE>(info.data()),
                                      DWORD(info.size()));
    return Report(error, (add ? "added " + listed + " to " : "removed " + listed + " from ") + a[1] + On(computer),
                  (add ? "add " : "remove ") + listed + (add ? " to " : " from ") + a[1]);
  }
  if (a.size() == 1 && a[0] == "list") {
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    const DWORD error = NetLocalGroupEnum(Server(computer), 1, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr);
    if (error) return Report(error, "", "list the groups");
    const auto* groups = reinterpret_cast<LOCALGROUP_INFO_1*>(buffer);
    for (DWORD i = 0; i < read; ++i)
      std::printf("%s%s%s\n", Narrow(groups[i].lgrpi1_name).c_str(), groups[i].lgrpi1_comment[0] ? "\t" : "",
                  Narrow(groups[i].lgrpi1_comment).c_str());
    NetApiBufferFree(buffer);
    return 0;
  }
  if (a.size() == 2 && a[0] == "list") {
    const std::u16string group = Utf8ToUtf16OrEmpty(a[1]);
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    const DWORD error =
        NetLocalGroupGetMembers(Server(computer), group.c_str(), 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr);
    if (error) return Report(error, "", "list the members of " + a[1]);
    const auto* members = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_2*>(buffer);
    std::printf("%s: %u member%s\n", a[1].c_str(), unsigned(read), read == 1 ? "" : "s");
    for (DWORD i = 0; i < read; ++i) {
      std::string sid;
      SidToText(members[i].lgrmi2_sid, &sid);
      std::printf("  %s\t%s\t%s\n", Narrow(members[i].lgrmi2_domainandname).c_str(), sid.c_str(),
                  UseName(members[i].lgrmi2_sidusage).c_str());
    }
    NetApiBufferFree(buffer);
    return 0;
  }
  return Usage();
}

int Right(const std::u16string& computer, const std::vector<std::string>& a) {
  if (a.size() < 2) return Usage();
  const std::u16string account = Utf8ToUtf16OrEmpty(a[1]);
  std::string sid;
  std::u16string domain, canonical;
  SID_NAME_USE use;
  DWORD error = AccountsOnComputer(
      Server(computer), [&] { return LookupLocalName(account, &sid, &domain, &canonical, &use); },
      [&](AccountsRemote* r, const char16_t* s) { return r->LookupName(s, account, &sid, &domain, &canonical, &use); });
  if (error) return Report(error, "", "find the account " + a[1]);
  std::vector<std::u16string> rights;
  std::string listed;
  for (size_t i = 2; i < a.size(); ++i) {
    rights.push_back(Utf8ToUtf16OrEmpty(a[i]));
    listed += (i > 2 ? ", " : "") + a[i];
  }
  if (a[0] == "grant" && !rights.empty()) {
    error = AccountsOnComputer(
        Server(computer), [&] { return RightsAdd(sid, rights); },
        [&](AccountsRemote* r, const char16_t* s) { return r->RightsAdd(s, sid, rights); });
    return Report(error, "granted " + listed + " to " + a[1] + On(computer), "grant " + listed + " to " + a[1]);
  }
  if (a[0] == "revoke" && !rights.empty()) {
    error = AccountsOnComputer(
        Server(computer), [&] { return RightsRemove(sid, rights, false); },
        [&](AccountsRemote* r, const char16_t* s) { return r->RightsRemove(s, sid, rights, false); });
    return Report(error, "revoked " + listed + " from " + a[1] + On(computer), "revoke " + listed + " from " + a[1]);
  }
  if (a[0] == "list" && a.size() == 2) {
    std::vector<std::u16string> held;
    error = AccountsOnComputer(
        Server(computer), [&] { return RightsList(sid, &held); },
        [&](AccountsRemote* r, const char16_t* s) { return r->RightsList(s, sid, &held); });
    if (error == ERROR_FILE_NOT_FOUND) {
      std::printf("%s (%s) holds no rights\n", a[1].c_str(), sid.c_str());
      return 0;
    }
    if (error) return Report(error, "", "list the rights of " + a[1]);
    std::printf("%s (%s):\n", a[1].c_str(), sid.c_str());
    for (const auto& r : held) std::printf("  %s\n", Narrow(r).c_str());
    return 0;
  }
  return Usage();
}

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "START_PENDING";
    case SERVICE_STOP_PENDING:
      return "STOP_PENDING";
    case SERVICE_RUNNING:
      return "RUNNING";
    default:
      return "UNKNOWN";
  }
}

const char* StartName(DWORD start) {
  switch (start) {
    case SERVICE_AUTO_START:
      return "automatic";
    case SERVICE_DEMAND_START:
      return "manual";
    case SERVICE_DISABLED:
      return "disabled";
    default:
      return "?";
  }
}

int Service(const std::u16string& computer, const std::vector<std::string>& a) {
  if (a.size() == 1 && a[0] == "list") {
    IHostServiceManager* manager = nullptr;
    HRESULT hr = HostDaemonObject(Server(computer), IID_IHostServiceManager, reinterpret_cast<void**>(&manager));
    BSTR records = nullptr;
    if (SUCCEEDED(hr)) hr = manager->List(&records);
    if (manager) manager->Release();
    std::vector<std::vector<std::u16string>> rows;
    const bool parsed = hostwire::UnpackRecords(hostwire::Text(records), 5, &rows);
    SysFreeString(records);
    if (FAILED(hr) || !parsed) return Report(hostwire::ToWin32(hr, RPC_S_SERVER_UNAVAILABLE), "", "list the services");
    std::printf("%u service%s%s\n", unsigned(rows.size()), rows.size() == 1 ? "" : "s", On(computer).c_str());
    for (const auto& r : rows) {
      std::printf("  %s\t%s\t%s", Narrow(r[0]).c_str(), StateName(DWORD(hostwire::NumberOf(r[3]))),
                  StartName(DWORD(hostwire::NumberOf(r[2]))));
      if (hostwire::NumberOf(r[4])) std::printf("\tpid %s", Narrow(r[4]).c_str());
      std::printf("\t%s\n", Narrow(r[1]).c_str());
    }
    return 0;
  }
  if (a.size() != 2 || (a[0] != "start" && a[0] != "stop" && a[0] != "query")) return Usage();
  const std::u16string name = Utf8ToUtf16OrEmpty(a[1]);
  SC_HANDLE manager = OpenSCManagerW(Server(computer), nullptr, SC_MANAGER_CONNECT);
  if (!manager) return Report(GetLastError(), "", "reach the service control manager" + On(computer));
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS);
  int rc;
  if (!service) {
    rc = Report(GetLastError(), "", "open the service " + a[1]);
  } else if (a[0] == "start") {
    rc = Report(StartServiceW(service, 0, nullptr) ? 0 : GetLastError(), "service " + a[1] + " started" + On(computer),
                "start the service " + a[1]);
  } else if (a[0] == "stop") {
    SERVICE_STATUS status{};
    rc = Report(ControlService(service, SERVICE_CONTROL_STOP, &status) ? 0 : GetLastError(),
                "service " + a[1] + " is stopping", "stop the service " + a[1]);
  } else {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) {
      rc = Report(GetLastError(), "", "query the service " + a[1]);
    } else {
      std::printf("%s: %s", a[1].c_str(), StateName(status.dwCurrentState));
      if (status.dwCurrentState == SERVICE_STOPPED && status.dwWin32ExitCode)
        std::printf(", exit code %u (%u)", unsigned(status.dwWin32ExitCode), unsigned(status.dwServiceSpecificExitCode));
      std::printf("\n");
      rc = 0;
    }
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return rc;
}

int Processes(const std::u16string& computer) {
  IHostControl* control = nullptr;
  HRESULT hr = HostDaemonObject(Server(computer), IID_IHostControl, reinterpret_cast<void**>(&control));
  BSTR records = nullptr;
  if (SUCCEEDED(hr)) hr = control->Processes(&records);
  if (control) control->Release();
  std::vector<std::vector<std::u16string>> rows;
  const bool parsed = hostwire::UnpackRecords(hostwire::Text(records), 5, &rows);
  SysFreeString(records);
  if (FAILED(hr) || !parsed) return Report(hostwire::ToWin32(hr, RPC_S_SERVER_UNAVAILABLE), "", "list the processes");
  std::printf("PID\tKIND\tAPPID/SERVICE/CLASS\tACCOUNT\tUID\n");
  for (const auto& r : rows)
    std::printf("%s\t%s\t%s\t%s\t%s\n", Narrow(r[0]).c_str(), Narrow(r[1]).c_str(), Narrow(r[2]).c_str(),
                Narrow(r[3]).c_str(), Narrow(r[4]).c_str());
  return 0;
}

// Tab-separated, one task a line; status and exit code in hex.
int Tasks(const std::u16string& computer) {
  IHostTasks* tasks = nullptr;
  HRESULT hr = HostDaemonObject(Server(computer), IID_IHostTasks, reinterpret_cast<void**>(&tasks));
  BSTR records = nullptr;
  if (SUCCEEDED(hr)) hr = tasks->TaskList(&records);
  if (tasks) tasks->Release();
  std::vector<std::vector<std::u16string>> rows;
  const bool parsed = hostwire::UnpackRecords(hostwire::Text(records), 9, &rows);
  SysFreeString(records);
  if (FAILED(hr) || !parsed) {
    std::fprintf(stderr, "hostctl: cannot list the tasks: error 0x%08X\n", unsigned(hr));
    return kFailed;
  }
  for (const auto& r : rows) {
    for (size_t i = 0; i < 7; ++i) std::printf("%s\t", Narrow(r[i]).c_str());
    std::printf("0x%08X\t0x%08X\n", unsigned(hostwire::NumberOf(r[7])), unsigned(hostwire::NumberOf(r[8])));
  }
  return 0;
}

int Logon(const std::u16string& computer, const std::string& command, const std::vector<std::string>& a) {
  IHostLogons* logons = nullptr;
  HRESULT hr = HostDaemonObject(Server(computer), IID_IHostLogons, reinterpret_cast<void**>(&logons));
  if (FAILED(hr)) return Report(hostwire::ToWin32(hr, RPC_S_SERVER_UNAVAILABLE), "", "reach the host daemon");
  int rc;
  if (command == "logon" && a[0] == "list") {
    BSTR names = nullptr;
    hr = logons->LogonList(&names);
    std::vector<std::u16string> list;
    const bool parsed = hostwire::UnpackList(hostwire::Text(names), &list);
    SysFreeString(names);
    rc = Report(FAILED(hr) || !parsed ? hostwire::ToWin32(hr, RPC_S_SERVER_UNAVAILABLE) : 0,
                std::to_string(list.size()) + " interactive log-on" + (list.size() == 1 ? "" : "s"),
                "list the log-ons");
    for (const auto& n : list) std::printf("  %s\n", Narrow(n).c_str());
  } else {
    BSTR name = SysAllocString(Utf8ToUtf16OrEmpty(a[0]).c_str());
    hr = command == "logon" ? logons->LogonAdd(name) : logons->LogonRemove(name);
    SysFreeString(name);
    rc = Report(hostwire::ToWin32(hr, RPC_S_SERVER_UNAVAILABLE),
                a[0] + (command == "logon" ? " is logged on" : " is logged off") + On(computer),
                command == "logon" ? "log on " + a[0] : "log off " + a[0]);
  }
  logons->Release();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::u16string computer;
  if (args.size() >= 2 && args[0] == "--computer") {
    computer = Utf8ToUtf16OrEmpty(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  const std::string command = args[0];
  args.erase(args.begin());
  int rc = kUsage;
  if (command == "account") {
    rc = Account(computer, args);
  } else if (command == "group") {
    rc = Group(computer, args);
  } else if (command == "right") {
    rc = Right(computer, args);
  } else if (command == "service") {
    rc = Service(computer, args);
  } else if (command == "ps" && args.empty()) {
    rc = Processes(computer);
  } else if (command == "task" && args.size() == 1 && args[0] == "list") {
    rc = Tasks(computer);
  } else if ((command == "logon" || command == "logoff") && args.size() == 1) {
    rc = Logon(computer, command, args);
  } else {
    rc = Usage();
  }
  return rc;
}
