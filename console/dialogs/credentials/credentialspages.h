// The "Credentials" pages: of one CID (dialog 578, CCidCredentialsPage) and
// of the library (dialog 4110, CLibraryCredentialsPage). Both are middle
// pages of the wizard page base; the accounts they edit lie in the account
// store of the library's services computer, and only the accounts' ids are
// kept with what uses them:
//   - a CID's own account: the CID record's value (IDistribution2);
//   - the global CID account: key 12 of the library settings node;
//   - the special library account: the value "Key" of the library's entry
//     in the scheduler's library list on the library's host.
//
// The pages show user names only: a password edit starts empty, with the
// grey text "(stored password)" while an account is stored. Nothing
// reaches the store before ApplyChanges (except the temporary account of
// the CID page's Test, removed again on every path); a password that was
// not typed is sent as null, which keeps the stored one.
//
// To place a page: make it with its sheet, the session, and what it edits,
// AddPage it to the sheet; the sheet's OK or Apply runs ApplyChanges.
#pragma once

#include <optional>
#include <string>

#include "console/dialogs/credentials/storedaccount.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/wizards/wizardbase.h"
#include "storage/interfaces.h"

class CCidItem;
class CLibrarySessionBase;
class IStatusSink;

// Key 12 of the library settings node: the id of the global CID account.
inline constexpr LONG kGlobalCidAccountKey = 12;
// The id of the global CID account; 0 when it cannot be read.
DWORD ReadGlobalCidAccount(IWHSNode* librarySettings);

// What both pages share: the session, the store client of the services
// computer (made at construction, owned by the page), the NDS dialog and
// the question before a delete.
class CCredentialsPageBase : public CWizardPage {
 public:
  CCredentialsPageBase(CWizardSheet* owner, UINT templateId, CLibrarySessionBase* session);

  virtual HRESULT SetAccountId(DWORD id) = 0;
  virtual HRESULT GetAccountId(DWORD* id) = 0;

  CAccountManagerClient* Store() { return &store_; }
  CLibrarySessionBase* Session() const { return session_; }

 protected:
  // Runs "NDS Information" on the text; true with the joined parts on OK.
  virtual bool RunNdsDialog(std::string* userName);
  // "Deleted credentials cannot be recovered. Proceed with delete?": true
  // on Yes.
  virtual bool ConfirmDelete();
  // The typed password, or none when the edit was not typed in.
  static std::optional<std::string> Typed(bool typed, const std::string& text) {
    return typed ? std::optional<std::string>(text) : std::nullopt;
  }
  // The grey text of a password edit: shown while an account is stored.
  void ShowStoredPassword(int control, bool stored);
  // The controls were filled once: from then on reading them is the
  // person's input.
  bool Filled() const { return filled_; }
  void MarkFilled() { filled_ = true; }

 private:
  static std::u16string ComputerOf(CLibrarySessionBase* session);
  static std::u16string LibraryOf(CLibrarySessionBase* session);

  CLibrarySessionBase* session_;
  CAccountManagerClient store_;
  bool filled_ = false;
};

class CCidCredentialsPage : public CCredentialsPageBase {
 public:
  static constexpr UINT kTemplate = 578;
  static constexpr int kUserControl = 4282;
  static constexpr int kPasswordControl = 4247;
  static constexpr int kNdsControl = 4293;
  static constexpr int kTestControl = 4284;
  static constexpr int kDeleteControl = 4242;
  enum ChangeFlags : DWORD { kAdd = 1, kUpdate = 2, kDelete = 4 };

  // The CID item, the library settings node (for the global account that
  // Test falls back on; may be null) and the status bar of Test (may be
  // null) must outlive the page.
  CCidCredentialsPage(CWizardSheet* owner, CLibrarySessionBase* session, CCidItem* cid, IWHSNode* librarySettings,
                      IStatusSink* status = nullptr, UINT templateId = kTemplate);

  // The CID location that Test checks.
  void SetLocation(const std::string& location) { location_ = location; }

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL Validate() override;
  BOOL ApplyChanges() override;
  const char* PageClass() const override { return "CCidCredentialsPage"; }
  // The CID record's account id (IDistribution2); E_FAIL without a record.
  HRESULT SetAccountId(DWORD id) override;
  HRESULT GetAccountId(DWORD* id) override;

  void OnEdited(int control);
  void OnDelete();
  void OnNdsDetails();
  // Stores what was typed as a temporary account, checks the location
  // with it (an untouched stored account is checked as it is), shows the
  // result and removes the temporary account.
  void OnTest();

  DWORD AccountId() const { return id_; }
  DWORD Flags() const { return flags_; }
  const std::string& UserName() const { return user_; }
  bool PasswordTyped() const { return typed_; }

 private:
  CCidItem* cid_;
  IWHSNode* settings_;
  IStatusSink* status_;
  std::string user_, password_, location_;
  bool typed_ = false;
  DWORD id_ = 0;
  DWORD flags_ = 0;
};

class CLibraryCredentialsPage : public CCredentialsPageBase {
 public:
  static constexpr UINT kTemplate = 4110;
  static constexpr int kGlobalUserControl = 4288;
  static constexpr int kGlobalPasswordControl = 4295;
  static constexpr int kGlobalConfirmControl = 4304;
  static constexpr int kGlobalDeleteControl = 4290;
  static constexpr int kNdsControl = 4293;
  static constexpr int kSpecialUserControl = 4296;
  static constexpr int kSpecialPasswordControl = 4294;
  static constexpr int kTestControl = 4284;
  static constexpr int kSpecialDeleteControl = 4242;
  enum SpecialFlags : DWORD { kSpecialAdd = 1, kSpecialUpdate = 2, kSpecialDelete = 4 };
  enum GlobalFlags : DWORD { kGlobalAdd = 8, kGlobalUpdate = 16, kGlobalDelete = 32 };

  // The library settings node must outlive the page.
  CLibraryCredentialsPage(CWizardSheet* owner, CLibrarySessionBase* session, IWHSNode* librarySettings,
                          UINT templateId = kTemplate);

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL Validate() override;
  // The special account first, then the global one; a global password
  // typed with a confirmation that differs (letter case too) is refused
  // with text 509 and the focus on the confirmation.
  BOOL ApplyChanges() override;
  const char* PageClass() const override { return "CLibraryCredentialsPage"; }
  // The special account's id: the "Key" of the library's entry in the
  // scheduler's library list.
  HRESULT SetAccountId(DWORD id) override;
  HRESULT GetAccountId(DWORD* id) override;

  void OnGlobalEdited(int control);
  void OnSpecialEdited(int control);
  void OnGlobalDelete();
  void OnSpecialDelete();
  void OnNdsDetails();
  // Tests the special account on the services computer's own share
  // (\\computer) and shows the store's answer.
  void OnTest();

  DWORD GlobalId() const { return globalId_; }
  DWORD GlobalFlags() const { return globalFlags_; }
  DWORD SpecialId() const { return specialId_; }
  DWORD SpecialFlags() const { return specialFlags_; }
  const std::string& GlobalUser() const { return globalUser_; }
  const std::string& SpecialUser() const { return specialUser_; }

 private:
  void Load();
  bool GlobalTyped() const { return globalTyped_ || confirmTyped_; }
  void FocusApply();

  IWHSNode* settings_;
  std::string globalUser_, globalPassword_, globalConfirm_;
  std::string specialUser_, specialPassword_;
  bool globalTyped_ = false, confirmTyped_ = false, specialTyped_ = false;
  DWORD globalId_ = 0, globalFlags_ = 0;
  DWORD specialId_ = 0, specialFlags_ = 0;
  bool loaded_ = false;
};
