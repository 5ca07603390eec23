/*
 * Runs msirun and msipack as separate programs and checks what a caller can see of them: the exit
 * code, the printed text and the files left on drive C:. Within a test the order of the runs
 * counts, because a package is compiled before it is listed, installed before it is removed, and
 * the second removal relies on the first. Failures of msirun are expected as installer error
 * numbers cut to their low byte, since an exit status holds no more.
 */
#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/msi/engine/package.h"
#include "platform/msi/engine/tests/packagefixture.h"
#include "platform/testing/files.h"

namespace {

namespace fs = std::filesystem;

// The two tools as a user runs them, on a computer of the test's own.
class MsiToolsTest : public FreshRootTest {
 protected:
  // The arguments are one piece of shell text, so a caller puts single quotes round a path or
  // property that holds a space or a backslash.
  static std::string Msirun(const std::string& arguments) { return std::string(MSIRUN_PATH) + " " + arguments; }
};

TEST_F(MsiToolsTest, UsageAndExitCodes) {
  ToolRun run = RunTool(Msirun("--help"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("usage: msirun /i PACKAGE", 0), 0u);
  run = RunTool(Msirun(""));
  EXPECT_EQ(run.exitCode, 1639 & 0xFF);  // the shell keeps the low byte of 1639
  EXPECT_NE(run.out.find("usage:"), std::string::npos);
  // Gives the same code as an empty command line: 1639 - 6 * 256 = 103.
  run = RunTool(Msirun("/q package.msi"));
  EXPECT_EQ(run.exitCode, 1639 & 0xFF);
  run = RunTool(Msirun("/i '" + Scratch() + "/missing.msi'"));
  EXPECT_EQ(run.exitCode, 1619 & 0xFF);
  run = RunTool(std::string(MSIPACK_PATH) + " --help");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("usage: msipack", 0), 0u);
  run = RunTool(std::string(MSIPACK_PATH) + " one");
  EXPECT_EQ(run.exitCode, 2);
}

// Compiled from a description, installed with a property and a log,
// removed, and removed again (which says nothing).
TEST_F(MsiToolsTest, CompileInstallRemove) {
  std::ofstream(Scratch() + "/notes.txt") << "notes\n";
  // INSTALLDIR has no value under [Property], so the /i run below has to give one.
  std::ofstream(Scratch() + "/small.txt") << "[Property]\n"
                                            "ProductCode | {0B5D2C1E-7A44-4F0C-9E61-3D2A8B6F9C10}\n"
                                            "[Directory]\n"
                                            "INSTALLDIR | [INSTALLDIR] | 0755\n"
                                            "[File]\n"
                                            "notes | INSTALLDIR | notes.txt | 0644 | notes.txt\n"
                                            "[InstallSequence]\n"
                                            "1 | CreateFolders\n"
                                            "2 | InstallFiles\n"
                                            "[RemoveSequence]\n"
                                            "1 | RemoveFiles\n"
                                            "2 | RemoveFolders\n";
  const std::string package = Scratch() + "/Small Product.msi";
  ToolRun run = RunTool(std::string(MSIPACK_PATH) + " " + Scratch() + "/small.txt '" + package + "'");
  ASSERT_EQ(run.exitCode, 0) << run.out;

  run = RunTool(Msirun("--tables '" + package + "'"));
  EXPECT_EQ(run.exitCode, 0);
  // The digest and the size belong to the text written to notes.txt above; a change to that text
  // has to be made here too.
  EXPECT_NE(run.out.find("[File]\n# File | Directory | Name | Mode | SHA256 | Data\nnotes | INSTALLDIR | notes.txt | 0644 | "
                         "444e0fffbd825e9610ff5b199485707a0c895339ae80c15cc8a8aee41b106fda | (6 bytes)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("[InstallSequence]\n# Sequence | Action | Condition\n1 | CreateFolders | \n2 | InstallFiles | \n"),
            std::string::npos)
      << run.out;

  const std::string log = Scratch() + "/install.log";
  run = RunTool(Msirun("/i '" + package + "' 'INSTALLDIR=C:\\Small Product\\' /l '" + log + "'"));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "msirun: installed\n");
  EXPECT_EQ(testsupport::ReadWholeFile(Root() + "/drives/c/Small Product/notes.txt"), "notes\n");
  EXPECT_NE(testsupport::ReadWholeFile(log).find("Property at the start: INSTALLDIR = C:\\Small Product\\"),
            std::string::npos);

  // INSTALLDIR is not given again, yet the folder chosen at the installation has to go. The option
  // is taken as /X here and as /x below.
  run = RunTool(Msirun("/X '" + package + "'"));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_FALSE(fs::exists(Root() + "/drives/c/Small Product"));
  run = RunTool(Msirun("/x '" + package + "'"));
  EXPECT_EQ(run.exitCode, 1605 & 0xFF);
  EXPECT_EQ(run.out, "");
}

TEST_F(MsiToolsTest, ABadPackageIsRefused) {
  Package p = SmallPackage();
  p.files[0].name = u"..\\x";
  const std::string package = Scratch() + "/bad.msi";
  std::string why;
  ASSERT_EQ(WritePackage(p, package, &why), ERROR_INSTALL_FAILURE);  // the writer will not make it
  ASSERT_EQ(WritePackage(SmallPackage(), package, &why), 0u);
  // Opening with in as well as out keeps the rest of the file, where out alone would empty it. The
  // eight bytes fall on the text that starts an SQLite file, so it is no longer taken for a
  // database. The stream is a temporary, closed before msirun starts.
  std::ofstream(package, std::ios::in | std::ios::out | std::ios::binary).write("garbage!", 8);  // the header
  const ToolRun run = RunTool(Msirun("/i '" + package + "'"));
  EXPECT_EQ(run.exitCode, 1603 & 0xFF);
  EXPECT_NE(run.out.find("msirun: error: the package is refused: "), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(Root() + "/drives/c/Program Files"));
}

}  // namespace
