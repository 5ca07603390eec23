#include "platform/netapi/lmshare.h"
#include "platform/win32/tests/fixture.h"
#include "storage/win32/win32util.h"

namespace {

class SharesUtilTest : public Win32Test {};

TEST_F(SharesUtilTest, AddAndDeleteAShare) {
  int code = 99;
  DWORD error = 99;
  ASSERT_EQ(UtilAddNetShare(nullptr, "Lib", "C:\\Lib", nullptr, 0, &code, &error), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(UtilAddNetShare(nullptr, "LIB", "C:\\Other", "again", 0, &code, &error), 0);
  EXPECT_EQ(error, NERR_DuplicateShare);
  EXPECT_EQ(UtilAddNetShare(nullptr, nullptr, "C:\\X", nullptr, 0, &code, &error), 0);
  EXPECT_EQ(error, 13u);
  std::string stored;
  ASSERT_TRUE(ComputerTableLookup(ComputerTable::Shares, "Lib", &stored));
  EXPECT_EQ(stored, "C:\\Lib");
  ASSERT_EQ(UtilDeleteNetShare(nullptr, "lib", &code, &error), 1);
  EXPECT_EQ(UtilDeleteNetShare(nullptr, "lib", &code, &error), 0);
  EXPECT_EQ(error, NERR_NetNameNotFound);
  EXPECT_EQ(UtilDeleteNetShare("\\\\OTHERBOX", "lib", &code, &error), 0);
  EXPECT_EQ(error, DWORD(ERROR_BAD_NETPATH));
}

TEST_F(SharesUtilTest, SameFile) {
  Put(DriveC() + "/Lib/A.TXT", "a");
  Put(DriveC() + "/Lib/B.TXT", "b");
  char computer[32];
  DWORD size = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &size));
  const std::string unc = std::string("\\\\") + computer + "\\lib";
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "lib", "C:\\Lib"), 0u);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "N:", unc), 0u);

  UtilString name;
  ASSERT_EQ(UtilGetUniversalName("N:\\A.TXT", &name), 1);
  EXPECT_EQ(std::string(name.c_str()), unc + "\\A.TXT");
  ASSERT_EQ(UtilGetUniversalName("C:\\Lib\\A.TXT", &name), 1);
  EXPECT_STREQ(name.c_str(), "C:\\Lib\\A.TXT");  // not on a network drive: the path itself

  struct Case {
    std::string a, b;
    int same;
  } cases[] = {
      {"C:\\Lib\\A.TXT", "c:\\lib\\a.txt", 1},
      {"N:\\A.TXT", unc + "\\a.txt", 1},
      {"C:\\Lib\\A.TXT", "C:\\Lib\\B.TXT", 0},
      {"N:\\A.TXT", unc + "\\B.TXT", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(UtilIsSameFile(c.a.c_str(), c.b.c_str()), c.same) << c.a << " / " << c.b;
}

}  // namespace
