/*
 * Runs the directory functions on a real directory tree and checks both their results and what is
 * left on disk. Paths are passed in drive form, such as C:\tree, while the setup and the checks
 * use the native path beneath DriveC(). Where a refusal is expected, the last error is mostly set
 * to 0 first, so a code left by an earlier call can't satisfy the check.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/win32/tests/fixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(Win32Test, RemovingATreeNeverFollowsALink) {
  const std::string outside = root_ + "/outside";
  Put(outside + "/keep.txt", "kept");
  Put(DriveC() + "/tree/a/b/c/deep.txt", "deep");
  Put(DriveC() + "/tree/top.txt", "top");
  // Deleting a file takes write permission on its directory, not on the file, so a read-only file
  // must not stop the removal.
  ASSERT_EQ(chmod((DriveC() + "/tree/top.txt").c_str(), 0444), 0);
  // One link lies inside the tree and the other is itself the path to remove; the two cases take
  // different branches in the code. Following either would delete keep.txt.
  fs::create_directory_symlink(outside, DriveC() + "/tree/a/link");
  fs::create_directory_symlink(outside, DriveC() + "/toplink");

  EXPECT_TRUE(Win32RemoveDirectoryTreeA("C:\\TREE"));
  EXPECT_FALSE(Exists(DriveC() + "/tree"));
  // The link named by the path goes as a link.
  EXPECT_TRUE(Win32RemoveDirectoryTreeA("C:\\toplink"));
  EXPECT_FALSE(fs::is_symlink(DriveC() + "/toplink"));
  EXPECT_EQ(Get(outside + "/keep.txt"), "kept");

  Put(DriveC() + "/plain.txt", "x");
  // The first row relies on the removal above: C:\tree is gone by now.
  const struct {
    const char* path;
    DWORD error;
  } refused[] = {
      {"C:\\tree", ERROR_PATH_NOT_FOUND},
      {"C:\\plain.txt", ERROR_DIRECTORY},
      {"C:\\no\\such\\tree", ERROR_PATH_NOT_FOUND},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& r : refused) {
    SetLastError(0);
    EXPECT_FALSE(Win32RemoveDirectoryTreeA(r.path)) << (r.path ? r.path : "null");
    EXPECT_EQ(GetLastError(), r.error) << (r.path ? r.path : "null");
  }
  EXPECT_TRUE(Exists(DriveC() + "/plain.txt"));
}

TEST_F(Win32Test, RemovingATreeStopsTwoHundredAndFiftySixLevelsDown) {
  std::string deep = DriveC() + "/tall";
  // The top directory is depth 0 and directories are entered down to depth 255. The 256th "d" is
  // therefore refused and stays with the 257th inside it, and so do all their parents, which are
  // not empty.
  for (int level = 0; level < 257; ++level) deep += "/d";
  fs::create_directories(deep);
  Put(DriveC() + "/tall/beside.txt");
  EXPECT_FALSE(Win32RemoveDirectoryTreeA("C:\\tall"));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // What lies above the limit went; the levels below stay.
  EXPECT_FALSE(Exists(DriveC() + "/tall/beside.txt"));
  EXPECT_TRUE(Exists(deep));
}

TEST_F(Win32Test, PrivateDirectoriesAreNewAndTheOwnersAlone) {
  std::set<std::string> made;
  // The last two parents name the same directory with and without a trailing separator, so the
  // separator must be added once and not doubled.
  for (const char* parent : {"C:\\", "C:\\work", "C:\\work\\"}) {
    fs::create_directories(DriveC() + "/work");
    std::string path;
    ASSERT_TRUE(Win32CreatePrivateDirectoryA(parent, "VORSK", &path)) << parent;
    const std::string stem = std::string(parent) + (std::string(parent).back() == '\\' ? "" : "\\") + "VORSK-";
    // The six characters are those mkdtemp puts in place of the X's.
    ASSERT_EQ(path.size(), stem.size() + 6) << path;
    EXPECT_EQ(path.substr(0, stem.size()), stem);
    std::string native;
    ASSERT_EQ(Win32NativePathA(path.c_str(), &native), NO_ERROR);
    struct stat st {};
    ASSERT_EQ(stat(native.c_str(), &st), 0) << native;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(made.insert(path).second) << path;
  }
  // Below a native parent the separator is a slash.
  std::string native;
  ASSERT_TRUE(Win32CreatePrivateDirectoryA(root_.c_str(), "tmp", &native));
  EXPECT_EQ(native.substr(0, root_.size() + 5), root_ + "/tmp-");
  EXPECT_TRUE(fs::is_directory(native));

  // A refused call must leave the caller's string as it was.
  std::string untouched = "before";
  const struct {
    const char* parent;
    const char* prefix;
    DWORD error;
  } refused[] = {
      {"C:\\missing", "VORSK", ERROR_PATH_NOT_FOUND},
      {"C:\\", "a\\b", ERROR_INVALID_PARAMETER},
      {"C:\\", "a/b", ERROR_INVALID_PARAMETER},
      {"C:\\", "\xE9t\xE9", ERROR_INVALID_PARAMETER},
      {nullptr, "VORSK", ERROR_INVALID_PARAMETER},
      {"C:\\", nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& r : refused) {
    SetLastError(0);
    EXPECT_FALSE(Win32CreatePrivateDirectoryA(r.parent, r.prefix, &untouched));
    EXPECT_EQ(GetLastError(), r.error) << (r.parent ? r.parent : "null") << " " << (r.prefix ? r.prefix : "null");
  }
  EXPECT_EQ(untouched, "before");
}

TEST_F(Win32Test, CheckingADirectory) {
  Put(DriveC() + "/dir/file.txt");
  fs::create_directory_symlink(DriveC() + "/dir", DriveC() + "/dirlink");
  // A missing last part and a missing parent give different codes, and a link to a directory
  // counts as a directory.
  const struct {
    const char* path;
    DWORD result;
  } cases[] = {
      {"C:\\dir", NO_ERROR},
      {"C:\\DIR\\", NO_ERROR},
      {"C:\\dirlink", NO_ERROR},
      {"C:\\dir\\file.txt", ERROR_DIRECTORY},
      {"C:\\dir\\none", ERROR_FILE_NOT_FOUND},
      {"C:\\none\\none", ERROR_PATH_NOT_FOUND},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) EXPECT_EQ(Win32CheckDirectoryA(c.path), c.result) << (c.path ? c.path : "null");
  // Root passes the permission check whatever the mode, so this part runs for other users only.
  // Mode 0600 lacks the execute bit needed to enter a directory; 0700 gives it back afterwards.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod((DriveC() + "/dir").c_str(), 0600), 0);
    EXPECT_EQ(Win32CheckDirectoryA("C:\\dir"), ERROR_ACCESS_DENIED);
    chmod((DriveC() + "/dir").c_str(), 0700);
  }
}

}  // namespace
