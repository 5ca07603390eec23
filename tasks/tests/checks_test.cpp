// The connection checks as one table: the parent log-in over nginx and
// through a path, a stalled peer; the CID folder checks on the share table
// with stored accounts that connect or fail, folders that cannot be
// written, a symbolic link on the way, and what verify leaves behind; the
// test mail against aiosmtpd; an unknown check.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "alerts/senders.h"
#include "alerts/tests/smtppeer.h"
#include "engine/logon/credentials.h"
#include "engine/testsupport/keymaterial.h"
#include "libfiles/tests/peers.h"
#include "platform/net/tests/loopback.h"
#include "platform/testing/files.h"
#include "platform/wnet/testing/sharefixture.h"
#include "tasks/tests/taskfixture.h"

namespace {

using namespace taskstest;
namespace fs = std::filesystem;

// A mail sender's class object in the process's class table while it lives.
template <typename Sender>
class SenderRegistration {
 public:
  // Every Sender is registered under the same CLSID, so the template argument decides which class
  // the test mail check gets. The local pointer drops its reference when the constructor ends;
  // from then on the class table keeps the factory alive.
  SenderRegistration() {
    auto factory = ComPtr<CAlertFactory<Sender>>::Adopt(new CAlertFactory<Sender>);
    hr_ = CoRegisterClassObject(CLSID_VeskMailSender, static_cast<IClassFactory*>(factory.Get()), CLSCTX_INPROC_SERVER,
                                REGCLS_MULTIPLEUSE, &cookie_);
  }
  // The cookie means something only after a successful registration, so a failed one revokes
  // nothing.
  ~SenderRegistration() {
    if (SUCCEEDED(hr_)) CoRevokeClassObject(cookie_);
  }
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_ = E_FAIL;
  DWORD cookie_ = 0;
};

class ConnectionChecks : public ShareFixture {
 protected:
  // The key material goes in before the accounts, because StoreAccount encrypts each password with
  // the key it acquires.
  void SetUp() override {
    ShareFixture::SetUp();
    InstallTaskWork(&TaskLibraryWork());
    cids_ = Share("THISPC", "cids");
    Account("THISPC", "", "deployer", {"cids"}, "right");
    enginetest::StoreKeyMaterial("the store's key material");
    // Accounts 3 and 4 name the same user and differ only in the password. The share takes
    // "right", so 3 connects and 4 stands for an account whose connection fails.
    StoreAccount(3, u"deployer", u"right");
    StoreAccount(4, u"deployer", u"wrong");
    StoreAccount(0x10005, u"deployer", u"right");  // 65541: the fallback's ports 5 and 1
  }
  // Undoes SetUp in reverse: the task work is taken out while the share fixture still stands.
  void TearDown() override {
    InstallTaskWork(nullptr);
    ShareFixture::TearDown();
  }

  // An account of the credential store as the scheduler writes it.
  static void StoreAccount(DWORD id, const std::u16string& user, const std::u16string& password) {
    // A failed ASSERT leaves only this helper, not SetUp, so the remaining accounts are still
    // stored; the recorded fatal failure then keeps the test body from running.
    CCredentialKey key;
    ASSERT_TRUE(key.Acquire());
    std::vector<BYTE> bytes;
    // The password is stored as little-endian UTF-16 with its terminating NUL, low byte first:
    // "right" becomes 6 units, or 12 bytes.
    for (char16_t c : password + u'\0') {
      bytes.push_back(BYTE(c & 0xFF));
      bytes.push_back(BYTE(c >> 8));
    }
    DWORD length = DWORD(bytes.size());
    // Encryption works in place and may give more bytes than it took, so the buffer gets spare
    // room first. The length goes in as the plain size, 12 for "right", and comes back as the
    // encrypted size, to which the buffer is then cut.
    bytes.resize(bytes.size() + 8);
    ASSERT_TRUE(key.Encrypt(bytes.data(), &length, DWORD(bytes.size())));
    bytes.resize(length);
    HKEY account = nullptr;
    const std::string path = std::string(kSecureKeyPath) + "\\" + std::to_string(id);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &account,
                              nullptr),
              ERROR_SUCCESS);
    // REG_SZ data is counted in bytes with its terminator: "deployer" takes (8 + 1) * 2 = 18.
    RegSetValueExW(account, u"Username", 0, REG_SZ, reinterpret_cast<const BYTE*>(user.c_str()),
                   DWORD((user.size() + 1) * 2));
    RegSetValueExW(account, u"Password", 0, REG_BINARY, bytes.data(), DWORD(bytes.size()));
    RegCloseKey(account);
  }

  // The native folder behind \\THISPC\cids. The tests prepare and inspect it directly, while the
  // checks are given the UNC form.
  std::string cids_;
};

using ConnectionChecksDeparture = ConnectionChecks;

// The fields carry what the chosen check reads into them, not always what they are called: a
// folder check takes an account id from option, and the test mail its sender from proxyAddress.
// The helpers parentLogin, cid and testMail do this mapping.
struct CheckSettings {
  std::string address, user, password;
  WORD port = 0;
  DWORD option = 0;
  std::string proxyAddress;
  WORD proxyPort = 0;
  std::string extraText, testFile;
};

// A CheckConn filled as the console fills it, run as the scheduler runs
// it; its outcome, and whether its passwords were wiped afterwards.
HRESULT Check(const GUID& check, const CheckSettings& s, bool* wiped = nullptr) {
  auto task = ComPtr<CCheckConnTask>::Adopt(new CCheckConnTask);
  // The setters' answers are not looked at, so each text in a row has to fit in kCheckConnMaxText
  // bytes; a longer one would leave its setting empty.
  task->SetCheck(check);
  task->SetAddress(s.address.c_str());
  task->SetUserName(s.user.c_str());
  task->SetPassword(s.password.c_str());
  task->SetPort(s.port);
  task->SetOption(LONG(s.option));
  task->SetProxyAddress(s.proxyAddress.c_str());
  task->SetProxyPort(s.proxyPort);
  task->SetExtraText(s.extraText.c_str());
  task->SetTestFile(s.testFile.c_str());
  // The check runs inside Execute, so its return value is already the outcome and no wait is
  // needed. The wipe and the state are read only afterwards, for they describe a finished run.
  const HRESULT hr = static_cast<ISSTask*>(task.Get())->Execute(nullptr);
  if (wiped) *wiped = task->PasswordsWiped();
  LONG state = 0;
  static_cast<IKoRunningTask*>(task.Get())->GetState(&state);
  // A state of not started or running would mean that Execute returned before the run was over.
  // Which of the two final states it is stays open here, since the rows judge by the HRESULT.
  EXPECT_TRUE(state == TASK_STATE_SUCCEEDED || state == TASK_STATE_FAILED);
  return hr;
}

// Looks at the entry itself without following a link, so a dangling symbolic link counts as
// existing too.
bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// The rows run in order over one share, one web server and one mail peer, so a row that leaves
// something behind can change the outcome of a later one. Several verify rows use C2 again and
// count on its being gone.
TEST_F(ConnectionChecks, EachCheckAnswersItsOutcome) {
  // The web parent, a path parent and a peer that never answers.
  TestDir web;
  fs::create_directories(web / "www/lib/index");
  fs::create_directories(web / "www/private/index");
  ASSERT_TRUE(WriteTextFile(web / "www/lib/index/db.inf", "generation 1\n"));
  ASSERT_TRUE(WriteTextFile(web / "www/private/index/db.inf", "generation 1\n"));
  ASSERT_TRUE(WriteHtpasswd(web.Path(), "libuser", "libpass"));
  NginxPeer nginx;
  ASSERT_TRUE(nginx.Start(web.Path(), kBasicAuthServers)) << nginx.ErrorLog();
  const std::string site = "http://127.0.0.1:" + std::to_string(nginx.Port());
  uint16_t stalledPort = 0;
  // Nothing here accepts or answers on this socket. A client can still connect through the listen
  // backlog and then waits for a reply that never comes, so the check has to give up by itself;
  // its row allows 25 seconds instead of 10.
  const int stalled = loopback::Listen(8, &stalledPort);
  ASSERT_GE(stalled, 0);
  const std::string parent = Root() + "/parent";
  fs::create_directories(parent + "/index");
  ASSERT_TRUE(WriteTextFile(parent + "/index/db.inf", "generation 1\n"));
  // The mail peer and the sender.
  SmtpPeer smtp;
  fs::create_directories(Root() + "/smtp");
  // The listed address is the recipient that the peer turns down; the "mail: refused" row sends to
  // it.
  ASSERT_TRUE(smtp.Start(Root() + "/smtp", {"refused@example.org"}));
  SenderRegistration<CVeskMailSender> mail;
  ASSERT_EQ(mail.Result(), S_OK);
  // The CID folders: one there already, a file where a folder should be, a
  // link out of the share.
  fs::create_directories(cids_ + "/C1");
  ASSERT_TRUE(WriteTextFile(cids_ + "/afile", "x"));
  fs::create_directories(Root() + "/elsewhere");
  // The link's target lies outside the share, so anything that appears in it shows that a check
  // followed the link.
  fs::create_symlink(Root() + "/elsewhere", cids_ + "/link");
  // Not created here: the native path row has verify make both this folder and C1 below it, and
  // expects both gone afterwards.
  const std::string native = Root() + "/native";

  // The port setting is 80 although nginx listens on another one, so the "200" row passes only if
  // the port in the URL is the one used. The test file follows the address: a parent of /x is
  // asked for /x/index/db.inf.
  const auto parentLogin = [](std::string address, std::string user = "", std::string password = "") {
    CheckSettings s;
    s.address = std::move(address);
    s.user = std::move(user);
    s.password = std::move(password);
    s.port = 80;
    s.testFile = "/index/db.inf";
    return s;
  };
  // The fallback account's id travels in two halves, the low word in port and the high word in
  // proxyPort: 65541 is 0x10005 and gives 5 and 1, while 3 gives 3 and 0. The extra text names the
  // computer whose store holds the accounts.
  const auto cid = [](std::string location, DWORD account, DWORD fallback = 0, std::string computer = "THISPC") {
    CheckSettings s;
    s.option = account;
    s.port = WORD(fallback & 0xFFFF);
    s.proxyPort = WORD(fallback >> 16);
    s.extraText = std::move(computer);
    s.testFile = std::move(location);
    return s;
  };
  // The server goes in as the address, the sender as the proxy address and the recipient as the
  // extra text.
  const auto testMail = [](std::string server, std::string sender, std::string recipient) {
    CheckSettings s;
    s.address = std::move(server);
    s.proxyAddress = std::move(sender);
    s.extraText = std::move(recipient);
    return s;
  };
  // The after functions capture by reference and look at the disk or the mail peer once their
  // row's check has returned; null means that the outcome alone is tested.
  const struct {
    const char* what;
    GUID check;
    CheckSettings settings;
    HRESULT outcome;
    std::function<void()> after;
    int seconds;  // the longest it may take
  } rows[] = {
      {"parent: 200", kCheckParentLogin, parentLogin(site + "/lib"), S_OK, nullptr, 10},
      {"parent: 401", kCheckParentLogin, parentLogin(site + "/locked"), S_FALSE, nullptr, 10},
      {"parent: its account taken", kCheckParentLogin, parentLogin(site + "/private", "libuser", "libpass"), S_OK,
       nullptr, 10},
      {"parent: a wrong account", kCheckParentLogin, parentLogin(site + "/private", "libuser", "nope"), S_FALSE,
       nullptr, 10},
      {"parent: stalled", kCheckParentLogin, parentLogin("http://127.0.0.1:" + std::to_string(stalledPort) + "/lib"),
       S_FALSE, nullptr, 25},
      {"parent: a path", kCheckParentLogin, parentLogin(parent), S_OK, nullptr, 10},
      {"parent: a path without the file", kCheckParentLogin, parentLogin(Root() + "/nothing"), S_FALSE, nullptr, 10},
      {"verify: the account connects", kCheckVerifyCidFolder, cid("\\\\THISPC\\cids\\new\\deep", 3),
       CHECKCONN_S_WRITTEN, [&] { EXPECT_FALSE(Exists(cids_ + "/new")); }, 10},
      {"create: the folders stay", kCheckCreateCidFolder, cid("\\\\THISPC\\cids\\made\\deep", 3), CHECKCONN_S_WRITTEN,
       [&] {
         EXPECT_TRUE(fs::is_directory(cids_ + "/made/deep"));
         // An empty folder shows that create removes its test file even though it keeps the
         // folders.
         EXPECT_TRUE(fs::is_empty(cids_ + "/made/deep"));
       },
       10},
      {"verify: a folder there before stays", kCheckVerifyCidFolder, cid("\\\\THISPC\\cids\\C1", 3),
       CHECKCONN_S_WRITTEN, [&] { EXPECT_TRUE(fs::is_directory(cids_ + "/C1") && fs::is_empty(cids_ + "/C1")); }, 10},
      {"verify: a failing account", kCheckVerifyCidFolder, cid("\\\\THISPC\\cids\\C2", 4),
       CHECKCONN_S_WRITTEN_ACCOUNT_FAILED, [&] { EXPECT_FALSE(Exists(cids_ + "/C2")); }, 10},
      {"verify: the fallback account", kCheckVerifyCidFolder, cid("\\\\THISPC\\cids\\C2", 0, 65541),
       CHECKCONN_S_WRITTEN, nullptr, 10},
      {"verify: a missing account, then the fallback", kCheckVerifyCidFolder, cid("\\\\THISPC\\cids\\C2", 99, 3),
       CHECKCONN_S_WRITTEN, nullptr, 10},
      {"verify: the store on another computer", kCheckVerifyCidFolder, cid("\\\\THISPC\\cids\\C2", 3, 0, "OTHERPC"),
       CHECKCONN_S_WRITTEN_ACCOUNT_FAILED, nullptr, 10},
      {"verify: no account at all", kCheckVerifyCidFolder, cid("\\\\THISPC\\cids\\C2", 0), CHECKCONN_S_WRITTEN,
       nullptr, 10},
      {"verify: a native path", kCheckVerifyCidFolder, cid(native + "/C1", 3), CHECKCONN_S_WRITTEN,
       [&] { EXPECT_FALSE(Exists(native)); }, 10},
      {"verify: a file in place of a folder", kCheckVerifyCidFolder, cid("\\\\THISPC\\cids\\afile\\C4", 3),
       CHECKCONN_S_NOT_WRITTEN, [&] { EXPECT_EQ(testsupport::ReadWholeFile(cids_ + "/afile"), "x"); }, 10},
      {"create: a symbolic link is not followed", kCheckCreateCidFolder, cid("\\\\THISPC\\cids\\link\\C3", 3),
       CHECKCONN_S_NOT_WRITTEN, [&] { EXPECT_TRUE(fs::is_empty(Root() + "/elsewhere")); }, 10},
      {"verify: a link as the last part", kCheckVerifyCidFolder, cid("\\\\THISPC\\cids\\link", 3),
       CHECKCONN_S_NOT_WRITTEN, [&] { EXPECT_TRUE(fs::is_empty(Root() + "/elsewhere")); }, 10},
      {"verify: a share that is not there", kCheckVerifyCidFolder, cid("\\\\THISPC\\nothing\\C1", 0),
       CHECKCONN_S_NOT_WRITTEN, nullptr, 10},
      {"verify: a relative location", kCheckVerifyCidFolder, cid("cids\\C1", 3), E_INVALIDARG, nullptr, 10},
      {"create: no location", kCheckCreateCidFolder, cid("", 3), E_INVALIDARG, nullptr, 10},
      {"mail: taken", kCheckTestMail, testMail(smtp.Server(), "lib@example.org", "admin@example.org"), S_OK,
       [&] { EXPECT_NE(smtp.Record(1, "decoded").find(kTestMailSubject), std::string::npos); }, 10},
      {"mail: refused", kCheckTestMail, testMail(smtp.Server(), "lib@example.org", "refused@example.org"), S_FALSE,
       nullptr, 10},
      {"an unknown check", MakeGuid("{00000000-1111-2222-3333-444444444444}"), CheckSettings{}, E_INVALIDARG, nullptr,
       10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto started = std::chrono::steady_clock::now();
    bool wiped = false;
    EXPECT_EQ(Check(row.check, row.settings, &wiped), row.outcome);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(row.seconds));
    // Holds for every row, also those refused with E_INVALIDARG: no way out of a run may leave the
    // passwords in the task.
    EXPECT_TRUE(wiped);
    if (row.after) row.after();
  }
  // The listener has to stay open until the loop is done; with it closed, the stalled row would
  // meet a refused connection instead of silence.
  loopback::Close(stalled);
}

// Our answers where the checks leave them open: an account that an id
// names but that cannot be read counts as a failed account connection; a
// test file of someone else's is left alone and the check writes one of
// another name; a location that climbs with ".." is refused.
TEST_F(ConnectionChecksDeparture, AnUnreadableAccountFailsAForeignTestFileStaysAndALocationMayNotClimb) {
  fs::create_directories(cids_ + "/C1");
  ASSERT_TRUE(WriteTextFile(cids_ + "/C1/vesktest.tmp", "not the check's"));
  // No fallback is set here. Account 99 therefore counts as failed, while the same id with
  // fallback 3 in the table above gives CHECKCONN_S_WRITTEN.
  const auto cid = [](std::string location, DWORD account) {
    CheckSettings s;
    s.option = account;
    s.extraText = "THISPC";
    s.testFile = std::move(location);
    return s;
  };
  const struct {
    const char* what;
    CheckSettings settings;
    HRESULT outcome;
    std::function<void()> after;
  } rows[] = {
      {"an account that is not there", cid("\\\\THISPC\\cids\\C2", 99), CHECKCONN_S_WRITTEN_ACCOUNT_FAILED,
       [&] { EXPECT_FALSE(Exists(cids_ + "/C2")); }},
      {"a test file of someone else's", cid("\\\\THISPC\\cids\\C1", 3), CHECKCONN_S_WRITTEN,
       [&] {
         EXPECT_EQ(testsupport::ReadWholeFile(cids_ + "/C1/vesktest.tmp"), "not the check's");
         // One entry left means that only the foreign file remains: the check's own file, written
         // under another name, was removed again.
         EXPECT_EQ(std::distance(fs::directory_iterator(cids_ + "/C1"), fs::directory_iterator()), 1);
       }},
      {"a location that climbs", cid("\\\\THISPC\\cids\\..\\C1", 3), E_INVALIDARG, nullptr},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Check(kCheckVerifyCidFolder, row.settings), row.outcome) << row.what;
    if (row.after) row.after();
  }
}

TEST_F(ConnectionChecks, AFolderItsAccountMayNotWriteIsNotWritten) {
  // Root passes over the permission bits, so the folder below would be writable and the expected
  // outcome could not occur.
  if (geteuid() == 0) GTEST_SKIP() << "root writes any folder";
  fs::create_directories(cids_ + "/locked");
  // Mode 0500 lets the owner list and enter the folder but not add entries to it.
  chmod((cids_ + "/locked").c_str(), 0500);
  CheckSettings s;
  // With no account id and no fallback, no account connection is involved, so the outcome depends
  // on the folder's permissions alone.
  s.testFile = "\\\\THISPC\\cids\\locked";
  EXPECT_EQ(Check(kCheckVerifyCidFolder, s), CHECKCONN_S_NOT_WRITTEN);
  // Here the step that fails comes earlier: the folder "below" cannot be made, so there is no
  // place for a test file.
  s.testFile = "\\\\THISPC\\cids\\locked\\below";
  EXPECT_EQ(Check(kCheckCreateCidFolder, s), CHECKCONN_S_NOT_WRITTEN);
  // Write permission comes back before the fixture cleans up, so that anything left inside could
  // be deleted.
  chmod((cids_ + "/locked").c_str(), 0700);
  EXPECT_TRUE(fs::is_empty(cids_ + "/locked"));
}

// A sender without IVeskMailSender2 has no way to take the server, the
// sender and the recipient: nothing is sent.
TEST_F(ConnectionChecksDeparture, AMailSenderWithoutTheTestMailSendsNothing) {
  CheckSettings s;
  s.address = "127.0.0.1:25";
  s.proxyAddress = "lib@example.org";
  s.extraText = "admin@example.org";
  {
    // This sender takes the place of the mail sender under the same CLSID, so creating it works
    // and only the query for the newer interface fails. The inner block ends the registration
    // before the last check, which then finds no class: S_FALSE says the mail was not sent,
    // REGDB_E_CLASSNOTREG that no sender could be created.
    SenderRegistration<CVeskNetMessageSender> older;
    ASSERT_EQ(older.Result(), S_OK);
    EXPECT_EQ(Check(kCheckTestMail, s), S_FALSE);
  }
  // No sender at all: the check did not run.
  EXPECT_EQ(Check(kCheckTestMail, s), REGDB_E_CLASSNOTREG);
}

}  // namespace
