// The Add multiple CIDs wizard: a list of target shares, each checked
// from the services computer when the list page is left with Next, a
// choice for the shares that CIDs of the library already use, and the
// summary. It creates nothing: the session's command creates the CIDs
// from its entries after Finish.
#pragma once

#include <string>
#include <vector>

#include "console/core/librarysession.h"
#include "console/dialogs/items/packageitem.h"
#include "console/wizards/wizardbase.h"

// One target location and what its check found.
struct CidEntry {
  std::string location;
  int managed = 0;     // another CID of the library has it
  int accessible = 0;  // the check could write its test file there
};

// The locations of the list text: every piece that ends with ";" (the
// text after the last one is ignored), without ";", tabs, line breaks and
// quotes, "/" turned into "\", leading blanks and trailing "\" and blanks
// removed. Empty pieces stay as empty locations.
std::vector<std::string> ParseCidLocations(const std::string& text);

class CAddMultipleCidsWizard;

class CComputerSharesPage : public CWizardPage, public ISummarySource {
 public:
  CComputerSharesPage(CAddMultipleCidsWizard* owner, CLibrarySession* session, CPackageItem* package);
  void DoDataExchange(CDataExchange* dx) override;
  // Checks every location of the list (verify, the global CID account as
  // the fallback) and goes on whatever they found.
  LRESULT OnWizardNext() override;
  BOOL OnCommand(int id, WORD code) override;
  void GetSummary(std::u16string* text) override;

 private:
  void AddComputer();

  CAddMultipleCidsWizard* wizard_;
  CLibrarySession* session_;
  CPackageItem* package_;
  std::u16string list_;
};

class CCidConflictsPage : public CWizardPage, public ISummarySource {
 public:
  CCidConflictsPage(CAddMultipleCidsWizard* owner, CLibrarySession* session);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // No paragraph of its own: it sets the wizard's completion note.
  void GetSummary(std::u16string* text) override;
  bool Overwrite() const;

 private:
  CAddMultipleCidsWizard* wizard_;
  CLibrarySession* session_;
  bool overwrite_ = true;
};

class CAddMultipleCidsWizard : public CWizardSheet {
 public:
  CAddMultipleCidsWizard(HWND parent, CLibrarySession* session, CPackageItem* package);
  std::vector<CidEntry>& Entries() { return entries_; }
  BOOL GetOverwrite() const { return conflicts.Overwrite() ? TRUE : FALSE; }

  CWizardWelcomePage welcome;
  CComputerSharesPage shares;
  CCidConflictsPage conflicts;
  CWizardCompletionPage done;

 private:
  std::vector<CidEntry> entries_;
};

// The note the conflicts page sets: 624 or 625 when an entry is managed
// (overwrite or not), then 659 when one is not accessible.
std::u16string CidConflictsNote(CLibrarySession* session, const std::vector<CidEntry>& entries, bool overwrite);
