/*
 * Starts real programs through CreateProcess and checks what reaches them and what comes back. The
 * first tests cover the command line alone, split by CommandLineToArgvW and quoted by
 * Win32QuoteArgument; the later ones run shell or Python scripts that write what they received to
 * files on drive C:, which the test then reads. A process is started, waited for, asked for its
 * exit code and then has both its handles closed. The remaining tests cover termination, zombies
 * and detached processes, where polling with a time limit stands in for events the test cannot
 * wait on directly.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/processes.h"
#include "platform/win32/tests/fixture.h"

namespace {

// Copies the result into strings so that the array can be released before comparing, and checks
// the null pointer that must follow the last argument. One LocalFree releases the array and its
// strings together.
std::vector<std::u16string> Split(const char16_t* line) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line, &count);
  EXPECT_NE(argv, nullptr);
  std::vector<std::u16string> out;
  if (!argv) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(argv[i]);
  EXPECT_EQ(argv[count], nullptr);
  LocalFree(argv);
  return out;
}

using Args = std::vector<std::u16string>;

// Backslashes are special only in front of a quote: three and a quote give one backslash and a
// plain quote, four and a quote give two backslashes and open or close a group. The program name,
// which comes first, follows a simpler rule in which a backslash never escapes the quote, so
// C:\dir\"x y" gives C:\dir\x y.
TEST(Win32CommandLine, SplitsByWindowsRules) {
  struct Case {
    const char16_t* line;
    Args args;
  } cases[] = {
      {u"prog \"abc\" d e", {u"prog", u"abc", u"d", u"e"}},
      {u"prog a\\\\b d\"e f\"g h", {u"prog", u"a\\\\b", u"de fg", u"h"}},       // lone backslashes stay
      {u"prog a\\\\\\\"b c d", {u"prog", u"a\\\"b", u"c", u"d"}},              // 2n+1 before a quote
      {u"prog a\\\\\\\\\"b c\" d e", {u"prog", u"a\\\\b c", u"d", u"e"}},      // 2n before a quote
      {u"prog a\"b\"\" c d", {u"prog", u"ab\" c d"}},                          // "" inside a group
      {u"prog \"\" x", {u"prog", u"", u"x"}},                                   // an empty argument
      {u"prog \t a\t\tb  ", {u"prog", u"a", u"b"}},                             // blanks and tabs
      {u"prog \"unclosed group", {u"prog", u"unclosed group"}},
      {u"\"C:\\Program Files\\x.exe\" -v", {u"C:\\Program Files\\x.exe", u"-v"}},  // the program: quotes only
      {u"C:\\dir\\\"x y\" z", {u"C:\\dir\\x y", u"z"}},
      {u"  lead", {u"lead"}},
  };
  for (const auto& c : cases) {
    const std::u16string line = c.line;
    EXPECT_EQ(Split(c.line), c.args) << std::string(line.begin(), line.end());
  }
  // An empty line yields one argument, the running program's own name, and not an empty list.
  const Args self = Split(u"");
  ASSERT_EQ(self.size(), 1u);
  EXPECT_FALSE(self[0].empty());
  int count = 0;
  EXPECT_EQ(CommandLineToArgvW(u"x", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  (void)count;
}

// Quoting and splitting must be inverses. The hard cases are backslashes at the end, which would
// otherwise escape a closing quote, and an empty argument, which would vanish without quotes.
TEST(Win32CommandLine, AQuotedArgumentSplitsBackWhole) {
  const std::u16string arguments[] = {
      u"plain", u"", u"two words", u"C:\\dir\\", u"\\\\server\\share\\Lib", u"a\"b", u"a\\\"b",
      u"trailing\\\\", u"\"", u"tab\there",
  };
  // The program name has its own splitting rule, so a plain word fills that place and the quoted
  // arguments come after it.
  std::u16string line = u"prog";
  Args expected = {u"prog"};
  for (const std::u16string& a : arguments) {
    line += u" " + Win32QuoteArgument(a);
    expected.push_back(a);
  }
  EXPECT_EQ(Split(line.c_str()), expected);
}

// Runs a command line to its end and returns the exit code. If the start fails it records a
// failure and returns 0xDEAD, a value that none of the callers expects, so their own comparison
// fails as well.
DWORD RunToEnd(const char* commandLine, const char* directory = nullptr) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcess takes a writable command line, so the constant text is copied first.
  std::string line = commandLine;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, directory, &startup, &info)) {
    ADD_FAILURE() << "CreateProcess " << GetLastError();
    return 0xDEAD;
  }
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_TRUE(CloseHandle(info.hThread));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  return code;
}

TEST_F(Win32Test, ProgramsGetTheirArgumentsSplitAndNothingElse) {
  // The child writes its arguments, one per line, where it starts.
  EXPECT_EQ(RunToEnd("/bin/sh -c \"printf '%s\\n' \\\"$@\\\" > out.txt\" sh \"a b\" c\\\"d \"e\\\\\\\\\"",
                     "C:\\"),
            0u);
  // The relative out.txt landed in the start directory C:\. The second sh became $0 and so is not
  // listed, and the four backslashes before the closing quote arrived as two.
  EXPECT_EQ(Get(DriveC() + "/out.txt"), "a b\nc\"d\ne\\\\\n");
  EXPECT_EQ(RunToEnd("sh -c \"exit 7\""), 7u);  // found on PATH
  // A descriptor left open without close-on-exec does not reach the child.
  const int leaked = open("/dev/null", O_RDONLY);
  // Below 3 it would be a standard stream, which the child has in any case.
  ASSERT_GE(leaked, 3);
  const std::string probe = "/bin/sh -c \"test -e /proc/self/fd/" + std::to_string(leaked) + "\"";
  // test -e exits with 1 when the descriptor is absent, although RunToEnd asks for handles to be
  // inherited.
  EXPECT_EQ(RunToEnd(probe.c_str()), 1u);
  close(leaked);
}

TEST_F(Win32Test, WaitingAndExitCodes) {
  PROCESS_INFORMATION info{};
  // The sleep leaves time to see the process still active and to let a wait of 20 ms run out
  // before it exits with 3.
  char line[] = "/bin/sh -c \"sleep 0.3; exit 3\"";
  ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_GT(info.dwProcessId, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20), WAIT_TIMEOUT);
  // The thread handle is signalled when the process ends, so waiting on either handle works.
  EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // A closed handle is recognised as invalid, so the wait fails at once.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  char missing[] = "no-such-program-anywhere x";
  EXPECT_FALSE(CreateProcessA(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  char suspended[] = "/bin/true";
  // A suspended start is refused with an error instead of running the program straight away.
  EXPECT_FALSE(
      CreateProcessA(nullptr, suspended, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(Win32Test, TerminateEndsAProcessAndTheGroupItLeads) {
  // The shell of each case leaves a child that writes its pid and sleeps.
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "its own group" : "no group");
    const std::string pidFile = DriveC() + (group ? "/grouped.pid" : "/plain.pid");
    std::string line = "/bin/sh -c \"sleep 30 & echo $! > " + pidFile + "; wait\"";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, group ? CREATE_NEW_PROCESS_GROUP : 0,
                               nullptr, nullptr, nullptr, &info));
    std::string written;
    // Waits up to 5 seconds for the newline, not just for the file, so that a pid is not read half
    // written.
    for (int i = 0; i < 500 && (written = Get(pidFile)).find('\n') == std::string::npos; ++i) usleep(10000);
    const pid_t child = pid_t(std::atoi(written.c_str()));
    // Must hold before the kill calls below, since a pid of 0 or less would address a whole group
    // of processes.
    ASSERT_GT(child, 0);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(TerminateProcess(info.hProcess, 42));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // The exit code is the one handed to TerminateProcess.
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(TerminateProcess(info.hProcess, 1));  // it has ended
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    bool childGone = false;
    // With a group the child should vanish, so it gets up to 3 seconds. Without one it should live
    // on, and 200 ms is enough to see that it was left alone.
    for (int i = 0; i < (group ? 300 : 20) && !childGone; ++i) {
      // Signal 0 delivers nothing and only tests whether the pid exists.
      childGone = kill(child, 0) != 0 && errno == ESRCH;
      if (!childGone) usleep(10000);
    }
    EXPECT_EQ(childGone, group);
    // The surviving sleep would otherwise run on for the rest of its 30 seconds.
    if (!childGone) kill(child, SIGKILL);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  EXPECT_FALSE(TerminateProcess(nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Test, AProcessNobodyWaitsForLeavesNoZombie) {
  PROCESS_INFORMATION info{};
  char line[] = "/bin/true";
  ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  const pid_t pid = static_cast<pid_t>(info.dwProcessId);
  ASSERT_TRUE(CloseHandle(info.hProcess));
  ASSERT_TRUE(CloseHandle(info.hThread));
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    // A zombie still answers signal 0, so ESRCH shows that the process was reaped and not merely
    // that it ended.
    gone = kill(pid, 0) != 0 && errno == ESRCH;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone);
}

TEST_F(Win32Test, ApplicationNameEnvironmentAndDirectory) {
  Put(DriveC() + "/bin/tool", "#!/bin/sh\necho \"$GREETING $1\" > \"$2\"\n");
  // The script has to be executable before it can be started by its path.
  chmod((DriveC() + "/bin/tool").c_str(), 0755);
  ASSERT_TRUE(CreateDirectoryA("C:\\job", nullptr));
  // Each entry ends in a zero, and the zero the compiler adds to the literal forms the empty entry
  // that closes the block.
  const char16_t env[] = u"GREETING=hello\0PATH=/usr/bin:/bin\0";
  std::u16string line = u"tool world result.txt";
  PROCESS_INFORMATION info{};
  // The application name chooses the file, found here in another case, while the line supplies the
  // arguments: world is $1 and result.txt is $2.
  ASSERT_TRUE(CreateProcessW(u"C:\\BIN\\tool", line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                             const_cast<char16_t*>(env), u"C:\\job", nullptr, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  // GREETING came from the block passed in, and the relative file name was resolved in C:\job.
  EXPECT_EQ(Get(DriveC() + "/job/result.txt"), "hello world\n");
  EXPECT_FALSE(CreateProcessW(u"C:\\BIN\\tool", line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"C:\\nowhere",
                              nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The untouched command line travels in an environment variable. The block passed in already holds
// an older value, which must be replaced and not handed on.
TEST_F(Win32Test, AChildIsHandedItsCommandLineUnchanged) {
  Put(DriveC() + "/bin/echoline", "#!/bin/sh\nprintf '%s' \"$TARNHOLD_COMMAND_LINE\" > \"$HOME_OUT\"\n");
  chmod((DriveC() + "/bin/echoline").c_str(), 0755);
  const std::string out = DriveC() + "/line.txt";
  std::u16string env;
  for (const std::string& e : {"HOME_OUT=" + out, std::string("PATH=/usr/bin:/bin"),
                               std::string("TARNHOLD_COMMAND_LINE=an older one")}) {
    env.append(e.begin(), e.end());
    env.push_back(u'\0');
  }
  // The empty entry that ends the block.
  env.push_back(u'\0');
  // Two blanks in a row and a folder with a blank: splitting would lose both.
  std::u16string line = u"echoline  \\\\S\\i\\;C:\\Program Files\\V T\\;copy";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"C:\\BIN\\echoline", line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                             const_cast<char16_t*>(env.c_str()), nullptr, nullptr, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  EXPECT_EQ(Get(out), "echoline  \\\\S\\i\\;C:\\Program Files\\V T\\;copy");
  // A process started otherwise has one made of its arguments.
  const std::vector<std::u16string> words = Split(GetCommandLineW());
  EXPECT_GE(words.size(), 1u);
  // Compares the pointers: repeated calls must return the same buffer.
  EXPECT_EQ(GetCommandLineW(), GetCommandLineW());
}

using testsupport::ZombieChildren;

TEST_F(Win32Test, ADetachedProcessKeepsNothingOfItsStarter) {
  // The program writes what it was given: its standard streams, whether a
  // descriptor left open here reached it, its session and its parent.
  Put(DriveC() + "/facts.py",
      "import os, sys\n"
      "streams = [os.readlink('/proc/self/fd/%d' % i) for i in range(3)]\n"
      "try:\n"
      "    os.fstat(int(sys.argv[2])); leaked = 'leaked'\n"
      "except OSError:\n"
      "    leaked = 'closed'\n"
      "text = '%s %s %s\\n%s\\n%d\\n%d\\n' % (*streams, leaked, os.getsid(0), os.getppid())\n"
      "open(sys.argv[1] + '.tmp', 'w').write(text)\n"
      "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n");
  // Left inheritable on purpose, and the call below asks for inheritance too, yet the detached
  // program must find it closed.
  const int leaked = open("/dev/zero", O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaked, 3);
  const std::string out = DriveC() + "/facts.txt";
  std::string line = "/usr/bin/python3 \"" + DriveC() + "/facts.py\" \"" + out + "\" " + std::to_string(leaked);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, nullptr,
                             &info));
  // The program is started through an intermediate process, which must be reaped by the time
  // CreateProcess returns.
  EXPECT_EQ(ZombieChildren(), 0);  // the short-lived starter is reaped already
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));  // its status went to another
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  close(leaked);
  // The script writes a temporary file and renames it, so once the name exists its content is
  // complete.
  for (int i = 0; i < 500 && !Exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::istringstream facts(Get(out));
  std::string in, output, error, reached;
  long session = 0, parent = 0;
  facts >> in >> output >> error >> reached >> session >> parent;
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(output, "/dev/null");
  EXPECT_EQ(error, "/dev/null");
  EXPECT_EQ(reached, "closed");
  // A session of its own and another parent show that the program is cut loose from this process.
  EXPECT_NE(session, long(getsid(0)));
  EXPECT_NE(parent, long(getpid()));
  EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(Win32Test, ADetachedProcessThatCannotStartFails) {
  PROCESS_INFORMATION info{};
  char missing[] = "/no/such/program";
  EXPECT_FALSE(CreateProcessA(nullptr, missing, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, nullptr,
                              &info));
  // The directory /no is missing, hence the path error; a bare name that is not found on PATH
  // gives ERROR_FILE_NOT_FOUND instead.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Found, but no program: the start itself fails, and says so.
  Put(DriveC() + "/plain.txt", "not a program");
  char plain[] = "C:\\plain.txt";
  EXPECT_FALSE(CreateProcessA(nullptr, plain, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, nullptr,
                              &info));
  // The file lacks execute permission. That shows only when the program is about to run, in
  // another process, and the error must still come back as the result of this call.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A failed start must reap its intermediate process as well.
  EXPECT_EQ(ZombieChildren(), 0);
}

}  // namespace
