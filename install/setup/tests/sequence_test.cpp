// The progress page and the installation sequence: the property strings,
// the three remote steps with their rows, what a failing step stops, the
// local installation, the outcome and the buttons around it.
#include <gtest/gtest.h>

#include <chrono>

#include "install/setup/progresspage.h"
#include "install/setup/res/strings.h"
#include "install/setup/tests/scriptedinstaller.h"
#include "install/setup/tests/wizardfixture.h"
#include "platform/ui/services.h"

namespace {

using namespace wizardtest;

class Sequence : public WizardTest {
 protected:
  std::u16string ButtonText(int button) {
    BOOL shown = FALSE, enabled = FALSE;
    std::u16string text;
    UiSheetButtonState(Sheet().GetSafeHwnd(), button, &shown, &enabled, &text);
    return text;
  }
  // Presses Install and waits for the outcome.
  void Install() {
    ASSERT_TRUE(Press(ID_WIZNEXT));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Outcome().empty() && std::chrono::steady_clock::now() < deadline) UiProcessEvents(10);
    Settle();
  }
  std::string Outcome() { return Narrow(Sheet().m_progress.Controls().Text(IDC_OUTCOME)); }
  // A remote run that reaches the progress page, with D:\Lib\ and no
  // central-installation share on the target.
  void ReachRemoteProgress() {
    PassRemotePages();
    Sheet().m_location.Controls().SetText(IDC_INSTALL_DIR, u"D:\\Lib");
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_EQ(ActiveTemplate(), UINT(IDD_SETUP_PROGRESS));
    services_.tasks.clear();
  }

  InstallerScript script_;
};

TEST_F(Sequence, ThePropertyStringsAreByteForByteTheInstallersForm) {
  CSetupPropertySheet& sheet = Sheet();
  sheet.m_installDir = u"C:\\Program Files\\Veltra Tarnhold\\";
  sheet.m_shareName = u"VeltraVesk";
  sheet.m_tqShareLocation = u"C:\\Program Files\\Veltra Kestrin for NT\\";
  sheet.m_createTQShare = 1;
  std::u16string properties;
  ASSERT_TRUE(BuildSetupProperties(sheet, &properties));
  EXPECT_EQ(Narrow(properties),
            "INSTALLDIR=\"C:\\Program Files\\Veltra Tarnhold\\\" SHARENAME=\"VeltraVesk\" CREATETQSHARE=\"yes\" "
            "TQSHARELOCATION=\"C:\\Program Files\\Veltra Kestrin for NT\\\"  REINSTALL=\"ALL\" "
            "REINSTALLMODE=\"vamus\" ");
  sheet.m_createTQShare = 0;
  ASSERT_TRUE(BuildSetupProperties(sheet, &properties));
  EXPECT_EQ(Narrow(properties),
            "INSTALLDIR=\"C:\\Program Files\\Veltra Tarnhold\\\" SHARENAME=\"VeltraVesk\" CREATETQSHARE=\"no\"  "
            "REINSTALL=\"ALL\" REINSTALLMODE=\"vamus\" ");
}

TEST_F(Sequence, Departure_AValueWithADoubleQuoteIsRefused) {
  CSetupPropertySheet& sheet = Sheet();
  sheet.m_installDir = u"C:\\Program Files\\Veltra Tarnhold\\";
  sheet.m_shareName = u"VeltraVesk";
  sheet.m_tqShareLocation = u"C:\\Central\\";
  sheet.m_createTQShare = 1;
  std::u16string properties;
  // A value with a double quote would add properties.
  for (std::u16string* value : {&sheet.m_installDir, &sheet.m_shareName, &sheet.m_tqShareLocation}) {
    const std::u16string kept = *value;
    *value = u"Vesk\" X=\"1";
    properties = u"untouched";
    EXPECT_FALSE(BuildSetupProperties(sheet, &properties));
    EXPECT_EQ(properties, u"untouched");
    *value = kept;
  }
}

TEST_F(Sequence, Departure_TheSourceFolderOfAShareModeLocation) {
  EXPECT_EQ(SetupSourceFolder(u"SETUPPC", u"VeskInstall"), u"\\\\SETUPPC\\VeskInstall\\");
  EXPECT_EQ(SetupSourceFolder(u"SETUPPC", u"\\\\FILES\\Setup"), u"\\\\FILES\\Setup\\");
  EXPECT_EQ(SetupSourceFolder(u"SETUPPC", u"\\\\FILES\\Setup\\"), u"\\\\FILES\\Setup\\");
}

TEST_F(Sequence, ARemoteInstallationRunsItsThreeStepsThenTheInstaller) {
  ScriptedInstallerClass installer(&script_);
  script_.result = 3010;
  ReachRemoteProgress();
  CSetupPropertySheet& sheet = Sheet();
  EXPECT_EQ(Narrow(ButtonText(ID_WIZNEXT)), "&Install");
  EXPECT_EQ(Narrow(ButtonText(IDCANCEL)), "Close");
  EXPECT_EQ(Narrow(sheet.m_progress.Controls().Text(IDC_PROMPT)), "Pressing 'Install' will initiate the installation.");
  Install();
  const std::u16string source = u"\\\\SETUPPC\\VeskInstall\\";
  ASSERT_EQ(services_.tasks.size(), 3u);
  struct Row {
    const char16_t* name;
    std::u16string application, parameters, directory;
    BOOL checked;
  };
  const Row rows[] = {
      {u"VeskLInstallerTask", u"Harwick.exe", source + u";D:\\Lib\\;copy", source, TRUE},
      {u"VeskLMsiInstallerTask", u"D:\\Lib\\instmsiw.exe", u"/q /c:\"msiinst /delayrebootq\"", u"D:\\Lib\\", FALSE},
      {u"VeskLInstallerTask", u"Harwick.exe", source + u";D:\\Lib\\;register", source, TRUE},
  };
  for (size_t i = 0; i < 3; ++i) {
    const TaskRecord& task = services_.tasks[i];
    EXPECT_EQ(task.name, rows[i].name);
    EXPECT_EQ(task.computer, u"TARGET1");
    EXPECT_EQ(task.application, rows[i].application);
    EXPECT_EQ(Narrow(task.parameters), Narrow(rows[i].parameters));
    EXPECT_EQ(task.workingDirectory, rows[i].directory);
    EXPECT_EQ(task.account, sheet.m_userName);
    EXPECT_EQ(task.password, u"Secret 1");
    EXPECT_TRUE(task.ran);
    EXPECT_EQ(task.checkedExitCode, rows[i].checked) << i;
  }
  EXPECT_EQ(services_.waits, (std::vector<DWORD>{5000, 5000, 5000}));
  // Then the package goes to the installer on the target, with the "yes"
  // form; TARGET1 is no computer here, so the installer cannot be made.
  const InstallRequest& request = sheet.m_progress.InstallThread().Request();
  EXPECT_EQ(request.packageFolder, u"D:\\Lib\\");
  EXPECT_EQ(request.packageFile, u"Veltra Vesk Library.msi");
  EXPECT_EQ(Narrow(request.properties),
            "INSTALLDIR=\"D:\\Lib\\\" SHARENAME=\"VeltraVesk\" CREATETQSHARE=\"yes\" "
            "TQSHARELOCATION=\"C:\\Program Files\\Veltra Kestrin for NT\\\"  REINSTALL=\"ALL\" "
            "REINSTALLMODE=\"vamus\" ");
  EXPECT_EQ(request.activeLocation, u"TARGET1");
  EXPECT_EQ(request.siteLocation, u"\\\\TARGET1\\VeltraVesk");
  EXPECT_EQ(request.targetComputer, u"TARGET1");
  EXPECT_EQ(request.local, 0);
  EXPECT_NE(request.progressBar, nullptr);
  EXPECT_EQ(Outcome(),
            "Installation failed, please check the event log (on the remote machine) for error information.");
  EXPECT_EQ(sheet.m_installUnfinished, 1);
  EXPECT_EQ(sheet.m_installStarted, 1);
  EXPECT_EQ(Narrow(ReadProductValue(u"ActiveLocation")), "(none)");
  EXPECT_TRUE(Boxes().empty());
  // Finish drops the connection to the target's administrative share.
  ASSERT_TRUE(Press(ID_WIZFINISH));
  EXPECT_EQ(services_.disconnected, (std::vector<std::u16string>{u"\\\\TARGET1\\c$"}));
  EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
}

TEST_F(Sequence, AFailingStepStopsTheSequence) {
  struct Case {
    const char16_t* task;
    bool atCreate;
    HRESULT status;
    size_t tasks;  // made before the stop
    std::string tail;
  };
  const Case cases[] = {
      // A copy step that ended with exit code 2 (CRemoteTask showed 121
      // and the code, and answered E_UNEXPECTED).
      {u"VeskLInstallerTask", false, E_UNEXPECTED, 1, "(65535)"},
      {u"VeskLInstallerTask", true, HRESULT(0x80070035), 1, "The network path was not found.\r\n(53)"},
      {u"VeskLMsiInstallerTask", false, HRESULT(0x8007052E), 2,
       "The user name or password is incorrect.\r\n(1326)"},
  };
  for (const Case& c : cases) {
    ScriptedInstallerClass installer(&script_);
    sheet_.reset();
    services_ = RecordingServices();
    if (c.atCreate)
      services_.createResults[c.task] = c.status;
    else
      services_.runResults[c.task].push_back(c.status);
    ReachRemoteProgress();
    Install();
    EXPECT_EQ(services_.tasks.size(), c.tasks);
    const std::vector<MessageBoxRequest> shown = boxes_.shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type & MB_ICONMASK, UINT(MB_ICONSTOP));
    const std::string text = Narrow(shown[0].text);
    EXPECT_EQ(text.rfind("Could Not Install Remotely: ", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(c.tail)) << text;
    Boxes();
    EXPECT_EQ(Outcome(),
              "Installation failed, please check the event log (on the remote machine) for error information.");
    EXPECT_EQ(Sheet().WizardButtons(), DWORD(PSWIZB_FINISH));
    EXPECT_FALSE(Sheet().ButtonEnabled(IDCANCEL));
    EXPECT_TRUE(Sheet().ButtonEnabled(ID_WIZFINISH));
    EXPECT_EQ(Sheet().m_installUnfinished, 1);
    std::lock_guard<std::mutex> guard(ScriptedInstaller::Lock());
    EXPECT_TRUE(ScriptedInstaller::Calls().empty());
  }
}

TEST_F(Sequence, TheEngineStepsExitCodeIsNotLookedAt) {
  services_.createResults[u"VeskLMsiInstallerTask"] = E_FAIL;  // nor its definition
  ReachRemoteProgress();
  Install();
  EXPECT_EQ(services_.tasks.size(), 3u);
  EXPECT_FALSE(services_.tasks[1].checkedExitCode);
  EXPECT_TRUE(services_.tasks[2].ran);
  // The installer's step was reached: its request was made.
  EXPECT_EQ(Sheet().m_progress.InstallThread().Request().targetComputer, u"TARGET1");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Sequence, ALocalInstallationGoesStraightToTheInstaller) {
  ScriptedInstallerClass installer(&script_);
  services_.shares[u"|Tolvarn"] = u"C:\\Central";
  PassWelcome(true);
  ASSERT_TRUE(Press(ID_WIZNEXT));
  ASSERT_EQ(ActiveTemplate(), UINT(IDD_SETUP_PROGRESS));
  CSetupPropertySheet& sheet = Sheet();
  Install();
  EXPECT_TRUE(services_.tasks.empty());
  EXPECT_TRUE(services_.waits.empty());
  {
    std::lock_guard<std::mutex> guard(ScriptedInstaller::Lock());
    ASSERT_EQ(ScriptedInstaller::Calls().size(), 1u);
    EXPECT_EQ(Narrow(ScriptedInstaller::Calls()[0]),
              "C:\\Inst\\|Veltra Vesk Library.msi|INSTALLDIR=\"C:\\Program Files\\Veltra Tarnhold\\\" "
              "SHARENAME=\"VeltraVesk\" CREATETQSHARE=\"no\"  REINSTALL=\"ALL\" REINSTALLMODE=\"vamus\" ");
  }
  // The outcome: success, Finish only, Close disabled, the note hidden.
  EXPECT_EQ(Outcome(), "Installation completed successfully.");
  EXPECT_EQ(sheet.m_installUnfinished, 0);
  EXPECT_EQ(sheet.m_installStarted, 1);
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_FINISH));
  EXPECT_FALSE(sheet.ButtonEnabled(IDCANCEL));
  EXPECT_TRUE(sheet.ButtonEnabled(ID_WIZFINISH));
  EXPECT_FALSE(sheet.m_progress.Controls().Shown(IDC_CLOSE_NOTE));
  EXPECT_EQ(sheet.m_progress.Controls().Text(IDC_STATUS), u"");
  EXPECT_EQ(sheet.m_progress.Controls().Text(IDC_PROMPT), u"");
  EXPECT_FALSE(sheet.m_progress.Controls().Enabled(IDC_INSTALL_BUTTON));
  EXPECT_FALSE(UiIsWaitCursorShown());
  EXPECT_EQ(Narrow(ReadProductValue(u"ActiveLocation")), "SETUPPC");
  EXPECT_EQ(Narrow(ReadProductValue(u"SiteLocation")), "\\\\SETUPPC\\VeltraVesk");
  EXPECT_TRUE(Boxes().empty());
  // A local Finish drops no connection.
  ASSERT_TRUE(Press(ID_WIZFINISH));
  EXPECT_TRUE(services_.disconnected.empty());
  EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
}

TEST_F(Sequence, CloseAfterInstallAsksFirst) {
  ScriptedInstallerClass installer(&script_);
  script_.holdUntilReleased = true;
  services_.shares[u"|Tolvarn"] = u"C:\\Central";
  PassWelcome(true);
  ASSERT_TRUE(Press(ID_WIZNEXT));
  CSetupPropertySheet& sheet = Sheet();
  ASSERT_TRUE(Press(ID_WIZNEXT));
  // While the installer works: only Close, and it asks string 150.
  EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_DISABLEDFINISH));
  EXPECT_TRUE(sheet.ButtonEnabled(IDCANCEL));
  EXPECT_EQ(Narrow(sheet.m_progress.Controls().Text(IDC_STATUS)), "Installing...");
  EXPECT_TRUE(UiIsWaitCursorShown());
  boxes_.Answer(IDNO);
  ASSERT_TRUE(Press(IDCANCEL));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Are you sure you want to close the dialog?\n\nClosing the dialog  will "
                                               "not cancel the installation and you have no way of knowing when the "
                                               "installation has completed."}));
  EXPECT_FALSE(sheet.Ended());
  boxes_.Answer(IDYES);
  ASSERT_TRUE(Press(IDCANCEL));
  EXPECT_TRUE(sheet.Ended());
  EXPECT_EQ(sheet.Result(), IDCANCEL);
  EXPECT_EQ(sheet.m_installUnfinished, 1);
  // The installation goes on; it ends before this computer does.
  ScriptedInstaller::LetGo();
  sheet.m_progress.InstallThread().WaitForOutcome();
  Settle();
}

}  // namespace
