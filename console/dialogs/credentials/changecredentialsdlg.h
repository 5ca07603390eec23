// "Change credentials" (dialog 580): a user name and its password typed
// twice, or a user account picked with "Browse" from the accounts of the
// services computer. The caller sets the three texts, runs the dialog and
// on IDOK reads the user name and the password.
#pragma once

#include <string>
#include <vector>

#include "console/dialogs/options/accountdirectory.h"
#include "console/framework/dialog.h"

// One account the chooser gave back.
struct ChosenAccount {
  std::u16string accountName;
  int kind = 0;  // 1: a user account; groups and others otherwise
};

// What "Browse" runs: the grant-access dialog on the domain (or workgroup)
// and the computer whose accounts it lists, with an empty list of
// trustees to fill. Its result (IDOK, IDCANCEL).
class IAccountChooser {
 public:
  virtual INT_PTR ChooseAccounts(const std::u16string& domain, const std::u16string& computer, HWND parent,
                                 std::vector<ChosenAccount>* chosen) = 0;

 protected:
  ~IAccountChooser() = default;
};

class CChangeCredentialsDlg : public CModalDialog {
 public:
  static constexpr UINT kTemplate = 580;
  static constexpr int kUserControl = 4239;
  static constexpr int kPasswordControl = 4247;
  static constexpr int kRetypeControl = 4248;
  static constexpr int kBrowseControl = 4324;

  explicit CChangeCredentialsDlg(HWND parent = nullptr);

  // Browse lists the accounts of this computer (empty: this one), asking
  // the directory for its workgroup (null: the network's), through the
  // chooser (without one Browse does nothing). Neither is owned.
  void SetServicesComputer(const std::u16string& computer) { computer_ = computer; }
  void SetAccountDirectory(AccountDirectory* directory) { directory_ = directory; }
  void SetAccountChooser(IAccountChooser* chooser) { chooser_ = chooser; }

  void DoDataExchange(CDataExchange* dx) override;
  // OK is refused while the passwords differ (letter case too): "Passwords
  // do not match", the focus on the retyped one.
  void OnOK() override;
  BOOL OnCommand(int id, WORD code) override;
  // A user account chosen first becomes the user name; anything else
  // changes nothing.
  virtual void OnBrowse();

  std::string userName, password, retyped;
  HWND Parent() const { return parent_; }

 private:
  HWND parent_;
  std::u16string computer_;
  AccountDirectory* directory_ = nullptr;
  IAccountChooser* chooser_ = nullptr;
};
