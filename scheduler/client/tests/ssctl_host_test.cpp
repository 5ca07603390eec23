// ssctl against the scheduler service as a host daemon runs it: reached by
// activation on this computer and from another one, where only root, the
// service's account and the members of the computer's two groups may call;
// and a job's task made in the surrogate the daemon starts for the service.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <future>
#include <sstream>

#include "platform/host/tests/hostfixture.h"

namespace {

using namespace hosttest;
using namespace std::chrono_literals;

class SsctlUnderHost : public HostFixture {
 protected:
  // The service's modules, and oskarn registered on the computer as its
  // service, running.
  void RegisterScheduler(const Computer& c) {
    for (const char* module : {ALDERON_PATH, PELLOW_PATH, STANDIN_PATH}) {
      const ToolRun run = Tool(c, std::string("'" REGSVR_PATH "' '") + module + "'");
      ASSERT_EQ(run.exitCode, 0) << run.out;
    }
    const ToolRun registered = Tool(c, "'" OSKARN_PATH "' Register");
    ASSERT_EQ(registered.exitCode, 0) << registered.out << ReadFile(c.log);
    ASSERT_TRUE(WaitUntil([&] { return State(c) == "RUNNING"; }, 60s)) << State(c) << ReadFile(c.log);
  }

  std::string State(const Computer& c) {
    const std::string out = Tool(c, "'" HOSTCTL_PATH "' service query QuormScheduler").out;
    const std::string prefix = "QuormScheduler: ";
    if (out.rfind(prefix, 0) != 0) return out;
    return out.substr(prefix.size(), out.find_first_of(",\n", prefix.size()) - prefix.size());
  }

  // The pid of the first process of the kind that hostctl ps lists.
  pid_t Listed(const Computer& c, const std::string& kind) {
    std::istringstream lines(Tool(c, "'" HOSTCTL_PATH "' ps").out);
    std::string line;
    while (std::getline(lines, line))
      if (line.find("\t" + kind + "\t") != std::string::npos) return pid_t(std::atol(line.c_str()));
    return -1;
  }

  ToolRun Ctl(const Computer& c, const std::string& words, const std::string& as = "") {
    return Tool(c, "'" SSCTL_PATH "' " + words, "", as);
  }

  static std::string Store(const Computer& c) { return c.root + "/scheduler/SSData.idx"; }
};

TEST_F(SsctlUnderHost, OnlyTheMembersOfTheGroupsOfBMayCallItsSchedulerFromA) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run a command as nobody";
  MakeComputers(2);
  RegisterScheduler(B());
  ASSERT_EQ(Ctl(B(), "add --library 'C:\\Lib' --task standin --daily 08:30").exitCode, 0);
  const std::string before = ReadFile(Store(B()));
  ASSERT_FALSE(before.empty());
  const struct {
    const char* caller;
    const Computer* on;
    const char* as;
    const char* words;
  } callers[] = {
      {"nobody on B", &B(), "nobody", "jobs --library 'C:\\Lib'"},
      {"nobody on B, adding", &B(), "nobody", "add --library 'C:\\Lib' --task standin --daily 09:30"},
      {"A\\nobody", &A(), "nobody", "--computer B jobs --library 'C:\\Lib'"},
      {"A\\nobody, adding", &A(), "nobody", "--computer B add --library 'C:\\Lib' --task standin --daily 09:30"},
      {"A\\root, in neither group of B", &A(), "", "--computer B jobs --library 'C:\\Lib'"},
  };
  const auto refused = [&](const auto& c) {
    const ToolRun run = Ctl(*c.on, c.words, c.as);
    EXPECT_EQ(run.exitCode, 1) << c.caller << ": " << run.out;
    EXPECT_NE(run.out.find("0x80070005"), std::string::npos) << c.caller << ": " << run.out;
  };
  for (const auto& c : callers) refused(c);
  EXPECT_EQ(ReadFile(Store(B())), before);

  // The access group lists A's nobody on B: that caller alone may now call.
  ASSERT_EQ(Tool(B(), "'" HOSTCTL_PATH "' group add 'VeskLibrary Users'").exitCode, 0);
  const ToolRun added = Tool(B(), "'" HOSTCTL_PATH "' group addmember 'VeskLibrary Users' 'A\\nobody'");
  ASSERT_EQ(added.exitCode, 0) << added.out;
  const ToolRun jobs = Ctl(A(), "--computer B jobs --library 'C:\\Lib'", "nobody");
  EXPECT_EQ(jobs.exitCode, 0) << jobs.out;
  EXPECT_EQ(jobs.out.rfind("job 1 next ", 0), 0u) << jobs.out;
  refused(callers[0]);
  refused(callers[4]);
  EXPECT_EQ(ReadFile(Store(B())), before);
}

TEST_F(SsctlUnderHost, AJobsTaskRunsInTheSurrogateTheDaemonStartsForTheService) {
  MakeComputers(1);
  RegisterScheduler(A());
  auto run = std::async(std::launch::async, [&] {
    return Ctl(A(), "run --library 'C:\\Lib' --task standin --run-ms 8000 --wait 90");
  });
  // While the task runs, the daemon lists its surrogate, which is brossel,
  // and the service lists the task.
  pid_t surrogate = -1;
  EXPECT_TRUE(WaitUntil([&] { return (surrogate = Listed(A(), "surrogate")) > 0; }, 30s)) << ReadFile(A().log);
  if (surrogate > 0) {
    char image[PATH_MAX] = {}, expected[PATH_MAX] = {};
    ASSERT_GT(readlink(("/proc/" + std::to_string(surrogate) + "/exe").c_str(), image, sizeof image - 1), 0);
    ASSERT_NE(realpath(BROSSEL_PATH, expected), nullptr);
    EXPECT_STREQ(image, expected);
    std::string tasks;
    EXPECT_TRUE(WaitUntil(
        [&] {
          tasks = Ctl(A(), "tasks").out;
          return tasks.find(" library C:\\Lib text Stand-in task at work\n") != std::string::npos;
        },
        30s))
        << tasks;
  }
  const ToolRun done = run.get();
  EXPECT_EQ(done.exitCode, 0) << done.out << ReadFile(A().log);
  // The run's result is that of the task's Execute.
  EXPECT_EQ(done.out, "result 0x00000000\n") << ReadFile(A().log);
  // Its last object released, the surrogate ends.
  if (surrogate > 0) {
    EXPECT_TRUE(WaitUntil([&] { return !Alive(surrogate); }, 60s));
  }
}

// The library account of a computer whose service the daemon runs: made in
// the computer's table, proved, and granted the batch log-on by the task
// library, as the daemon's tool shows. A stored account of that name with
// another password is not proved.
TEST_F(SsctlUnderHost, TheLibraryAccountIsMadeProvedAndGrantedTheBatchLogOn) {
  MakeComputers(1);
  RegisterScheduler(A());
  const ToolRun library = Tool(A(), "'" REGSVR_PATH "' '" PARDO_PATH "'");
  ASSERT_EQ(library.exitCode, 0) << library.out;
  ToolRun run = Tool(A(), "'" SSCTL_PATH "' accounts add VeskLibUser1", "Zq7-secret\n");
  ASSERT_EQ(run.out, "account 1\n") << ReadFile(A().log);
  run = Ctl(A(), "set-library-account 1 --create");
  EXPECT_EQ(run.exitCode, 0) << run.out << ReadFile(A().log);
  EXPECT_EQ(run.out, "0x00000000\n");
  run = Tool(A(), "'" HOSTCTL_PATH "' right list VeskLibUser1");
  EXPECT_NE(run.out.find("SeBatchLogonRight"), std::string::npos) << run.out;
  ASSERT_EQ(Tool(A(), "'" SSCTL_PATH "' accounts add VeskLibUser1", "another-pw\n").out, "account 2\n");
  run = Ctl(A(), "set-library-account 2 --create");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "ssctl: SetLibraryAccount: 0x80040B19\n");
}

}  // namespace
