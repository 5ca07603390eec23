#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/win32/tests/fixture.h"

namespace {

std::vector<std::string> Find(const std::string& pattern, DWORD* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  *error = h == INVALID_HANDLE_VALUE ? GetLastError() : NO_ERROR;
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  return names;
}

using Names = std::vector<std::string>;

TEST_F(Win32Test, PatternsMatchAsWindowsMatches) {
  for (const char* name : {"readme", "setup.ex_", "Setup.EXE", "a.txt", "ab.txt", "abc.txt"}) {
    Put(DriveC() + "/dist/" + name, "x");
  }
  std::filesystem::create_directory(DriveC() + "/dist/Sub");
  struct Case {
    const char* pattern;
    Names names;
    DWORD error;
  } cases[] = {
      {"C:\\dist\\*.*", {".", "..", "a.txt", "ab.txt", "abc.txt", "readme", "setup.ex_", "Setup.EXE", "Sub"}, 0},
      {"C:\\dist\\*", {".", "..", "a.txt", "ab.txt", "abc.txt", "readme", "setup.ex_", "Setup.EXE", "Sub"}, 0},
      {"C:\\dist\\?.txt", {"a.txt"}, 0},
      {"C:\\dist\\a?.txt", {"a.txt", "ab.txt"}, 0},  // "?" may be nothing before a dot
      {"C:\\dist\\a??.txt", {"a.txt", "ab.txt", "abc.txt"}, 0},
      {"C:\\dist\\*.TXT", {"a.txt", "ab.txt", "abc.txt"}, 0},
      {"C:\\dist\\SETUP.*", {"setup.ex_", "Setup.EXE"}, 0},
      {"C:\\dist\\setup.ex?", {"setup.ex_", "Setup.EXE"}, 0},
      {"C:\\dist\\readme.*", {"readme"}, 0},
      {"C:\\dist\\*.", {"readme", "Sub"}, 0},
      {"C:/DIST/setup.exe", {"Setup.EXE"}, 0},  // no wildcard: that name, in any case
      {"C:\\dist\\sub", {"Sub"}, 0},
      {"C:\\dist\\x*", {}, ERROR_FILE_NOT_FOUND},
      {"C:\\dist\\", {}, ERROR_FILE_NOT_FOUND},
      {"C:\\nodir\\*", {}, ERROR_PATH_NOT_FOUND},
      {"C:\\dist\\a|*", {}, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(Find(c.pattern, &error), c.names) << c.pattern;
    EXPECT_EQ(error, c.error) << c.pattern;
  }
}

TEST_F(Win32Test, ANameWithoutWildcardsIsThatEntryWhenPresentAsSpelled) {
  for (const char* name : {"data.bin", "Data.bin", "DATA.BIN"}) Put(DriveC() + "/d/" + name, name);
  DWORD error = 0;
  EXPECT_EQ(Find("C:\\d\\Data.bin", &error), (Names{"Data.bin"}));
  EXPECT_EQ(Find("C:\\d\\data.bin", &error), (Names{"data.bin"}));
  EXPECT_EQ(Find("C:\\d\\data.BIN", &error), (Names{"DATA.BIN", "Data.bin", "data.bin"}));  // each in another case
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA("C:\\d\\DATA.BIN", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 8u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(FindNextFileA(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
}

TEST_F(Win32Test, DotEntriesEverywhereButDriveRoots) {
  Put(DriveC() + "/f");
  std::filesystem::create_directory(DriveC() + "/sub");
  DWORD error = 0;
  EXPECT_EQ(Find("C:\\*.*", &error), (Names{"f", "sub"}));
  EXPECT_EQ(Find("C:\\sub\\*", &error), (Names{".", ".."}));
  ASSERT_TRUE(SetComputerNameA("HOST"));
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "S", DriveC()), NO_ERROR);
  EXPECT_EQ(Find("\\\\HOST\\S\\*", &error), (Names{".", "..", "f", "sub"}));
  const Names top = Find("/*", &error);
  EXPECT_FALSE(top.empty());
  EXPECT_EQ(std::count(top.begin(), top.end(), "."), 0);
}

TEST_F(Win32Test, FindDataDescribesEachEntry) {
  Put(DriveC() + "/d/file.bin", std::string(1234, 'z'));
  std::filesystem::create_directory(DriveC() + "/d/inner");
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"C:\\d\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::u16string> seen;
  do {
    seen.push_back(data.cFileName);
    const std::u16string name = data.cFileName;
    if (name == u"file.bin") {
      EXPECT_EQ(data.nFileSizeLow, 1234u);
      EXPECT_EQ(data.nFileSizeHigh, 0u);
      EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
      EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    } else {
      EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY) << std::string(name.begin(), name.end());
      EXPECT_EQ(data.nFileSizeLow, 0u);
    }
    EXPECT_EQ(data.cAlternateFileName[0], 0);
  } while (FindNextFileW(h, &data));
  EXPECT_EQ(seen, (std::vector<std::u16string>{u".", u"..", u"file.bin", u"inner"}));
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(CloseHandle(h));  // a search ends with FindClose
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
