// The Add CID wizard and the CID sheet, on the CID pages: the wizard
// walks welcome, package, name, credentials, location, schedule, integrity
// and the completion page; the sheet has the tabs General, Schedule,
// Package, Location, Integrity Checking and Credentials, its location tab
// linked to its credentials tab.
#pragma once

#include <functional>
#include <string>

#include "console/dialogs/credentials/credentialspages.h"
#include "console/wizards/cid/cidlocationpage.h"
#include "console/wizards/cid/cidpages.h"
#include "console/wizards/cid/cidschedulepage.h"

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
  CCidSchedulePage schedule;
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
  CCidSchedulePage schedule;
  CCidPackagePage package;
  CCidLocationPage location;
  CCIDIntegrityPage integrity;
  CCidCredentialsPage credentials;

 private:
  ComPtr<IIndexSchedulesSet> schedules_;
  ComPtr<IWHSNode> settings_;
  CHostStatusSink status_;
};

// For tests and scripted runs: called on the user-interface thread once a
// CID wizard or sheet that a console command runs is shown (null: none).
using CidSheetShownHook = std::function<void(CWizardSheet* sheet)>;
void SetCidSheetShownHook(CidSheetShownHook hook);
// Runs the sheet modally, the hook told once it runs.
INT_PTR RunCidSheet(CWizardSheet* sheet);
