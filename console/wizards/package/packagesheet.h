// The package properties sheet and its pages: General (the name, the
// description and the states, 4047), Notifications (601), CIDs (605) and,
// for a customised package, Base (4048). The name and base pages are also
// the customisation wizard's (4046, 4050).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/items/packageitem.h"
#include "console/dialogs/items/routines.h"
#include "console/dialogs/listctrlex.h"
#include "console/wizards/extension/extensionsheet.h"
#include "console/wizards/wizardbase.h"

class CLibrarySession;
class CCustomisationsPage;

// The name, description and states of a package: 4046 in the wizard, 4047
// ("General") in the sheet, where it also shows the states.
class CCustomPackageNamePage final : public CWizardPage, public ISummarySource {
 public:
  CCustomPackageNamePage(CWizardSheet* owner, UINT templateId, int position, BOOL editable, BOOL customised,
                         CPackageItem* package, CLibrarySession* session, HINSTANCE module, UINT captionId = 0,
                         UINT headerTitleId = 0, UINT headerSubtitleId = 0);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(int id, WORD code) override;
  BOOL Validate() override;
  BOOL OnSetActive() override;
  BOOL ApplyChanges() override;
  void GetSummary(std::u16string* text) override;

  const std::u16string& Name() const { return name_; }
  const std::u16string& Description() const { return description_; }

 private:
  BOOL editable_;
  BOOL customised_;
  CPackageItem* package_;
  int subscribed_;
  int published_;
  std::u16string name_, description_, status_, platforms_;
  std::string storedName_, storedDescription_;
};

// The package a customised package is based on: 4050 in the wizard (the
// list always disabled), 4048 ("Base") in the sheet.
class CBasePackagePage final : public CWizardPage, public ISummarySource {
 public:
  CBasePackagePage(CWizardSheet* owner, UINT templateId, int position, BOOL editable, CPackageItem* package,
                   CLibrarySession* session, HINSTANCE module, UINT captionId = 0, UINT headerTitleId = 0,
                   UINT headerSubtitleId = 0);
  ~CBasePackagePage() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  BOOL OnSetActive() override;
  BOOL ApplyChanges() override;
  void GetSummary(std::u16string* text) override;

  int Selection() const { return current_; }
  int Candidates() const { return int(candidates_.size()); }

 private:
  void ShowSelection();
  void UpdateListState();

  BOOL editable_;
  CPackageItem* package_;
  std::vector<std::unique_ptr<CPackageItem>> candidates_;
  int initial_ = -1;
  int current_ = -1;
};

// The package's notifications for the library, as its notification file
// holds them: read-only.
class CPackageNotificationsPage final : public CWizardPage, public ISummarySource {
 public:
  CPackageNotificationsPage(CWizardSheet* owner, UINT templateId, CPackageItem* package, CLibrarySession* session,
                            HINSTANCE module);
  void DoDataExchange(CDataExchange* dx) override;
  void GetSummary(std::u16string* text) override;
  const std::u16string& Text() const { return text_; }
  // The text of an answer: string 599 with the code as a signed decimal
  // for a failure, string 601 for none, else the answer.
  static std::u16string NotificationsText(HRESULT hr, const std::u16string& answer, HINSTANCE module);

 private:
  std::u16string name_;
  std::u16string text_;
};

// The CIDs that receive the package.
class CPackageCidsPage final : public CWizardPage, public ISummarySource {
 public:
  CPackageCidsPage(CWizardSheet* owner, UINT templateId, CPackageItem* package, CLibrarySession* session,
                   HINSTANCE module);
  ~CPackageCidsPage() override;
  BOOL OnCommand(int id, WORD code) override;
  // The CID's sheet, editable only while the library is being edited.
  void OpenCid(int row);
  void GetSummary(std::u16string* text) override;
  const std::vector<std::unique_ptr<CCidItem>>& Cids() const { return cids_; }

 private:
  std::u16string name_;
  CLibrarySession* session_;
  CListCtrlEx list_;
  std::vector<std::unique_ptr<CCidItem>> cids_;
};

class CPackageSettingsSheet final : public CExtensionWizardSheet {
 public:
  CPackageSettingsSheet(const std::u16string& caption, HWND parent, BOOL editable, BOOL customised,
                        CPackageItem* package, CLibrarySession* session, HINSTANCE module);
  ~CPackageSettingsSheet() override;

  // The pages, then, whatever they answered, a customised package's
  // rollout number advances, so that child libraries see it changed.
  BOOL ValidatePages() override;

  CCustomPackageNamePage* General() const { return general_.get(); }
  CPackageNotificationsPage* Notifications() const { return notifications_.get(); }
  CPackageCidsPage* CidsTab() const { return cids_.get(); }
  CBasePackagePage* Base() const { return base_.get(); }
  CCustomisationsPage* Customisations() const { return customisations_.get(); }
  CConfigLibraries* Libraries() { return &libraries_; }

 private:
  CPackageItem* package_;
  BOOL customised_;
  CConfigLibraries libraries_;
  std::unique_ptr<CCustomPackageNamePage> general_;
  std::unique_ptr<CPackageNotificationsPage> notifications_;
  std::unique_ptr<CPackageCidsPage> cids_;
  std::unique_ptr<CBasePackagePage> base_;
  std::unique_ptr<CCustomisationsPage> customisations_;
};
