/*
 * Runs the ssdump program as a separate process and checks its exit code and printed text: on a
 * golden store of two jobs, on a shortened copy of that store, and on its command line alone.
 */
#include "platform/root/testing/run_tool.h"
#include "scheduler/tests/storetest.h"

namespace {

using namespace schedtest;

using JobStoreDumpTest = StoreTest;

// Each line is searched for separately, so neither the order nor additional output matters, but
// the closing newline means nothing may follow on the same line.
TEST_F(JobStoreDumpTest, PrintsBothJobsWithTheirTimesAndTheScheduleSummaries) {
  const ToolRun run = RunTool(std::string(SSDUMP_PATH) + " " + GoldenPath("SSData_2jobs.idx"));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  for (const char* line : {
           "sealed object-tree file, file version 1, content version 1, 2 jobs\n",
           "job 1: owner {11223344-5566-7788-99AA-BBCCDDEEFF00}, next run 2027-01-04 08:30, task index 1, "
           "schedule index 1, result 0x00000000\n",
           "job 2: owner {11223344-5566-7788-99AA-BBCCDDEEFF00}, next run 2027-01-09 18:15, task index 2, "
           "schedule index 2, result 0x00000000\n",
           "task 2: class {79586B63-34A3-4BDC-B5B9-B4849291CFEA} CSSStandInTask\n",
           "schedule 1: class {3748DE47-ED7F-4E51-9BC8-CC6C510FEDE5} CSSDailySchedule, summary: type 1 (daily) at "
           "08:30\n",
           "schedule 2: class {1619AB00-491C-4EE2-82D9-3EE96917A63F} CSSWeeklySchedule, summary: type 2 (weekly) at "
           "18:15\n",
       })
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "in\n" << run.out;
}

TEST_F(JobStoreDumpTest, ACutFilePrintsItsCodeAndFails) {
  Bytes bytes = FileBytes(GoldenPath("SSData_2jobs.idx"));
  // Only the copy in memory loses its last 20 bytes; it is written under the test's root, and the
  // golden file stays as it was.
  bytes.resize(bytes.size() - 20);
  const std::string cut = Root() + "/cut.idx";
  WriteBytes(cut, bytes);
  const ToolRun run = RunTool(std::string(SSDUMP_PATH) + " " + cut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("0x80040503"), std::string::npos) << run.out;
}

TEST_F(JobStoreDumpTest, PrintsItsUsageForHelp) {
  const ToolRun run = RunTool(std::string(SSDUMP_PATH) + " --help");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("usage: ssdump FILE"), std::string::npos);
  // A missing argument prints nothing that is checked here, but exits with 2 where --help exits
  // with 0.
  EXPECT_EQ(RunTool(std::string(SSDUMP_PATH)).exitCode, 2);
}

}  // namespace
