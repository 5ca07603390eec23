#include "hubexport/tests/fixture.h"
#include "platform/root/testing/run_tool.h"

namespace {

using hubtest::HubExportTest;

// What a new user tries: hubs handed over with plimhub, the stand-in's view
// of the file, and the tool started.
TEST_F(HubExportTest, PlimhubHandsAHubToTheToolAndStartsIt) {
  const std::string plimhub = PLIMHUB_PATH;
  const std::string tool = PLIMADMIN_PATH;
  ToolRun run = RunTool(plimhub + " '\\\\srv\\cids' --cid3 '\\\\srv\\cids\\W95Inst' --desc Test --save");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "1\ntrue\n");
  run = RunTool(tool + " --list");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "Hub1=\\\\srv\\cids\n  Enabled=1\n  CID1=3,\\\\srv\\cids\\W95Inst\n  Description=Test\n");
  // The stand-in beside the library starts, and says so in its log.
  run = RunTool(plimhub + " --start");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "true\n");
  const std::string expected = std::filesystem::canonical(tool).string() + " ";
  EXPECT_EQ(hubtest::WaitForContent(Log()).substr(0, expected.size()), expected);

  // Once the tool recorded its place and its log, the library starts that
  // program, which logs where it was told.
  const std::string copy = root_ + "/tools/PlimAdmin.EXE";
  std::filesystem::create_directories(root_ + "/tools");
  std::filesystem::copy_file(tool, copy);
  run = RunTool(copy + " --record");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::string recorded = std::filesystem::canonical(copy).string();
  const std::string recordedLog = std::filesystem::path(recorded).parent_path().string() + "/PlimAdmin.log";
  EXPECT_NE(Get(Settings()).find("[Configuration]\r\nLastStartupPath=" + recorded + "\r\nLogFile=" + recordedLog +
                                 "\r\n"),
            std::string::npos)
      << Get(Settings());
  run = RunTool(plimhub + " --start");
  EXPECT_EQ(run.out, "true\n");
  EXPECT_EQ(hubtest::WaitForContent(recordedLog).substr(0, recorded.size() + 1), recorded + " ");
}

TEST_F(HubExportTest, TheToolsSayHowTheyAreUsed) {
  for (const std::string& tool : {std::string(PLIMHUB_PATH), std::string(PLIMADMIN_PATH)}) {
    ToolRun run = RunTool(tool + " --help");
    EXPECT_EQ(run.exitCode, 0) << tool;
    EXPECT_EQ(run.out.rfind("usage: ", 0), 0u) << run.out;
    run = RunTool(tool + " --no-such-option");
    EXPECT_EQ(run.exitCode, 2) << tool;
  }
  // A hub that cannot be saved, or a library that is not there, fails.
  ToolRun run = RunTool(std::string(PLIMHUB_PATH) + " --library /nowhere/libDrellin.so --save");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  run = RunTool(std::string(PLIMHUB_PATH) + " --save");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(run.out, "false\n");
}

}  // namespace
