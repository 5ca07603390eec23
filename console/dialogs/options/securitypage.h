// "Security": who may use the system's active components on the services
// computer (the members of its local group "VeskLibrary Users", the
// scheduler's access group), and the account the scheduler's task objects
// run as there.
#pragma once

#include <functional>
#include <string>

#include "console/core/snapinpropertypage.h"
#include "console/dialogs/options/accountdirectory.h"
#include "console/dialogs/options/grantaccess.h"

class CLibrarySessionBase;
class IStatusSink;

class CSecurityPage : public CSnapinPropertyPage {
 public:
  static constexpr UINT kTemplate = 141;
  static constexpr int kTrustees = 1045;
  static constexpr int kAddRemove = 1029;
  static constexpr int kReadOnly = 4130;
  static constexpr int kAccount = 4275;
  static constexpr int kChange = 4276;
  static constexpr int kColumnWidth = 180;

  // The account dialog: given the account name, it asks for the new
  // account; true on OK with the user name and the typed password.
  using ChangeCredentials = std::function<bool(std::u16string* userName, std::string* password)>;

  // `computer` is the services computer; the directory is the network's
  // when null. Reads the services account at once.
  CSecurityPage(IConsoleHost* host, std::u16string computer, CLibrarySessionBase* session, BOOL canEdit,
                IStatusSink* status = nullptr, AccountDirectory* directory = nullptr);

  // The account dialog that Change runs; without one, Change stays disabled.
  void SetChangeCredentials(ChangeCredentials change) { change_ = std::move(change); }

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnApply() override;

  // The grant-access dialog ended with OK: the list is shown again and
  // Apply will change the group.
  void OnTrusteesChosen();
  // The group's members now: a network status code; 0 or 259 read.
  DWORD ReadTrustees();
  void FillList();

  const CTrusteeList& Trustees() const { return trustees_; }
  CTrusteeList& Trustees() { return trustees_; }
  const std::u16string& AccountName() const { return account_; }
  bool TrusteesChanged() const { return trusteesChanged_; }
  bool AccountChanged() const { return accountChanged_; }
  // The group a page edits.
  static const char16_t* GroupName();

 private:
  std::u16string Server() const;
  DWORD ApplyTrustees();
  BOOL ApplyAccount();
  void Show(UINT textId, const std::vector<UiInsert>& inserts);

  std::u16string computer_;
  CLibrarySessionBase* session_;
  BOOL canEdit_;
  IStatusSink* status_;
  AccountDirectory* directory_;
  ChangeCredentials change_;
  std::u16string account_;
  std::string password_;
  CTrusteeList trustees_;
  DWORD readStatus_ = 0;  // the failure of the first read, which refuses changes
  bool trusteesChanged_ = false;
  bool accountChanged_ = false;
};
