/*
 * Runs Win32NativeFile and the Win32 path helpers on real files under root_, and checks the
 * returned error code together with what is then on disk. These calls hand back their Win32 error
 * as the result, so GetLastError plays no part here. One test follows a file that stays nameless
 * until LinkAndClose, one covers directory and write-back opens, and one compares file identities
 * and resolves links.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/durablefile.h"
#include "platform/win32/tests/fixture.h"

namespace {

namespace fs = std::filesystem;

class Win32DurableFile : public Win32Test {
 protected:
  // directory_iterator leaves out the dot entries and promises no order, so the comparisons below
  // expect at most one name.
  std::vector<std::string> Names(const std::string& directory) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) found.push_back(entry.path().filename());
    return found;
  }
};

TEST_F(Win32DurableFile, AnUnnamedFileIsSeenOnlyOnceLinked) {
  const std::string dir = root_ + "/d";
  fs::create_directories(dir);
  {
    Win32NativeFile file;
    ASSERT_EQ(file.CreateUnnamed(dir), NO_ERROR);
    ASSERT_EQ(file.Write("half", 4), NO_ERROR);
    EXPECT_EQ(Names(dir), std::vector<std::string>{});
    // The scope ends with moved still open and unlinked; its destruction must leave no entry
    // behind, which the listing after the block confirms.
    Win32NativeFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{});

  Win32NativeFile file;
  ASSERT_EQ(file.CreateUnnamed(dir), NO_ERROR);
  const std::string body(70000, 'b');
  ASSERT_EQ(file.Write(body.data(), body.size()), NO_ERROR);
  file.StartWriteBack();
  EXPECT_EQ(file.Flush(), NO_ERROR);
  EXPECT_EQ(file.LinkAndClose(dir + "/new.bin"), NO_ERROR);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Get(dir + "/new.bin"), body);

  ASSERT_EQ(file.CreateUnnamed(dir), NO_ERROR);
  ASSERT_EQ(file.Write("other", 5), NO_ERROR);
  // The name is taken, so the link fails without replacing the first body. The handle is closed on
  // this failure too, and the five unlinked bytes leave no second name.
  EXPECT_EQ(file.LinkAndClose(dir + "/new.bin"), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Get(dir + "/new.bin"), body);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"new.bin"});

  // A closed file answers every call with ERROR_INVALID_HANDLE.
  EXPECT_EQ(file.Write("x", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(file.LinkAndClose(dir + "/later.bin"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(file.Flush(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(file.FlushFileSystem(), ERROR_INVALID_HANDLE);
  file.StartWriteBack();
  EXPECT_EQ(file.CreateUnnamed(dir + "/missing"), ERROR_PATH_NOT_FOUND);
}

TEST_F(Win32DurableFile, DirectoriesFlushAndWriteBacksStartOnlyWhereTheyMay) {
  const std::string dir = root_ + "/d";
  Put(dir + "/whole.bin", "whole");
  fs::create_symlink(dir + "/whole.bin", dir + "/link.bin");
  Win32NativeFile directory;
  ASSERT_EQ(directory.OpenDirectory(dir), NO_ERROR);
  EXPECT_EQ(directory.Flush(), NO_ERROR);
  EXPECT_EQ(directory.FlushFileSystem(), NO_ERROR);
  // The object held an open directory before this call; a failed open leaves it closed, not on the
  // earlier directory.
  EXPECT_EQ(directory.OpenDirectory(dir + "/whole.bin"), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(directory.IsOpen());

  Win32NativeFile file;
  ASSERT_EQ(file.OpenForWriteBack(dir + "/whole.bin"), NO_ERROR);
  file.StartWriteBack();
  EXPECT_EQ(Get(dir + "/whole.bin"), "whole");
  // link.bin points to a file that exists, so this error is about the link in the last place of
  // the path, which is not followed.
  EXPECT_EQ(file.OpenForWriteBack(dir + "/link.bin"), ERROR_CANT_RESOLVE_FILENAME);
  EXPECT_EQ(file.OpenForWriteBack(dir + "/missing.bin"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  EXPECT_EQ(file.OpenForWriteBack(dir + "/pipe"), NO_ERROR);  // without waiting for a writer
}

TEST_F(Win32DurableFile, IdentitiesAndResolvedLinks) {
  const std::string dir = root_ + "/d";
  Put(dir + "/a.bin", "a");
  Put(dir + "/b.bin", "b");
  fs::create_hard_link(dir + "/a.bin", dir + "/also-a.bin");
  fs::create_directory_symlink(dir, root_ + "/dirlink");
  fs::create_symlink(dir + "/gone.bin", dir + "/dangling");

  Win32FileIdentity a, alsoA, b, throughLink;
  ASSERT_EQ(Win32GetFileIdentity(dir + "/a.bin", &a), NO_ERROR);
  ASSERT_EQ(Win32GetFileIdentity(dir + "/also-a.bin", &alsoA), NO_ERROR);
  ASSERT_EQ(Win32GetFileIdentity(dir + "/b.bin", &b), NO_ERROR);
  ASSERT_EQ(Win32GetFileIdentity(root_ + "/dirlink/a.bin", &throughLink), NO_ERROR);
  EXPECT_EQ(a, alsoA);
  EXPECT_EQ(a, throughLink);
  EXPECT_FALSE(a == b);
  // The pair 7, 7 is a marker: a failed lookup must not write to its output. The string "kept"
  // does the same job for Win32ResolveLinks below.
  Win32FileIdentity untouched{7, 7};
  EXPECT_EQ(Win32GetFileIdentity(dir + "/dangling", &untouched), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(untouched, (Win32FileIdentity{7, 7}));

  // root_ may itself run through a link, so the expected paths start from the canonical directory.
  const std::string real = fs::canonical(dir).string();
  std::string resolved;
  // Following dirlink leads to d, its parent is the root, and d/./a.bin leads down again, so the
  // result is the real path of a.bin.
  ASSERT_EQ(Win32ResolveLinks(root_ + "/dirlink/../d/./a.bin", &resolved), NO_ERROR);
  EXPECT_EQ(resolved, real + "/a.bin");
  ASSERT_EQ(Win32ResolveLinks(root_ + "/dirlink", &resolved), NO_ERROR);
  EXPECT_EQ(resolved, real);
  resolved = "kept";
  EXPECT_EQ(Win32ResolveLinks(dir + "/dangling", &resolved), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Win32ResolveLinks(dir + "/a.bin/x", &resolved), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(resolved, "kept");

  EXPECT_TRUE(Win32IsSymbolicLink(dir + "/dangling"));
  EXPECT_TRUE(Win32IsSymbolicLink(root_ + "/dirlink"));
  EXPECT_FALSE(Win32IsSymbolicLink(dir + "/a.bin"));
  EXPECT_FALSE(Win32IsSymbolicLink(dir + "/missing"));
}

}  // namespace
