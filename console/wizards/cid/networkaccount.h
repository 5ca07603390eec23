// The network account wizard: the account the library's tasks run under
// on the services computer, an existing one or a new local account
// "VeskLibUser1", with its password. Finish hands it to the library's
// scheduler service through a temporary stored account, removed again
// whatever the outcome; Cancel calls nothing on the services computer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/core/librarysession.h"
#include "console/wizards/wizardbase.h"

inline constexpr char16_t kNewNetworkAccountName[] = u"VeskLibUser1";
// What the scheduler service answers for an account that is no
// administrator of the services computer.
inline constexpr HRESULT kAccountNotAdministrator = MakeHr(0x80040B19u);

// One account or group chosen in the account browser.
struct ChosenTrustee {
  std::u16string name;
  int kind = 1;  // 1 a user, else a group or another kind
};
// The account browser of the services computer: TRUE with the chosen
// trustees. By default the user accounts of that computer, one to choose;
// tests put their own in its place (null puts the default back).
using AccountBrowser =
    std::function<BOOL(HWND owner, const std::u16string& computer, std::vector<ChosenTrustee>* chosen)>;
void SetAccountBrowser(AccountBrowser browser);

class CNetworkAccountWizard;

class CAccountTypePage : public CWizardPage, public ISummarySource {
 public:
  CAccountTypePage(CNetworkAccountWizard* owner, CLibrarySession* session);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  // Existing account: the typed name, which must not be empty (667); a new
  // one: "VeskLibUser1", whatever is typed.
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(int id, WORD code) override;
  void GetSummary(std::u16string* text) override;

 private:
  void UpdateControls();
  void Browse();

  CNetworkAccountWizard* wizard_;
  CLibrarySession* session_;
  std::u16string typed_;
};

class CAccountPasswordPage : public CWizardPage, public ISummarySource {
 public:
  CAccountPasswordPage(CNetworkAccountWizard* owner, CLibrarySession* session);
  ~CAccountPasswordPage() override;
  BOOL OnSetActive() override;
  // A confirmation that differs shows 509; an empty password of a new
  // account shows 20013; either keeps the page.
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnWizardNext() override;
  void GetSummary(std::u16string* text) override { text->clear(); }

 private:
  CNetworkAccountWizard* wizard_;
  CLibrarySession* session_;
  std::u16string password_, confirm_;
};

class CNetworkAccountWizard : public CWizardSheet {
 public:
  CNetworkAccountWizard(HWND parent, CLibrarySession* session);
  ~CNetworkAccountWizard() override;
  // Finish: the pages, then the account set up on the services computer;
  // TRUE only when the service took it.
  BOOL ValidatePages() override;

  std::u16string accountName;
  std::u16string password;
  int create = 0;

  CWizardWelcomePage welcome;
  CAccountTypePage type;
  CAccountPasswordPage passwordPage;
  CWizardCompletionPage done;

 private:
  CLibrarySession* session_;
};
