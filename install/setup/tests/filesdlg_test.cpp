// The installer files dialog: its two modes, when OK is enabled, and what
// OK accepts, on folders and shares of this computer's own root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "install/setup/filesdlg.h"
#include "install/setup/res/strings.h"
#include "install/setup/tests/wizardfixture.h"
#include "platform/netapi/lmshare.h"

namespace {

using namespace wizardtest;

class FilesDialog : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // A folder with the package on drive C, one without it, and a share
    // of each.
    const std::filesystem::path c = Root() + "/drives/c";
    std::filesystem::create_directories(c / "Inst");
    std::filesystem::create_directories(c / "Empty");
    std::ofstream(c / "Inst" / "Veltra Vesk Library.msi") << "package";
    ASSERT_EQ(LocalShareAdd(u"VeskInstall", u"C:\\Inst"), 0u);
    ASSERT_EQ(LocalShareAdd(u"Empty", u"C:\\Empty"), 0u);
  }
  // OK on the model, as the button would give it.
  void PressOk(CInstallerFilesLocationDlg& dialog) { dialog.Notify(IDOK, BN_CLICKED); }
};

TEST_F(FilesDialog, PathModeTakesAFolderWithThePackageAsTyped) {
  const std::string t105 = "Setup cannot validate this as a valid Vesk Library Installer Path";
  struct Case {
    std::u16string folder;
    bool accepted;
  };
  const Case cases[] = {
      {u"C:\\Inst", true},
      {u"C:\\Inst\\", true},
      {u"c:\\inst", true},
      {u"C:\\Empty", false},
      {u"C:\\Missing", false},
  };
  for (const Case& c : cases) {
    CInstallerFilesLocationDlg dialog(&services_);
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.Controls().Shown(IDC_FILES_PATH_LABEL));
    EXPECT_FALSE(dialog.Controls().Shown(IDC_FILES_SHARE_LABEL));
    EXPECT_FALSE(dialog.Controls().Shown(IDC_FILES_MACHINE));
    EXPECT_FALSE(dialog.Controls().Shown(IDC_FILES_MACHINE_LABEL));
    EXPECT_FALSE(dialog.Controls().Enabled(IDOK));
    dialog.Controls().SetText(IDC_FILES_LOCATION, c.folder);
    EXPECT_TRUE(dialog.Controls().Enabled(IDOK));
    PressOk(dialog);
    if (c.accepted) {
      EXPECT_EQ(dialog.m_endResult, IDOK) << Narrow(c.folder);
      EXPECT_EQ(dialog.m_result, c.folder);
      EXPECT_TRUE(Boxes().empty());
    } else {
      EXPECT_EQ(dialog.m_endResult, 0) << Narrow(c.folder);
      EXPECT_EQ(Boxes(), std::vector<std::string>{t105});
      EXPECT_EQ(dialog.Controls().Text(IDC_FILES_LOCATION), c.folder);
    }
  }
}

TEST_F(FilesDialog, ShareModeTakesAMachineAndAShareWithThePackage) {
  const std::string t104 =
      "Setup cannot validate this as a valid Vesk Library Installer Share.\nPlease make sure you typed the name of "
      "the share correctly, and the machine name begins with \\\\.";
  CInstallerFilesLocationDlg dialog;  // the platform's share lookup
  dialog.m_mode = 0;
  dialog.OnInitDialog();
  EXPECT_FALSE(dialog.Controls().Shown(IDC_FILES_PATH_LABEL));
  EXPECT_TRUE(dialog.Controls().Shown(IDC_FILES_SHARE_LABEL));
  EXPECT_TRUE(dialog.Controls().Shown(IDC_FILES_MACHINE));
  // OK waits for the machine as well.
  dialog.Controls().SetText(IDC_FILES_LOCATION, u"VeskInstall");
  EXPECT_FALSE(dialog.Controls().Enabled(IDOK));
  dialog.Controls().SetText(IDC_FILES_MACHINE, u"\\\\SETUPPC");
  EXPECT_TRUE(dialog.Controls().Enabled(IDOK));
  dialog.Controls().SetText(IDC_FILES_LOCATION, u"");
  EXPECT_FALSE(dialog.Controls().Enabled(IDOK));
  struct Case {
    std::u16string machine, share;
    DWORD validation;
  };
  const Case cases[] = {
      {u"\\\\SETUPPC", u"Empty", ERROR_FILE_NOT_FOUND},  // the share lacks the package
      {u"\\\\SETUPPC", u"Nothing", DWORD(-1)},           // no such share
      {u"\\\\SETUPPC", u"VeskInstall", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialog.ValidateInstallerShare(c.machine, c.share, kSetupPackageFile), c.validation)
        << Narrow(c.share);
    dialog.m_endResult = 0;
    dialog.Controls().SetText(IDC_FILES_MACHINE, c.machine);
    dialog.Controls().SetText(IDC_FILES_LOCATION, c.share);
    PressOk(dialog);
    if (c.validation == 0) {
      EXPECT_EQ(dialog.m_endResult, IDOK);
      EXPECT_EQ(dialog.m_result, u"\\\\SETUPPC\\VeskInstall");
      EXPECT_TRUE(Boxes().empty());
    } else {
      EXPECT_EQ(dialog.m_endResult, 0);
      EXPECT_EQ(Boxes(), std::vector<std::string>{t104});
    }
  }
}

TEST_F(FilesDialog, AMachineWithoutItsBackslashesIsRefusedWithoutAskingIt) {
  CInstallerFilesLocationDlg dialog(&services_);
  dialog.m_mode = 0;
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.ValidateInstallerShare(u"SETUPPC", u"VeskInstall", kSetupPackageFile), 1603u);
  dialog.Controls().SetText(IDC_FILES_MACHINE, u"SETUPPC");
  dialog.Controls().SetText(IDC_FILES_LOCATION, u"VeskInstall");
  PressOk(dialog);
  EXPECT_EQ(dialog.m_endResult, 0);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(services_.lookups.empty());
  // Cancel ends it without a result.
  dialog.Notify(IDCANCEL, BN_CLICKED);
  EXPECT_EQ(dialog.m_endResult, IDCANCEL);
  EXPECT_TRUE(dialog.m_result.empty());
}

}  // namespace
