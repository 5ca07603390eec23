// The daemon and its tool as a new user meets them.
#include "platform/host/tests/hostfixture.h"

namespace {

using namespace hosttest;
using HostTool = HostFixture;

TEST_F(HostTool, EachCommandSaysWhatItDid) {
  MakeComputers(1);
  const std::string log = ReadFile(A().log);
  // The text searched for stops at the colon before the port, so the test does not depend on which
  // port was taken.
  EXPECT_NE(log.find("hostd: A serves at unix:" + A().root + "/run/hostd.sock and over TLS at 127.0.0.2:"),
            std::string::npos)
      << log;
  struct Case {
    std::string command;
    std::string input;
    std::string says;
  };
  // The order matters, for the cases share one daemon and build on each other: alice must exist
  // before she joins Administrators, and be a member before the list shows her; svc must exist
  // before it is granted a right.
  const Case cases[] = {
      {HOSTCTL_PATH " account add alice --comment 'the operator'", "a password\n", "account alice added\n"},
      {HOSTCTL_PATH " account add svc --unix nobody --hidden", "another one\n",
       "account svc added, standing for the Unix user nobody, hidden\n"},
      {HOSTCTL_PATH " group addmember Administrators alice", "", "added alice to Administrators\n"},
      {HOSTCTL_PATH " group list Administrators", "", "  A\\alice\t"},
      {HOSTCTL_PATH " right grant svc SeBatchLogonRight", "", "granted SeBatchLogonRight to svc\n"},
      {HOSTCTL_PATH " right list svc", "", "  SeBatchLogonRight\n"},
      {HOSTCTL_PATH " ps", "", "PID\tKIND\tAPPID/SERVICE/CLASS\tACCOUNT\tUID\n"},
      {HOSTCTL_PATH " service list", "", "0 services\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ToolRun run = Tool(A(), c.command, c.input);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
  // Failures say why, and exit 1.
  const ToolRun twice = Tool(A(), HOSTCTL_PATH " account add alice", "pw\n");
  // The first case above already added alice, so this second add has to be refused.
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.out.find("error 2224: The account already exists."), std::string::npos) << twice.out;
  const ToolRun none = Tool(A(), HOSTCTL_PATH " service query NoSuchService");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.out.find("error 1060"), std::string::npos) << none.out;
}

TEST_F(HostTool, UsageAndASecondDaemon) {
  MakeComputers(1);
  for (const char* tool : {HOSTD_PATH, HOSTCTL_PATH, BROSSEL_PATH}) {
    SCOPED_TRACE(tool);
    const ToolRun help = RunTool(std::string("'") + tool + "' --help");
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 matches only at the very start, so output before the usage text fails
    // the test.
    EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
  }
  // A command the tool does not know exits 2, apart from the 1 of a command that failed.
  EXPECT_EQ(Tool(A(), HOSTCTL_PATH " frobnicate").exitCode, 2);
  // This needs the first daemon still serving computer A, so it must come before StopHostd; the ps
  // below needs the opposite.
  const ToolRun second = Tool(A(), HOSTD_PATH " --foreground");
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.out.find("a host daemon already serves"), std::string::npos) << second.out;
  // Without a daemon, what needs one says so.
  EXPECT_EQ(StopHostd(A()), 0);
  const ToolRun ps = Tool(A(), HOSTCTL_PATH " ps");
  EXPECT_EQ(ps.exitCode, 1);
  EXPECT_NE(ps.out.find("is the host daemon running?"), std::string::npos) << ps.out;
}

}  // namespace
