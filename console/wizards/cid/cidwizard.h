// The Add CID wizard and the CID sheet, on the CID pages: the wizard
// walks welcome, package, name, credentials, location, integrity and the
// completion page; the sheet has the tabs General, Package, Location and
// Integrity Checking.
#pragma once

#include <functional>
#include <string>

#include "console/wizards/cid/cidlocationpage.h"
#include "console/wizards/cid/cidpages.h"

class CAddCidWizard : public CWizardSheet {
 public:
  CAddCidWizard(HWND parent, CLibrarySession* session, IIndexSchedulesSet* schedules, CCidItem* cid);
  // The account Finish added to the store for the CID; 0 for none.
  DWORD AddedAccountId() const { return credentials.AddedAccountId(); }

  CWizardWelcomePage welcome;
  CCidPackagePage package;
  CCidNamePage name;
  CCidLocationPage location;
  CCidWizardCredentialsPage credentials;
  CCIDIntegrityPage integrity;
  CWizardCompletionPage done;

 private:
  ComPtr<IIndexSchedulesSet> schedules_;
};

class CCidSettingsSheet : public CWizardSheet {
 public:
  CCidSettingsSheet(std::u16string caption, HWND parent, BOOL editable, CLibrarySession* session,
                    IIndexSchedulesSet* schedules, CCidItem* cid);

  CCidNamePage name;
  CCidPackagePage package;
  CCidLocationPage location;
  CCIDIntegrityPage integrity;

 private:
  ComPtr<IIndexSchedulesSet> schedules_;
};

// For tests and scripted runs: called on the user-interface thread once a
// CID wizard or sheet that a console command runs is shown (null: none).
using CidSheetShownHook = std::function<void(CWizardSheet* sheet)>;
void SetCidSheetShownHook(CidSheetShownHook hook);
// Runs the sheet modally, the hook told once it runs.
INT_PTR RunCidSheet(CWizardSheet* sheet);
