// The "Update schedules" page: every schedule of the library as a check
// list (4051), of which the person ticks the one that updates the object
// the page edits; "&New schedule" (4054) runs the schedule wizard and
// "&Edit schedule" (4071) the selected schedule's properties.
//
// How a sheet uses it:
//   CUpdateSchedulesPage page(&sheet, IDD_UPDATE_SCHEDULES, session->IsEditing(), session, set);
//   sheet.AddPage(&page);
// where `set` is the IIndexSchedulesSet the page edits (the library's
// update schedules, or a CID's; null: the page edits nothing). The set is
// held from construction to destruction and written only by ApplyChanges,
// which empties it and adds the ticked schedules. A derived page (the CID
// schedule pages) passes its own template with the same control ids, and
// may override OnScheduleListChanged, which every selection change of the
// list calls. The page is an ISummarySource: "Schedule type(s):" and the
// ticked entries.
#pragma once

#include <string>
#include <vector>

#include "console/dialogs/checklists.h"
#include "console/wizards/wizardbase.h"
#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"

class CLibrarySession;
class CScheduleResultItem;

class CUpdateSchedulesPage : public CWizardPage, public ISummarySource {
 public:
  // `editable`: the library is locked for editing. `captionId`: the tab's
  // or the wizard's caption string (0: the template's).
  CUpdateSchedulesPage(CWizardSheet* owner, UINT templateId, BOOL editable, CLibrarySession* session,
                       IIndexSchedulesSet* set, UINT captionId = 0);
  ~CUpdateSchedulesPage() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(int id, WORD code) override;
  BOOL Validate() override;
  BOOL ApplyChanges() override;
  void GetSummary(std::u16string* text) override;
  const char* PageClass() const override { return "CUpdateSchedulesPage"; }

  // A selection change of the list: 4071 follows the selection; a second
  // tick is refused with message 542.
  virtual void OnScheduleListChanged();
  // The ticked entries of the list (0 when it reports an error).
  int CountChecked() const;
  // New schedule (4054) and Edit schedule (4071).
  void OnNewSchedule();
  void OnEditSchedule();

  // What the page holds, in the schedules folder's order.
  const std::vector<CScheduleResultItem*>& Schedules() const { return items_; }
  const std::vector<int>& Selected() const { return selected_; }
  IIndexSchedulesSet* SchedulesSet() const { return set_.Get(); }

 protected:
  CLibrarySession* Session() const { return session_; }
  BOOL Editable() const { return editable_; }

 private:
  void LoadLists();
  void FillList();
  // The list's ticks into the selected flags.
  void ReadChecks();

  BOOL editable_;
  CLibrarySession* session_;
  CClickCheckListBox list_;
  ComPtr<IIndexSchedulesSet> set_;
  std::vector<CScheduleResultItem*> items_;
  std::vector<int> selected_;
  std::vector<int> initial_;
};
