// Lines of standard input: one at a time, their line ends dropped, and a
// line too long for the buffer refused.
#include <unistd.h>

#include <string>

#include "platform/win32/tests/fixture.h"

namespace {

// Standard input read from a pipe that holds the bytes, for one test.
class PipedInput {
 public:
  explicit PipedInput(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(ends[1]);
    saved_ = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
  }
  ~PipedInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

std::string Line(DWORD* error, size_t size = 16) {
  std::string buffer(size, '\0');
  size_t length = 99;
  *error = ReadConsoleLine("prompt: ", TRUE, buffer.data(), buffer.size(), &length);
  return buffer.substr(0, length);
}

TEST(ConsoleInput, LinesComeOneAtATimeAndAnOverlongOneIsRefused) {
  PipedInput input("first\r\nsecond\n\n0123456789abcdefX\nlast");
  EXPECT_FALSE(IsConsoleInput());
  DWORD error = 1;
  EXPECT_EQ(Line(&error), "first");
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Line(&error), "second");
  EXPECT_EQ(Line(&error), "");
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Line(&error), "");  // 17 bytes do not fit 16
  EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(Line(&error), "last");  // the overlong line's rest was dropped
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Line(&error), "");
  EXPECT_EQ(error, ERROR_HANDLE_EOF);
}

}  // namespace
