// Network messages and shares of another computer, through the daemons.
#include "platform/host/tests/hostfixture.h"
#include "platform/netapi/lmshare.h"
#include "platform/netmsg/lmmsg.h"

namespace {

using namespace hosttest;
using HostMessages = HostFixture;

// Sends from A to B through the message call and then looks for the result with the tool that
// reads a spool, run once on B and once on A. The two halves share nothing but the computers'
// data.
TEST_F(HostMessages, AMessageFromAReachesTheSpoolOfB) {
  MakeComputers(2);
  // From here on the calls in this process are made as A's, which is why B's spool must show A as
  // the sender.
  On(A());
  std::u16string text = u"Library updated.";
  // The length is in bytes and leaves out the closing NUL: 16 characters make 32.
  ASSERT_EQ(NetMessageBufferSend(u"\\\\B", u"ADMIN", nullptr, reinterpret_cast<LPBYTE>(text.data()),
                                 DWORD(text.size() * 2)),
            NERR_Success);
  // A name that is no recipient's is refused there as here.
  EXPECT_EQ(NetMessageBufferSend(u"B", u"../ADMIN", nullptr, reinterpret_cast<LPBYTE>(text.data()),
                                 DWORD(text.size() * 2)),
            DWORD(NERR_NameNotFound));
  // The spool is read by a tool started on B, while this process still acts as A.
  const ToolRun shown = Tool(B(), NETMSG_PATH " ADMIN");
  ASSERT_EQ(shown.exitCode, 0) << shown.out;
  EXPECT_NE(shown.out.find("From: A\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("To: ADMIN\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Library updated."), std::string::npos) << shown.out;
  // Nothing of it stayed on A.
  EXPECT_EQ(Tool(A(), NETMSG_PATH " ADMIN").out, "");
}

TEST_F(HostMessages, SharesOfAnotherComputer) {
  MakeComputers(2);
  On(A());
  std::u16string server = u"\\\\B";
  std::u16string name = u"Tolvarn", path = u"C:\\Lib", remark = u"";
  SHARE_INFO_2 info{name.data(), STYPE_DISKTREE, remark.data(), 127, SHI_USES_UNLIMITED, 0, path.data(), nullptr};
  // The same structure is refused here and accepted two lines on, so B's group membership is the
  // one thing that decides.
  EXPECT_EQ(NetShareAdd(server.data(), 2, reinterpret_cast<LPBYTE>(&info), nullptr), DWORD(ERROR_ACCESS_DENIED));
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " group addmember Administrators 'A\\root'").exitCode, 0);
  ASSERT_EQ(NetShareAdd(server.data(), 2, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
  EXPECT_EQ(NetShareAdd(server.data(), 2, reinterpret_cast<LPBYTE>(&info), nullptr), DWORD(NERR_DuplicateShare));
  LPBYTE buffer = nullptr;
  ASSERT_EQ(NetShareGetInfo(server.data(), name.data(), 502, &buffer), NERR_Success);
  EXPECT_EQ(Narrow(reinterpret_cast<SHARE_INFO_502*>(buffer)->shi502_path), "C:\\Lib");
  // A successful query hands out a buffer that the caller frees; the two queries below fail and
  // leave nothing to free.
  NetApiBufferFree(buffer);
  // It is B's share, not A's.
  EXPECT_EQ(NetShareGetInfo(nullptr, name.data(), 502, &buffer), DWORD(NERR_NetNameNotFound));
  ASSERT_EQ(NetShareDel(server.data(), name.data(), 0), NERR_Success);
  EXPECT_EQ(NetShareGetInfo(server.data(), name.data(), 502, &buffer), DWORD(NERR_NetNameNotFound));
}

}  // namespace
