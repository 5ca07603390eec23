/*
 * Forks a child that executes the running test binary again with a marking environment variable
 * set, so that the test in the child does its real work instead of starting yet another process.
 */
#include "platform/testing/freshprocess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {
namespace {
constexpr char kFreshProcess[] = "TARNHOLD_TEST_FRESH_PROCESS";
}  // namespace

bool InFreshProcess() { return std::getenv(kFreshProcess) != nullptr; }

bool PassesInFreshProcess(const char* test) {
  const std::string filter = std::string("--gtest_filter=") + test;
  const pid_t child = fork();
  if (child == 0) {
    setenv(kFreshProcess, "1", 1);
    execl("/proc/self/exe", "fresh-process", filter.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
    // Reached only when execl failed; the non-zero code makes the parent answer false.
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
