// Lines of standard input, with the terminal's echo turned off for secrets.
#include "platform/win32/consoleinput.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Turns the terminal's echo off while it lives.
class QuietTerminal {
 public:
  explicit QuietTerminal(bool wanted) {
    if (!wanted || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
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

}  // namespace

BOOL IsConsoleInput() { return isatty(STDIN_FILENO) ? TRUE : FALSE; }

DWORD ReadConsoleLine(const char* prompt, BOOL hidden, char* buffer, size_t size, size_t* length) {
  *length = 0;
  const bool terminal = IsConsoleInput();
  if (terminal && prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
  }
  QuietTerminal quiet(terminal && hidden);
  bool any = false;
  bool fits = true;
  for (;;) {
    char c;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    if (*length == size) {
      fits = false;
      continue;
    }
    buffer[(*length)++] = c;
  }
  if (fits && *length > 0 && buffer[*length - 1] == '\r') --*length;
  if (!fits) {
    *length = 0;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  return any ? 0 : ERROR_HANDLE_EOF;
}
