// ssctl against oskarn in a computer's data root: jobs published per
// library, one library's removal leaving another's jobs, the control
// commands, a run at once, a caller the service refuses, and a store that
// does not load.
#include <sys/stat.h>

#include "scheduler/tests/servicefixture.h"
#include "scheduler/tests/storetest.h"

namespace {

using namespace servicetest;
using schedtest::Bytes;
using schedtest::FileBytes;
using schedtest::WriteBytes;


class SsctlTest : public ServiceTest {
 protected:
  std::string Endpoint() const { return "unix:" + Root() + "/run/p" + std::to_string(pid_); }
  ToolRun Ctl(const std::string& words, const std::string& as = "") const {
    return RunTool(as + "'" SSCTL_PATH "' --endpoint '" + Endpoint() + "' " + words);
  }
  // The ids that "jobs" lists.
  std::vector<std::string> Ids(const std::string& library) const {
    const ToolRun run = Ctl("jobs --library '" + library + "'");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::vector<std::string> ids;
    size_t at = 0;
    while ((at = run.out.find("job ", at)) != std::string::npos) {
      at += 4;
      ids.push_back(run.out.substr(at, run.out.find(' ', at) - at));
    }
    return ids;
  }
};

TEST_F(SsctlTest, EachLibrarysJobsAreItsOwnAndRemovingThemLeavesTheOthers) {
  StartService();
  for (const char* add : {"add --library '\\\\SERVER\\L1' --task standin --daily 08:30",
                          "add --library '\\\\SERVER\\L1' --task standin --weekly Mon,Fri 07:05",
                          "add --library '\\\\SERVER\\L2' --task standin --daily 09:00"}) {
    const ToolRun run = Ctl(add);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.rfind("job ", 0), 0u) << run.out;
  }
  // The same library however its path is written.
  EXPECT_EQ(Ids("\\\\server\\l1\\"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Ids("\\\\SERVER\\L2"), std::vector<std::string>{"3"});
  // Removing every job L1 lists, as a commit does.
  for (const std::string& id : Ids("\\\\SERVER\\L1")) {
    const ToolRun run = Ctl("remove " + id + " --library '\\\\SERVER\\L1'");
    EXPECT_EQ(run.exitCode, 0) << run.out;
  }
  EXPECT_TRUE(Ids("\\\\SERVER\\L1").empty());
  EXPECT_EQ(Ids("\\\\SERVER\\L2"), std::vector<std::string>{"3"});
  // L2's job is not L1's to remove.
  const ToolRun refused = Ctl("remove 3 --library '\\\\SERVER\\L1'");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "ssctl: RemoveJob: 0x80070057\n");
  // A path the service refuses.
  const ToolRun relative = Ctl("add --library 'Library' --task standin --daily 08:30");
  EXPECT_EQ(relative.exitCode, 1);
  EXPECT_EQ(relative.out, "ssctl: AddJobFromStreams: 0x80070057\n");
  EXPECT_EQ(StopService(), 0) << Log();
  const ToolRun dump = RunTool(std::string("'") + SSDUMP_PATH + "' '" + StoreFile() + "'");
  EXPECT_NE(dump.out.find(", 1 job\njob 3: "), std::string::npos) << dump.out;
}

TEST_F(SsctlTest, TheControlCommandsPrintTheHostsAnswers) {
  StartService();
  const struct {
    const char* words;
    int exitCode;
    const char* out;
  } cases[] = {
      {"start", 0, "0x00040B09\n"},
      {"resume", 0, "0x00040B09\n"},
      {"suspend", 0, "0x00040B0F\n"},
      {"resume", 0, "0x00040B10\n"},
      {"tasks", 0, ""},
      // A run at once needs the host daemon to start the task's surrogate.
      {"run --library 'C:\\Lib' --task standin", 1, "result 0x80040154\n"},
      {"run --task nothing", 2, "usage: ssctl"},
      {"stop", 0, "0x00000000\n"},
      {"start", 0, "0x00040B12\n"},
      {"remove x", 2, "usage: ssctl"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Ctl(c.words);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.words << ": " << run.out;
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << c.words << ": " << run.out;
  }
}

TEST_F(SsctlTest, ACallerOfNeitherGroupIsRefusedAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run a command as nobody";
  ASSERT_EQ(chmod(Root().c_str(), 0755), 0);
  StartService();
  ASSERT_EQ(Ctl("add --library 'C:\\Lib' --task standin --daily 08:30").exitCode, 0);
  const Bytes before = FileBytes(StoreFile());
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  for (const char* words : {"jobs", "add --library 'C:\\Lib' --task standin --daily 09:30", "stop"}) {
    const ToolRun run = Ctl(words, asNobody);
    EXPECT_EQ(run.exitCode, 1) << words << ": " << run.out;
    EXPECT_NE(run.out.find("0x80070005"), std::string::npos) << words << ": " << run.out;
  }
  EXPECT_EQ(FileBytes(StoreFile()), before);
  EXPECT_EQ(Ctl("jobs --library 'C:\\Lib'").out.rfind("job 1 next ", 0), 0u);
}

TEST_F(SsctlTest, WithADamagedStoreEveryCommandPrintsNotInitialised) {
  WriteBytes(StoreFile(), Bytes(100, 0));
  StartService();
  for (const char* words : {"jobs", "tasks", "start", "add --library 'C:\\Lib' --task standin --daily 08:30"}) {
    const ToolRun run = Ctl(words);
    EXPECT_EQ(run.exitCode, 1) << words;
    EXPECT_NE(run.out.find("0x80040B00"), std::string::npos) << words << ": " << run.out;
  }
  const ToolRun events = RunTool(std::string("'") + EVTLOG_PATH + "' --source 'Vesk Library'");
  EXPECT_NE(events.out.find("Category: Scheduler"), std::string::npos) << events.out;
  EXPECT_NE(events.out.find("The scheduler could not be started."), std::string::npos) << events.out;
}

TEST(SsctlUsage, HelpGoesToStandardOutputAndAnUnknownCommandIsAUsageError) {
  ToolRun run = RunTool("'" SSCTL_PATH "' --help");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("usage: ssctl", 0), 0u);
  run = RunTool("'" SSCTL_PATH "' frobnicate");
  EXPECT_EQ(run.exitCode, 2);
  run = RunTool("'" SSCTL_PATH "' add --library C:\\\\Lib --task standin --daily 25:00");
  EXPECT_EQ(run.exitCode, 2);
}

}  // namespace
