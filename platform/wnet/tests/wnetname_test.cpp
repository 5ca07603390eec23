/*
 * Checks how a path on a mapped drive is turned into its \\server\share form. The test points the
 * data root at a temporary directory, maps N: there and runs a table of paths through the narrow
 * call, then tries a short buffer and the wide call.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/win32/paths.h"
#include "platform/wnet/wnetname.h"

namespace {

TEST(UniversalName, NetworkDrivesOnly) {
  // mkdtemp writes the final name over the X's, so the string has to be modifiable.
  std::string root = (std::filesystem::temp_directory_path() / "tarnhold-wnet-XXXXXX").string();
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  setenv("TARNHOLD_ROOT", root.c_str(), 1);
  ComputerTableRead(ComputerTable::Drives);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "N:", "\\\\FILER\\Libs"), 0u);

  // Slashes become backslashes, but the case below the drive is kept. Failing rows have no name,
  // and their buffer is not read.
  struct Case {
    const char* path;
    DWORD result;
    const char* name;
  } cases[] = {
      {"N:\\Lib\\A.TXT", ERROR_SUCCESS, "\\\\FILER\\Libs\\Lib\\A.TXT"},
      {"n:/lib/a.txt", ERROR_SUCCESS, "\\\\FILER\\Libs\\lib\\a.txt"},
      {"N:", ERROR_SUCCESS, "\\\\FILER\\Libs"},
      {"C:\\Lib\\A.TXT", ERROR_NOT_CONNECTED, nullptr},
      {"Q:\\x", ERROR_NOT_CONNECTED, nullptr},
      {"\\\\FILER\\Libs\\x", ERROR_NOT_CONNECTED, nullptr},
  };
  for (const auto& c : cases) {
    alignas(8) char buffer[512];
    // The call can change the size, so each row sets it afresh.
    DWORD size = sizeof buffer;
    EXPECT_EQ(WNetGetUniversalNameA(c.path, UNIVERSAL_NAME_INFO_LEVEL, buffer, &size), c.result) << c.path;
    if (c.name) {
      EXPECT_STREQ(reinterpret_cast<UNIVERSAL_NAME_INFOA*>(buffer)->lpUniversalName, c.name) << c.path;
    }
  }
  // Four bytes are too few; the call must raise size above that.
  DWORD size = 4;
  char small[4];
  EXPECT_EQ(WNetGetUniversalNameA("N:\\x", UNIVERSAL_NAME_INFO_LEVEL, small, &size), DWORD(ERROR_MORE_DATA));
  EXPECT_GT(size, 4u);
  alignas(8) char wide[512];
  size = sizeof wide;
  ASSERT_EQ(WNetGetUniversalNameW(u"N:\\y", UNIVERSAL_NAME_INFO_LEVEL, wide, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<UNIVERSAL_NAME_INFOW*>(wide)->lpUniversalName), u"\\\\FILER\\Libs\\y");
  std::filesystem::remove_all(root);
  unsetenv("TARNHOLD_ROOT");
}

}  // namespace
