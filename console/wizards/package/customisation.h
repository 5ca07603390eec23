// Customised packages: the customisations page (4052 in the wizard, 4049
// "Customisations" in the package sheet), the customisation wizard that
// makes a customised package, and the nested sheet that shows the pages of
// one customisation. A customisation is an extension package of the index;
// its configuration library is the page provider whose pages the sheets
// show, working on the customised package's settings node.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "console/dialogs/items/packageitem.h"
#include "console/dialogs/items/routines.h"
#include "console/wizards/extension/extensionsheet.h"
#include "console/wizards/package/packagesheet.h"
#include "console/wizards/wizardbase.h"
#include "platform/com/comptr.h"
#include "platform/ui/pageprovider.h"
#include "storage/interfaces.h"

class CLibrarySession;

class CCustomisationsPage final : public CWizardPage, public ISummarySource {
 public:
  // `libraries` keeps the configuration libraries the providers came from
  // until the owner sheet goes.
  CCustomisationsPage(CExtensionWizardSheet* owner, UINT templateId, int position, BOOL editable,
                      CPackageItem* package, CLibrarySession* session, CConfigLibraries* libraries,
                      HINSTANCE module, UINT captionId = 0, UINT headerTitleId = 0, UINT headerSubtitleId = 0);
  ~CCustomisationsPage() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  BOOL OnSetActive() override;
  // The selected customisations get their providers in the owner sheet,
  // the others lose theirs; then the owner's provider pages are rebuilt.
  LRESULT OnWizardNext() override;
  BOOL Validate() override;
  // The package's customisations become the selected ones: E_INVALIDARG
  // counts as success; another failure shows 125 and keeps the sheet.
  BOOL ApplyChanges() override;
  BOOL OnApply() override;
  void GetSummary(std::u16string* text) override;

  // The providers leave the owner sheet and are released (before the
  // libraries they came from are freed).
  void ReleaseProviders();
  // "&Properties ...": the selected customisation's pages in a nested sheet.
  void ShowProperties();

  size_t Candidates() const { return rows_.items.size(); }
  int Selected(size_t row) const { return rows_.selected[row]; }
  IPageProvider* Provider(size_t row) const { return providers_[row].Get(); }
  CPackageItem* Candidate(size_t row) const { return rows_.items[row].get(); }
  IRHSNode* Settings() const { return settings_.Get(); }

 private:
  void LoadCandidates();
  void FillList();
  void ReadChecks();
  void ShowState();
  // The candidate's provider, attached to the settings node.
  HRESULT CreateProvider(size_t row);

  CExtensionWizardSheet* sheet_;
  BOOL editable_;
  CPackageItem* package_;
  CLibrarySession* session_;
  CConfigLibraries* libraries_;
  std::string libraryPath_;
  ExtensionRows rows_;
  std::vector<ComPtr<IPageProvider>> providers_;
  ComPtr<IRHSNode> settings_;
};

// The pages of one customisation, opened from the Customisations tab. It
// moves off its parent by (50, 100) the first time it is shown.
class CCustomisationPropertiesSheet final : public CExtensionWizardSheet {
 public:
  CCustomisationPropertiesSheet(std::u16string caption, HWND parent, BOOL editable, BOOL moveOnFirstShow,
                                HINSTANCE module);
};

// Makes a customised package: welcome, base (4050), name (4046),
// customisations (4052), the selected customisations' pages, completion.
class CCustomisationWizard final : public CExtensionWizardSheet {
 public:
  CCustomisationWizard(HWND parent, CPackageItem* package, CLibrarySession* session);
  ~CCustomisationWizard() override;
  // The pages and the providers, then the customised package's rollout
  // number advances, whatever they answered.
  BOOL ValidatePages() override;

  CBasePackagePage& BasePage() { return base_; }
  CCustomPackageNamePage& NamePage() { return name_; }
  CCustomisationsPage& CustomisationsPage() { return customisations_; }
  CWizardCompletionPage& CompletionPage() { return done_; }

 protected:
  void OnProviderPageAdded(CExtensionPageHost* host) override;
  void OnProviderPageRemoved(CExtensionPageHost* host) override;

 private:
  CPackageItem* package_;
  CConfigLibraries libraries_;
  CWizardWelcomePage welcome_;
  CBasePackagePage base_;
  CCustomPackageNamePage name_;
  CCustomisationsPage customisations_;
  CWizardCompletionPage done_;
};

// For tests and scripted runs: called on the user-interface thread once a
// customisation sheet that a console command runs is shown (null: none).
using CustomisationSheetHook = std::function<void(CExtensionWizardSheet* sheet)>;
void SetCustomisationSheetHook(CustomisationSheetHook hook);
// Runs the sheet modally, the hook told once it runs.
INT_PTR RunCustomisationSheet(CExtensionWizardSheet* sheet);
