/*
 * Runs the share calls against the share and drive tables of a fresh root. A list of steps adds,
 * repeats and deletes one share, and the calls after it cover a deleted name, administrative
 * shares and another server. The steps share one table, so their order matters.
 */
#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/netapi/lmshare.h"
#include "platform/win32/paths.h"

namespace {

class SharesTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    // The administrative share "C$" exists only while the drive table has C:, so the table is read
    // before the test starts.
    ComputerTableRead(ComputerTable::Drives);  // a fresh root maps C:
  }
};

NET_API_STATUS Add(const WCHAR* server, const char16_t* name, const char16_t* path) {
  // Values stand in the order of the SHARE_INFO_2 fields: name, type, remark, permissions, the two
  // use counts, path, password.
  SHARE_INFO_2 info{const_cast<LPWSTR>(name), STYPE_DISKTREE, nullptr, 0, SHI_USES_UNLIMITED, 0,
                    const_cast<LPWSTR>(path), nullptr};
  return NetShareAdd(const_cast<LPWSTR>(server), 2, reinterpret_cast<LPBYTE>(&info), nullptr);
}

TEST_F(SharesTest, AddGetDelete) {
  WCHAR other[] = u"\\\\OTHERBOX";
  WCHAR lib[] = u"Lib";
  // Each step depends on those before it: "LIB" is a duplicate because "Lib" was just added, and
  // the second delete fails because the first one worked.
  struct Step {
    const char* what;
    std::function<NET_API_STATUS()> call;
    NET_API_STATUS expected;
  } steps[] = {
      {"add", [] { return Add(nullptr, u"Lib", u"C:\\Lib"); }, NERR_Success},
      {"add again, any case", [] { return Add(nullptr, u"LIB", u"C:\\Other"); }, NERR_DuplicateShare},
      {"another server", [&] { return Add(other, u"X", u"C:\\X"); }, ERROR_BAD_NETPATH},
      {"delete", [&] { return NetShareDel(nullptr, lib, 0); }, NERR_Success},
      {"delete again", [&] { return NetShareDel(nullptr, lib, 0); }, NERR_NetNameNotFound},
      {"delete on another server", [&] { return NetShareDel(other, lib, 0); }, ERROR_BAD_NETPATH},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(steps[i].call(), steps[i].expected) << steps[i].what;
    // Read back right after the first step, while the share exists. The second step's path,
    // "C:\Other", must never take its place.
    if (i == 0) {
      LPBYTE buffer = nullptr;
      ASSERT_EQ(NetShareGetInfo(nullptr, lib, 502, &buffer), NERR_Success);
      const auto* info = reinterpret_cast<SHARE_INFO_502*>(buffer);
      EXPECT_EQ(info->shi502_type, STYPE_DISKTREE);
      EXPECT_EQ(std::u16string(info->shi502_path), u"C:\\Lib");
      NetApiBufferFree(buffer);
    }
  }
  LPBYTE buffer = nullptr;
  EXPECT_EQ(NetShareGetInfo(nullptr, lib, 502, &buffer), NERR_NetNameNotFound);
  // Lower case on purpose: the path comes back with the capital letter.
  WCHAR admin[] = u"c$";
  ASSERT_EQ(NetShareGetInfo(nullptr, admin, 502, &buffer), NERR_Success);
  EXPECT_EQ(reinterpret_cast<SHARE_INFO_502*>(buffer)->shi502_type, STYPE_SPECIAL);
  EXPECT_EQ(std::u16string(reinterpret_cast<SHARE_INFO_502*>(buffer)->shi502_path), u"C:\\");
  NetApiBufferFree(buffer);
  // Q: is not mapped and the table has no such name, so the lookup fails in both places.
  WCHAR unmapped[] = u"Q$";
  EXPECT_EQ(NetShareGetInfo(nullptr, unmapped, 502, &buffer), NERR_NetNameNotFound);
  EXPECT_EQ(NetShareGetInfo(other, admin, 502, &buffer), ERROR_BAD_NETPATH);
}

}  // namespace
