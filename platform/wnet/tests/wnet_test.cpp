/*
 * Runs the share-connection calls against shares and accounts that each test sets up, then
 * compares the returned code, the call record and the extended error text. Connections and records
 * outlive a single call, so the order of calls inside a test matters: an earlier connection can
 * turn a later one into a conflict. The fixture clears both before a test starts. Most connections
 * go through one helper that fills in the resource, while the checks of the resource itself call
 * the API directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/wnet/testing/sharefixture.h"

namespace {

// A text unlikely to turn up by chance, so that finding it in a file, a message or a record means
// the password got there. ResourceChecks repeats it as a UTF-16 literal, and the two must stay
// equal.
constexpr char kSentinel[] = "Sentinel-Pw-93e1";

class WNetTest : public ShareFixture {
 public:
  // Hides the fixture's method of the same name to give the password a default. An ASSERT that
  // fails in there leaves only the helper; the test is marked failed but runs on.
  static void Account(const std::string& server, const std::string& domain, const std::string& user,
                      std::vector<std::string> shares, const std::string& password = kSentinel) {
    ShareFixture::Account(server, domain, user, std::move(shares), password);
  }
  // A null user stands for the own account, and a null password is passed on as null, not as "".
  // The zeroed resource has no local name, so no device is asked for.
  static DWORD Add(const char* remote, const char* user, const char* password = kSentinel) {
    NETRESOURCEA resource{};
    resource.dwType = RESOURCETYPE_ANY;
    resource.lpRemoteName = const_cast<char*>(remote);
    return WNetAddConnection2A(&resource, password, user, 0);
  }
};

// Each row of the result table on a small fixture of its own.
TEST_F(WNetTest, ResultTable) {
  // The fixture function runs after the reset of its row and gets the test object, because Share
  // needs the root of that moment.
  struct Case {
    const char* what;
    std::function<void(WNetTest*)> fixture;
    const char* remote;
    const char* user;
    const char* password;
    DWORD result;
  };
  // The share is added under SRV1 and the account under srv1, so the rows that log on as bob also
  // need the server to match without regard to case.
  const auto share1 = [](WNetTest* t) {
    t->Share("SRV1", "share1");
    Account("srv1", "", "bob", {"share1"});
  };
  // The rows pin down which error wins as well as the single errors. An unknown server gives
  // ERROR_BAD_NETPATH, while an unknown share on a known server gives ERROR_BAD_NET_NAME. A
  // refused log-on is told apart from a share whose directory cannot be used, which gives
  // ERROR_EXTENDED_ERROR.
  const Case cases[] = {
      {"another computer's share", share1, "\\\\SRV1\\share1", "bob", kSentinel, NO_ERROR},
      {"a path below the share", share1, "\\\\srv1\\SHARE1\\dir\\sub", "BOB", kSentinel, NO_ERROR},
      {"this computer's share",
       [](WNetTest* t) {
         t->Share("THISPC", "LIB");
         Account("THISPC", "", "bob", {});
       },
       "\\\\thispc\\lib", "bob", kSentinel, NO_ERROR},
      {"own account, no password", share1, "\\\\SRV1\\share1", nullptr, nullptr, NO_ERROR},
      {"empty password kept as such",
       [](WNetTest* t) {
         t->Share("SRV1", "share1");
         // The stored password is the empty string, so the "" of this row has to be checked as a
         // password and accepted.
         Account("SRV1", "", "eve", {}, "");
       },
       "\\\\SRV1\\share1", "eve", "", NO_ERROR},
      {"unknown server", share1, "\\\\NOBODY\\share1", "bob", kSentinel, ERROR_BAD_NETPATH},
      {"unknown share", share1, "\\\\SRV1\\nope", "bob", kSentinel, ERROR_BAD_NET_NAME},
      {"server alone", share1, "\\\\SRV1", "bob", kSentinel, ERROR_BAD_NET_NAME},
      {"no leading backslashes", share1, "SRV1\\share1", "bob", kSentinel, ERROR_BAD_NET_NAME},
      {"a drive path", share1, "C:\\data", "bob", kSentinel, ERROR_BAD_NET_NAME},
      {"empty server", share1, "\\\\\\share1", "bob", kSentinel, ERROR_BAD_NET_NAME},
      {"wrong password", share1, "\\\\SRV1\\share1", "bob", "wrong", ERROR_LOGON_FAILURE},
      {"no password", share1, "\\\\SRV1\\share1", "bob", nullptr, ERROR_LOGON_FAILURE},
      {"unknown user", share1, "\\\\SRV1\\share1", "carol", kSentinel, ERROR_LOGON_FAILURE},
      {"own account with a password", share1, "\\\\SRV1\\share1", nullptr, kSentinel, ERROR_LOGON_FAILURE},
      {"share the account does not open",
       [](WNetTest* t) {
         t->Share("SRV1", "share1");
         t->Share("SRV1", "share2");
         // Both shares exist and only share1 is listed, so the refusal of share2 comes from the
         // account and not from an unknown share.
         Account("SRV1", "", "bob", {"share1"});
       },
       "\\\\SRV1\\share2", "bob", kSentinel, ERROR_LOGON_FAILURE},
      {"a domain the entry lacks", share1, "\\\\SRV1\\share1", "DOM\\bob", kSentinel, ERROR_LOGON_FAILURE},
      {"a bare name for an entry with a domain",
       [](WNetTest* t) {
         t->Share("SRV1", "share1");
         // The row logs on as plain "bob"; the entry's domain is not filled in for the caller.
         Account("SRV1", "DOM", "bob", {});
       },
       "\\\\SRV1\\share1", "bob", kSentinel, ERROR_LOGON_FAILURE},
      {"domain and user",
       [](WNetTest* t) {
         t->Share("SRV1", "share1");
         Account("SRV1", "DOM", "bob", {});
       },
       "\\\\SRV1\\share1", "dom\\bob", kSentinel, NO_ERROR},
      {"directory missing",
       [](WNetTest* t) {
         // The mount point is entered without its directory: the share is known, but there is
         // nothing behind it.
         t->Share("SRV1", "share1", false);
         Account("SRV1", "", "bob", {});
       },
       "\\\\SRV1\\share1", "bob", kSentinel, ERROR_EXTENDED_ERROR},
      {"directory is a file",
       [](WNetTest* t) {
         const std::string dir = t->Share("SRV1", "share1", false);
         // An ofstream makes no directories, so the parent has to exist before the file can take
         // the place of the share's directory.
         std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
         std::ofstream(dir) << "x";
         Account("SRV1", "", "bob", {});
       },
       "\\\\SRV1\\share1", "bob", kSentinel, ERROR_EXTENDED_ERROR},
      {"wrong password before a missing directory",
       [](WNetTest* t) {
         // Two things are wrong at once. ERROR_LOGON_FAILURE shows that the password is judged
         // before the directory is looked at.
         t->Share("SRV1", "share1", false);
         Account("SRV1", "", "bob", {});
       },
       "\\\\SRV1\\share1", "bob", "wrong", ERROR_LOGON_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once, hence the teardown first; the SetUp of the last
    // row is matched by the framework's own TearDown. Without the reset, the record would hold
    // more than one call, and connections of earlier rows could conflict with later users.
    TearDown();
    SetUp();
    c.fixture(this);
    EXPECT_EQ(Add(c.remote, c.user, c.password), c.result);
    const auto records = WNetCallRecords();
    // An ASSERT, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].call, "WNetAddConnection2A");
    // The record keeps the remote name as the caller wrote it, with its case and any path below
    // the share; a null user is recorded as an empty string.
    EXPECT_EQ(records[0].remoteName, c.remote);
    EXPECT_EQ(records[0].userName, c.user ? c.user : "");
    EXPECT_EQ(records[0].result, c.result);
  }
}

// Takes one resource past the checks step by step, mending one field at a time, so that each
// answer belongs to the field still wrong.
TEST_F(WNetTest, ResourceChecks) {
  EXPECT_EQ(WNetAddConnection2A(nullptr, nullptr, nullptr, 0), DWORD(ERROR_INVALID_PARAMETER));
  NETRESOURCEA resource{};
  EXPECT_EQ(WNetAddConnection2A(&resource, nullptr, nullptr, 0), DWORD(ERROR_INVALID_PARAMETER));
  Share("SRV1", "share1");
  resource.lpRemoteName = const_cast<char*>("\\\\SRV1\\share1");
  resource.dwType = RESOURCETYPE_PRINT;
  EXPECT_EQ(WNetAddConnection2A(&resource, nullptr, nullptr, 0), DWORD(ERROR_BAD_DEV_TYPE));
  resource.dwType = RESOURCETYPE_DISK;
  resource.lpLocalName = const_cast<char*>("Z:");
  EXPECT_EQ(WNetAddConnection2A(&resource, nullptr, nullptr, 0), DWORD(ERROR_BAD_DEVICE));
  resource.lpLocalName = nullptr;
  // Succeeds before any account is entered: the own account needs no entry.
  EXPECT_EQ(WNetAddConnection2A(&resource, nullptr, nullptr, 0), NO_ERROR);

  Account("SRV1", "", "bob", {});
  NETRESOURCEW wide{};
  std::u16string remote = u"\\\\SRV1\\share1";
  wide.lpRemoteName = remote.data();
  const std::u16string password = u"Sentinel-Pw-93e1";
  // The own account is already connected to this share, and that does not stop bob.
  EXPECT_EQ(WNetAddConnection2W(&wide, password.c_str(), u"bob", 0), NO_ERROR);
  // An existing connection of bob does not spare the password check.
  EXPECT_EQ(WNetAddConnection2W(&wide, u"nope", u"bob", 0), DWORD(ERROR_LOGON_FAILURE));
  EXPECT_EQ(WNetCancelConnection2W(remote.c_str(), 0, TRUE), NO_ERROR);
}

TEST_F(WNetTest, AnAccountOpensOnlyItsOwnServer) {
  Share("SRV1", "share1");
  // The share name is the same on both servers, so only the server can make the difference.
  Share("SRV2", "share1");
  Account("SRV1", "", "bob", {"share1"});
  EXPECT_EQ(Add("\\\\SRV2\\share1", "bob"), DWORD(ERROR_LOGON_FAILURE));
  // The part before the backslash is matched as a domain; it does not point the log-on at the
  // accounts of SRV1.
  EXPECT_EQ(Add("\\\\SRV2\\share1", "SRV1\\bob"), DWORD(ERROR_LOGON_FAILURE));
  EXPECT_EQ(Add("\\\\SRV1\\share1", "bob"), NO_ERROR);
}

// Even when the domain equals the server's name, a bare user name is not completed with it.
TEST_F(WNetTest, AnAccountWithTheServerAsDomainNeedsThatName) {
  Share("srv", "share");
  Account("srv", "srv", "bob", {});
  EXPECT_EQ(Add("\\\\srv\\share", "bob"), DWORD(ERROR_LOGON_FAILURE));
  EXPECT_EQ(Add("\\\\srv\\share", "srv\\bob"), NO_ERROR);
}

TEST_F(WNetTest, ASecondUserNameForAConnectedServerConflicts) {
  Share("SRV1", "share1");
  Share("SRV1", "share2");
  Share("SRV2", "share1");
  Account("SRV1", "", "bob", {});
  Account("SRV1", "", "carol", {});
  Account("SRV2", "", "carol", {});
  ASSERT_EQ(Add("\\\\SRV1\\share1", "bob"), NO_ERROR);
  // The conflict is per server, not per share: bob holds share1, yet carol is refused on share2 as
  // well.
  EXPECT_EQ(Add("\\\\SRV1\\share2", "carol"), DWORD(ERROR_SESSION_CREDENTIAL_CONFLICT));
  EXPECT_EQ(Add("\\\\SRV1\\share1", "carol"), DWORD(ERROR_SESSION_CREDENTIAL_CONFLICT));
  EXPECT_EQ(Add("\\\\SRV1\\share2", "BOB"), NO_ERROR);              // the same user, another case
  EXPECT_EQ(Add("\\\\SRV2\\share1", "carol"), NO_ERROR);            // another server
  EXPECT_EQ(Add("\\\\SRV1\\share2", nullptr, nullptr), NO_ERROR);   // the own account conflicts with no one
  // Bob is still connected, so the right password would give the conflict; a wrong one is answered
  // first.
  EXPECT_EQ(Add("\\\\SRV1\\share2", "carol", "wrong"), DWORD(ERROR_LOGON_FAILURE));
  // Both share names have to be cancelled before another user can connect to SRV1. The second is
  // given in another case and still matches.
  ASSERT_EQ(WNetCancelConnection2A("\\\\SRV1\\share1", 0, TRUE), NO_ERROR);
  ASSERT_EQ(WNetCancelConnection2A("\\\\srv1\\SHARE2", 0, TRUE), NO_ERROR);
  EXPECT_EQ(Add("\\\\SRV1\\share2", "carol"), NO_ERROR);  // no connection to SRV1 is left
}

TEST_F(WNetTest, CancellingTwiceAnswersNotConnected) {
  Share("SRV1", "share1");
  Account("SRV1", "", "bob", {});
  ASSERT_EQ(Add("\\\\SRV1\\share1\\dir", "bob"), NO_ERROR);
  EXPECT_EQ(WNetCancelConnection2A("\\\\SRV1\\share1", 0, TRUE), DWORD(ERROR_NOT_CONNECTED));  // another name
  EXPECT_EQ(WNetCancelConnection2A("\\\\SRV1\\share1\\dir", 0, TRUE), NO_ERROR);
  EXPECT_EQ(WNetCancelConnection2A("\\\\SRV1\\share1\\dir", 0, TRUE), DWORD(ERROR_NOT_CONNECTED));
  EXPECT_EQ(WNetCancelConnection2A(nullptr, 0, TRUE), DWORD(ERROR_INVALID_PARAMETER));
  const auto records = WNetCallRecords();
  // One connect and four cancels, with the refused null name counted too. Index 2 is the cancel
  // that worked and index 3 its repetition.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[2].call, "WNetCancelConnection2A");
  EXPECT_EQ(records[2].remoteName, "\\\\SRV1\\share1\\dir");
  EXPECT_EQ(records[2].result, NO_ERROR);
  EXPECT_EQ(records[3].result, DWORD(ERROR_NOT_CONNECTED));
}

TEST_F(WNetTest, TheExtendedErrorNamesTheShare) {
  Share("SRV1", "Depot", false);
  Account("SRV1", "", "bob", {});
  ASSERT_EQ(Add("\\\\SRV1\\Depot", "bob"), DWORD(ERROR_EXTENDED_ERROR));
  DWORD code = 0;
  char text[512], name[512];
  ASSERT_EQ(WNetGetLastErrorA(&code, text, sizeof text, name, sizeof name), NO_ERROR);
  EXPECT_NE(code, 0u);
  EXPECT_NE(std::string(text).find("\\\\SRV1\\Depot"), std::string::npos) << text;
  EXPECT_STREQ(name, "Tarnhold share table");
  // Cut to small buffers, always terminated.
  char small[8], tiny[4];
  ASSERT_EQ(WNetGetLastErrorA(&code, small, sizeof small, tiny, sizeof tiny), NO_ERROR);
  // Eight bytes hold seven characters and the terminator; four bytes hold "Tar" and the
  // terminator.
  EXPECT_EQ(std::string(small), std::string(text).substr(0, 7));
  EXPECT_STREQ(tiny, "Tar");
  EXPECT_EQ(WNetGetLastErrorA(nullptr, text, sizeof text, name, sizeof name), DWORD(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(WNetGetLastErrorA(&code, text, 0, name, sizeof name), DWORD(ERROR_INVALID_ADDRESS));

  // Later calls that report none leave it; the next one replaces it.
  std::filesystem::create_directories(root_ + "/exports/SRV1-Depot");
  ASSERT_EQ(Add("\\\\SRV1\\Depot", "bob"), NO_ERROR);
  ASSERT_EQ(Add("\\\\SRV1\\Depot", "bob", "wrong"), DWORD(ERROR_LOGON_FAILURE));
  char later[512], laterName[512];
  ASSERT_EQ(WNetGetLastErrorA(&code, later, sizeof later, laterName, sizeof laterName), NO_ERROR);
  EXPECT_STREQ(later, text);
  EXPECT_STREQ(laterName, "Tarnhold share table");
  Share("SRV1", "Other", false);
  ASSERT_EQ(Add("\\\\SRV1\\Other", "bob"), DWORD(ERROR_EXTENDED_ERROR));
  ASSERT_EQ(WNetGetLastErrorA(&code, text, sizeof text, name, sizeof name), NO_ERROR);
  EXPECT_NE(std::string(text).find("\\\\SRV1\\Other"), std::string::npos) << text;
}

TEST_F(WNetTest, NoExtendedErrorBeforeTheFirst) {
  // The start values are there to be overwritten: with no error to report, the call still has to
  // write 0 and two empty strings.
  DWORD code = 99;
  char text[16] = "x", name[16] = "y";
  ASSERT_EQ(WNetGetLastErrorA(&code, text, sizeof text, name, sizeof name), NO_ERROR);
  EXPECT_EQ(code, 0u);
  EXPECT_STREQ(text, "");
  EXPECT_STREQ(name, "");
}

TEST_F(WNetTest, FaultsAnswerBeforeAnythingElse) {
  Share("SRV1", "share1");
  Account("SRV1", "", "bob", {});
  // The log-on below is valid, so only the fault can make it fail. The fault's name matches in any
  // case but only as a whole: the path below the share is not affected, and code 0 takes the fault
  // away.
  WNetSetConnectFault("\\\\srv1\\SHARE1", ERROR_LOGON_FAILURE);
  EXPECT_EQ(Add("\\\\SRV1\\share1", "bob"), DWORD(ERROR_LOGON_FAILURE));
  EXPECT_EQ(Add("\\\\SRV1\\share1\\dir", "bob"), NO_ERROR);
  WNetSetConnectFault("\\\\SRV1\\share1", 0);
  EXPECT_EQ(Add("\\\\SRV1\\share1", "bob"), NO_ERROR);
}

TEST_F(WNetTest, TheCallRecordKeepsTheLastCalls) {
  // No server S exists, but failed calls are recorded too. Of 300 calls the last 256 stay, so 0 to
  // 43 drop out and 44 is the oldest.
  for (int i = 0; i < 300; ++i) Add(("\\\\S\\" + std::to_string(i)).c_str(), nullptr, nullptr);
  const auto records = WNetCallRecords();
  ASSERT_EQ(records.size(), 256u);
  EXPECT_EQ(records.front().remoteName, "\\\\S\\44");
  EXPECT_EQ(records.back().remoteName, "\\\\S\\299");
  WNetClearCallRecords();
  EXPECT_TRUE(WNetCallRecords().empty());
}

TEST_F(WNetTest, TheAccountTableKeepsNoPassword) {
  Share("SRV1", "share1");
  Share("SRV1", "missing", false);
  Account("SRV1", "DOM", "bob", {"share1", "missing"});
  // Four different outcomes, to give the password several ways to leak: a success, a refused bare
  // name, an unknown share and a missing directory. The last one also fills the extended error
  // read below.
  Add("\\\\SRV1\\share1", "DOM\\bob");
  Add("\\\\SRV1\\share1", "bob");
  Add("\\\\SRV1\\nope", "DOM\\bob");
  Add("\\\\SRV1\\missing", "DOM\\bob");
  DWORD code = 0;
  char text[512], name[512];
  WNetGetLastErrorA(&code, text, sizeof text, name, sizeof name);
  EXPECT_EQ(std::string(text).find(kSentinel), std::string::npos);

  EXPECT_EQ(EverythingUnderRoot().find(kSentinel), std::string::npos);
  for (const auto& r : WNetCallRecords()) {
    EXPECT_EQ((r.call + r.remoteName + r.userName).find(kSentinel), std::string::npos);
  }
  struct stat st {};
  ASSERT_EQ(stat((root_ + "/secrets").c_str(), &st), 0);
  // The mask drops the file type bits. What remains must give access to the owner alone, for the
  // directory and for the table in it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((root_ + "/secrets/netaccounts").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/registry/" + kSentinel));
}

}  // namespace
