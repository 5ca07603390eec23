// What a computer tells of itself and its accounts to another: workstation
// and server information, its domain controller and trusts, and its users
// in pages, each answered by that computer's daemon.
#include "platform/host/tests/hostfixture.h"
#include "platform/host/tests/manyaccounts.h"
#include "platform/netapi/lmaccess.h"
#include "platform/netapi/lmserver.h"
#include "platform/win32/paths.h"

namespace {

using namespace hosttest;

using HostNetInfo = HostFixture;

// The answers of one computer, gathered by Ask. The trust count starts at 0xFFFF so that a failed
// call cannot be taken for a computer that reports no trusts.
struct Told {
  NET_API_STATUS workstation = 0, server = 0, anyController = 0, controller = 0;
  std::u16string name, group, serverName;
  DWORD type = 0;
  DWORD trusts = 0xFFFF;
  DWORD trustsError = 0;
};

// Puts the questions one after another and records each status, so one that fails does not keep
// the later ones from being asked. Strings are copied into the result before their buffer is
// freed.
Told Ask(const std::u16string& server) {
  Told t;
  // A copy of its own, because some of these calls take the server name as a pointer to non-const
  // characters.
  std::u16string s = server;
  LPBYTE buffer = nullptr;
  t.workstation = NetWkstaGetInfo(s.data(), 100, &buffer);
  if (t.workstation == NERR_Success) {
    const auto* info = reinterpret_cast<WKSTA_INFO_100*>(buffer);
    t.name = info->wki100_computername;
    t.group = info->wki100_langroup;
    NetApiBufferFree(buffer);
  }
  t.server = NetServerGetInfo(s.data(), 101, &buffer);
  if (t.server == NERR_Success) {
    const auto* info = reinterpret_cast<SERVER_INFO_101*>(buffer);
    t.type = info->sv101_type;
    t.serverName = info->sv101_name;
    NetApiBufferFree(buffer);
  }
  // The controller's name is not kept, just the status; the buffer exists only on success and is
  // freed at once.
  t.anyController = NetGetAnyDCName(s.c_str(), nullptr, &buffer);
  if (t.anyController == NERR_Success) NetApiBufferFree(buffer);
  t.controller = NetGetDCName(s.c_str(), nullptr, &buffer);
  if (t.controller == NERR_Success) NetApiBufferFree(buffer);
  std::string narrow = Narrow(server);
  PDS_DOMAIN_TRUSTSA trusts = nullptr;
  ULONG count = 0;
  // The call comes in its narrow form, hence the converted server name. The count is taken over on
  // success only.
  t.trustsError = DsEnumerateDomainTrustsA(narrow.data(), 0x3F, &trusts, &count);
  if (t.trustsError == NERR_Success) {
    t.trusts = count;
    NetApiBufferFree(trusts);
  }
  return t;
}

TEST_F(HostNetInfo, AnotherComputerAnswersFromItsOwnSetting) {
  MakeComputers(2);
  On(A());
  // B without a setting: a member server of WORKGROUP, no controller, no trusts.
  for (const std::u16string server : {u"\\\\B", u"b"}) {
    // Both spellings, with and without the backslashes and in either case, must reach the same
    // computer, which gives its name as "B" each time.
    const Told t = Ask(server);
    EXPECT_EQ(t.workstation, NERR_Success);
    EXPECT_EQ(t.name, u"B");
    EXPECT_EQ(t.group, u"WORKGROUP");
    EXPECT_EQ(t.server, NERR_Success);
    EXPECT_EQ(t.serverName, u"B");
    // The type is a set of bits, so single bits are tested: the server bit must be set and the
    // controller bit clear.
    EXPECT_EQ(t.type & SV_TYPE_DOMAIN_CTRL, 0u);
    EXPECT_NE(t.type & SV_TYPE_SERVER, 0u);
    EXPECT_EQ(t.anyController, NERR_DCNotFound);
    EXPECT_EQ(t.controller, NERR_DCNotFound);
    EXPECT_EQ(t.trustsError, NERR_Success);
    EXPECT_EQ(t.trusts, 0u);
  }
  // B's own setting, not A's, decides.
  std::ofstream(B().root + "/domainrole") << "domain=CORP\n";
  // The stream that wrote the setting was a temporary and is closed by now. B's daemon has not
  // been restarted, so it must take up the new domain while running.
  EXPECT_EQ(Ask(u"B").group, u"CORP");
  EXPECT_EQ(Ask(u"A").group, u"WORKGROUP");
  // A computer whose daemon does not answer.
  StopHostd(B());
  const Told gone = Ask(u"B");
  EXPECT_NE(gone.workstation, NERR_Success);
  EXPECT_NE(gone.server, NERR_Success);
  EXPECT_NE(gone.trustsError, NERR_Success);
}

// Walks the 2501 accounts of B, the seed and the 2500 that share its verifier, in the way a client
// does: each page gives the index at which the next one starts.
TEST_F(HostNetInfo, DisplayInformationComesInPagesOfAtMostAThousand) {
  MakeComputers(2);
  AddManyAccounts(B().root, Scratch(), 2500);
  On(A());
  std::vector<std::u16string> names;
  std::vector<DWORD> pages;
  DWORD index = 0;
  // Starting with ERROR_MORE_DATA lets the loop run a first time. The limit of ten pages ends it
  // should the status never turn to success.
  NET_API_STATUS status = ERROR_MORE_DATA;
  while (status == ERROR_MORE_DATA && pages.size() < 10) {
    void* buffer = nullptr;
    DWORD returned = 0;
    status = NetQueryDisplayInformation(u"\\\\B", 1, index, 1000, MAX_PREFERRED_LENGTH, &returned, &buffer);
    ASSERT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA) << status;
    pages.push_back(returned);
    const auto* users = static_cast<NET_DISPLAY_USER*>(buffer);
    for (DWORD i = 0; i < returned; ++i) names.push_back(users[i].usri1_name);
    // An empty page has no last entry to read the next index from.
    if (returned) index = users[returned - 1].usri1_next_index;
    NetApiBufferFree(buffer);
  }
  // 2501 accounts in steps of 1000 leave 501 for the last page, which comes with NERR_Success
  // instead of ERROR_MORE_DATA.
  EXPECT_EQ(pages, (std::vector<DWORD>{1000, 1000, 501}));
  ASSERT_EQ(names.size(), 2501u);
  EXPECT_EQ(names.front(), u"seed");
  EXPECT_EQ(names[1], u"user0000");
  EXPECT_EQ(names.back(), u"user2499");
  // A smaller step asked for, and the global groups, of which there are none.
  void* buffer = nullptr;
  DWORD returned = 0;
  // Index 2500 is behind all but the last of the 2501 accounts, so one comes back though 100 were
  // asked for, and the status says that nothing follows.
  EXPECT_EQ(NetQueryDisplayInformation(u"B", 1, 2500, 100, MAX_PREFERRED_LENGTH, &returned, &buffer), NERR_Success);
  EXPECT_EQ(returned, 1u);
  NetApiBufferFree(buffer);
  EXPECT_EQ(NetQueryDisplayInformation(u"B", 3, 0, 1000, MAX_PREFERRED_LENGTH, &returned, &buffer), NERR_Success);
  EXPECT_EQ(returned, 0u);
  NetApiBufferFree(buffer);
  // Unlike level 3, which succeeds with an empty page, level 2 is refused.
  EXPECT_EQ(NetQueryDisplayInformation(u"B", 2, 0, 1000, MAX_PREFERRED_LENGTH, &returned, &buffer),
            ERROR_INVALID_LEVEL);
}

}  // namespace
