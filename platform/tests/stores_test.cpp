// The private stores of a data root that root writes in for another
// account: every file and directory they make belongs to the root's owner,
// who keeps them (the host daemon may run as root over such a root).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/eventlog/eventlog.h"
#include "platform/netmsg/lmmsg.h"
#include "platform/registry/registry.h"
#include "platform/secrets/lsa.h"
#include "platform/win32/accounts.h"

namespace {

// Any id but 0 would do: an entry left with root as its owner then fails the check.
constexpr uid_t kOwner = 65534;

TEST(PrivateStores, WhatRootMakesInAnotherOwnersRootIsThatOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to write in a root of another owner";
  // mkdtemp writes the final name over the X characters in place, so the string must be writable
  // and is copied only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-stores-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string root = pattern;
  ASSERT_EQ(chown(root.c_str(), kOwner, kOwner), 0);
  // Set before the first store is used, so that what follows is written below this root.
  setenv("TARNHOLD_ROOT", root.c_str(), 1);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(key, u"Probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
            ERROR_SUCCESS);
  RegCloseKey(key);
  HANDLE source = RegisterEventSourceW(nullptr, u"Probe");
  ASSERT_NE(source, nullptr);
  LPCWSTR strings[] = {u"an entry"};
  EXPECT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  DeregisterEventSource(source);
  std::u16string text = u"a message";
  // The length is in bytes, two for each UTF-16 unit.
  EXPECT_EQ(NetMessageBufferSend(nullptr, u"ADMIN", nullptr, reinterpret_cast<LPBYTE>(text.data()),
                                 DWORD(text.size() * 2)),
            DWORD(NERR_Success));
  LSA_HANDLE policy = nullptr;
  ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
  std::u16string name = u"probe", secret = u"a secret";
  // Lengths are in bytes without a terminator: "probe" has 5 units and gives 10.
  LSA_UNICODE_STRING k{USHORT(name.size() * 2), USHORT(name.size() * 2), name.data()};
  LSA_UNICODE_STRING d{USHORT(secret.size() * 2), USHORT(secret.size() * 2), secret.data()};
  EXPECT_EQ(LsaStorePrivateData(policy, &k, &d), STATUS_SUCCESS);
  LsaClose(policy);
  EXPECT_EQ(GroupAdd(u"Probes", u""), DWORD(NO_ERROR));

  size_t seen = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link would be judged by its own owner and not
    // by its target's.
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOwner) << e.path();
    // Files must give nothing to group or others, so 0600 passes and 0640 fails. Directories are
    // checked for their owner only.
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 077, 0u) << e.path();
    }
    ++seen;
  }
  // Without a lower bound, stores that wrote elsewhere would leave an empty tree and the loop
  // would pass.
  EXPECT_GE(seen, 10u);
  unsetenv("TARNHOLD_ROOT");
  std::filesystem::remove_all(root);
}

}  // namespace
