// The pages of the Add CID wizard and the CID sheet, but the location
// page (cidlocationpage.h): name and description, package, integrity
// level, and the wizard's credentials. Each edits one CID record through
// its CCidItem; a page writes into the record only in ApplyChanges.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/core/librarysession.h"
#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/items/packageitem.h"
#include "console/wizards/wizardbase.h"

class CCidLocationPage;

// The CID's name (4058) and description (4059): Next needs both.
class CCidNamePage : public CWizardPage, public ISummarySource {
 public:
  CCidNamePage(CWizardSheet* owner, UINT templateId, BOOL editable, UINT captionId, CCidItem* cid,
               CLibrarySession* session);
  void DoDataExchange(CDataExchange* dx) override;
  // Without a view TRUE; else the edits follow the editable flag, hold
  // at most 1024 characters, and both must be filled.
  BOOL Validate() override;
  BOOL OnSetActive() override;
  BOOL ApplyChanges() override;
  BOOL OnCommand(int id, WORD code) override;
  void GetSummary(std::u16string* text) override;
  const std::u16string& Name() const { return name_; }
  const std::u16string& Description() const { return description_; }

 private:
  BOOL editable_;
  CCidItem* cid_;
  CLibrarySession* session_;
  std::u16string name_, description_;
};

// The package the CID receives (4067): the deployable packages that are
// alternative versions of the CID's package. The list can be changed only
// in an editable sheet after 4093 was checked; the wizard's page has no
// 4093, so there it is shown and cannot be changed.
class CCidPackagePage : public CWizardPage, public ISummarySource {
 public:
  CCidPackagePage(CWizardSheet* owner, UINT templateId, BOOL editable, UINT captionId, CCidItem* cid,
                  CLibrarySession* session);
  ~CCidPackagePage() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL Validate() override;
  BOOL OnSetActive() override;
  BOOL ApplyChanges() override;
  BOOL OnCommand(int id, WORD code) override;
  void GetSummary(std::u16string* text) override;
  int InitialSelection() const { return initial_; }

 private:
  void EnableList();
  void ShowSelected();
  CPackageItem* Selected() const;

  BOOL editable_;
  CCidItem* cid_;
  CLibrarySession* session_;
  int initial_ = -1;
  int current_ = -1;
  std::vector<std::unique_ptr<CPackageItem>> items_;  // the entries' items, by list data
};

// The integrity level of the CID record: 4000 none (0), 4001 standard (1),
// 4227 high (2). A level the page does not know, or a failed read, shows
// standard. Only a page that was shown writes the level.
class CCIDIntegrityPage : public CWizardPage, public ISummarySource {
 public:
  CCIDIntegrityPage(CWizardSheet* owner, UINT templateId, BOOL editable, UINT captionId, CCidItem* cid,
                    CLibrarySession* session);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL ApplyChanges() override;
  BOOL OnCommand(int id, WORD code) override;
  void GetSummary(std::u16string* text) override;
  // The level the radios stand for: 0, 1 or 2; 1 when none is checked.
  WORD CheckedLevel() const;

 private:
  CCidItem* cid_;
  CLibrarySession* session_;
};

// The wizard's credentials: the global account, or an individual one
// typed here (4282, 4247, confirmed in 4318). Next hands the location
// page its test account. At Finish the individual account is added to the
// account store once for the run of the wizard; a later Finish updates
// it, and "Global" at a later Finish removes it again.
class CCidWizardCredentialsPage : public CWizardPage, public ISummarySource {
 public:
  CCidWizardCredentialsPage(CWizardSheet* owner, UINT templateId, CCidLocationPage* location, CCidItem* cid,
                            CLibrarySession* session);
  ~CCidWizardCredentialsPage() override;
  BOOL OnInitDialog() override;
  // A password and a confirmation that differ show 509 and keep the page.
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnWizardNext() override;
  BOOL ApplyChanges() override;
  BOOL OnCommand(int id, WORD code) override;
  void GetSummary(std::u16string* text) override { text->clear(); }
  // The account this run of the wizard added to the store; 0 for none.
  DWORD AddedAccountId() const { return added_; }

 private:
  void EnableIndividual(bool on);

  CCidLocationPage* location_;
  CCidItem* cid_;
  CLibrarySession* session_;
  bool individual_ = false;
  std::u16string user_, password_, confirm_;
  DWORD added_ = 0;
};
