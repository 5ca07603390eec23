// The location of a CID: the default location (the CID root and the
// package's default CID path) or one the person types or browses to.
// A location is accepted only when no other CID of the library uses it and
// the services computer's folder check is answered; then the folder is
// created. The check runs with the CID's test account, falling back to the
// library's global CID account: both are ids of the account store, not
// copies. In the wizard the CID's test account is, once the credentials
// page was left with "Individual", a temporary account holding what was
// typed there; the page removes it when "Global" is chosen again, when
// ApplyChanges takes the record's own account, and when it is destroyed.
#pragma once

#include <functional>
#include <string>

#include "console/core/librarysession.h"
#include "console/dialogs/items/ciditem.h"
#include "console/wizards/cid/cidcommon.h"
#include "console/wizards/wizardbase.h"

class CCidLocationPage : public CWizardPage, public ISummarySource {
 public:
  CCidLocationPage(CWizardSheet* owner, UINT templateId, BOOL editable, UINT captionId, CCidItem* cid,
                   CLibrarySession* session);

  // The sheet's credentials page: it hears every location chosen, and
  // ApplyChanges applies it first when it has a view and validates.
  void LinkCredentialsPage(CWizardPage* page, std::function<void(const std::string&)> setLocation);

  // The wizard's credentials page: the typed account as the CID's test
  // account, or none (the global account is then the only one).
  HRESULT SetTestAccount(const std::string& userName, const std::string& password);
  void ClearTestAccount();
  DWORD CidTestAccount() const { return temporary_.Id() ? temporary_.Id() : cidAccount_; }
  DWORD GlobalTestAccount() const { return globalAccount_; }

  // Default and custom location and the mode from the CID, its package and
  // the CID root; a linked credentials page hears the custom location.
  void InitLocations();
  // TRUE when the location may be used: no other CID has it, and the
  // folder check passed or the person accepted its failure.
  BOOL CheckLocation(const std::string& location, int mode);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL Validate() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  BOOL ApplyChanges() override;
  BOOL OnCommand(int id, WORD code) override;
  void GetSummary(std::u16string* text) override;

  int Mode() const { return mode_; }
  const std::u16string& CustomLocation() const { return custom_; }
  const std::u16string& DefaultLocation() const { return default_; }

 private:
  void OnDefaultClicked();
  void OnCustomClicked();
  void OnLocationChanged();
  void OnBrowse();
  void PostButtons(DWORD buttons);
  void PassLocation();
  std::string ChosenLocation() const;
  void Changed() {
    if (!quiet_) OnPageChanged();
  }

  BOOL editable_;
  std::u16string custom_;
  std::u16string default_;
  int validated_ = 0;
  int mode_ = 0;
  CCidItem* cid_;
  CLibrarySession* session_;
  bool quiet_ = true;
  CWizardPage* credentials_ = nullptr;
  std::function<void(const std::string&)> setLocation_;
  DWORD globalAccount_ = 0;
  DWORD cidAccount_ = 0;
  CTypedAccount temporary_;
};
