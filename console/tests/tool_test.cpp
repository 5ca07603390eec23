// tarnhold-console as a person runs it, off screen, with message boxes
// answered OK on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/tests/hostfixture.h"
#include "platform/root/testing/run_tool.h"

namespace {

// Runs the real console program as a child process and judges it by its exit code and output. The
// tests make their files in this process through the fixture's host, save them to a scratch path,
// cut some of them short and then pass the path to Run. The checks expect exit code 0 for success,
// 1 for a file that cannot be opened or read, and 2 for wrong arguments.
class ConsoleTool : public HostFixture {
 protected:
  ToolRun Run(const std::string& arguments) const {
    return RunTool("TARNHOLD_ROOT=" + Root() + " QT_QPA_PLATFORM=offscreen TARNHOLD_MESSAGE_ANSWER=ok" +
                   " LSAN_OPTIONS=suppressions=" + LSAN_SUPPRESSIONS + " " + CONSOLE_PATH + " " + arguments);
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(ConsoleTool, HelpPrintsTheUsage) {
  const ToolRun help = Run("--help");
  EXPECT_EQ(help.exitCode, 0);
  // rfind with position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(help.out.rfind("usage: tarnhold-console [FILE.tcf]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--dump FILE"), std::string::npos);
  EXPECT_EQ(Run("--bogus").exitCode, 2);
  EXPECT_EQ(Run("one.tcf two.tcf").exitCode, 2);
  EXPECT_EQ(Run("--dump").exitCode, 2);
}

TEST_F(ConsoleTool, ADamagedFileShowsOneMessageAndAnEmptyConsole) {
  AddDemo();
  const std::string file = Scratch("damaged.tcf");
  ASSERT_TRUE(host_->SaveAs(Wide(file)));
  // Losing three bytes leaves the start of the file readable and cuts only the data of the last
  // entry, which is why the message can name that entry.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
  const std::string picture = Scratch("damaged.png");
  const ToolRun run = Run("--picture " + picture + " " + file);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(Count(run.out, "message box: "), 1u) << run.out;
  EXPECT_NE(run.out.find("message box: Tarnhold console: The console file " + file +
                         " cannot be opened: the entry SnapIn.0/SnapinRoot runs past the end of the file."),
            std::string::npos)
      << run.out;
  // The picture is written although the exit code is 1, so the console carried on after the
  // message.
  EXPECT_TRUE(std::filesystem::exists(picture));
  const ToolRun missing = Run("--picture " + picture + " " + Scratch("missing.tcf"));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("cannot be opened: it does not exist."), std::string::npos) << missing.out;
}

TEST_F(ConsoleTool, DumpListsTheEntriesOfASavedFile) {
  AddDemo();
  // The selection is part of what is saved, so it has to be made before SaveAs for the "selected"
  // line to appear in the dump.
  host_->SelectScope(Folder(u"Schedules"));
  const std::string file = Scratch("saved.tcf");
  ASSERT_TRUE(host_->SaveAs(Wide(file)));
  const ToolRun dump = Run("--dump " + file);
  EXPECT_EQ(dump.exitCode, 0) << dump.out;
  // Each text is looked for anywhere in the output, so neither the order of the lines nor the size
  // of the SnapinRoot entry is checked.
  for (const char* line : {"Host: 64 bytes", "  selected Demo library > Schedules", "SnapIns: 20 bytes",
                           "  0: {D0594B1E-6DD1-474F-97D2-0E3FE67F6A7A} Demo library", "SnapIn.0/SnapinRoot: ",
                           "String08 \"Anti-virus engine\"", "String08 \"Reports to the console\""}) {
    EXPECT_NE(dump.out.find(line), std::string::npos) << line << "\n" << dump.out;
  }
  // A good file opens, and the picture shows it.
  const ToolRun opened = Run("--picture " + Scratch("opened.png") + " " + file);
  EXPECT_EQ(opened.exitCode, 0) << opened.out;
  EXPECT_EQ(Count(opened.out, "message box: "), 0u) << opened.out;
  // Nine bytes end within the first entry's name, so reading fails earlier than in the test above,
  // where an entry's data was cut.
  std::filesystem::resize_file(file, 9);
  const ToolRun damaged = Run("--dump " + file);
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.out.find("cannot be read: it ends inside the name of an entry"), std::string::npos) << damaged.out;
}

}  // namespace
