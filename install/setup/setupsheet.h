// The setup wizard: the sheet with the settings every page shares, and the
// pages that collect them. A local installation shows Welcome, Location,
// perhaps TQShare, and the progress page; a remote one adds Network and
// User after Welcome. The remote pages test the target through its task
// service and its administrative share.
#pragma once

#include <string>

#include "console/framework/propertysheet.h"
#include "install/setup/progresspage.h"
#include "install/setup/setupservices.h"

class CSetupPropertySheet;

// A page of the setup wizard, with its sheet's settings at hand.
class CSetupPage : public CPropertyPageEx {
 public:
  CSetupPage(CSetupPropertySheet* sheet, UINT templateId, UINT headerTitleId, UINT headerSubtitleId);
  CSetupPropertySheet* SetupSheet() const { return sheet_; }

 protected:
  // A message box of setup's text with the icon, owned by the page.
  int Message(const std::u16string& text, UINT type);

  CSetupPropertySheet* sheet_;
};

class CSetupWelcomePage : public CSetupPage {
 public:
  explicit CSetupWelcomePage(CSetupPropertySheet* sheet);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
};

class CSetupNetworkPage : public CSetupPage {
 public:
  explicit CSetupNetworkPage(CSetupPropertySheet* sheet);
  BOOL OnSetActive() override;
  BOOL OnCommand(int id, WORD code) override;
  LRESULT OnWizardNext() override;

 private:
  void UpdateButtons();
};

class CSetupUserPage : public CSetupPage {
 public:
  explicit CSetupUserPage(CSetupPropertySheet* sheet);
  BOOL OnSetActive() override;
  BOOL OnCommand(int id, WORD code) override;
  LRESULT OnWizardNext() override;
  // The typed password and its confirmation are wiped.
  void Wipe();

 private:
  void UpdateButtons();
};

class CSetupLocationPage : public CSetupPage {
 public:
  explicit CSetupLocationPage(CSetupPropertySheet* sheet);
  BOOL OnSetActive() override;
  BOOL OnCommand(int id, WORD code) override;
  LRESULT OnWizardNext() override;
  LRESULT OnWizardBack() override;
};

class CSetupTQSharePage : public CSetupPage {
 public:
  explicit CSetupTQSharePage(CSetupPropertySheet* sheet);
  BOOL OnSetActive() override;
  BOOL OnCommand(int id, WORD code) override;
  LRESULT OnWizardNext() override;
};

// Share names the Location page takes: 1 to 80 characters, none of
// " / \ [ ] : | < > + = ; , ? * and no control character.
bool IsValidShareName(const std::u16string& name);

class CSetupPropertySheet : public CPropertySheetEx {
 public:
  // The services (null: the platform's) live as long as the sheet.
  explicit CSetupPropertySheet(CSetupServices* services = nullptr);
  // The password is wiped.
  ~CSetupPropertySheet() override;

  // The settings, in their order.
  int m_installUnfinished = 0;
  int m_createTQShare = 0;
  std::u16string m_tqShareLocation;
  std::u16string m_shareName;
  std::u16string m_installDir;
  std::u16string m_installerLocation;
  std::u16string m_password;
  std::u16string m_userName;
  std::u16string m_targetComputer;
  std::u16string m_localComputer;
  int m_localInstall = 0;
  int m_installStarted = 0;

  CSetupWelcomePage m_welcome;
  CSetupNetworkPage m_network;
  CSetupUserPage m_user;
  CSetupLocationPage m_location;
  CSetupTQSharePage m_tqShare;
  CSetupProgressPage m_progress;

  BOOL IsValidLocalPath(const std::u16string& path) const;
  CSetupServices& Services() { return *services_; }
  // Whether this run has read the local computer's name (once per run).
  bool m_localComputerKnown = false;

  // A close request from outside: the sheet ends with Cancel at once.
  void CloseFromOutside();

 protected:
  // Cancel (Close) asks string 150 once an installation was started.
  BOOL OnCommand(int button) override;

 private:
  CSetupServices* services_;
  CSetupServices* own_ = nullptr;
};
