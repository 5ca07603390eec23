// The pages of the setup wizard: where Next and Back lead, local and
// remote, with and without the central-installation share; the buttons
// each page asks for; the values they store and the messages they show.
#include <gtest/gtest.h>

#include "install/setup/localpath.h"
#include "install/setup/res/strings.h"
#include "install/setup/resources.h"
#include "install/setup/tests/wizardfixture.h"
#include "platform/host/hostapi.h"
#include "platform/win32/accounts.h"
#include "platform/wnet/wnet.h"

namespace {

using namespace wizardtest;

class SetupPages : public WizardTest {};

TEST(SetupLocalPath, TheProductsLocalPaths) {
  struct Case {
    std::u16string path;
    bool valid;
  };
  const Case cases[] = {
      {u"C:\\", true},
      {u"z:\\x", true},
      {u"D:\\a\\\\b\\", true},
      {u"C:\\" + std::u16string(256, u'x'), true},  // 259 characters
      {u"A:\\dir", false},
      {u"b:\\dir", false},
      {u"c:dir", false},
      {u"C:/dir", false},
      {u"C:\\a|b", false},
      {u"C:\\a:b", false},
      {u"C:\\a\"b", false},
      {u"C:\\" + std::u16string(257, u'x'), false},  // 260 characters
      {u"", false},
      {u"C:", false},
      {u"1:\\dir", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidLocalPath(c.path), c.valid) << Narrow(c.path);
}

TEST_F(SetupPages, TheSheetHasItsSixPagesInOrderWithTheirHeaders) {
  CSetupPropertySheet& sheet = Sheet();
  ASSERT_EQ(sheet.GetPageCount(), 6);
  const UINT templates[] = {IDD_SETUP_WELCOME, IDD_SETUP_NETWORK,  IDD_SETUP_USER,
                            IDD_SETUP_LOCATION, IDD_SETUP_TQSHARE, IDD_SETUP_PROGRESS};
  const char* titles[] = {"", "Target", "User Account", "Location", "Central Installation", "Install Files"};
  const char* subtitles[] = {"",
                             "Enter the name of the target machine",
                             "Enter your password",
                             "Enter the installation location",
                             "Share for the Central Installation",
                             "Progress of installation"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(sheet.GetPage(i)->TemplateId(), templates[i]);
    EXPECT_EQ(Narrow(sheet.GetPage(i)->HeaderTitle()), titles[i]) << i;
    EXPECT_EQ(Narrow(sheet.GetPage(i)->HeaderSubtitle()), subtitles[i]) << i;
  }
  EXPECT_TRUE(sheet.GetPage(0)->Flags() & PSP_HIDEHEADER);
  EXPECT_EQ(Narrow(sheet.Caption()), "Setup - Veltra Vesk Library");
  EXPECT_TRUE(sheet.Flags() & PSH_WIZARD97);
  EXPECT_FALSE(UiHasCloseBox(sheet.GetSafeHwnd()));
  // The pictures are ours, of the sizes the sheet expects.
  int width = 0, height = 0;
  ASSERT_TRUE(UiImageSize(LoadBitmapW(SetupResources(), MAKEINTRESOURCEW(IDB_SETUP_WATERMARK)), &width, &height));
  EXPECT_EQ(width, 163);
  EXPECT_EQ(height, 312);
  ASSERT_TRUE(UiImageSize(LoadBitmapW(SetupResources(), MAKEINTRESOURCEW(IDB_SETUP_HEADER)), &width, &height));
  EXPECT_EQ(width, 48);
  EXPECT_EQ(height, 48);
  // Welcome: Next only, the local installation chosen.
  EXPECT_EQ(sheet.WizardButtons(), PSWIZB_NEXT);
  EXPECT_EQ(sheet.m_welcome.Controls().Check(IDC_LOCAL_INSTALL), UINT(BST_CHECKED));
  // All settings start empty.
  EXPECT_EQ(sheet.m_installUnfinished + sheet.m_createTQShare + sheet.m_localInstall + sheet.m_installStarted, 0);
  EXPECT_TRUE(sheet.m_installDir.empty() && sheet.m_targetComputer.empty() && sheet.m_password.empty());
}

TEST_F(SetupPages, ALocalRunGoesThroughLocationAndPerhapsTQShare) {
  services_.shares[u"|Tolvarn"] = u"C:\\Central";
  PassWelcome(true);
  CSetupPropertySheet& sheet = Sheet();
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_LOCATION));
  EXPECT_EQ(sheet.m_localComputer, u"SETUPPC");
  EXPECT_EQ(sheet.m_installerLocation, u"C:\\Inst");
  EXPECT_EQ(sheet.m_localInstall, 1);
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK | PSWIZB_NEXT));
  EXPECT_EQ(sheet.m_location.Controls().Text(IDC_INSTALL_DIR), u"C:\\Program Files\\Veltra Tarnhold\\");
  EXPECT_EQ(sheet.m_location.Controls().Text(IDC_SHARE_NAME), u"VeltraVesk");
  EXPECT_EQ(sheet.m_location.Controls().Text(IDC_LOCATION_WARNING), u"");
  // The share exists here: straight on to the progress page.
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_PROGRESS));
  EXPECT_EQ(services_.lookups, (std::vector<std::u16string>{u"|Tolvarn"}));
  EXPECT_EQ(sheet.m_createTQShare, 0);
  EXPECT_EQ(sheet.m_tqShareLocation, u"C:\\Central");
  EXPECT_EQ(sheet.m_installDir, u"C:\\Program Files\\Veltra Tarnhold\\");
  EXPECT_EQ(sheet.m_shareName, u"VeltraVesk");
  // Back from the progress page: the Location page, and Next reads so again.
  ASSERT_TRUE(Press(ID_WIZBACK));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_LOCATION));
  // Without the share: the TQShare page, with this computer's share.
  services_.shares.clear();
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_TQSHARE));
  EXPECT_EQ(sheet.m_createTQShare, 1);
  EXPECT_EQ(sheet.m_tqShare.Controls().Text(IDC_TQSHARE_NAME), u"\\\\SETUPPC\\Tolvarn");
  EXPECT_EQ(sheet.m_tqShare.Controls().Text(IDC_TQSHARE_FOLDER), u"C:\\Program Files\\Veltra Kestrin for NT\\");
  sheet.m_tqShare.Controls().SetText(IDC_TQSHARE_FOLDER, u"D:\\Central");
  Settle();
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_PROGRESS));
  EXPECT_EQ(sheet.m_tqShareLocation, u"D:\\Central\\");
  ASSERT_TRUE(Press(ID_WIZBACK));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_TQSHARE));
  // Its default replaces what was typed each time it is shown.
  EXPECT_EQ(sheet.m_tqShare.Controls().Text(IDC_TQSHARE_FOLDER), u"C:\\Program Files\\Veltra Kestrin for NT\\");
  ASSERT_TRUE(Press(ID_WIZBACK));
  ASSERT_TRUE(Press(ID_WIZBACK));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_WELCOME));
  EXPECT_TRUE(services_.tasks.empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SetupPages, ARemoteRunTestsTheTargetOnNetworkAndUser) {
  PassWelcome(false);
  CSetupPropertySheet& sheet = Sheet();
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_NETWORK));
  EXPECT_EQ(sheet.m_installerLocation, u"VeskInstall");
  EXPECT_EQ(sheet.m_localInstall, 0);
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK));
  sheet.m_network.Controls().SetText(IDC_TARGET, u"TARGET1");
  Settle();
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK | PSWIZB_NEXT));
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_USER));
  EXPECT_EQ(sheet.m_targetComputer, u"TARGET1");
  ASSERT_EQ(services_.tasks.size(), 1u);
  EXPECT_EQ(services_.tasks[0].name, u"TestTask");
  EXPECT_EQ(services_.tasks[0].computer, u"TARGET1");
  EXPECT_EQ(services_.tasks[0].application + services_.tasks[0].account + services_.tasks[0].password, u"");
  EXPECT_TRUE(services_.tasks[0].deleted);
  // User: the logged-on user in lower case, Next once both passwords are in.
  char16_t name[256] = {};
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(sheet.m_user.Controls().Text(IDC_USER_NAME), U16Lower(name));
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK));
  sheet.m_user.Controls().SetText(IDC_PASSWORD, u"Secret 1");
  Settle();
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK));
  sheet.m_user.Controls().SetText(IDC_CONFIRM_PASSWORD, u"Secret 1");
  Settle();
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK | PSWIZB_NEXT));
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_LOCATION));
  EXPECT_EQ(services_.connections, (std::vector<std::u16string>{u"\\\\TARGET1\\c$ as " + U16Lower(name)}));
  ASSERT_EQ(services_.tasks.size(), 2u);
  EXPECT_EQ(services_.tasks[1].application + services_.tasks[1].parameters + services_.tasks[1].workingDirectory,
            u"dummydummydummy");
  EXPECT_EQ(services_.tasks[1].account, U16Lower(name));
  EXPECT_EQ(services_.tasks[1].password, u"Secret 1");
  EXPECT_TRUE(services_.tasks[1].deleted);
  EXPECT_EQ(sheet.m_userName, U16Lower(name));
  EXPECT_EQ(sheet.m_password, u"Secret 1");
  // Location of a remote run: the fixed folder and the language warning.
  EXPECT_EQ(sheet.m_location.Controls().Text(IDC_INSTALL_DIR), u"C:\\Program Files\\Veltra Tarnhold\\");
  EXPECT_EQ(Narrow(sheet.m_location.Controls().Text(IDC_LOCATION_WARNING)),
            "Please be aware that if remote machine's operating system language is not English, \"Program Files\" "
            "directory might be different to the one typed below.");
  EXPECT_NE(sheet.m_location.Controls().Icon(IDC_LOCATION_ICON), nullptr);
  // The share is looked up on the target; there it exists.
  services_.shares[u"\\\\TARGET1|Tolvarn"] = u"E:\\Kestrin";
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_PROGRESS));
  EXPECT_EQ(sheet.m_tqShareLocation, u"E:\\Kestrin");
  ASSERT_TRUE(Press(ID_WIZBACK));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_LOCATION));
  // Absent there: TQShare, naming the target's share.
  services_.shares.clear();
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_TQSHARE));
  EXPECT_EQ(sheet.m_tqShare.Controls().Text(IDC_TQSHARE_NAME), u"\\\\TARGET1\\Tolvarn");
  // Back from Location of a remote run: the User page, the passwords kept.
  ASSERT_TRUE(Press(ID_WIZBACK));
  ASSERT_TRUE(Press(ID_WIZBACK));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_USER));
  EXPECT_EQ(sheet.m_user.Controls().Text(IDC_PASSWORD), u"Secret 1");
  ASSERT_TRUE(Press(ID_WIZBACK));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_NETWORK));
  EXPECT_EQ(sheet.m_network.Controls().Text(IDC_TARGET), u"TARGET1");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SetupPages, Departure_WelcomeAsksForTheInstallerFilesWhenTheValueIsMissingOrEmpty) {
  CSetupPropertySheet& sheet = Sheet();
  // No value, and an empty one, both ask; Cancel there stays on Welcome.
  for (const bool empty : {false, true}) {
    if (empty) WriteProductValue(u"InstallerPath", u"");
    services_.askedModes.clear();
    ASSERT_TRUE(Press(ID_WIZNEXT));
    EXPECT_EQ(services_.askedModes, std::vector<int>{1});
    EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_WELCOME));
    EXPECT_TRUE(sheet.m_installerLocation.empty());
  }
  // A remote run asks in share mode; OK's result is the location.
  services_.filesAnswer = u"\\\\FILES\\Setup";
  sheet.m_welcome.Controls().CheckRadio(IDC_LOCAL_INSTALL, IDC_REMOTE_INSTALL, IDC_REMOTE_INSTALL);
  services_.askedModes.clear();
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(services_.askedModes, std::vector<int>{0});
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_NETWORK));
  EXPECT_EQ(sheet.m_installerLocation, u"\\\\FILES\\Setup");
}

TEST_F(SetupPages, NetworkMessagesAndTheComputerBrowser) {
  PassWelcome(false);
  CSetupPropertySheet& sheet = Sheet();
  // Browse: the chosen computer replaces the name.
  services_.browseAnswer = u"TARGET7";
  sheet.m_network.Notify(IDC_BROWSE, BN_CLICKED);
  Settle();
  EXPECT_EQ(Narrow(services_.browsePrompt), "Please select a computer to install Veltra Vesk Library.");
  EXPECT_EQ(sheet.m_network.Controls().Text(IDC_TARGET), u"TARGET7");
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK | PSWIZB_NEXT));
  // The local computer in another case: 107, no task.
  sheet.m_network.Controls().SetText(IDC_TARGET, u"setupPC");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"The computer name you've entered is the local machine.\nIf you want "
                                               "to install on the local machine please click OK and then Back."}));
  EXPECT_TRUE(services_.tasks.empty());
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_NETWORK));
  // Statuses of the test task.
  struct Case {
    HRESULT create;
    HRESULT remove;
    UINT page;
    std::vector<std::string> boxes;
  };
  const std::string t109 =
      "There was an error trying to create a scheduled task on the remote machine.\nMake sure the remote machine "
      "name is correct and \"Task Scheduler\" service is installed and running.\nThe service is usually installed "
      "with Internet Explorer 5 or later.\n\nError: ";
  const Case cases[] = {
      {E_ACCESSDENIED, S_OK, IDD_SETUP_USER, {}},
      {SCHED_E_SERVICE_NOT_INSTALLED, S_OK, IDD_SETUP_NETWORK,
       {t109 + "The Task Scheduler Service is not installed on this computer."}},
      {HRESULT(0x80070035), S_OK, IDD_SETUP_NETWORK, {t109 + "The network path was not found.\r\n(53)"}},
      {HRESULT(0x80041234), S_OK, IDD_SETUP_NETWORK, {t109 + "Unknown system error code. (4660)"}},
      {S_OK, E_FAIL, IDD_SETUP_USER,
       {"Failed deleting the test task, please delete manually from task scheduler."}},
  };
  for (const Case& c : cases) {
    services_.createResults[u"TestTask"] = c.create;
    services_.deleteResult = c.remove;
    services_.tasks.clear();
    sheet.m_targetComputer.clear();
    sheet.m_network.Controls().SetText(IDC_TARGET, u"TARGET1");
    ASSERT_TRUE(Press(ID_WIZNEXT));
    const std::vector<MessageBoxRequest> shown = boxes_.shown;
    EXPECT_EQ(Boxes(), c.boxes) << std::hex << c.create;
    for (const MessageBoxRequest& box : shown) EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(ActiveTemplate(), c.page);
    EXPECT_EQ(sheet.m_targetComputer, c.page == IDD_SETUP_USER ? u"TARGET1" : u"");
    // Access denied leaves the test task to the User page.
    EXPECT_EQ(services_.tasks.at(0).deleted, c.create == S_OK);
    if (c.page == IDD_SETUP_USER) {
      ASSERT_TRUE(Press(ID_WIZBACK));
    }
  }
}

TEST_F(SetupPages, UserMessages) {
  PassWelcome(false);
  CSetupPropertySheet& sheet = Sheet();
  sheet.m_network.Controls().SetText(IDC_TARGET, u"TARGET1");
  Settle();
  ASSERT_TRUE(Press(ID_WIZNEXT));
  services_.tasks.clear();
  // Passwords that differ: 111, before any network access.
  sheet.m_user.Controls().SetText(IDC_PASSWORD, u"one");
  sheet.m_user.Controls().SetText(IDC_CONFIRM_PASSWORD, u"One");
  Settle();
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"The passwords you entered do not match\nClick OK to correct."}));
  EXPECT_TRUE(services_.connections.empty());
  EXPECT_TRUE(services_.tasks.empty());
  EXPECT_TRUE(sheet.m_password.empty());
  // The test task fails: the remote task's text, with the stop icon.
  sheet.m_user.Controls().SetText(IDC_CONFIRM_PASSWORD, u"one");
  services_.createResults[u"TestTask"] = HRESULT(0x8007052E);
  ASSERT_TRUE(Press(ID_WIZNEXT));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].type & MB_ICONMASK, UINT(MB_ICONSTOP));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "The remote task has failed: The user name or password is incorrect.\r\n(1326)"}));
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_USER));
  EXPECT_TRUE(sheet.m_password.empty());
  EXPECT_TRUE(sheet.m_userName.empty());
}

// The connection through the real platform/wnet, with its answers scripted.
TEST_F(SetupPages, UserConnectionFailuresThroughTheNetworkLayer) {
  CSetupServices platform;
  CSetupPropertySheet sheet(&platform);
  sheet.m_targetComputer = u"TARGET1";
  sheet.m_localInstall = 0;
  ASSERT_TRUE(sheet.Create());
  sheet.SetActivePage(&sheet.m_user);
  Settle();
  struct Case {
    DWORD result;
    std::string text;
  };
  const Case cases[] = {
      {5, "You do not have administrator rights on the remote machine, please chose a different computer to install "
          "on."},
      {86, "The password you have entered for the user is wrong, please try again."},
      {1326, "Failed to establish a connection with the remote computer:\n\nThe user name or password is "
             "incorrect.\r\n(1326)"},
  };
  for (const Case& c : cases) {
    WNetResetConnections();
    WNetClearCallRecords();
    WNetSetConnectFault("\\\\TARGET1\\c$", c.result);
    sheet.m_user.Controls().SetText(IDC_PASSWORD, u"pw");
    sheet.m_user.Controls().SetText(IDC_CONFIRM_PASSWORD, u"pw");
    Settle();
    ASSERT_TRUE(sheet.PressButton(ID_WIZNEXT));
    Settle();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].type & MB_ICONMASK, UINT(MB_ICONSTOP));
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.text});
    EXPECT_EQ(sheet.GetActivePage(), &sheet.m_user);
    const std::vector<WNetCallRecord> calls = WNetCallRecords();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].remoteName, "\\\\TARGET1\\c$");
    EXPECT_EQ(calls[0].result, c.result);
  }
  // Passwords that differ reach no network at all.
  WNetClearCallRecords();
  sheet.m_user.Controls().SetText(IDC_CONFIRM_PASSWORD, u"other");
  ASSERT_TRUE(sheet.PressButton(ID_WIZNEXT));
  Settle();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"The passwords you entered do not match\nClick OK to correct."}));
  EXPECT_TRUE(WNetCallRecords().empty());
  WNetResetConnections();
  sheet.PressButton(IDCANCEL);
  Settle();
}

TEST_F(SetupPages, Departure_LocationRefusesBadFoldersAndShareNamesAndStoresNothing) {
  PassWelcome(true);
  CSetupPropertySheet& sheet = Sheet();
  CDialogControls& controls = sheet.m_location.Controls();
  const std::string t156 =
      "Paths must be shorter than 255 characters and begin with a drive letter (not floppy or CD) followed by :\\ "
      "\nFolder names cannot contain any of the following characters: / : * ? \" < > |";
  const std::string t159 =
      "Share names must have 1 to 80 characters and cannot contain any of the following characters: \" / \\ [ ] : | "
      "< > + = ; , ? *";
  struct Case {
    std::u16string folder, share;
    std::string box;  // empty: accepted
    std::u16string stored;
  };
  const Case cases[] = {
      {u"A:\\Apps", u"VeltraVesk", t156, u""},
      {u"c:Apps", u"VeltraVesk", t156, u""},
      {u"D:\\Apps", u"Vesk\" X=\"1", t159, u""},
      {u"D:\\Apps", std::u16string(81, u'v'), t159, u""},
      {u"D:\\Apps", u"a/b", t159, u""},
      {u"D:\\Apps", u"a;b", t159, u""},
      {u"D:\\Apps", u"a\tb", t159, u""},
      {u"D:\\Apps", u"VeltraVesk", "", u"D:\\Apps\\"},
      {u"E:\\", std::u16string(80, u'v'), "", u"E:\\"},
  };
  for (const Case& c : cases) {
    if (ActiveTemplate() != IDD_SETUP_LOCATION) {
      ASSERT_TRUE(Press(ID_WIZBACK));
    }
    sheet.m_installDir.clear();
    sheet.m_shareName.clear();
    controls.SetText(IDC_INSTALL_DIR, c.folder);
    controls.SetText(IDC_SHARE_NAME, c.share);
    Settle();
    ASSERT_TRUE(Press(ID_WIZNEXT)) << Narrow(c.folder);
    if (c.box.empty()) {
      EXPECT_TRUE(Boxes().empty());
      EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_TQSHARE));
      EXPECT_EQ(sheet.m_installDir, c.stored);
      EXPECT_EQ(sheet.m_shareName, c.share);
    } else {
      EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << Narrow(c.folder) << " " << Narrow(c.share);
      EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_LOCATION));
      EXPECT_TRUE(sheet.m_installDir.empty());
      EXPECT_TRUE(sheet.m_shareName.empty());
    }
  }
  // Back and Next again: the default folder replaces the edited one.
  ASSERT_TRUE(Press(ID_WIZBACK));
  EXPECT_EQ(controls.Text(IDC_INSTALL_DIR), u"C:\\Program Files\\Veltra Tarnhold\\");
  EXPECT_EQ(controls.Text(IDC_SHARE_NAME), u"VeltraVesk");
  // Either field empty: Back only.
  controls.SetText(IDC_SHARE_NAME, u"");
  Settle();
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK));
  // The TQShare folder is checked as the Location folder is.
  controls.SetText(IDC_SHARE_NAME, u"VeltraVesk");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  sheet.m_tqShare.Controls().SetText(IDC_TQSHARE_FOLDER, u"");
  Settle();
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK));
  sheet.m_tqShare.Controls().SetText(IDC_TQSHARE_FOLDER, u"B:\\Central");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  EXPECT_EQ(Boxes(), std::vector<std::string>{t156});
  EXPECT_EQ(ActiveTemplate(), UINT(IDD_SETUP_TQSHARE));
}

TEST_F(SetupPages, LocationWithoutTheProgramFilesFolderWarns) {
  services_.programFilesKnown = false;
  PassWelcome(true);
  CSetupPropertySheet& sheet = Sheet();
  EXPECT_EQ(sheet.m_location.Controls().Text(IDC_INSTALL_DIR), u"C:\\Program Files\\Veltra Tarnhold\\");
  EXPECT_EQ(Narrow(sheet.m_location.Controls().Text(IDC_LOCATION_WARNING)),
            "Setup cannot determine the location of the \"Program Files\" directory. Default \"C:\\Program Files\" "
            "is used.");
  EXPECT_NE(sheet.m_location.Controls().Icon(IDC_LOCATION_ICON), nullptr);
}

}  // namespace
