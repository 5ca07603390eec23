/*
 * Tests directory searches from pattern to entry data. Find gathers the names of a whole search,
 * while FoundOne, FoundFirst and FoundOneWide reduce one lookup to a FirstFound, so that
 * FindOneFile can be held against FindFirstFile row by row. A search handle comes from
 * FindFirstFile and ends with FindClose. The expected lists are ordered, so the tests fix the
 * order of the entries as well as their names.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/win32/tests/fixture.h"

namespace {

// Runs one search to its end. When the first call fails the list is empty and error holds the
// cause; otherwise error is NO_ERROR and the search is closed here.
std::vector<std::string> Find(const std::string& pattern, DWORD* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  *error = h == INVALID_HANDLE_VALUE ? GetLastError() : NO_ERROR;
  if (h == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled data with the first entry, so the name is stored before the
  // next one is asked for.
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  // Read before FindClose, which could change the last error. It tells a normal end from a search
  // that broke off.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  return names;
}

using Names = std::vector<std::string>;

TEST_F(Win32Test, PatternsMatchAsWindowsMatches) {
  for (const char* name : {"readme", "setup.ex_", "Setup.EXE", "a.txt", "ab.txt", "abc.txt"}) {
    Put(DriveC() + "/dist/" + name, "x");
  }
  // The directory dist exists by now because the files above were put into it.
  std::filesystem::create_directory(DriveC() + "/dist/Sub");
  struct Case {
    // In the rows below, "readme.*" also finds a name without a dot, and "*." finds the names that
    // have none, readme and Sub.
    const char* pattern;
    // The order ignores case by comparing lower-case letters: "_" sorts before "e", so setup.ex_
    // comes before Setup.EXE, and "Sub" follows both.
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
  // The three names differ in case alone, so the host file system has to keep them apart. Each
  // file holds its own name, which is 8 bytes.
  for (const char* name : {"data.bin", "Data.bin", "DATA.BIN"}) Put(DriveC() + "/d/" + name, name);
  DWORD error = 0;
  EXPECT_EQ(Find("C:\\d\\Data.bin", &error), (Names{"Data.bin"}));
  EXPECT_EQ(Find("C:\\d\\data.bin", &error), (Names{"data.bin"}));
  // No file is spelled data.BIN, so each name that matches in another case is returned. They are
  // equal without case, and the plain character order then puts capitals first.
  EXPECT_EQ(Find("C:\\d\\data.BIN", &error), (Names{"DATA.BIN", "Data.bin", "data.bin"}));  // each in another case
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA("C:\\d\\DATA.BIN", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 8u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  // DATA.BIN exists as spelled, so the search holds that one entry and ends at once.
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
  // What the host root holds varies, so the test asks for some entry and for no "." among them.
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
  // Entries other than file.bin, the dot entries among them, have to look like directories with
  // size 0.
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
    // The field for the short 8.3 name stays empty.
    EXPECT_EQ(data.cAlternateFileName[0], 0);
  } while (FindNextFileW(h, &data));
  EXPECT_EQ(seen, (std::vector<std::u16string>{u".", u"..", u"file.bin", u"inner"}));
  // Asking again after the end gives the same answer; the search stays valid until it is closed.
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  // The refused CloseHandle must leave the search alone, since FindClose still has to succeed once
  // after it.
  EXPECT_FALSE(CloseHandle(h));  // a search ends with FindClose
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// What a search for a name finds first: its name, size and attributes, or
// the last error.
struct FirstFound {
  std::string name;
  DWORD size = 0;
  DWORD attributes = 0;
  DWORD error = 0;
  bool operator==(const FirstFound&) const = default;
};

// Lets a failed comparison print the fields in readable form.
std::ostream& operator<<(std::ostream& out, const FirstFound& f) {
  return out << "{" << f.name << ", " << f.size << ", " << f.attributes << ", " << f.error << "}";
}

// A failure turns into an empty name, zero size and attributes, and the last error, so found and
// missing names compare through the same type.
FirstFound FoundOne(const std::string& name) {
  WIN32_FIND_DATAA data{};
  if (!FindOneFileA(name.c_str(), &data)) return {"", 0, 0, GetLastError()};
  return {data.cFileName, data.nFileSizeLow, data.dwFileAttributes, 0};
}

// Closes the search straight after the first entry. The entry stays usable because it was copied
// into data, not into the handle.
FirstFound FoundFirst(const std::string& name) {
  WIN32_FIND_DATAA data{};
  const HANDLE h = FindFirstFileA(name.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return {"", 0, 0, GetLastError()};
  EXPECT_TRUE(FindClose(h));
  return {data.cFileName, data.nFileSizeLow, data.dwFileAttributes, 0};
}

// The W form, whose names are never taken as plain ASCII paths.
FirstFound FoundOneWide(const std::string& name) {
  WIN32_FIND_DATAW data{};
  // Widens character by character, which is right for ASCII alone. The caller therefore leaves out
  // the name that contains \xe9.
  const std::u16string wide(name.begin(), name.end());
  if (!FindOneFileW(wide.c_str(), &data)) return {"", 0, 0, GetLastError()};
  const std::u16string found = data.cFileName;
  return {std::string(found.begin(), found.end()), data.nFileSizeLow, data.dwFileAttributes, 0};
}

// Each name goes through FindOneFileA and through a search closed after its first entry, and both
// must give the same FirstFound, errors included.
TEST_F(Win32Test, FindOneFileAnswersAsASearchClosedAtOnce) {
  // The sizes 77, 1 and 2 differ, so a lookup that lands on the wrong file shows.
  Put(DriveC() + "/d/Data.bin", std::string(77, 'x'));
  Put(DriveC() + "/d/other.txt", "1");
  Put(DriveC() + "/d/sub dir/inner.bin", "12");
  std::filesystem::create_directory(DriveC() + "/d/Empty");
  // This path is never created, so the link dangles and the lookup can find nothing but the link
  // itself.
  const std::string gone = DriveC() + "/d/gone";
  std::filesystem::create_symlink(gone, DriveC() + "/d/dangling");
  std::filesystem::create_directory_symlink(DriveC() + "/d", DriveC() + "/linked");
  ASSERT_TRUE(SetComputerNameA("HOST"));
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "S", DriveC()), NO_ERROR);
  const std::string native = DriveC() + "/d/";
  const FirstFound data{"Data.bin", 77, FILE_ATTRIBUTE_NORMAL, 0};
  const FirstFound notFound{"", 0, 0, ERROR_FILE_NOT_FOUND};
  const FirstFound noPath{"", 0, 0, ERROR_PATH_NOT_FOUND};
  const struct {
    std::string name;
    FirstFound found;
  } cases[] = {
      {"C:\\d\\Data.bin", data},  // present as spelled
      {"C:/d/Data.bin", data},
      {"c:\\d\\data.BIN", data},  // in another case
      {"C:\\D\\Data.bin", data},  // in a directory spelled in another case
      {"C:\\d\\Data.bin.", data},  // Windows drops trailing dots and blanks
      {"C:\\d\\Data.bin  ", data},
      {"C:\\d\\x\\..\\Data.bin", data},
      {"C:\\d\\.\\Data.bin", data},
      {"C:\\d\\\\Data.bin", data},
      {"\\\\HOST\\S\\d\\Data.bin", data},
      {"\\\\host\\s\\D\\DATA.BIN", data},
      {native + "Data.bin", data},
      {native + "data.bin", data},
      {"C:\\d\\sub dir\\inner.bin", {"inner.bin", 2, FILE_ATTRIBUTE_NORMAL, 0}},
      {"C:\\d\\Empty", {"Empty", 0, FILE_ATTRIBUTE_DIRECTORY, 0}},
      {"C:\\linked\\other.txt", {"other.txt", 1, FILE_ATTRIBUTE_NORMAL, 0}},  // through a link
      // The link itself, whose size is that of the path it holds.
      {"C:\\d\\dangling", {"dangling", DWORD(gone.size()), FILE_ATTRIBUTE_NORMAL, 0}},
      {"C:\\d\\*.txt", {"other.txt", 1, FILE_ATTRIBUTE_NORMAL, 0}},
      {"C:\\d\\missing.bin", notFound},
      {native + "missing.bin", notFound},
      {native + std::string(300, 'n'), notFound},
      {native + "caf\xe9.bin", notFound},
      {"C:\\d\\", notFound},
      {"\\\\HOST\\S", notFound},
      {"C:\\nodir\\Data.bin", noPath},
      {"C:\\d\\Data.bin\\x", noPath},  // a file taken for a directory
      {"Q:\\d\\Data.bin", noPath},     // no such drive
      {"\\\\HOST\\nothing\\Data.bin", {"", 0, 0, ERROR_BAD_NET_NAME}},
      {"C:\\d\\a|b", {"", 0, 0, ERROR_INVALID_NAME}},
  };
  // A name is tried in both narrow forms and, when it is ASCII, in the wide form too.
  for (const auto& c : cases) {
    const FirstFound& expected = c.found;
    EXPECT_EQ(FoundOne(c.name), expected) << c.name;
    EXPECT_EQ(FoundFirst(c.name), expected) << c.name;
    if (c.name.find('\xe9') == std::string::npos) {
      EXPECT_EQ(FoundOneWide(c.name), expected) << c.name;
    }
  }
  WIN32_FIND_DATAA one{};
  EXPECT_FALSE(FindOneFileA(nullptr, &one));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(FindOneFileA("C:\\d\\Data.bin", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A success leaves the last error alone; the entry's times are those a
  // search gives.
  WIN32_FIND_DATAA first{};
  const HANDLE h = FindFirstFileA("C:\\d\\Data.bin", &first);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(h));
  // The marker must come through the successful call unchanged.
  SetLastError(0x4321);
  ASSERT_TRUE(FindOneFileA((native + "Data.bin").c_str(), &one));
  EXPECT_EQ(GetLastError(), 0x4321u);
  // One entry was found by its native path and the other through C:\, and the whole structures
  // must agree. Both began zeroed, so bytes that neither call writes are equal as well.
  EXPECT_EQ(std::memcmp(&one, &first, sizeof one), 0);
}

}  // namespace
