// The options sheet's pages on computer A against the services computer
// SVC, each with its data root and host daemon: the alert settings in
// SVC's registry, SVC's accounts and groups in the grant-access dialog and
// the security page, and the test mail that SVC's scheduler sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "alerts/tests/smtppeer.h"
#include "console/dialogs/options/alertspage.h"
#include "console/dialogs/options/grantaccess.h"
#include "console/dialogs/options/securitypage.h"
#include "console/dialogs/scheduler/session.h"
#include "console/tests/servicescomputer.h"
#include "platform/host/tests/manyaccounts.h"
#include "platform/netapi/lmaccess.h"
#include "platform/nls/nls.h"
#include "platform/ui/testing/scriptedmessages.h"

namespace {

// A session that knows only where the library is and that SVC is the services computer. Each
// method assigns through its argument and then, by the comma operator, returns S_OK; the
// assignment binds tighter than the comma.
class OnSvc final : public CLibrarySessionBase {
 public:
  HRESULT GetLibraryPath(std::u16string* path) override { return *path = u"\\\\SVC\\Library", S_OK; }
  HRESULT GetServicesComputer(std::u16string* computer) override { return *computer = u"SVC", S_OK; }
};

// Two computers, of which A() is the console's and B() is SVC. On(x) selects the computer on which
// the calls that follow run, so a Win32 call with a null server name means x. Tests prepare SVC
// with On(B()) and must switch back with On(A()) before they open a page or dialog.
class OptionsOnHosts : public ServicesComputerFixture {
 protected:
  void SetUp() override {
    // The base of the hosts is set up first, since the computers made next depend on it.
    HostFixture::SetUp();
    MakeComputers(2, true, {"A", "SVC"});
    // A's root is one of SVC's Administrators.
    ASSERT_NO_FATAL_FAILURE(AdmitConsoleRoot());
  }
  // Runs the registry tool on A, so the dump also goes over the network. The single quotes keep
  // the backslashes in the key whole on the command line.
  ToolRun Dump(const std::string& key) {
    On(A());
    return Tool(A(), std::string("'") + REGTOOL_PATH + "' --computer SVC dump '" + key + "'");
  }
  // SVC runs the scheduler as its service, with the alert and task modules.
  void StartScheduler() { ServicesComputerFixture::StartScheduler({ALDERON_PATH, PELLOW_PATH, PARDO_PATH}); }
  // The bytes of a value of SVC's registry, read from A.
  std::string RemoteValue(const std::u16string& key, const char16_t* name, DWORD* type) {
    // Returns an empty string if the connection, the key or the value cannot be had; type is then
    // not to be relied on. The call leaves A selected as the current computer.
    On(A());
    HKEY machine = nullptr, opened = nullptr;
    std::string bytes;
    if (RegConnectRegistryW(u"\\\\SVC", HKEY_LOCAL_MACHINE, &machine) != 0) return bytes;
    if (RegOpenKeyExW(machine, key.c_str(), 0, KEY_READ, &opened) == 0) {
      DWORD size = 0;
      // The first query asks just for the size in bytes, and the second fills the buffer made from
      // it. Closing NULs that are stored with a string count towards the size and are returned.
      if (RegQueryValueExW(opened, name, nullptr, type, nullptr, &size) == 0) {
        bytes.resize(size);
        RegQueryValueExW(opened, name, nullptr, type, reinterpret_cast<BYTE*>(bytes.data()), &size);
      }
      RegCloseKey(opened);
    }
    RegCloseKey(machine);
    return bytes;
  }
};

// The text as its bytes in memory, for comparison with raw registry data. NULs inside the text are
// kept because the size comes from the string: 20 units give 40 bytes.
std::string Units(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

TEST_F(OptionsOnHosts, AlertsPageAppliesToTheServicesComputersRegistry) {
  // Written on SVC directly, so the key is there with a value before the page opens.
  SetText(B(), u"Software\\Veltra\\Tarnhold", u"Installed", u"yes");
  On(A());
  OnSvc session;
  // Set through the class and not through a page, so it is done before the page is constructed.
  CAlertsPage::SetSelectedMethod(0);
  CAlertsPage page(nullptr, u"SVC", &session, nullptr);
  page.OnInitDialog();
  // The e-mail dialog as a person fills it: B, then A.
  CEmailSettingsDlg dialog(&session, nullptr);
  dialog.OnInitDialog();
  // Entered as b, then a, while the registry is expected to hold a, then b: the dialog has to sort
  // the recipients.
  for (const char16_t* recipient : {u"b@example.org", u"a@example.org"}) {
    dialog.Controls().SetText(CEmailSettingsDlg::kRecipient, recipient);
    dialog.Notify(CEmailSettingsDlg::kAdd, BN_CLICKED);
  }
  dialog.Controls().SetText(CEmailSettingsDlg::kSender, u"library@example.org");
  dialog.Controls().SetText(CEmailSettingsDlg::kServer, u"mail.example.org");
  dialog.OnOK();
  // The cast is unchecked and relies on method 0 being e-mail. The dialog was run apart from the
  // page, so its results are copied into the page's settings by hand.
  auto& email = static_cast<EmailSenderSettings&>(page.Settings(0));
  email.Recipients() = dialog.recipients;
  email.Sender() = dialog.sender;
  email.Server() = dialog.server;
  // Clearing Disable is what turns the method on; the second page below reads that back as
  // bEnabled 1.
  page.Controls().SetCheck(CAlertsPage::kDisable, BST_UNCHECKED);
  page.Notify(CAlertsPage::kDisable, BN_CLICKED);
  ScriptedMessageBoxes boxes;
  // If Apply fails, the text of its first message box is added to the test output, if there was
  // one.
  ASSERT_TRUE(page.OnApply()) << (boxes.shown.empty() ? std::string() : Utf16ToCodePage(CP_ACP, boxes.shown[0].text));
  EXPECT_TRUE(boxes.shown.empty());
  const ToolRun dump = Dump("HKLM\\Software\\Veltra\\Tarnhold");
  ASSERT_EQ(dump.exitCode, 0) << dump.out;
  EXPECT_NE(dump.out.find("[\\\\SVC\\HKLM\\Software\\Veltra\\Tarnhold\\Email]\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("  \"Settings\" = REG_BINARY 01 00 01 01 00 00 00 00 (8 bytes)\n"), std::string::npos)
      << dump.out;
  EXPECT_NE(dump.out.find("  \"Sender\" = REG_SZ \"library@example.org\"\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("  \"Server\" = REG_SZ \"mail.example.org\"\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("  \"Recipients\" = REG_MULTI_SZ \"a@example.org\" \"b@example.org\"\n"), std::string::npos)
      << dump.out;
  // The event log's key holds its switches alone.
  const size_t eventLog = dump.out.find("[\\\\SVC\\HKLM\\Software\\Veltra\\Tarnhold\\EventLog]\n");
  ASSERT_NE(eventLog, std::string::npos) << dump.out;
  // The section runs from its heading to the next one's bracket. If it is the last, next is npos
  // and substr stops at the end of the text.
  const size_t next = dump.out.find('[', eventLog + 1);
  const std::string eventLogValues = dump.out.substr(eventLog, next - eventLog);
  EXPECT_NE(eventLogValues.find("\"Settings\" = REG_BINARY"), std::string::npos) << eventLogValues;
  // Two line ends are the heading and the one Settings line; a further value under the key would
  // add a third.
  EXPECT_EQ(std::count(eventLogValues.begin(), eventLogValues.end(), '\n'), 2) << eventLogValues;
  // Byte for byte: eight switch bytes; the list with its closing NUL.
  DWORD type = 0;
  EXPECT_EQ(RemoteValue(u"Software\\Veltra\\Tarnhold\\Email", u"Settings", &type),
            std::string("\x01\x00\x01\x01\x00\x00\x00\x00", 8));
  EXPECT_EQ(type, DWORD(REG_BINARY));
  // The length is given because the constructor would otherwise stop at the first NUL. Each
  // address has 13 units: 13 + 1 + 13 + 1 is 28, and the NUL that closes the list makes 29.
  EXPECT_EQ(RemoteValue(u"Software\\Veltra\\Tarnhold\\Email", u"Recipients", &type),
            Units(std::u16string(u"a@example.org\0b@example.org\0\0", 29)));
  EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
  // 19 characters and the closing NUL, which is stored as part of the value.
  EXPECT_EQ(RemoteValue(u"Software\\Veltra\\Tarnhold\\Email", u"Sender", &type),
            Units(std::u16string(u"library@example.org\0", 20)));
  EXPECT_EQ(type, DWORD(REG_SZ));
  // A second page reads back what the first wrote.
  CAlertsPage again(nullptr, u"\\\\svc", &session, nullptr);
  // OnInitDialog is not called on this page, so constructing it has to be enough to make the
  // settings available. It names the computer as \\svc, which must reach the same registry as SVC.
  auto& read = static_cast<EmailSenderSettings&>(again.Settings(0));
  EXPECT_EQ(read.Recipients(), (std::vector<std::u16string>{u"a@example.org", u"b@example.org"}));
  EXPECT_EQ(read.Flags().bEnabled, 1);
}

TEST_F(OptionsOnHosts, GrantAccessListsTheServicesComputersGroupsAndAllItsUsers) {
  // The accounts are numbered from user0000 to user2499.
  hosttest::AddManyAccounts(B().root, Scratch(), 2500);
  On(B());
  std::u16string group = u"VeskLibrary Users";
  // The structure only points into group, so the string must outlive the call; the pointer is not
  // const, hence the named variable.
  LOCALGROUP_INFO_0 info{group.data()};
  ASSERT_EQ(NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
  On(A());
  std::string source;
  CTrusteeList trustees;
  // No directory is passed, unlike in the tests with FakeDirectory, so the dialog uses its own
  // default and really asks SVC.
  CGrantAccessDlg dialog(&source, u"SVC", nullptr, &trustees);
  EXPECT_TRUE(dialog.NoDomainController());
  EXPECT_EQ(source, "WORKGROUP");
  dialog.OnInitDialog();
  // Kept as the starting point: SVC may have other groups as well, so the two of interest are
  // searched for and the later count is relative to this size.
  const std::vector<std::u16string> groups = dialog.AvailableNames();
  EXPECT_NE(std::find(groups.begin(), groups.end(), u"BUILTIN\\Administrators"), groups.end());
  EXPECT_NE(std::find(groups.begin(), groups.end(), u"SVC\\VeskLibrary Users"), groups.end());
  dialog.Controls().SetCheck(CGrantAccessDlg::kShowUsers, BST_CHECKED);
  dialog.Notify(CGrantAccessDlg::kShowUsers, BN_CLICKED);
  const std::vector<std::u16string> all = dialog.AvailableNames();
  // The 2500 added accounts and seed, which comes first. A list cut off after an early page would
  // fail here.
  ASSERT_EQ(all.size(), groups.size() + 2501);
  EXPECT_EQ(all[groups.size()], u"SVC\\seed");
  EXPECT_EQ(all.back(), u"SVC\\user2499");
  // A typed name is looked up on SVC.
  dialog.Controls().SetCheck(CGrantAccessDlg::kTypeIn, BST_CHECKED);
  dialog.Notify(CGrantAccessDlg::kTypeIn, BN_CLICKED);
  // Typed without a domain part; the SVC in the granted name comes from the look-up.
  dialog.Controls().SetText(CGrantAccessDlg::kTypedName, u"user1234");
  dialog.Notify(CGrantAccessDlg::kAddTyped, BN_CLICKED);
  EXPECT_EQ(dialog.GrantedNames(), (std::vector<std::u16string>{u"SVC\\user1234"}));
}

TEST_F(OptionsOnHosts, SecurityPageChangesTheServicesComputersAccessGroup) {
  // Gives user0000 to user0002, of which user0001 is the member at the start and user0002 takes
  // its place.
  hosttest::AddManyAccounts(B().root, Scratch(), 3);
  On(B());
  std::u16string group = u"VeskLibrary Users", member = u"user0001";
  LOCALGROUP_INFO_0 info{group.data()};
  ASSERT_EQ(NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
  // Level 3 names the member by text instead of by SID, so the account must exist on SVC before
  // this call.
  LOCALGROUP_MEMBERS_INFO_3 first{member.data()};
  ASSERT_EQ(NetLocalGroupAddMembers(nullptr, group.c_str(), 3, reinterpret_cast<LPBYTE>(&first), 1), NERR_Success);
  On(A());
  OnSvc session;
  CSecurityPage page(nullptr, u"SVC", &session, TRUE);
  page.OnInitDialog();
  // The member added on SVC has been read by OnInitDialog and carries the computer's name.
  ASSERT_EQ(page.Trustees().Count(), 1u);
  EXPECT_EQ(page.Trustees().At(0).name, "SVC\\user0001");
  // Replaces the list as the grant-access dialog would; OnTrusteesChosen then tells the page about
  // it, and only OnApply is expected to change the group.
  page.Trustees().RemoveAll();
  page.Trustees().Append(kImageUser, "SVC\\user0002", kTrusteeUser);
  page.OnTrusteesChosen();
  ScriptedMessageBoxes boxes;
  ASSERT_TRUE(page.OnApply());
  EXPECT_TRUE(boxes.shown.empty());
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0;
  DWORD_PTR resume = 0;
  // Read back from SVC through the network API and not from the page. Exactly one member,
  // user0002, proves both that the new one was added and that the old one was removed.
  ASSERT_EQ(NetLocalGroupGetMembers(u"\\\\SVC", group.c_str(), 3, &buffer, MAX_PREFERRED_LENGTH, &read, &total,
                                    &resume),
            NERR_Success);
  ASSERT_EQ(read, 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buffer)->lgrmi3_domainandname),
            u"SVC\\user0002");
  // The buffer was allocated by the call above and belongs to the caller, so it is freed once the
  // name has been compared.
  NetApiBufferFree(buffer);
}

TEST_F(OptionsOnHosts, SecurityPageReportsAServicesAccountTheSchedulerRefuses) {
  StartScheduler();
  On(A());
  OnSvc session;
  CSecurityPage page(nullptr, u"SVC", &session, TRUE);
  // Takes the place of the prompt for an account: it supplies a user and password and returns
  // true, as if the person had confirmed them.
  page.SetChangeCredentials([](std::u16string* user, std::string* password) {
    *user = u"SVC\\nobody";
    *password = "typed-1";
    return true;
  });
  ScriptedMessageBoxes boxes;
  page.OnInitDialog();  // SVC has no access group yet: its message
  // Drops the message from opening the page, so the count of one below covers only the change and
  // Apply.
  boxes.shown.clear();
  page.Notify(CSecurityPage::kChange, BN_CLICKED);
  EXPECT_TRUE(page.AccountChanged());
  EXPECT_EQ(page.Controls().Text(CSecurityPage::kAccount), u"SVC\\nobody");
  EXPECT_FALSE(page.OnApply());
  ASSERT_EQ(boxes.shown.size(), 1u) << hosttest::ReadFile(B().log);
  // A search backwards from position 0 can match only at the start, so this tests the beginning of
  // the text and leaves the error number open.
  EXPECT_EQ(boxes.shown[0].text.rfind(u"Failed to change network account details on SVC, error 0x", 0), 0u)
      << Utf16ToCodePage(CP_ACP, boxes.shown[0].text);
  // The change stays pending after the refusal, so a later Apply still has it to send.
  EXPECT_TRUE(page.AccountChanged());
}

TEST_F(OptionsOnHosts, EmailDialogTestMailsTheFirstRecipientThroughTheServicesComputer) {
  StartScheduler();
  SmtpPeer peer;
  // The peer writes its records in this folder, which is made before it starts.
  std::filesystem::create_directories(Scratch() + "/smtp");
  ASSERT_TRUE(peer.Start(Scratch() + "/smtp"));
  On(A());
  OnSvc session;
  CEmailSettingsDlg dialog(&session, nullptr);
  // zed is given first, yet the mail must go to amy: the first recipient is the first in sorted
  // order, not in the order set here.
  dialog.recipients = {u"zed@example.org", u"amy@example.org"};
  dialog.sender = u"library@example.org";
  // The server address is taken from the peer, so the peer has to be started before this.
  dialog.server = CodePageToUtf16(CP_ACP, peer.Server());
  dialog.OnInitDialog();
  ASSERT_TRUE(dialog.Controls().Enabled(CEmailSettingsDlg::kTest));
  ScriptedMessageBoxes boxes;
  dialog.Notify(CEmailSettingsDlg::kTest, BN_CLICKED);
  // The result is already shown when Notify returns, so the test need not wait for the mail.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, u"Test successful") << hosttest::ReadFile(B().log);
  EXPECT_EQ(boxes.shown[0].caption, u"Mail sender test");
  const std::string envelope = peer.Record(1, "envelope");
  EXPECT_NE(envelope.find("amy@example.org"), std::string::npos) << envelope;
  EXPECT_EQ(envelope.find("zed@example.org"), std::string::npos) << envelope;
  // An empty second record shows that the peer received one mail only, and not one for each
  // recipient.
  EXPECT_EQ(peer.Record(2, "envelope"), "");
}

}  // namespace
