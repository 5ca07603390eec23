// Pictures of what a person sees, off screen, for a look by eye: the six
// pages of a local and a remote run, the installer files dialog in both
// modes, and the progress page before, during and after an installation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "install/setup/filesdlg.h"
#include "install/setup/tests/scriptedinstaller.h"
#include "install/setup/tests/wizardfixture.h"

namespace {

using namespace wizardtest;

class SetupPictures : public WizardTest {
 protected:
  void Picture(const std::string& name) {
    Settle();
    const std::string path = std::string(SETUP_SCREENSHOTS) + "/" + name + ".png";
    ASSERT_TRUE(UiSaveWindowPicture(Sheet().GetSafeHwnd(), path)) << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  }
};

TEST_F(SetupPictures, TheLocalRun) {
  InstallerScript script;
  script.result = 0;
  script.holdUntilReleased = true;
  script.report = [](IInstallerEvents* sink) {
    sink->SetRange(0, 10);
    sink->SetPosition(4, 0);
  };
  ScriptedInstallerClass installer(&script);
  Picture("local-1-welcome");
  PassWelcome(true);
  Picture("local-2-location");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  Picture("local-3-tqshare");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  Picture("local-4-progress-before");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Sheet().m_progress.Controls().Pos(IDC_PROGRESS_BAR) != 4 && std::chrono::steady_clock::now() < deadline)
    UiProcessEvents(10);
  Picture("local-5-progress-during");
  ScriptedInstaller::LetGo();
  while (Sheet().m_progress.Controls().Text(IDC_OUTCOME).empty() && std::chrono::steady_clock::now() < deadline)
    UiProcessEvents(10);
  Picture("local-6-progress-after");
}

TEST_F(SetupPictures, TheRemoteRun) {
  services_.runResults[u"VeskLInstallerTask"].push_back(E_UNEXPECTED);
  PassWelcome(false);
  Sheet().m_network.Controls().SetText(IDC_TARGET, u"TARGET1");
  Picture("remote-1-network");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  Sheet().m_user.Controls().SetText(IDC_PASSWORD, u"Secret 1");
  Sheet().m_user.Controls().SetText(IDC_CONFIRM_PASSWORD, u"Secret 1");
  Picture("remote-2-user");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  Picture("remote-3-location");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  Picture("remote-4-tqshare");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  Picture("remote-5-progress-before");
  ASSERT_TRUE(Press(ID_WIZNEXT));
  Picture("remote-6-progress-failed");
}

TEST_F(SetupPictures, TheInstallerFilesDialogInBothModes) {
  for (const int mode : {1, 0}) {
    CInstallerFilesLocationDlg dialog(&services_);
    dialog.m_mode = mode;
    const std::string path =
        std::string(SETUP_SCREENSHOTS) + (mode == 1 ? "/files-dialog-path.png" : "/files-dialog-share.png");
    bool saved = false;
    UiPostToUiThread([&] {
      dialog.Controls().SetText(IDC_FILES_LOCATION, mode == 1 ? u"D:\\Setup Files" : u"VeskInstall");
      if (mode == 0) dialog.Controls().SetText(IDC_FILES_MACHINE, u"\\\\FILES");
      Settle();
      saved = UiSaveWindowPicture(dialog.GetSafeHwnd(), path);
      dialog.Notify(IDCANCEL, BN_CLICKED);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(saved) << path;
  }
}

}  // namespace
