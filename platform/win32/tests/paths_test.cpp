/*
 * Checks how Windows paths, drive letters, shares, the current directory and the computer's name
 * turn into places in a native directory tree. The path tests share a fixture whose SetUp fills
 * the drive, share and mount-point tables and puts small files behind them; a path then goes
 * through table lookup, dot handling and a name search that ignores case. Expected results are
 * native paths or Win32 error codes, and many are checked twice, once through Win32NativePathA and
 * once through the file calls built for callers. The tests of the table files and of the computer
 * name use the base fixture, so they start without the extra rows. GetLastError is read straight
 * after the call it belongs to, before another call can replace it.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/nls/nls.h"

#include "platform/win32/tests/fixture.h"

namespace {

// A computer THISPC with drive C: (fresh default), D: on a native directory,
// N: a network drive on its own share LIB, and the share PUB of computer
// OTHER mounted on a directory.
class Win32Paths : public Win32Test {
 protected:
  // The base SetUp has to come first, because the rows and files below are placed with Root() and
  // DriveC(). ASSERT is used so that a row that cannot be stored stops the test here instead of
  // showing up later as a wrong path.
  void SetUp() override {
    Win32Test::SetUp();
    ASSERT_TRUE(SetComputerNameA("THISPC"));
    ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "D:", Root() + "/d"), NO_ERROR);
    // The target is stored as text and resolved on lookup: N: may name the share LIB before LIB
    // has a row, and in another case.
    ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "N:", "\\\\thispc\\lib\\depot"), NO_ERROR);
    ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "LIB", Root() + "/shares/lib"), NO_ERROR);
    // A mount point is keyed by computer and share together, which lets a path on another computer
    // resolve to a local directory.
    ASSERT_EQ(ComputerTableSet(ComputerTable::MountPoints, "OTHER\\PUB", Root() + "/mnt/other-pub"), NO_ERROR);
    // The files hold one byte. NativePathFactsDescribeWhatIsThere relies on that when it expects a
    // size of 1 for file.txt.
    Put(DriveC() + "/data/file.txt", "c");
    Put(Root() + "/d/x/y.bin", "d");
    Put(Root() + "/shares/lib/depot/f", "n");
    Put(Root() + "/mnt/other-pub/g", "m");
    // A share on a Windows path, and a drive and a share that name each other.
    ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "WIN", "C:\\data"), NO_ERROR);
    // M: leads to LOOP and LOOP leads back to M:. Storing both rows succeeds; the loop is reported
    // when a path is looked up, as ERROR_CANT_RESOLVE_FILENAME.
    ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "M:", "\\\\THISPC\\LOOP"), NO_ERROR);
    ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "LOOP", "M:\\"), NO_ERROR);
  }
};

// Resolution can take several steps: N:\f becomes \\thispc\lib\depot\f, LIB then gives the native
// directory, and the result is shares/lib/depot/f under Root(). Dots are settled before the drive
// is replaced, so N:\..\f cannot climb out of depot. An absent last component is accepted, but an
// absent directory before it is an error.
TEST_F(Win32Paths, MapToNativePlacesOrFailWithTheirCodes) {
  const std::string C = DriveC(), R = Root();
  struct Case {
    std::string path;
    std::string native;  // empty: the error below
    // Compared only for rows whose native path is empty; the successful rows expect NO_ERROR
    // whatever stands here.
    DWORD error;
  } cases[] = {
      {"C:\\data\\file.txt", C + "/data/file.txt", 0},                        // drive
      {"c:/data\\file.txt", C + "/data/file.txt", 0},                         // mixed separators
      {"D:\\x\\y.bin", R + "/d/x/y.bin", 0},                                  // drive on a directory
      {"N:\\f", R + "/shares/lib/depot/f", 0},                                // network drive
      {"\\\\thispc\\Lib\\depot\\f", R + "/shares/lib/depot/f", 0},           // local UNC
      {"//THISPC/LIB/depot/f", R + "/shares/lib/depot/f", 0},                 // UNC with slashes
      {"\\\\other\\pub\\g", R + "/mnt/other-pub/g", 0},                       // remote UNC, mount point
      {R + "/d/x/y.bin", R + "/d/x/y.bin", 0},                                // native
      {R + "/d/x/../x/./y.bin", R + "/d/x/y.bin", 0},                         // native with dots
      {"\\\\THISPC\\LIB\\..\\..\\depot\\f", R + "/shares/lib/depot/f", 0},    // .. at a share root
      {"C:\\..\\..\\data\\.\\file.txt", C + "/data/file.txt", 0},             // .. at a drive root
      {"N:\\..\\f", R + "/shares/lib/depot/f", 0},                            // .. stays on the drive
      {"C:\\data\\new.txt", C + "/data/new.txt", 0},                          // the last may be absent
      {"\\\\THISPC\\WIN\\file.txt", C + "/data/file.txt", 0},                 // share on a drive path
      {"M:\\x", "", ERROR_CANT_RESOLVE_FILENAME},                              // a mapping loop
      {"Q:\\x", "", ERROR_PATH_NOT_FOUND},                                    // unmapped drive
      {"\\\\THISPC\\NOPE\\x", "", ERROR_BAD_NET_NAME},                        // unknown share
      {"\\\\OTHER\\NOPE\\x", "", ERROR_BAD_NET_NAME},                         // unknown share elsewhere
      {"\\\\NOBODY\\PUB\\x", "", ERROR_BAD_NETPATH},                          // unknown server
      {"C:\\missing\\deeper", "", ERROR_PATH_NOT_FOUND},                      // a directory on the way
      {"C:\\data\\bad|name", "", ERROR_INVALID_NAME},                         // refused character
      {"C:\\data\\a:b", "", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    std::string native;
    EXPECT_EQ(Win32NativePathA(c.path.c_str(), &native), c.native.empty() ? c.error : NO_ERROR) << c.path;
    if (!c.native.empty()) {
      EXPECT_EQ(native, c.native) << c.path;
    }
    // The same through the file calls.
    if (c.native.empty()) {
      // A path that cannot be resolved must give the file calls the same code, now through
      // GetLastError rather than as a return value.
      EXPECT_EQ(GetFileAttributesA(c.path.c_str()), INVALID_FILE_ATTRIBUTES) << c.path;
      EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
  }
}

TEST_F(Win32Paths, NamesThatDoNotConvertAreInvalid) {
  // 0xD800 is the first half of a surrogate pair, and the x after it is no second half, so the
  // name has no UTF-8 form.
  const WCHAR lone[] = {u'C', u':', u'\\', 0xD800, u'x', 0};
  EXPECT_EQ(CreateFileW(lone, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  // CP_ACP text becomes UTF-8 on disk: 0xE9 is "é" in 1252.
  HANDLE h = CreateFileA("C:\\caf\xE9", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // U+00E9 is the two bytes C3 A9 in UTF-8, so the one byte E9 passed in grows to two in the
  // native name.
  EXPECT_TRUE(Exists(DriveC() + "/caf\xC3\xA9"));
  // Ignoring case reaches beyond ASCII: the capital U+00C9 finds the file that was created with
  // U+00E9.
  EXPECT_NE(GetFileAttributesW(u"C:\\CAF\u00C9"), INVALID_FILE_ATTRIBUTES);
  // A byte the ANSI page does not define (0xFC in 874) is no name.
  SetAnsiCodePage(874);
  EXPECT_EQ(GetFileAttributesA("C:\\x\xFC"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  // The code page outlives the calls above, so it is set back to the 1252 this test began with.
  // The two checks before it are EXPECT, not ASSERT, so a failure there still reaches this line.
  SetAnsiCodePage(1252);
}

TEST_F(Win32Paths, FullPathNamesAreNormalisedAgainstTheCurrentDirectory) {
  // Given in lower case, yet the results below begin with a capital C:.
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\data"));
  struct Case {
    // A relative name starts from C:\data, and one with a single leading backslash from the root
    // of C:. C:rel uses the current directory because C: is the current drive, while D:rel starts
    // at the root of D:. Surplus .. stops at the drive or share root, and dots and blanks at the
    // end of a name are dropped. Paths that begin with one slash are native and keep forward
    // slashes.
    const char* in;
    const char* out;
  } cases[] = {
      {"x\\y", "C:\\data\\x\\y"},
      {"..\\..\\..\\z", "C:\\z"},
      {"\\top", "C:\\top"},
      {"D:rel", "D:\\rel"},
      {"C:rel", "C:\\data\\rel"},
      {"C:\\a\\.\\b\\..\\c\\", "C:\\a\\c\\"},
      {"C:/a//b", "C:\\a\\b"},
      {"C:\\a\\name. . ", "C:\\a\\name"},
      {"\\\\srv\\sh\\..\\x", "\\\\srv\\sh\\x"},
      {"\\\\srv\\sh", "\\\\srv\\sh"},
      {"/srv/./lib/../x", "/srv/x"},
      {"/srv\\lib/", "/srv/lib/"},
  };
  for (const auto& c : cases) {
    char buffer[MAX_PATH];
    char* filePart = nullptr;
    const DWORD n = GetFullPathNameA(c.in, MAX_PATH, buffer, &filePart);
    // On success the count leaves out the terminating zero, so it is exactly the length of the
    // text.
    EXPECT_EQ(std::string(buffer, n), c.out) << c.in;
    const std::string out = c.out;
    // A result that ends in a separator has no last component to point at, so the file part must
    // be null.
    if (out.back() == '\\' || out.back() == '/') {
      EXPECT_EQ(filePart, nullptr) << c.in;
    } else {
      ASSERT_NE(filePart, nullptr) << c.in;
      // The file part points into the buffer at the last component. For \\srv\sh that is "sh",
      // although the path is a share root.
      EXPECT_EQ(std::string(filePart), out.substr(out.find_last_of("\\/") + 1)) << c.in;
    }
  }
  char small[4];
  // When the buffer is too small, the return value is the size needed with the terminating zero:
  // C:\data\x has 9 characters, so 10. A null file part pointer is accepted.
  EXPECT_EQ(GetFullPathNameA("x", sizeof small, small, nullptr), std::string("C:\\data\\x").size() + 1);
}

// An exact match must win even when another spelling sorts earlier, and the search in other cases
// runs for directories on the way as well as for the last name.
TEST_F(Win32Paths, LookupTakesTheExactNameFirstThenAnyCase) {
  // Two names that differ only in case can stand side by side here, so the native file system must
  // tell cases apart.
  Put(DriveC() + "/data/abc", "lower");
  Put(DriveC() + "/data/ABC", "upper");
  Put(DriveC() + "/data/Report.TXT", "report");
  struct Case {
    const char* path;
    std::string content;
  } cases[] = {
      {"C:\\data\\abc", "lower"},         // exact
      {"C:\\data\\ABC", "upper"},         // exact
      {"C:\\data\\Abc", "upper"},         // none exact: the first in byte order ("ABC" < "abc")
      {"C:\\DATA\\report.txt", "report"}, // directory and file in another case
  };
  for (const auto& c : cases) {
    HANDLE h = CreateFileA(c.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.path;
    char buffer[16] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    // The content tells which of the two files was opened, which the handle alone would not.
    EXPECT_EQ(std::string(buffer, got), c.content) << c.path;
    CloseHandle(h);
  }
  // Creating the name in another case finds the existing file.
  EXPECT_EQ(CreateFileA("C:\\data\\REPORT.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // CREATE_ALWAYS empties the file it finds. The call succeeds and still leaves
  // ERROR_ALREADY_EXISTS as the last error, which is how a caller learns that the file was there
  // before.
  HANDLE h = CreateFileA("C:\\data\\REPORT.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  // The file was emptied under its old spelling, and no second file appeared in the spelling asked
  // for.
  EXPECT_EQ(Get(DriveC() + "/data/Report.TXT"), "");
  EXPECT_FALSE(Exists(DriveC() + "/data/REPORT.txt"));
  EXPECT_FALSE(CreateDirectoryA("C:\\Data", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

// The native path keeps the name of a link instead of its target: C:\via\file.txt gives
// /via/file.txt and not /data/file.txt. Any component but the last must lead to a directory, so a
// plain file or a dangling link there gives ERROR_PATH_NOT_FOUND.
TEST_F(Win32Paths, LinksAndFilesOnTheWayResolveAsTheComponentWalkDoes) {
  const std::string C = DriveC();
  std::filesystem::create_directory_symlink(C + "/data", C + "/via");
  std::filesystem::create_symlink(C + "/data/nowhere", C + "/data/dangling");
  struct Case {
    const char* path;
    std::string native;  // empty: ERROR_PATH_NOT_FOUND
  } cases[] = {
      {"C:\\via\\file.txt", C + "/via/file.txt"},        // a link to a directory on the way
      {"C:\\VIA\\File.TXT", C + "/via/file.txt"},        // the same in another case
      {"C:\\data\\FILE.TXT", C + "/data/file.txt"},      // only the last in another case
      {"C:\\DATA\\new", C + "/data/new"},                // absent, below a directory in another case
      {"C:\\data\\dangling", C + "/data/dangling"},      // a link to nothing is present
      {"C:\\data\\file.txt\\x", ""},                     // a file on the way
      {"C:\\data\\dangling\\x", ""},                     // a link to nothing on the way
  };
  for (const auto& c : cases) {
    std::string native;
    EXPECT_EQ(Win32NativePathA(c.path, &native), c.native.empty() ? DWORD(ERROR_PATH_NOT_FOUND) : NO_ERROR) << c.path;
    if (!c.native.empty()) {
      EXPECT_EQ(native, c.native) << c.path;
    }
  }
  // The link itself takes up the name, so CREATE_NEW refuses it and does not create the target.
  EXPECT_EQ(CreateFileA("C:\\data\\dangling", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(GetFileAttributesA("C:\\data\\file.txt\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// The lookup in another case of a name that is absent as asked, repeated
// while another process changes the directory: each answer is the
// directory as it is then.
TEST_F(Win32Paths, LookupInAnotherCaseFollowsChangesByOtherProcesses) {
  const std::string dir = DriveC() + "/data";
  // A failed lookup becomes a text that cannot equal a native path, so it shows up as a mismatch
  // in the comparisons below.
  auto native = [](const char* path) {
    std::string found;
    return Win32NativePathA(path, &found) == NO_ERROR ? found : std::string("(error)");
  };
  // Makes the change in a forked process, so that nothing in this process's memory can learn of it
  // and the lookup has to notice it on disk. Waiting for the child ensures the change is complete
  // before the next lookup.
  auto inChild = [](const std::function<void()>& change) {
    const pid_t child = fork();
    if (child == 0) {
      change();
      // _exit skips the exit handlers and the test runner's code that the child inherited.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  // This first lookup matters to the ones after it: if "absent" were remembered without checking
  // the directory, the next step would fail.
  EXPECT_EQ(native("C:\\data\\report.txt"), dir + "/report.txt");  // absent: as asked
  inChild([&] { Put(dir + "/Report.TXT", "r"); });
  EXPECT_EQ(native("C:\\data\\report.txt"), dir + "/Report.TXT");
  inChild([&] { std::filesystem::rename(dir + "/Report.TXT", dir + "/REPORT.txt"); });
  EXPECT_EQ(native("C:\\data\\report.txt"), dir + "/REPORT.txt");
  // REPORT.txt sorts before Report.txt because E is 0x45 and e is 0x65, so the answer stays the
  // same although a new match has appeared.
  inChild([&] { Put(dir + "/Report.txt", "s"); });  // two in other cases: the first in byte order
  EXPECT_EQ(native("C:\\data\\report.txt"), dir + "/REPORT.txt");
  inChild([&] { std::filesystem::remove(dir + "/REPORT.txt"); });
  EXPECT_EQ(native("C:\\data\\report.txt"), dir + "/Report.txt");
  // With no spelling left, the answer goes back to the name as asked, just as at the start.
  inChild([&] { std::filesystem::remove(dir + "/Report.txt"); });
  EXPECT_EQ(native("C:\\data\\report.txt"), dir + "/report.txt");
  // The directory replaced by another of the same name.
  inChild([&] {
    // The path stays the same but now names a different directory, so what was learned about the
    // old one must not be used.
    std::filesystem::rename(dir, DriveC() + "/old");
    Put(dir + "/REPORT.TXT", "t");
  });
  EXPECT_EQ(native("C:\\data\\report.txt"), dir + "/REPORT.TXT");
  // A child looks up on its own after changes of the parent's.
  Put(dir + "/Other.bin", "o");
  inChild([&] {
    // A failed EXPECT in the child would not reach the parent's results, so the exit status
    // carries the answer and inChild checks it.
    if (native("C:\\data\\other.BIN") != dir + "/Other.bin") _exit(1);
  });
}

// The facts come from the same call that resolves the path. An absent last name is still a
// success, with its facts saying that nothing is there.
TEST_F(Win32Paths, NativePathFactsDescribeWhatIsThere) {
  const std::string C = DriveC();
  std::filesystem::create_symlink(C + "/data/nowhere", C + "/data/dangling");
  std::filesystem::create_symlink(C + "/data/file.txt", C + "/data/alias");
  struct Case {
    const char* path;
    // exists follows a link and link describes the name itself, so a dangling link has exists
    // false and link true.
    bool exists, link, directory;
  } cases[] = {
      {"C:\\data\\file.txt", true, false, false},
      {"C:\\DATA\\FILE.txt", true, false, false},  // found in another case
      {"C:\\data", true, false, true},
      {"C:\\data\\alias", true, true, false},
      {"C:\\data\\dangling", false, true, false},
      {"C:\\data\\absent", false, false, false},
  };
  for (const auto& c : cases) {
    std::string native;
    NativePathFacts facts;
    ASSERT_EQ(Win32NativePathA(c.path, &native, &facts), NO_ERROR) << c.path;
    EXPECT_EQ(facts.exists, c.exists) << c.path;
    EXPECT_EQ(facts.link, c.link) << c.path;
    // Checked for absent names too, so st must not show a directory when nothing was found.
    EXPECT_EQ(S_ISDIR(facts.st.st_mode), c.directory) << c.path;
    if (c.exists && !c.directory) {
      // For alias this is the size of file.txt, one byte; the link's own size would be the length
      // of the path it holds.
      EXPECT_EQ(facts.st.st_size, 1) << c.path;
    }
  }
}

// Write permission for the group (0775) or for everyone else (0757) counts alike as
// othersMayWrite. For a link the mode of its target decides. A directory is no error but is not
// regular, and an absent file leaves both facts false.
TEST_F(Win32Paths, ProgramFileFactsTellARegularFileAndWhoMayWriteIt) {
  const std::string C = DriveC();
  Put(C + "/data/tool.sh", "#!/bin/sh\n");
  std::filesystem::create_symlink(C + "/data/tool.sh", C + "/data/tool-link");
  struct Case {
    const char* path;
    std::filesystem::perms mode;  // of tool.sh
    DWORD error;
    bool regular, othersMayWrite;
  } cases[] = {
      {"C:\\data\\tool.sh", std::filesystem::perms(0755), 0, true, false},
      {"C:\\data\\tool.sh", std::filesystem::perms(0775), 0, true, true},
      {"C:\\data\\tool.sh", std::filesystem::perms(0757), 0, true, true},
      {"C:\\data\\tool-link", std::filesystem::perms(0700), 0, true, false},  // what the link names
      {"C:\\data", std::filesystem::perms(0700), 0, false, false},
      {"C:\\data\\absent", std::filesystem::perms(0700), ERROR_FILE_NOT_FOUND, false, false},
  };
  for (const auto& c : cases) {
    // Set anew in each round, so no row depends on the mode the previous one left behind.
    std::filesystem::permissions(C + "/data/tool.sh", c.mode);
    ProgramFileFacts facts;
    EXPECT_EQ(Win32ProgramFileFactsA(c.path, &facts), c.error) << c.path;
    EXPECT_EQ(facts.regular, c.regular) << c.path;
    EXPECT_EQ(facts.othersMayWrite, c.othersMayWrite) << c.path;
  }
}

TEST_F(Win32Paths, CurrentDirectoryIsProcessWideInWindowsForm) {
  // An absent last name gives ERROR_FILE_NOT_FOUND, while a file where a directory is needed gives
  // ERROR_DIRECTORY.
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\nothing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\data\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  ASSERT_TRUE(SetCurrentDirectoryW(u"\\\\THISPC\\LIB\\depot\\"));
  WCHAR wide[MAX_PATH];
  // \\THISPC\LIB\depot has 18 characters: the trailing backslash given above is dropped and the
  // terminating zero is not counted.
  ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, wide), 18u);
  EXPECT_EQ(std::u16string(wide), u"\\\\THISPC\\LIB\\depot");
  char narrow[8];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof narrow, narrow), 19u);  // the size needed
  // The native working directory moves along, so relative native paths and the Windows form agree.
  EXPECT_EQ(std::filesystem::current_path().string(), Root() + "/shares/lib/depot");
  EXPECT_NE(GetFileAttributesA("f"), INVALID_FILE_ATTRIBUTES);
  // A null root asks about the current directory, which now lies on a share.
  EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_REMOTE);
}

TEST_F(Win32Paths, DriveTypesFollowTheDriveMap) {
  // A tab and a type word may follow the directory in a drive's value; without one, a drive on a
  // native directory counts as fixed.
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "E:", Root() + "/d\tcdrom"), NO_ERROR);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "F:", Root() + "/d\tremovable"), NO_ERROR);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "R:", Root() + "/d\tramdisk"), NO_ERROR);
  struct Case {
    // The backslash after a drive letter is optional. N: is remote because its target is a share,
    // and a directory below a root gives DRIVE_NO_ROOT_DIR just as an unmapped drive does.
    const char* root;
    UINT type;
  } cases[] = {
      {"C:\\", DRIVE_FIXED},       {"c:", DRIVE_FIXED},         {"E:\\", DRIVE_CDROM},
      {"F:\\", DRIVE_REMOVABLE},   {"R:\\", DRIVE_RAMDISK},     {"N:\\", DRIVE_REMOTE},
      {"\\\\THISPC\\LIB\\", DRIVE_REMOTE}, {"\\\\OTHER\\PUB\\", DRIVE_REMOTE}, {"Q:\\", DRIVE_NO_ROOT_DIR},
      {"C:\\data\\", DRIVE_NO_ROOT_DIR},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
}

TEST_F(Win32Paths, DirectoryQueries) {
  char buffer[MAX_PATH];
  setenv("TMPDIR", "/srv/scratch", 1);
  // "/srv/scratch/" has 13 characters, counting the slash that the call adds to the value of
  // TMPDIR.
  EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), 13u);
  EXPECT_STREQ(buffer, "/srv/scratch/");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), 5u);
  EXPECT_STREQ(buffer, "/tmp/");
  // "/tmp/" needs 5 characters and a terminating zero, so a buffer of 3 gets the answer 6.
  EXPECT_EQ(GetTempPathA(3, buffer), 6u);

  const UINT n = GetSystemDirectoryA(buffer, MAX_PATH);
  EXPECT_EQ(std::string(buffer, n), Root() + "/system");
  // The directory must exist once the call has returned its name.
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "/system"));

  // The 16 characters come back as they were given, with neither the case corrected nor the name
  // shortened, but the file has to exist.
  EXPECT_EQ(GetShortPathNameA("c:\\DATA\\file.txt", buffer, MAX_PATH), 16u);
  EXPECT_STREQ(buffer, "c:\\DATA\\file.txt");
  EXPECT_EQ(GetShortPathNameA("C:\\data\\none", buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A table is a text file with one row per line, name and value separated by a tab. Names compare
// without regard to case, and setting an existing name replaces its row in place with the new
// spelling.
TEST_F(Win32Test, TablesAreTextWrittenWholeAndReReadWhenChanged) {
  EXPECT_EQ(Get(Root() + "/drives.tab"), "C:\t" + DriveC() + "\n");
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "Lib", "/srv/lib"), NO_ERROR);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "Other", "/srv/other"), NO_ERROR);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "LIB", "/srv/lib2"), NO_ERROR);  // same name, replaced
  EXPECT_EQ(Get(Root() + "/shares.tab"), "LIB\t/srv/lib2\nOther\t/srv/other\n");
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "other", ""), NO_ERROR);  // removed
  EXPECT_EQ(Get(Root() + "/shares.tab"), "LIB\t/srv/lib2\n");
  // A tab in a name or a line break in a value would change how the rows are read back, so these
  // are refused, as is an empty name.
  EXPECT_EQ(ComputerTableSet(ComputerTable::Shares, "A\tB", "/x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ComputerTableSet(ComputerTable::Shares, "A", "/x\ny"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ComputerTableSet(ComputerTable::Shares, "A", "/x\ry"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ComputerTableSet(ComputerTable::Shares, "", "/x"), ERROR_INVALID_PARAMETER);

  std::string value;
  EXPECT_TRUE(ComputerTableLookup(ComputerTable::Shares, "lib", &value));
  EXPECT_EQ(value, "/srv/lib2");
  // Another writer replaces the file: the next lookup sees it.
  Put(Root() + "/shares.tab.new", "pub\t/srv/pub\r\nno tab here\n");
  // The rename swaps in a finished file, so a reader sees either the old table or the new one.
  std::filesystem::rename(Root() + "/shares.tab.new", Root() + "/shares.tab");
  EXPECT_FALSE(ComputerTableLookup(ComputerTable::Shares, "LIB", &value));
  EXPECT_TRUE(ComputerTableLookup(ComputerTable::Shares, "PUB", &value));
  EXPECT_EQ(value, "/srv/pub");
  // One row is left: the carriage return was cut from the value of pub, and the line without a tab
  // was skipped.
  EXPECT_EQ(ComputerTableRead(ComputerTable::Shares).size(), 1u);
}

TEST_F(Win32Test, ComputerNameFromTheSettingElseTheHost) {
  char host[256] = {};
  // One byte is held back so that the zeroed array stays terminated even if the host name is cut
  // short.
  gethostname(host, sizeof host - 1);
  std::string expected;
  // The default is the host name up to its first dot, in capitals and at most 15 characters:
  // "db1.lan" gives "DB1".
  for (const char* p = host; *p && *p != '.' && expected.size() < 15; ++p) expected += static_cast<char>(toupper(*p));
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(std::string(name, size), expected);

  ASSERT_TRUE(SetComputerNameW(u"Lib-Server1"));
  EXPECT_EQ(Get(Root() + "/computername"), "Lib-Server1\n");
  WCHAR wide[4];
  size = 4;
  EXPECT_FALSE(GetComputerNameW(wide, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  // "Lib-Server1" has 11 characters, so 12 with its zero. On success the same variable receives
  // the length without the zero.
  EXPECT_EQ(size, 12u);
  WCHAR full[16];
  size = 16;
  ASSERT_TRUE(GetComputerNameW(full, &size));
  EXPECT_EQ(std::u16string(full, size), u"Lib-Server1");
  // 16 characters, one more than a computer name may have.
  EXPECT_FALSE(SetComputerNameA("SIXTEEN-LETTERS!"));
  EXPECT_FALSE(SetComputerNameA("a\\b"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Every layer that serves only this computer asks the same question; a bare
// "\\" names no computer.
TEST_F(Win32Test, AServerNameNamesThisComputerWithOrWithoutItsBackslashes) {
  ASSERT_TRUE(SetComputerNameA("Lib-Server1"));
  EXPECT_EQ(ThisComputerName(), u"Lib-Server1");
  EXPECT_EQ(ThisComputerNameA(), "Lib-Server1");
  const struct {
    const char16_t* server;
    bool local;
  } cases[] = {
      {nullptr, true},           {u"", true},           {u"Lib-Server1", true}, {u"\\\\Lib-Server1", true},
      {u"\\\\LIB-server1", true}, {u"lib-server1", true}, {u"\\\\", false},       {u"\\\\Other", false},
      {u"Lib-Server", false},    {u"\\Lib-Server1", false},
  };
  for (const auto& c : cases) {
    const std::string shown = c.server ? std::string(c.server, c.server + std::char_traits<char16_t>::length(c.server))
                                       : "(none)";
    EXPECT_EQ(IsThisComputer(c.server), c.local) << shown;
    // A view cannot be null, so the null case is asked as an empty one, which must count as local
    // too.
    EXPECT_EQ(IsThisComputer(std::u16string_view(c.server ? c.server : u"")), c.local) << shown;
    // The cast selects the narrow overload for null, where a bare nullptr would not say which
    // pointer type is meant.
    EXPECT_EQ(IsThisComputer(c.server ? shown.c_str() : static_cast<const char*>(nullptr)), c.local) << shown;
  }
}

}  // namespace
