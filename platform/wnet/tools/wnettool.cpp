// wnettool: the account table of the network layer.
//   wnettool add SERVER [DOMAIN\]USER [SHARES|*]   the password is read from standard input
//   wnettool list                                  server, domain ("-" for none), user, shares
//   wnettool remove SERVER [DOMAIN\]USER
// SHARES are share names joined by commas; "*" (the default) opens every
// share of the server. The password never goes on the command line, and
// only its verifier is kept.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/types/toolusage.h"
#include "platform/win32/misc.h"
#include "platform/wnet/wnetaccounts.h"

namespace {

int Usage(std::FILE* out = stderr) {
  return PrintToolUsage(out, "usage: wnettool add SERVER [DOMAIN\\]USER [SHARES|*]   (password on standard input)\n"
                             "       wnettool list\n"
                             "       wnettool remove SERVER [DOMAIN\\]USER\n"
                             "  Keeps the accounts this computer's share log-on may use on other servers.\n");
}

int Failed(const char* what, DWORD error) {
  std::fprintf(stderr, "wnettool: %s (error %u)\n", what, static_cast<unsigned>(error));
  return 1;
}

int Failed(DWORD error) {
  switch (error) {
    case ERROR_INVALID_PARAMETER:
      return Failed("a server, user or share name is not valid, or the password is too long", error);
    case ERROR_ACCESS_DENIED:
      return Failed("the secrets directory cannot be used by this account", error);
    case ERROR_NOT_FOUND:
      return Failed("there is no such account", error);
    case ERROR_CANTWRITE:
      return Failed("the account table cannot be written", error);
    default:
      return Failed("the account table cannot be used", error);
  }
}

std::string ServerName(std::string_view text) {
  while (!text.empty() && (text.front() == '\\' || text.front() == '/')) text.remove_prefix(1);
  return std::string(text);
}

void SplitUser(std::string_view text, WNetAccount* account) {
  const size_t slash = text.find('\\');
  if (slash == std::string_view::npos) {
    account->user = text;
  } else {
    account->domain = text.substr(0, slash);
    account->user = text.substr(slash + 1);
  }
}

bool SplitShares(std::string_view text, std::vector<std::string>* shares) {
  shares->clear();
  if (text == "*") return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    shares->emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// Turns the terminal's echo off while it lives, when standard input is one.
class QuietTerminal {
 public:
  QuietTerminal() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    std::fputs("Password: ", stderr);
  }
  ~QuietTerminal() {
    if (!active_) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    std::fputs("\n", stderr);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// One line of standard input, without its line end, into a fixed buffer
// that the caller wipes. False when nothing at all came or it is too long.
bool ReadPassword(char* buffer, size_t size, size_t* length) {
  QuietTerminal quiet;
  *length = 0;
  bool any = false;
  for (;;) {
    char c;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    if (*length == size) return false;
    buffer[(*length)++] = c;
  }
  if (*length > 0 && buffer[*length - 1] == '\r') --*length;
  return any;
}

int Add(int argc, char** argv) {
  if (argc < 4 || argc > 5) return Usage();
  WNetAccount account;
  account.server = ServerName(argv[2]);
  SplitUser(argv[3], &account);
  SplitShares(argc == 5 ? argv[4] : "*", &account.shares);
  char password[kAccountMaxPasswordBytes + 1];
  size_t length = 0;
  const bool read = ReadPassword(password, sizeof password, &length);
  DWORD error = ERROR_INVALID_PARAMETER;
  if (read) error = WNetAccountAdd(account, std::string_view(password, length));
  SecureZeroMemory(password, sizeof password);
  if (!read) return Failed("no password, or one too long, on standard input", ERROR_INVALID_PARAMETER);
  return error ? Failed(error) : 0;
}

int List(int argc) {
  if (argc != 2) return Usage();
  std::vector<WNetAccount> accounts;
  if (const DWORD error = WNetAccountList(&accounts)) return Failed(error);
  for (const WNetAccount& a : accounts) {
    std::string shares;
    for (const std::string& s : a.shares) shares += (shares.empty() ? "" : ",") + s;
    std::printf("%s %s %s %s\n", a.server.c_str(), a.domain.empty() ? "-" : a.domain.c_str(), a.user.c_str(),
                a.shares.empty() ? "*" : shares.c_str());
  }
  return 0;
}

int Remove(int argc, char** argv) {
  if (argc != 4) return Usage();
  WNetAccount account;
  SplitUser(argv[3], &account);
  const DWORD error = WNetAccountRemove(ServerName(argv[2]), account.domain, account.user);
  return error ? Failed(error) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "add") return Add(argc, argv);
  if (command == "list") return List(argc);
  if (command == "remove") return Remove(argc, argv);
  return Usage();
}
