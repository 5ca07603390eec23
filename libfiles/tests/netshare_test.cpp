#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "libfiles/liberrors.h"
#include "libfiles/netshare.h"
#include "platform/root/testing/run_tool.h"
#include "platform/wnet/testing/sharefixture.h"

namespace {

constexpr char kSentinel[] = "Sentinel-Pw-5c7d";
constexpr char kSuccessText[] = "The operation completed successfully.\r\n";

using CallList = std::vector<std::string>;

class ShareLogOn : public ShareFixture {
 public:
  // Server srv with the share "share"; accounts are up to each test.
  void SetUp() override {
    ShareFixture::SetUp();
    Share("srv", "share");
  }
};

std::string Add(const std::string& remote, const std::string& user, DWORD result) {
  return "WNetAddConnection2A " + remote + " " + user + " " + std::to_string(result);
}

TEST_F(ShareLogOn, AttemptOrder) {
  struct Case {
    const char* what;
    const char* remote;
    void (*fixture)(ShareLogOn*);
    HRESULT hr;
    const char* text;
    const char* connected;
    CallList calls;
  };
  const auto bob = [](ShareLogOn*) { Account("srv", "", "bob", {}, kSentinel); };
  const auto nobody = [](ShareLogOn*) {};
  const Case cases[] = {
      {"without backslashes: the share root", "srv\\share", bob, S_OK, kSuccessText, "\\\\srv\\share",
       {Add("\\\\srv\\share", "bob", 0)}},
      {"with backslashes: the same share root", "\\\\srv\\share", bob, S_OK, kSuccessText, "\\\\srv\\share",
       {Add("\\\\srv\\share", "bob", 0)}},
      {"a path below the share: root, full name, root as server\\user", "\\\\srv\\share\\dir\\sub", nobody,
       MakeHr(0x8007052Eu), "The user name or password is incorrect.\r\n", "",
       {Add("\\\\srv\\share", "bob", 1326), Add("\\\\srv\\share\\dir\\sub", "bob", 1326),
        Add("\\\\srv\\share", "srv\\bob", 1326)}},
      {"a server alone does not parse", "\\\\srv", bob, MakeHr(0x80070043u), "The network name cannot be found.\r\n",
       "", {Add("\\\\srv", "bob", 67), Add("\\\\srv", "bob", 67), Add("\\\\srv", "srv\\bob", 67)}},
      {"attempt 2 succeeds",
       "\\\\srv\\share\\dir",
       [](ShareLogOn*) {
         Account("srv", "", "bob", {}, kSentinel);
         WNetSetConnectFault("\\\\srv\\share", ERROR_BAD_NETPATH);
       },
       S_OK, kSuccessText, "\\\\srv\\share\\dir", {Add("\\\\srv\\share", "bob", 53), Add("\\\\srv\\share\\dir", "bob", 0)}},
      {"attempt 3 succeeds: an account kept as srv\\bob", "\\\\srv\\share\\dir",
       [](ShareLogOn*) { Account("srv", "srv", "bob", {}, kSentinel); }, S_OK, kSuccessText, "\\\\srv\\share",
       {Add("\\\\srv\\share", "bob", 1326), Add("\\\\srv\\share\\dir", "bob", 1326),
        Add("\\\\srv\\share", "srv\\bob", 0)}},
      {"three failures give attempt 1's code",
       "\\\\srv\\share\\dir",
       [](ShareLogOn* t) {
         // Connected as carol: bob conflicts; srv\bob has no account.
         t->Share("srv", "other");
         Account("srv", "", "bob", {}, kSentinel);
         Account("srv", "", "carol", {}, kSentinel);
         NETRESOURCEA resource{};
         resource.lpRemoteName = const_cast<char*>("\\\\srv\\other");
         ASSERT_EQ(WNetAddConnection2A(&resource, kSentinel, "carol", 0), NO_ERROR);
         WNetClearCallRecords();
       },
       MakeHr(0x800704C3u),
       "Multiple connections to a server or shared resource by the same user, using more than one user name, are "
       "not allowed. Disconnect all previous connections to the server or shared resource and try again.\r\n",
       "",
       {Add("\\\\srv\\share", "bob", 1219), Add("\\\\srv\\share\\dir", "bob", 1219),
        Add("\\\\srv\\share", "srv\\bob", 1326)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.fixture(this);
    CNetShareConnection connection;
    EXPECT_EQ(connection.Connect(c.remote, "bob", kSentinel), c.hr);
    EXPECT_EQ(connection.ResultText(), c.text);
    EXPECT_EQ(connection.ProviderName(), "");
    EXPECT_EQ(connection.ConnectedName(), c.connected);
    EXPECT_EQ(ShareFixture::Calls(), c.calls);
  }
}

TEST_F(ShareLogOn, TheExtendedErrorGivesTheProvidersText) {
  Share("srv", "gone", false);
  Account("srv", "", "bob", {}, kSentinel);
  CNetShareConnection connection;
  EXPECT_EQ(connection.Connect("\\\\srv\\gone", "bob", kSentinel), MakeHr(0x800704B8u));
  EXPECT_NE(connection.ResultText().find("\\\\srv\\gone"), std::string::npos) << connection.ResultText();
  EXPECT_EQ(connection.ProviderName(), "Tarnhold share table");
  EXPECT_EQ(connection.ConnectedName(), "");
  // Attempt 1 set the extended error; attempt 3 ("srv\bob") failed otherwise.
  EXPECT_EQ(ShareFixture::Calls(), (CallList{Add("\\\\srv\\gone", "bob", 1208), Add("\\\\srv\\gone", "bob", 1208),
                                          Add("\\\\srv\\gone", "srv\\bob", 1326)}));
}

TEST_F(ShareLogOn, AnEmptyUserNameConnectsNothing) {
  CNetShareConnection connection;
  EXPECT_EQ(connection.Connect("\\\\srv\\share", "", kSentinel), S_OK);
  EXPECT_EQ(connection.ResultText(), "");
  EXPECT_EQ(connection.ConnectedName(), "");
  EXPECT_TRUE(ShareFixture::Calls().empty());
  EXPECT_EQ(connection.Disconnect(), S_OK);
  EXPECT_TRUE(ShareFixture::Calls().empty());
}

TEST_F(ShareLogOn, AnEmptyPasswordIsPassedOn) {
  Account("srv", "", "eve", {}, "");
  CNetShareConnection connection;
  EXPECT_EQ(connection.Connect("\\\\srv\\share", "eve", ""), S_OK);
  EXPECT_EQ(connection.ConnectedName(), "\\\\srv\\share");
  EXPECT_EQ(connection.ResultText(), kSuccessText);
}

TEST_F(ShareLogOn, NullTextsArePointerErrors) {
  CNetShareConnection connection;
  EXPECT_EQ(connection.Connect(nullptr, "bob", "pw"), E_POINTER);
  EXPECT_EQ(connection.Connect("\\\\srv\\share", nullptr, "pw"), E_POINTER);
  EXPECT_EQ(connection.Connect("\\\\srv\\share", "bob", nullptr), E_POINTER);
  EXPECT_EQ(connection.Connect("\\\\srv\\share", "", nullptr), E_POINTER);
  EXPECT_EQ(connection.ResultText(), "");
  EXPECT_TRUE(ShareFixture::Calls().empty());
}

TEST_F(ShareLogOn, DisconnectAnswersSuccessAndCancelsTheSameNameAgain) {
  {
    CNetShareConnection never;
    EXPECT_EQ(never.Disconnect(), S_OK);
    EXPECT_EQ(never.Disconnect(), S_OK);
  }
  EXPECT_TRUE(ShareFixture::Calls().empty());

  Account("srv", "", "bob", {}, kSentinel);
  CNetShareConnection connection;
  ASSERT_EQ(connection.Connect("srv\\share\\dir", "bob", kSentinel), S_OK);
  EXPECT_EQ(connection.Disconnect(), S_OK);
  EXPECT_EQ(connection.ConnectedName(), "\\\\srv\\share");  // kept
  EXPECT_EQ(connection.Disconnect(), S_OK);
  EXPECT_EQ(ShareFixture::Calls(), (CallList{Add("\\\\srv\\share", "bob", 0),
                                          "WNetCancelConnection2A \\\\srv\\share  0",
                                          "WNetCancelConnection2A \\\\srv\\share  2250"}));
}

TEST_F(ShareLogOn, TheEndOfTheObjectCancelsItsConnection) {
  Account("srv", "", "bob", {}, kSentinel);
  {
    CNetShareConnection connection;
    ASSERT_EQ(connection.Connect("\\\\srv\\share", "bob", kSentinel), S_OK);
  }
  EXPECT_EQ(ShareFixture::Calls().back(), "WNetCancelConnection2A \\\\srv\\share  0");
}

TEST(NdsAccount, Split) {
  struct Case {
    const char* user;
    bool nds;
    const char* object;
    const char* tree;
    const char* server;
  } cases[] = {
      {"a|b|c|d", true, "a", "b", "c|d"},
      {"admin|CORP|FS1", true, "admin", "CORP", "FS1"},
      {"||", true, "", "", ""},
      {"a||", true, "a", "", ""},
      {"|b|c", true, "", "b", "c"},
      {"a|b", false, "-", "-", "-"},
      {"DOM\\user", false, "-", "-", "-"},
      {"", false, "-", "-", "-"},
      {nullptr, false, "-", "-", "-"},
  };
  for (const Case& c : cases) {
    std::string object = "-", tree = "-", server = "-";
    EXPECT_EQ(SplitNdsAccount(c.user, &object, &tree, &server), c.nds) << (c.user ? c.user : "(null)");
    EXPECT_EQ(object, c.object);
    EXPECT_EQ(tree, c.tree);
    EXPECT_EQ(server, c.server);
  }
}

TEST_F(ShareLogOn, AWindowsAccountWithOneBar) {
  Account("srv", "", "a|b", {}, kSentinel);
  CNetShareConnection connection;
  EXPECT_EQ(connection.Connect("\\\\srv\\share", "a|b", kSentinel), S_OK);
  EXPECT_EQ(connection.NetWareClient(), nullptr);
  EXPECT_EQ(ShareFixture::Calls(), (CallList{Add("\\\\srv\\share", "a|b", 0)}));
}

TEST_F(ShareLogOn, AnNdsAccountWithoutTheNetWareLibraries) {
  CNetShareConnection connection;
  EXPECT_EQ(connection.Connect("\\\\srv\\share", "admin|CORP|FS1", kSentinel), MakeHr(0x8004845Au));
  EXPECT_EQ(connection.ResultText(), "Novell return code : 1114 (0x45a)\r\n");
  EXPECT_TRUE(ShareFixture::Calls().empty());
  ASSERT_NE(connection.NetWareClient(), nullptr);  // kept until Disconnect
  EXPECT_FALSE(connection.NetWareClient()->Loaded());
  EXPECT_EQ(connection.Disconnect(), S_OK);
  EXPECT_EQ(connection.NetWareClient(), nullptr);
}

// ---- The account tool -------------------------------------------------------------

// Runs the tool; `input` is printf's format for its standard input.
ToolRun Tool(const std::string& arguments, const std::string& input = "") {
  return RunTool("printf '" + input + "' | " WNETTOOL_PATH " " + arguments);
}

TEST_F(ShareLogOn, TheToolMakesTheTableUsable) {
  Share("srv1", "share1");
  ToolRun run = Tool("add srv1 'DOM\\bob' share1", "pw\\n");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  run = Tool("list");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "srv1 DOM bob share1\n");
  CNetShareConnection connection;
  EXPECT_EQ(connection.Connect("\\\\srv1\\share1", "DOM\\bob", "pw"), S_OK);
  EXPECT_EQ(connection.Disconnect(), S_OK);
  CNetShareConnection wrong;
  EXPECT_EQ(wrong.Connect("\\\\srv1\\share1", "DOM\\bob", "pW"), MakeHr(0x8007052Eu));

  ASSERT_EQ(Tool("add '\\\\srv2' carol", "x\\n").exitCode, 0);  // every share; backslashes dropped
  EXPECT_EQ(Tool("list").out, "srv1 DOM bob share1\nsrv2 - carol *\n");
  EXPECT_EQ(Tool("remove srv1 'dom\\BOB'").exitCode, 0);
  EXPECT_EQ(Tool("list").out, "srv2 - carol *\n");
}

TEST_F(ShareLogOn, TheToolRefusesBadInput) {
  struct Case {
    const char* arguments;
    const char* input;
    int status;
    const char* says;
  } cases[] = {
      {"", "", 2, "usage"},
      {"add srv1", "pw\\n", 2, "usage"},
      {"add srv1 bob share1 extra", "pw\\n", 2, "usage"},
      {"frobnicate", "", 2, "usage"},
      {"add srv1 bob share1", "", 1, "no password"},
      {"add srv1 'a/b' share1", "pw\\n", 1, "(error 87)"},
      {"add srv1 bob 'a,,b'", "pw\\n", 1, "(error 87)"},
      {"add '' bob", "pw\\n", 1, "(error 87)"},
      {"remove srv1 nobody", "", 1, "(error 1168)"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.arguments, c.input);
    EXPECT_EQ(run.exitCode, c.status) << c.arguments << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.arguments << ": " << run.out;
  }
  EXPECT_EQ(Tool("list").out, "");
}

// ---- No password anywhere -----------------------------------------------------------

TEST_F(ShareLogOn, NoPasswordAnywhere) {
  LibraryErrorStack().AttachThread();
  Share("srv", "gone", false);
  Account("srv", "", "bob", {}, kSentinel);
  std::vector<std::unique_ptr<CNetShareConnection>> connections;
  const auto connect = [&](const char* remote, const char* user) {
    connections.push_back(std::make_unique<CNetShareConnection>());
    connections.back()->Connect(remote, user, kSentinel);
  };
  connect("\\\\srv\\share", "bob");           // success
  connect("\\\\srv\\share", "mallory");       // an account that is not accepted
  connect("\\\\srv\\nope", "bob");            // an unknown share
  connect("\\\\srv\\gone", "bob");            // the extended error
  connect("\\\\srv\\share", "admin|CORP|FS1");  // NDS
  ASSERT_EQ(Tool(std::string("add srv tool"), std::string(kSentinel) + "\\n").exitCode, 0);
  ASSERT_EQ(Tool("list").out.find(kSentinel), std::string::npos);

  std::string seen = EverythingUnderRoot();
  for (const auto& c : connections) seen += c->ResultText() + c->ProviderName() + c->ConnectedName();
  for (const std::string& call : ShareFixture::Calls()) seen += call;
  for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i) {
    for (const std::string& insert : LibraryErrorStack().GetAt(i).inserts) seen += insert;
  }
  EXPECT_EQ(seen.find(kSentinel), std::string::npos);
  LibraryErrorStack().DetachThread();

  struct stat st {};
  ASSERT_EQ(stat((Root() + "/secrets").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((Root() + "/secrets/netaccounts").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
