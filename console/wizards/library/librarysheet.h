// The library's property sheet, opened by the root node's Properties
// command and by the start page's shortcuts: which library and services
// computer the console manages (General, 107), the primary and secondary
// parent (two CParentPage on 4020, parent settings keys 1 to 16) and the
// integrity levels (606, library settings keys 9 and 10).
//
// A parent page whose view never existed writes nothing: its values are
// only those read from the node, and writing them back could only lose
// what it failed to read. The parents' passwords (keys 6 and 12) are not
// kept in the library database, which child libraries download: the page
// never reads them, never shows them and writes both keys as empty texts.
// A password typed in this sheet goes to the secrets store of the services
// computer when the page applies; a changed address or user name without
// a new password deletes the secret there, so that an old password never
// reaches another server or another account.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/dialogs/credentials/webaccessdlg.h"
#include "console/dialogs/scheduler/checks.h"
#include "console/wizards/wizardbase.h"
#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"
#include "storage/interfaces.h"
#include "storage/strings/nativestring.h"

class CLibraryCredentialsPage;
class CLibrarySession;
class CUpdateSchedulesPage;
class CLibrarySettingsSheet;

// The page-set bits.
inline constexpr DWORD kLibraryPagesGeneral = 0x1;    // integrity (and credentials)
inline constexpr DWORD kLibraryPagesPrimary = 0x2;    // the primary parent
inline constexpr DWORD kLibraryPagesSecondary = 0x4;  // the secondary parent
inline constexpr DWORD kLibraryPagesSchedules = 0x8;  // the update schedules
inline constexpr DWORD kLibraryPagesAll = 0xFFFF;
// The set the root node asks for: all pages (a negative number), or 1
// shifted left by the page number; the two parent pages always together.
DWORD LibraryPageSet(int pageNumber);

// The parent types of key 1.
enum ParentType : BYTE { kParentNotSet = 0, kParentCdOrNone = 1, kParentUnc = 2, kParentWebsite = 3 };

// The child of the library settings node that holds the parent nodes.
inline constexpr LONG kParentSettingsNode = 1;
// The library settings of the integrity page.
inline constexpr LONG kLibraryIntegrityKey = 9;
inline constexpr LONG kDefaultCidIntegrityKey = 10;

// What the root node hands the sheet.
struct LibrarySheetContext {
  std::u16string caption;
  HWND parent = nullptr;
  BOOL editing = FALSE;  // the library is locked for editing
  CLibrarySession* session = nullptr;
  IWHSNode* consoleSettings = nullptr;  // the console library settings node
  IWHSNode* librarySettings = nullptr;  // null when no library is open
  INativeStringFactory* factory = nullptr;
  std::vector<std::u16string> suggestions;  // website addresses
  IIndexSchedulesSet* schedules = nullptr;
  BOOL libraryOpen = FALSE;
  BOOL oldFormat = FALSE;
  DWORD pageSet = kLibraryPagesAll;
  HINSTANCE module = nullptr;  // the console's resources (null: the framework's)
};

// The website check: S_OK when the parent answered. By default a
// CCheckParentOperation on the services computer, under the progress
// dialog.
using ParentCheck = std::function<HRESULT(const ParentConnection& connection, const std::u16string& servicesComputer)>;
// Stores a parent password on the services computer (slot 1 or 2, kind
// kSSParentWebPassword or kSSParentProxyPassword; empty: delete). By
// default through the account manager of the library's scheduler service.
using ParentSecretsSink = std::function<HRESULT(LONG slot, LONG kind, const std::string& password)>;

class CLibraryGeneralPage final : public CWizardPage, public ISummarySource {
 public:
  CLibraryGeneralPage(CLibrarySettingsSheet* owner, const LibrarySheetContext& context);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(int id, WORD code) override;
  BOOL ApplyChanges() override;
  void GetSummary(std::u16string* text) override { text->clear(); }

  bool Changed() const { return changed_ != 0; }
  bool UpgradeChecked() const { return upgrade_ != 0; }
  const std::u16string& LibraryPath() const { return path_; }
  const std::u16string& ServicesComputer() const { return computer_; }

  // The library path as key 1 keeps it: no blanks around it, no trailing
  // "\" or "/".
  static std::u16string NormalisePath(const std::u16string& path);

 private:
  IWHSNode* consoleSettings_;
  BOOL oldFormat_;
  BOOL readOnly_;
  int upgrade_ = BST_UNCHECKED;
  BYTE changed_ = 0;
  bool computerTyped_ = false;
  std::u16string path_;
  std::u16string computer_;
};

class CParentPage final : public CWizardPage, public ISummarySource {
 public:
  CParentPage(CLibrarySettingsSheet* owner, const LibrarySheetContext& context, bool primary, ParentCheck check,
              ParentSecretsSink secrets);
  ~CParentPage() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(int id, WORD code) override;
  BOOL ApplyChanges() override;
  const char* PageClass() const override { return kParentPageClass; }
  void GetSummary(std::u16string* text) override { text->clear(); }

  bool Primary() const { return primary_; }
  BYTE Type() const { return type_; }
  const std::string& UncPath() const { return uncPath_; }
  const ParentConnection& Connection() const { return connection_; }
  const std::string& CdDrive() const { return cdDrive_; }
  // Whether a website setting changed since the page was made.
  bool WebsiteChanged() const;
  // Keys 4 to 16 as the access dialog holds them, with the passwords typed
  // in this sheet; and taking them back after its OK.
  ParentAccessRecord AccessRecord() const;
  void TakeAccessRecord(const ParentAccessRecord& record);
  // "&Set access...": the access dialog on the page's values.
  void OnSetAccess();
  // The passwords typed in this sheet (the access dialog's); none: the
  // stored one is kept.
  void SetTypedPasswords(std::optional<std::string> web, std::optional<std::string> proxy);

  // The check of the parent as ApplyChanges runs it (the controls read
  // first): TRUE when it passed, or when the person chose to keep the
  // settings (No under OK).
  BOOL CheckParent();

 private:
  void Load();
  void Save();
  void UpdateControls();
  void MarkModified();
  void SelectAddress();
  void SendPasswords();

  IWHSNode* librarySettings_;
  IWHSNode* consoleSettings_;
  ComPtr<IWHSNode> node_;  // the parent settings node; null when missing
  bool primary_;
  BOOL editing_;
  INativeStringFactory* factory_;
  CLibrarySession* session_;
  std::vector<std::u16string> suggestions_;
  ParentCheck check_;
  ParentSecretsSink secrets_;
  HINSTANCE module_;

  BYTE type_ = kParentNotSet;
  std::string uncPath_;
  ParentConnection connection_;
  ParentConnection loaded_;
  std::string cdDrive_;
  std::optional<std::string> webPassword_, proxyPassword_;
  bool shown_ = false;  // the page was made active once
};

class CLibraryIntegrityPage final : public CWizardPage, public ISummarySource {
 public:
  CLibraryIntegrityPage(CLibrarySettingsSheet* owner, const LibrarySheetContext& context);

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  BOOL OnSetActive() override;
  BOOL ApplyChanges() override;
  void GetSummary(std::u16string* text) override;

  WORD LibraryLevel() const { return libraryLevel_; }
  WORD CidLevel() const { return cidLevel_; }

 private:
  IWHSNode* librarySettings_;
  HINSTANCE module_;
  WORD libraryLevel_ = 1;
  WORD cidLevel_ = 1;
};

class CLibrarySettingsSheet final : public CWizardSheet {
 public:
  // `check` and `secrets` replace the website check and the services
  // computer's secrets store (tests); empty: the real ones.
  explicit CLibrarySettingsSheet(const LibrarySheetContext& context, ParentCheck check = {},
                                 ParentSecretsSink secrets = {});
  ~CLibrarySettingsSheet() override;

  BOOL ValidatePages() override;

  // Set from the General page when every page applied.
  bool UpgradeRequested() const { return upgrade_; }
  bool GeneralChanged() const { return general_->Changed(); }

  CLibraryGeneralPage* General() const { return general_.get(); }
  CParentPage* PrimaryParent() const { return primary_.get(); }
  CParentPage* SecondaryParent() const { return secondary_.get(); }
  CLibraryIntegrityPage* Integrity() const { return integrity_.get(); }
  CLibraryCredentialsPage* Credentials() const { return credentials_.get(); }
  CUpdateSchedulesPage* Schedules() const { return schedules_.get(); }

  // The templates of the pages of the context's set, in the sheet's
  // order: what a sheet built for it holds (the update schedules and
  // credentials pages need a session).
  static std::vector<UINT> PageTemplates(const LibrarySheetContext& context);

 private:
  std::unique_ptr<CLibraryGeneralPage> general_;
  std::unique_ptr<CParentPage> primary_;
  std::unique_ptr<CParentPage> secondary_;
  std::unique_ptr<CLibraryIntegrityPage> integrity_;
  std::unique_ptr<CUpdateSchedulesPage> schedules_;
  std::unique_ptr<CLibraryCredentialsPage> credentials_;
  bool upgrade_ = false;
};

// The context the root node's Properties command builds from the session:
// caption 120 with the display name, the editing and open flags, the
// format, the page set of the page number, the library's update schedules
// set; the nodes and the set stay referenced by the holders.
HRESULT LibrarySheetContextOf(CLibrarySession* session, const std::u16string& displayName, int pageNumber,
                              const std::vector<std::u16string>& suggestions, ComPtr<IWHSNode>* consoleSettings,
                              ComPtr<IWHSNode>* librarySettings, ComPtr<IIndexSchedulesSet>* schedules,
                              LibrarySheetContext* context);
