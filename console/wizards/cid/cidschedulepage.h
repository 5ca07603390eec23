// When the CID is updated: automatically after package updates (4112), on
// demand (4111), or by its schedules (4113, the ticked schedules of the
// update schedules list). A ticked schedule always means "As scheduled";
// to choose one of the other two the person unticks every schedule first.
#pragma once

#include "console/dialogs/items/ciditem.h"
#include "console/wizards/schedule/updateschedulespage.h"

class CCidSchedulePage : public CUpdateSchedulesPage {
 public:
  CCidSchedulePage(CWizardSheet* owner, UINT templateId, BOOL editable, UINT captionId, CCidItem* cid,
                   CLibrarySession* session, IIndexSchedulesSet* set);
  BOOL OnInitDialog() override;
  BOOL OnCommand(int id, WORD code) override;
  void OnScheduleListChanged() override;
  // With a view: the rule, then automatic = no schedule ticked and 4112
  // checked. Always TRUE.
  BOOL Validate() override;
  void DoDataExchange(CDataExchange* dx) override;
  // The schedules, then the record's automatic flag.
  BOOL ApplyChanges() override;
  const char* PageClass() const override { return "CCidSchedulePage"; }
  bool Automatic() const { return automatic_ != 0; }

 private:
  void ApplyRule();

  CCidItem* cid_;
  int automatic_;
};
