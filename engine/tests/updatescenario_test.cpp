// One library update as the task runs it, on a parent made by the fixture
// builder: afterwards the subscribed package's folder in the library holds
// what the parent's holds, and a second update copies nothing.
#include "engine/tests/updatetest.h"

using namespace updatetest;

namespace {

const std::string kPackage = Ids(0xE5, 1);

class LibraryUpdateScenario : public UpdateTest {
 protected:
  // Open, merge, save, reload, check, download and save.
  void Update() {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
    ASSERT_EQ(sync->UpdateFromParent(FALSE, 1), S_OK);
    ASSERT_EQ(sync->Commit(), S_OK);
    ASSERT_EQ(sync->Reload(), S_OK);
    ASSERT_EQ(sync->CheckLibraryFiles(3), S_OK);
    ASSERT_EQ(sync->DownloadPackages(3), S_FALSE);
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  // The files below a folder, by their path relative to it.
  static std::map<std::string, std::string> Folder(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& [path, content] : Tree(folder)) files[path.substr(folder.size())] = content;
    return files;
  }
};

TEST_F(LibraryUpdateScenario, TheLibraryEndsWithTheParentsFilesAndASecondRunCopiesNothing) {
  BuildParentOf({Package(kPackage, "Scanner",
                         {File(Ids(0xC5, 1), "/s/one.bin", "first file"), File(Ids(0xC5, 2), "/s/two.bin", "second"),
                          File(Ids(0xC5, 3), "/s/sub/three.bin", std::string(70000, 't'))})});
  // The library holds the first file, cut short, and one the parent has
  // since withdrawn.
  BuildLibraryOf({Package(kPackage, "Scanner",
                          {File(Ids(0xC5, 1), "/s/one.bin", "first file"), File(Ids(0xC5, 9), "/s/old.bin", "old")})});
  WriteLibFile("/s/one.bin", "first fil");
  ASSERT_NE(Folder(lib_ + "/s"), Folder(parent_ + "/s"));

  ClearRecords();
  Update();
  EXPECT_EQ(Folder(lib_ + "/s"), Folder(parent_ + "/s"));
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), 3);
  EXPECT_EQ(TypeCount(6), 4);  // one heading, three lines

  ClearRecords();
  Update();
  EXPECT_EQ(Folder(lib_ + "/s"), Folder(parent_ + "/s"));
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), 0);
  EXPECT_EQ(TypeCount(6), 0);
}

}  // namespace
