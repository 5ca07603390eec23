#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/tests/fixture.h"
#include "storage/win32/win32util.h"

namespace {

// A fresh data root (C: mapped under it) and a temporary directory of its own.
class UtilTest : public Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    const char* old = std::getenv("TMPDIR");
    hadTmp_ = old != nullptr;
    if (old) oldTmp_ = old;
    std::filesystem::create_directories(Temp());
    setenv("TMPDIR", Temp().c_str(), 1);
  }
  void TearDown() override {
    UtilSetIdentityCalls(nullptr);
    if (hadTmp_) {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    Win32Test::TearDown();
  }
  std::string Temp() const { return Root() + "/tmp"; }

  static std::vector<std::string> Texts(UtilListNode* list) {
    std::vector<std::string> texts;
    for (; list; list = list->next) texts.emplace_back(UtilListMessageText(list));
    return texts;
  }
  static DWORD Word(UtilListNode* node, int i) {
    DWORD w = 0;
    std::memcpy(&w, UtilListPayload(node) + 4 * i, 4);
    return w;
  }

 private:
  bool hadTmp_ = false;
  std::string oldTmp_;
};

// ---- Paths ------------------------------------------------------------------

TEST(UtilParsePath, Forms) {
  struct Case {
    const char* path;
    BOOL ok;
    int code;
    DWORD error;
    BOOL network;
    int root, rest, share, shareEnd;  // offsets into the path; -1 for null
  } cases[] = {
      {"C:", FALSE, -9, 3, 0, 0, 0, 0, 0},
      {"C:\\", TRUE, 0, 0, FALSE, 0, 3, -1, -1},
      {"c:\\dir\\file", TRUE, 0, 0, FALSE, 0, 3, -1, -1},
      {"C:dir", FALSE, -9, 3, 0, 0, 0, 0, 0},
      {"C/\\x", FALSE, -9, 3, 0, 0, 0, 0, 0},
      {"", FALSE, -9, 3, 0, 0, 0, 0, 0},
      {"/native/path", FALSE, -9, 3, 0, 0, 0, 0, 0},
      {"\\\\srv", FALSE, -7, 1210, 0, 0, 0, 0, 0},
      {"\\\\srv\\", FALSE, -8, 1215, 0, 0, 0, 0, 0},
      {"\\\\srv\\\\x", FALSE, -8, 1215, 0, 0, 0, 0, 0},
      {"\\\\srv\\sh", TRUE, 0, 0, TRUE, 2, 8, 6, 8},
      {"\\\\srv\\sh\\", TRUE, 0, 0, TRUE, 2, 9, 6, 8},
      {"\\\\srv\\sh\\a\\b", TRUE, 0, 0, TRUE, 2, 9, 6, 8},
      {"\\x", FALSE, -11, 3, 0, 0, 0, 0, 0},
      {"\\\\", FALSE, -11, 3, 0, 0, 0, 0, 0},
      {"\\\\\\sh\\x", FALSE, -11, 3, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BOOL network = 7;
    const char *root = nullptr, *rest = nullptr, *share = nullptr, *shareEnd = nullptr;
    int code = 99;
    DWORD error = 99;
    const std::string path = c.path;
    ASSERT_EQ(UtilParsePath(path.c_str(), &network, &root, &rest, &share, &shareEnd, &code, &error), c.ok);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(error, c.error);
    if (!c.ok) continue;
    auto offset = [&](const char* p) { return p ? int(p - path.c_str()) : -1; };
    EXPECT_EQ(network, c.network);
    EXPECT_EQ(offset(root), c.root);
    EXPECT_EQ(offset(rest), c.rest);
    EXPECT_EQ(offset(share), c.share);
    EXPECT_EQ(offset(shareEnd), c.shareEnd);
  }
  int code = 0;
  DWORD error = 0;
  EXPECT_FALSE(UtilParsePath(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &code, &error));
  EXPECT_EQ(code, -11);
  EXPECT_EQ(error, 3u);
  // Every output may be left out.
  EXPECT_TRUE(UtilParsePath("\\\\srv\\sh\\x", nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(UtilTest, DriveCodesFollowTheDriveMap) {
  for (const char* dir : {"cd", "stick", "ram", "gone"}) std::filesystem::create_directories(Root() + "/" + dir);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "D:", Root() + "/cd\tcdrom"), 0u);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "E:", Root() + "/stick\tremovable"), 0u);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "R:", Root() + "/ram\tramdisk"), 0u);
  struct Case {
    const char* path;
    int driveCode;
  } cases[] = {
      {"C:\\some\\file.txt", -15}, {"D:\\setup\\disk1", -17}, {"E:\\", -14}, {"R:\\x", -18}, {"Q:\\x", -19},
  };
  for (const Case& c : cases) {
    int driveCode = 0, code = 99;
    EXPECT_EQ(UtilCheckPath(c.path, nullptr, &driveCode, &code), 1) << c.path;
    EXPECT_EQ(driveCode, c.driveCode) << c.path;
    EXPECT_EQ(code, 0);
  }
  int driveCode = 0, code = 0;
  DWORD error = 0;
  EXPECT_EQ(UtilCheckPath("C:", nullptr, &driveCode, &code, &error), 0);
  EXPECT_EQ(code, -9);
}

TEST_F(UtilTest, CheckPathWithAContextTellsAMissingRoot) {
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "M:", Root() + "/not-there"), 0u);
  LogonContext context;
  ASSERT_EQ(LogonContextAddAccessMethod(&context, 1, kLogonTryOwnIdentity, 0, nullptr), 1);
  int driveCode = 0, code = 0;
  DWORD error = 0;
  EXPECT_EQ(UtilCheckPath("M:\\dir", &context, &driveCode, &code, &error), 0);
  EXPECT_EQ(code, -21);
  EXPECT_EQ(error, 3u);
  EXPECT_EQ(UtilCheckPath("C:\\dir", &context, &driveCode, &code, &error), 1);
  EXPECT_EQ(driveCode, -15);
  LogonContextFree(&context);
}

TEST_F(UtilTest, CreateDirectoryPathMakesTheMissingLevelsWithoutMovingTheCurrentDirectory) {
  std::filesystem::create_directories(DriveC() + "/one");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  std::atomic<bool> stop{false}, moved{false};
  std::thread watcher([&] {
    char now[4096];
    while (!stop) {
      if (!getcwd(now, sizeof now) || std::strcmp(now, before) != 0) moved = true;
    }
  });

  UtilListNode* created = nullptr;
  UtilListNode* failed = nullptr;
  DWORD error = 99;
  int code = 99;
  const int made = UtilCreateDirectoryPath("C:\\one\\two\\three", &created, &failed, &error, &code);
  // More walks while the other thread keeps looking.
  for (int i = 0; i < 100; ++i) {
    const std::string more = "C:\\one\\many" + std::to_string(i) + "\\x\\y";
    EXPECT_EQ(UtilCreateDirectoryPath(more.c_str(), nullptr, nullptr, nullptr), 1);
  }
  stop = true;
  watcher.join();

  ASSERT_EQ(made, 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Texts(created), (std::vector<std::string>{"C:\\one\\two\\three", "C:\\one\\two"}));
  EXPECT_EQ(Word(created, 0), 0u);
  EXPECT_EQ(failed, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(DriveC() + "/one/two/three"));
  EXPECT_FALSE(moved);
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);

  // Present already: nothing created, success.
  UtilListNode* again = nullptr;
  EXPECT_EQ(UtilCreateDirectoryPath("C:\\one\\two\\three\\", &again, nullptr, &error), 1);
  EXPECT_EQ(again, nullptr);

  // The created directories come away again deepest first.
  UtilListNode* removed = nullptr;
  UtilListNode* notRemoved = nullptr;
  EXPECT_EQ(UtilRemoveDirectory(created, &removed, &notRemoved, &code, &error), 1);
  EXPECT_EQ(Texts(removed), Texts(created));
  EXPECT_EQ(notRemoved, nullptr);
  EXPECT_FALSE(Exists(DriveC() + "/one/two"));
  EXPECT_TRUE(Exists(DriveC() + "/one"));
  UtilListFree(&created);
  UtilListFree(&removed);
}

TEST_F(UtilTest, CreateDirectoryPathReportsTheLevelThatFails) {
  Put(DriveC() + "/one/file", "x");
  UtilListNode* created = nullptr;
  UtilListNode* failed = nullptr;
  DWORD error = 0;
  int code = 0;
  EXPECT_EQ(UtilCreateDirectoryPath("C:\\one\\file\\below", &created, &failed, &error, &code), 0);
  EXPECT_EQ(code, -10);
  EXPECT_EQ(error, DWORD(ERROR_DIRECTORY));
  EXPECT_EQ(created, nullptr);
  ASSERT_EQ(Texts(failed), (std::vector<std::string>{"C:\\one\\file"}));
  EXPECT_EQ(Word(failed, 0), 0u);
  EXPECT_EQ(Word(failed, 1), DWORD(ERROR_DIRECTORY));
  UtilListFree(&failed);

  // A drive that is not mapped, and a path that is not one.
  EXPECT_EQ(UtilCreateDirectoryPath("Q:\\a\\b", nullptr, nullptr, &error, &code), 0);
  EXPECT_EQ(code, -21);
  EXPECT_EQ(error, 3u);
  EXPECT_EQ(UtilCreateDirectoryPath("\\\\srv", nullptr, nullptr, &error, &code), 0);
  EXPECT_EQ(code, -7);
  EXPECT_EQ(error, 1210u);
}

TEST_F(UtilTest, PathPrefixesComeDeepestFirst) {
  UtilListNode* prefixes = nullptr;
  ASSERT_EQ(UtilGetPathPrefixes("\\\\srv\\share\\a\\\\b\\c", &prefixes), 1);
  EXPECT_EQ(Texts(prefixes),
            (std::vector<std::string>{"\\\\srv\\share\\a\\\\b\\c", "\\\\srv\\share\\a\\\\b", "\\\\srv\\share\\a"}));
  UtilListFree(&prefixes);
}

TEST_F(UtilTest, DirectoryQueriesAndBuiltPaths) {
  UtilString text;
  ASSERT_EQ(UtilGetTempDirectory(&text), 1);
  EXPECT_EQ(std::string(text.Get()), Temp() + "/");
  // Longer than the first 50-byte try.
  const std::string deep = Temp() + "/a-temporary-directory-with-a-rather-long-name-indeed";
  std::filesystem::create_directories(deep);
  setenv("TMPDIR", deep.c_str(), 1);
  ASSERT_EQ(UtilGetTempDirectory(&text), 1);
  EXPECT_EQ(std::string(text.Get()), deep + "/");

  ASSERT_EQ(UtilSetCurrentDirectory("C:\\"), 1);
  ASSERT_EQ(UtilGetCurrentDirectory(&text), 1);
  EXPECT_STREQ(text.Get(), "C:\\");
  int code = 0;
  DWORD error = 0;
  EXPECT_EQ(UtilSetCurrentDirectory("C:\\missing\\dir", &code, &error), 0);
  EXPECT_EQ(code, -21);
  ASSERT_EQ(UtilGetSystemDirectory(&text), 1);
  EXPECT_EQ(std::string(text.Get()), Root() + "/system");
  ASSERT_EQ(UtilGetFullPathName("C:\\a\\..\\b", &text), 1);
  EXPECT_STREQ(text.Get(), "C:\\b");
  EXPECT_EQ(UtilGetShortPathName("C:\\missing", &text, &code, &error), 0);
  EXPECT_EQ(code, -11);
  EXPECT_EQ(text.Get(), nullptr);

  struct Case {
    const char* directory;
    const char* name;
    BOOL quote;
    const char* path;
  } cases[] = {
      {"C:\\dir", "f.txt", FALSE, "C:\\dir\\f.txt"}, {"C:\\dir\\", "f.txt", FALSE, "C:\\dir\\f.txt"},
      {"", "f.txt", FALSE, "f.txt"},                 {"C:\\dir", "f.txt", TRUE, "\"C:\\dir\\f.txt\""},
      {"/srv/lib/", "f", FALSE, "/srv/lib/f"},             {nullptr, nullptr, FALSE, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(UtilBuildPath(&text, c.directory, c.name, c.quote), 1);
    EXPECT_STREQ(text.Get(), c.path);
  }

  UtilString full, name, directory;
  ASSERT_EQ(UtilGetModulePath(nullptr, &full, &name, &directory), 1);
  EXPECT_EQ(std::string(directory.Get()) + "/" + name.Get(), full.Get());
  EXPECT_STREQ(name.Get(), "storage_tests");
}

// ---- Files ------------------------------------------------------------------

TEST_F(UtilTest, TempFilesTakeTheFirstFreeNumber) {
  std::filesystem::create_directories(DriveC() + "/t");
  UtilString name;
  HANDLE handle = nullptr;
  ASSERT_EQ(UtilCreateTempFile("C:\\t", "pre", &name, nullptr), 1);
  EXPECT_STREQ(name.Get(), "C:\\t\\pre0.TMP");
  EXPECT_FALSE(Exists(DriveC() + "/t/pre0.TMP"));  // only the name was reserved
  ASSERT_EQ(UtilCreateTempFile("C:\\t", "pre", &name, &handle), 1);
  EXPECT_STREQ(name.Get(), "C:\\t\\pre0.TMP");
  EXPECT_TRUE(Exists(DriveC() + "/t/pre0.TMP"));
  CloseHandle(handle);

  for (int n = 0; n < 50; ++n) Put(DriveC() + "/t/prefix" + std::to_string(n) + ".TMP");
  int code = 0;
  DWORD error = 0;
  EXPECT_EQ(UtilCreateTempFile("C:\\t", "prefix", &name, &handle, &code, &error), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, 80u);
  EXPECT_EQ(name.Get(), nullptr);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(UtilCreateTempFile("C:\\t", nullptr, &name, nullptr, &code, &error), 0);
  EXPECT_EQ(error, 87u);

  // Base and number together have at most eight characters.
  Put(DriveC() + "/t/longname0.dat");
  Put(DriveC() + "/t/longnam0.dat");
  ASSERT_EQ(UtilCreateUniqueFile("C:\\t", "longname.dat", &name, nullptr), 1);
  EXPECT_STREQ(name.Get(), "C:\\t\\longnam1.dat");
  ASSERT_EQ(UtilCreateUniqueFile("C:\\t", "README", &name, nullptr), 1);
  EXPECT_STREQ(name.Get(), "C:\\t\\README0");
}

TEST_F(UtilTest, CopyOverAReadOnlyTarget) {
  Put(DriveC() + "/src.txt", "source bytes");
  Put(DriveC() + "/dst.txt", "old");
  ASSERT_TRUE(SetFileAttributesA("C:\\dst.txt", FILE_ATTRIBUTE_READONLY));
  FILETIME old{};
  old.dwHighDateTime = 0x01D00000;  // some day in 2014
  ASSERT_EQ(UtilSetFileTimes("C:\\src.txt", nullptr, &old, &old), 1);

  DWORD error = 99;
  ASSERT_EQ(UtilCopyFile("C:\\src.txt", "C:\\dst.txt", &error), 1);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Get(DriveC() + "/dst.txt"), "source bytes");
  EXPECT_EQ(GetFileAttributesA("C:\\dst.txt"), FILE_ATTRIBUTE_NORMAL);
  FILETIME write{};
  ASSERT_EQ(UtilGetFileTimes("C:\\dst.txt", nullptr, nullptr, &write, FALSE), 1);
  EXPECT_EQ(CompareFileTime(&write, &old), 0);

  // A read-only source stays so, and so does its copy.
  ASSERT_TRUE(SetFileAttributesA("C:\\src.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(UtilCopyFile("C:\\src.txt", "C:\\dst.txt", &error), 1);
  EXPECT_EQ(GetFileAttributesA("C:\\src.txt"), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesA("C:\\dst.txt"), FILE_ATTRIBUTE_READONLY);

  EXPECT_EQ(UtilCopyFile("C:\\missing.txt", "C:\\dst.txt", &error), 0);
  EXPECT_EQ(error, 2u);
}

TEST_F(UtilTest, FileTimesAndDeletion) {
  int code = 0;
  DWORD error = 0;
  FILETIME write{};
  EXPECT_EQ(UtilGetFileTimes("C:\\missing.txt", nullptr, nullptr, &write, FALSE, &code, &error), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, 2u);

  Put(DriveC() + "/ro.txt", "x");
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(UtilDeleteFile("C:\\ro.txt", &error), 1);
  EXPECT_FALSE(Exists(DriveC() + "/ro.txt"));
  EXPECT_EQ(UtilDeleteFile("C:\\dir\\..", &error), 1);
  EXPECT_EQ(UtilDeleteFile("C:\\missing.txt", &error), 0);
  EXPECT_EQ(error, 2u);
  EXPECT_EQ(UtilDeleteFileRetrying("C:\\missing.txt", 0, &code, &error), 1);
  Put(DriveC() + "/ro.txt", "x");
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(UtilDeleteFileRetrying("C:\\ro.txt", 0, &code, &error), 1);
  EXPECT_FALSE(Exists(DriveC() + "/ro.txt"));
}

TEST_F(UtilTest, TreeDeletionRemovesLinksAndLeavesWhatTheyPointAt) {
  const std::string outside = Root() + "/outside";
  Put(outside + "/keep.txt", "keep");
  Put(DriveC() + "/tree/sub/deep/f.txt", "f");
  Put(DriveC() + "/tree/a.txt", "a");
  chmod((DriveC() + "/tree/a.txt").c_str(), 0444);
  ASSERT_EQ(symlink(outside.c_str(), (DriveC() + "/tree/link").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (DriveC() + "/tree/sub/filelink").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (DriveC() + "/toplink").c_str()), 0);

  int code = 99;
  DWORD error = 99;
  EXPECT_EQ(UtilDeleteDirectoryTree("C:\\tree", &code, &error), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(error, 0u);
  EXPECT_FALSE(Exists(DriveC() + "/tree"));
  EXPECT_EQ(Get(outside + "/keep.txt"), "keep");

  // The directory named is itself a link: the link goes.
  EXPECT_EQ(UtilDeleteDirectoryTree("C:\\toplink", &code, &error), 1);
  EXPECT_FALSE(Exists(DriveC() + "/toplink"));
  EXPECT_EQ(Get(outside + "/keep.txt"), "keep");

  EXPECT_EQ(UtilDeleteDirectoryTree("C:\\tree", &code, &error), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, 3u);
  Put(DriveC() + "/plain.txt");
  EXPECT_EQ(UtilDeleteDirectoryTree("C:\\plain.txt", &code, &error), 0);
  EXPECT_EQ(error, DWORD(ERROR_DIRECTORY));
}

TEST_F(UtilTest, SpawnCopyRunsFromAPrivateDirectory) {
  // The program reports where it runs from and its directory's mode.
  const std::string program = DriveC() + "/bin/report.sh";
  Put(program,
      "#!/bin/sh\n"
      "stat -c %a \"$(dirname \"$0\")\" > \"$1.part\"\n"
      "echo \"$0\" >> \"$1.part\"\n"
      "mv \"$1.part\" \"$1\"\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::string report = Root() + "/report.txt";

  UtilString copy;
  int code = 99;
  DWORD error = 99;
  ASSERT_EQ(UtilSpawnCopy("C:\\bin\\report.sh", "report", report.c_str(), &copy, &code, &error), 1)
      << code << " " << error;
  EXPECT_EQ(code, 0);
  // The copy's path is in Windows form; where it lies on disk:
  std::string copyPath;
  ASSERT_EQ(Win32NativePathA(copy.Get(), &copyPath), 0u);
  const std::string directory = std::filesystem::path(copyPath).parent_path().string();
  EXPECT_EQ(std::filesystem::path(copyPath).filename(), "VORSK0.TMP");
  EXPECT_EQ(std::filesystem::path(directory).parent_path().string(), Temp());
  struct stat st {};
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Exists(report) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Get(report), "700\n" + copyPath + "\n");

  EXPECT_EQ(UtilSpawnCopy("C:\\bin\\missing", "x", nullptr, &copy, &code, &error), 0);
  EXPECT_EQ(code, -5);
  EXPECT_EQ(error, 2u);
  EXPECT_EQ(UtilSpawnCopy(nullptr, "x", nullptr, &copy, &code, &error), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, 87u);
}

// ---- Packed and compressed files ----------------------------------------------

std::string PackedHeader(const std::string& name, uint32_t size, const char* signature) {
  std::string bytes(520, '\0');
  bytes.replace(0, name.size(), name);
  for (int i = 0; i < 4; ++i) bytes[260 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  bytes.replace(264, 4, signature, 4);
  return bytes;
}

TEST_F(UtilTest, PackedHeaderResults) {
  std::filesystem::create_directories(DriveC() + "/adir");
  Put(DriveC() + "/good.pak", PackedHeader("SETUP.EXE", 0x00012345, "DOVO") + "payload");
  Put(DriveC() + "/short.pak", PackedHeader("SETUP.EXE", 1, "DOVO").substr(0, 519));
  Put(DriveC() + "/wrong.pak", PackedHeader("SETUP.EXE", 1, "DOVE"));
  Put(DriveC() + "/noname.pak", PackedHeader(std::string(260, 'N'), 1, "DOVO"));
  struct Case {
    const char* path;
    int result;
  } cases[] = {
      {"C:\\good.pak", 0},   {nullptr, 1},          {"C:\\missing.pak", 2}, {"C:\\adir", 3},
      {"C:\\short.pak", 4},  {"C:\\wrong.pak", 4},  {"C:\\noname.pak", 4},
  };
  for (const Case& c : cases) {
    UtilString name;
    DWORD size = 7;
    EXPECT_EQ(UtilReadPackedHeader(c.path, &name, &size), c.result) << (c.path ? c.path : "null");
    if (c.result == 0) {
      EXPECT_STREQ(name.Get(), "SETUP.EXE");
      EXPECT_EQ(size, 0x00012345u);
    } else {
      EXPECT_EQ(name.Get(), nullptr);
      EXPECT_EQ(size, 7u);
    }
  }
}

TEST_F(UtilTest, UncompressedSizesAndExpandedNames) {
  // 53 5A 44 44 88 F0 27 33 | 'A' | 'E' | 40 E2 01 00 (123456) | payload
  Put(DriveC() + "/dist/SETUP.EX_", std::string("\x53\x5A\x44\x44\x88\xF0\x27\x33" "AE\x40\xE2\x01\x00", 14) + "zz");
  Put(DriveC() + "/dist/plain.txt", "twelve bytes");
  Put(DriveC() + "/dist/good.pak", PackedHeader("SETUP.EXE", 777, "DOVO"));
  struct Case {
    const char* path;
    DWORD size;
    const char* name;
  } cases[] = {
      {"C:\\dist\\SETUP.EX_", 123456, "SETUP.EXE"},
      {"C:\\dist\\plain.txt", 12, "plain.txt"},
      {"C:\\dist\\good.pak", 777, "good.pak"},
  };
  for (const Case& c : cases) {
    DWORD size = 0;
    EXPECT_EQ(UtilGetUncompressedSize(c.path, &size), 1) << c.path;
    EXPECT_EQ(size, c.size) << c.path;
    UtilString name;
    EXPECT_EQ(UtilGetExpandedName(c.path, &name), 1) << c.path;
    EXPECT_STREQ(name.Get(), c.name);
  }
  DWORD size = 5;
  int code = 0;
  DWORD error = 0;
  EXPECT_EQ(UtilGetUncompressedSize("C:\\dist\\missing", &size, &code, &error), 0);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(error, 6u);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(UtilLzErrorToWin32(LZERROR_READ), 30u);
  EXPECT_EQ(UtilLzErrorToWin32(LZERROR_UNKNOWNALG), 11u);
}

// ---- Registry -----------------------------------------------------------------

TEST_F(UtilTest, RegistryValuesThroughTheEngineCalls) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Veltra\\Dial", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            0);
  RegCloseKey(key);
  ASSERT_EQ(UtilRegSetValue(HKEY_CURRENT_USER, "Software\\Veltra\\Dial", "RemoteAccess", REG_SZ, "Office", 7), 1);
  const DWORD retries = 3;
  ASSERT_EQ(UtilRegSetValue(HKEY_CURRENT_USER, "Software\\Veltra\\Dial", "Retries", REG_DWORD, &retries, 4), 1);

  UtilString text;
  DWORD status = 99;
  EXPECT_NE(UtilRegQueryStringValue(HKEY_CURRENT_USER, "Software\\Veltra\\Dial", "RemoteAccess", &text, &status), 0);
  EXPECT_STREQ(text.Get(), "Office");
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(UtilRegQueryStringValue(HKEY_CURRENT_USER, "Software\\Veltra\\Dial", "Missing", &text, &status), 0);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(text.Get(), nullptr);
  // The key itself when no subkey is given.
  ASSERT_EQ(UtilRegOpenKey(HKEY_CURRENT_USER, "Software\\Veltra\\Dial", KEY_READ, &key), 1);
  EXPECT_NE(UtilRegQueryStringValue(key, nullptr, "RemoteAccess", &text, &status), 0);
  EXPECT_STREQ(text.Get(), "Office");
  RegCloseKey(key);

  DWORD value = 0;
  EXPECT_EQ(UtilRegQueryDword(HKEY_CURRENT_USER, "Software\\Veltra\\Dial", "Retries", &value, nullptr), 1);
  EXPECT_EQ(value, 3u);
  value = 42;
  EXPECT_EQ(UtilRegQueryDword(HKEY_CURRENT_USER, "Software\\Veltra\\Dial", "RemoteAccess", &value, nullptr), 0);
  EXPECT_EQ(UtilRegQueryDword(HKEY_CURRENT_USER, "Software\\Veltra\\Nothing", "Retries", &value, nullptr), 0);
  EXPECT_EQ(value, 42u);

  int code = 0;
  DWORD error = 0;
  EXPECT_EQ(UtilRegOpenKey(HKEY_CURRENT_USER, nullptr, KEY_READ, &key, &code, &error), 0);
  EXPECT_EQ(error, 13u);
  EXPECT_EQ(UtilRegDeleteValuePath(HKEY_CURRENT_USER, "Software\\Veltra\\Dial\\Retries", &code, &error), 1);
  EXPECT_EQ(UtilRegQueryDword(HKEY_CURRENT_USER, "Software\\Veltra\\Dial", "Retries", &value), 0);
  EXPECT_EQ(UtilRegDeleteValuePath(HKEY_CURRENT_USER, "NoBackslash", &code, &error), 0);
  EXPECT_EQ(error, 87u);
}

TEST_F(UtilTest, RegistryTreeDeletionGoesChildrenFirst) {
  for (const char* path : {"Software\\T\\a\\b\\c", "Software\\T\\a\\b\\d", "Software\\T\\a\\e", "Software\\T\\keep"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    const DWORD one = 1;
    RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    RegCloseKey(key);
  }
  // A plain key deletion refuses a key with subkeys; the tree deletion does not.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\T\\a"), 5);
  EXPECT_EQ(UtilRegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\T\\a"), 0);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T\\a", 0, KEY_READ, &key), 2);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T\\keep", 0, KEY_READ, &key), 0);
  RegCloseKey(key);

  EXPECT_EQ(UtilRegDeleteKeyTree(HKEY_CURRENT_USER, ""), 1010);
  EXPECT_EQ(UtilRegDeleteKeyTree(HKEY_CURRENT_USER, nullptr), 1010);
  EXPECT_EQ(UtilRegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\T\\missing"), 2);

  int code = 0;
  DWORD error = 0;
  EXPECT_EQ(UtilRegDeleteKeyTreePath(HKEY_CURRENT_USER, "Software\\T", &code, &error), 1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &key), 2);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), 0);
  RegCloseKey(key);
}

// ---- Texts --------------------------------------------------------------------

TEST(UtilTexts, LocalAllocCopies) {
  WCHAR* wide = nullptr;
  ASSERT_TRUE(UtilAnsiToWideAlloc("caf\xE9", &wide));  // 1252
  EXPECT_EQ(std::u16string(wide), u"caf\u00E9");
  ASSERT_TRUE(UtilAppendWideAlloc(&wide, u"!"));
  EXPECT_EQ(std::u16string(wide), u"caf\u00E9!");
  char* narrow = nullptr;
  ASSERT_TRUE(UtilWideToAnsiAlloc(wide, &narrow));
  EXPECT_STREQ(narrow, "caf\xE9!");
  char* copy = nullptr;
  ASSERT_TRUE(UtilDupAnsiAlloc(narrow, &copy));
  EXPECT_STREQ(copy, narrow);
  EXPECT_NE(copy, narrow);
  WCHAR* wideCopy = nullptr;
  ASSERT_TRUE(UtilDupWideAlloc(wide, &wideCopy));
  EXPECT_EQ(std::u16string(wideCopy), std::u16string(wide));
  UtilLocalFree(&wide);
  UtilLocalFree(&wideCopy);
  UtilLocalFree(&narrow);
  UtilLocalFree(&copy);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(copy, nullptr);
  UtilLocalFree(&copy);  // a null buffer is left alone

  wide = reinterpret_cast<WCHAR*>(1);
  EXPECT_FALSE(UtilAnsiToWideAlloc(nullptr, &wide));
  EXPECT_EQ(wide, nullptr);
  EXPECT_FALSE(UtilDupAnsiAlloc(nullptr, &copy));
}

// ---- Log-on context and the access test -------------------------------------------

// A pretend world for the identity calls: who the thread is, which
// connection was made last, and what the directory check answers to whom.
struct FakeWorld {
  std::string identity = "self";
  std::string connectedAs;
  bool revertFails = false;
  std::map<std::string, DWORD> answers;  // absent: access denied
  std::set<std::string> accepted;        // users a connection takes; "-" is the default connection
  std::vector<std::string> calls;
  std::vector<std::string> checkedPaths;
};
FakeWorld* g_world = nullptr;

BOOL FakeRevert() {
  g_world->calls.push_back("revert");
  if (g_world->revertFails) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  g_world->identity = "self";
  return TRUE;
}

BOOL FakeImpersonate(HANDLE token) {
  const std::string who = "tok" + std::to_string(reinterpret_cast<intptr_t>(token));
  g_world->calls.push_back("imp:" + who);
  g_world->identity = who;
  return TRUE;
}

DWORD FakeConnect(LPNETRESOURCEA resource, LPCSTR password, LPCSTR user, DWORD) {
  const std::string who = user ? user : "-";
  g_world->calls.push_back("conn:" + who);
  EXPECT_EQ(resource->dwType, RESOURCETYPE_DISK);
  if (user) {
    EXPECT_STREQ(password, ("pw-" + who).c_str());
  }
  if (!g_world->accepted.count(who)) return ERROR_LOGON_FAILURE;
  g_world->connectedAs = who;
  return NO_ERROR;
}

DWORD FakeCheck(const char* path) {
  const std::string& w = g_world->identity;
  const std::string who = w != "self" ? w : (g_world->connectedAs.empty() ? "self" : g_world->connectedAs);
  g_world->calls.push_back("check@" + who);
  g_world->checkedPaths.emplace_back(path);
  const auto it = g_world->answers.find(who);
  return it == g_world->answers.end() ? ERROR_ACCESS_DENIED : it->second;
}

const UtilIdentityCalls kFakes = {FakeRevert, FakeImpersonate, FakeConnect, FakeCheck};

// Puts the fakes in place for one world, and the system's calls back after.
class FakeIdentity {
 public:
  explicit FakeIdentity(FakeWorld* world) {
    g_world = world;
    UtilSetIdentityCalls(&kFakes);
  }
  ~FakeIdentity() {
    UtilSetIdentityCalls(nullptr);
    g_world = nullptr;
  }
  FakeIdentity(const FakeIdentity&) = delete;
  FakeIdentity& operator=(const FakeIdentity&) = delete;
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
  return s;
}

// Two tokens (tok1 at index 0, tok2 at 1); pairs alice and bob for SRV,
// carol for OTHER.
void FillContext(LogonContext* context) {
  ASSERT_EQ(LogonContextAddToken(context, reinterpret_cast<HANDLE>(1), FALSE, nullptr), 1);
  ASSERT_EQ(LogonContextAddToken(context, reinterpret_cast<HANDLE>(2), FALSE, nullptr), 1);
  ASSERT_EQ(LogonContextAddCredentials(context, "SRV", "alice", "pw-alice"), 1);
  ASSERT_EQ(LogonContextAddCredentials(context, "\\\\srv", "bob", "pw-bob"), 1);
  ASSERT_EQ(LogonContextAddCredentials(context, "OTHER", "carol", "pw-carol"), 1);
}

TEST(UtilAccessTest, MethodFlags) {
  struct Case {
    const char* name;
    DWORD flags, start;
    std::map<std::string, DWORD> answers;
    std::set<std::string> accepted;
    int result;
    BOOL accessible;
    int code;
    DWORD error;
    const char* calls;
  } cases[] = {
      {"skip", 0x40, 0, {}, {}, 1, FALSE, 0, 0, "revert"},
      {"tokens, the second reaches", 0x02, 0, {{"tok2", 0}}, {}, 1, TRUE, 0, 0,
       "revert imp:tok1 check@tok1 revert imp:tok2 check@tok2"},
      {"tokens, none reaches", 0x02, 0, {}, {}, 0, FALSE, -22, 5,
       "revert imp:tok1 check@tok1 revert imp:tok2 check@tok2 revert"},
      {"tokens, missing path ends the test", 0x02, 0, {{"tok1", 3}}, {}, 1, FALSE, 0, 0,
       "revert imp:tok1 check@tok1 revert"},
      {"tokens, another failure", 0x02, 0, {{"tok1", 53}}, {}, 0, FALSE, 1, 53, "revert imp:tok1 check@tok1 revert"},
      {"start index ignored without 0x10/0x20", 0x02, 1, {{"tok1", 0}}, {}, 1, TRUE, 0, 0,
       "revert imp:tok1 check@tok1"},
      {"only the start token", 0x10, 1, {{"tok2", 0}}, {}, 1, TRUE, 0, 0, "revert imp:tok2 check@tok2"},
      {"only the start token 0", 0x10, 0, {{"tok2", 0}}, {}, 0, FALSE, -22, 5, "revert imp:tok1 check@tok1 revert"},
      {"start index skips credentials", 0x30, 1, {{"alice", 0}}, {"alice"}, 0, FALSE, -22, 5,
       "revert imp:tok2 check@tok2 revert"},
      {"only the first pair", 0x20, 0, {{"alice", 0}}, {"alice", "bob"}, 1, TRUE, 0, 0,
       "revert conn:alice check@alice"},
      {"first pair refused", 0x20, 0, {{"bob", 0}}, {"bob"}, 0, FALSE, -22, 5, "revert conn:alice"},
      {"default connection", 0x08, 0, {{"-", 0}}, {"-"}, 1, TRUE, 0, 0, "revert conn:- check@-"},
      {"default connection denied", 0x08, 0, {}, {"-"}, 0, FALSE, -22, 5, "revert conn:- check@-"},
      {"own identity", 0x01, 0, {{"self", 0}}, {}, 1, TRUE, 0, 0, "revert check@self"},
      {"own identity, missing", 0x01, 0, {{"self", 2}}, {}, 1, FALSE, 0, 0, "revert check@self"},
      {"0x04 alone tries nothing", 0x04, 0, {{"self", 0}}, {"alice"}, 0, FALSE, -22, 5, "revert"},
      {"all, through bob", 0x0F, 0, {{"bob", 0}}, {"alice", "bob"}, 1, TRUE, 0, 0,
       "revert imp:tok1 check@tok1 revert imp:tok2 check@tok2 revert conn:alice check@alice conn:bob check@bob"},
      {"all, down to own identity", 0x0F, 0, {{"self", 0}}, {}, 1, TRUE, 0, 0,
       "revert imp:tok1 check@tok1 revert imp:tok2 check@tok2 revert conn:alice conn:bob conn:- check@self"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld world;
    world.answers = c.answers;
    world.accepted = c.accepted;
    FakeIdentity fakes(&world);
    LogonContext context;
    FillContext(&context);
    ASSERT_EQ(LogonContextAddAccessMethod(&context, 1, c.flags, c.start, nullptr), 1);
    BOOL accessible = 7;
    int code = 99;
    DWORD error = 99;
    EXPECT_EQ(LogonContextTestAccess(&context, "\\\\SRV\\share\\dir", 1, FALSE, &accessible, &code, &error),
              c.result);
    EXPECT_EQ(accessible, c.accessible);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Joined(world.calls), c.calls);
    LogonContextFree(&context);
  }
}

TEST(UtilAccessTest, RevertFailureAndParentFlag) {
  FakeWorld world;
  FakeIdentity fakes(&world);
  LogonContext context;
  FillContext(&context);
  ASSERT_EQ(LogonContextAddAccessMethod(&context, 1, kLogonTryOwnIdentity, 0, nullptr), 1);
  world.answers["self"] = 0;
  BOOL accessible = FALSE;
  EXPECT_EQ(LogonContextTestAccess(&context, "\\\\SRV\\share\\dir\\file", 1, TRUE, &accessible), 1);
  EXPECT_EQ(world.checkedPaths, (std::vector<std::string>{"\\\\SRV\\share\\dir"}));
  world.revertFails = true;
  int code = 0;
  DWORD error = 0;
  EXPECT_EQ(LogonContextTestAccess(&context, "\\\\SRV\\share", 1, FALSE, &accessible, &code, &error), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, 5u);
  // No such method.
  EXPECT_EQ(LogonContextTestAccess(&context, "\\\\SRV\\share", 7, FALSE, &accessible, &code, &error), 0);
  EXPECT_EQ(error, 87u);
  LogonContextFree(&context);
}

TEST(UtilAccessTest, APairIsOfferedOnlyToItsServer) {
  for (const char* path : {"\\\\B\\share\\x", "\\\\a\\share\\x", "C:\\x"}) {
    SCOPED_TRACE(path);
    FakeWorld world;
    world.accepted = {"alice", "-"};
    FakeIdentity fakes(&world);
    LogonContext context;
    ASSERT_EQ(LogonContextAddCredentials(&context, "\\\\A", "alice", "pw-alice"), 1);
    ASSERT_EQ(LogonContextAddAccessMethod(&context, 1, kLogonAllMethods, 0, nullptr), 1);
    ASSERT_EQ(LogonContextAddAccessMethod(&context, 0, kLogonOnlyStartCredentials, 0, nullptr), 1);
    LogonContextTestAccess(&context, path, 1, FALSE, nullptr);
    LogonContextTestAccess(&context, path, 0, FALSE, nullptr);
    const std::string calls = Joined(world.calls);
    const bool offered = calls.find("conn:alice") != std::string::npos;
    EXPECT_EQ(offered, std::string(path) == "\\\\a\\share\\x") << calls;
    LogonContextFree(&context);
  }
}

TEST(UtilLogonContext, ListsAndIndexes) {
  LogonContext context;
  DWORD index = 99;
  ASSERT_EQ(LogonContextAddToken(&context, reinterpret_cast<HANDLE>(5), FALSE, &index), 1);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(LogonContextAddToken(&context, reinterpret_cast<HANDLE>(6), FALSE, &index), 1);
  EXPECT_EQ(index, 1u);
  HANDLE token = nullptr;
  ASSERT_EQ(LogonContextFindToken(&context, 1, &token, nullptr), 1);
  EXPECT_EQ(token, reinterpret_cast<HANDLE>(6));
  EXPECT_EQ(LogonContextFindToken(&context, 2, &token, nullptr), 0);

  ASSERT_EQ(LogonContextAddAccessMethod(&context, 1, 0x02, 0, &index), 1);
  EXPECT_EQ(index, 1u);
  ASSERT_EQ(LogonContextAddAccessMethod(&context, 9, 0x10, 1, &index), 1);
  EXPECT_EQ(index, 256u);  // one method before it, + 255
  DWORD flags = 0, start = 0;
  ASSERT_EQ(LogonContextFindTokenEx(&context, 256, &flags, &start), 1);
  EXPECT_EQ(flags, 0x10u);
  EXPECT_EQ(start, 1u);

  int code = 0;
  DWORD error = 0;
  EXPECT_EQ(LogonContextAddCredentials(&context, "SRV", "", "", &index, &code, &error), 0);
  EXPECT_EQ(error, 87u);
  EXPECT_EQ(LogonContextAddCredentials(&context, "\\\\", "u", "p", &index, &code, &error), 0);
  EXPECT_EQ(LogonContextAddCredentials(&context, nullptr, "u", "p", &index, &code, &error), 0);
  ASSERT_EQ(LogonContextAddCredentials(&context, "\\\\SRV", "", "secret", &index), 1);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(LogonContextAddCredentials(&context, "SRV2", "user", nullptr, &index), 1);
  EXPECT_EQ(index, 1u);
  const char *server = nullptr, *user = nullptr, *password = nullptr;
  ASSERT_EQ(LogonContextFindCredentials(&context, 0, &server, &user, &password), 1);
  EXPECT_STREQ(server, "SRV");
  EXPECT_STREQ(user, "");
  EXPECT_STREQ(password, "secret");
  // The system's identity calls: a handle the layer did not issue.
  EXPECT_EQ(LogonContextImpersonate(&context, 0, &code, &error), 0);
  EXPECT_EQ(error, 6u);
  EXPECT_EQ(LogonContextRevert(&context), 1);
  LogonContextFree(&context);
  EXPECT_EQ(context.tokens, nullptr);
  EXPECT_EQ(context.passwords, nullptr);
}

}  // namespace
