#include "console/wizards/cid/cidschedulepage.h"

#include "console/framework/dataexchange.h"
#include "console/res/strings.h"

CCidSchedulePage::CCidSchedulePage(CWizardSheet* owner, UINT templateId, BOOL editable, UINT captionId, CCidItem* cid,
                                   CLibrarySession* session, IIndexSchedulesSet* set)
    : CUpdateSchedulesPage(owner, templateId, editable, session, set, captionId),
      cid_(cid),
      automatic_(cid->TestFlag() == S_OK ? 1 : 0) {}

BOOL CCidSchedulePage::OnInitDialog() {
  const BOOL result = CUpdateSchedulesPage::OnInitDialog();
  CDialogControls& c = Controls();
  const bool scheduled = CountChecked() > 0;
  c.SetCheck(IDC_CID_AUTOMATIC, !scheduled && automatic_ ? BST_CHECKED : BST_UNCHECKED);
  c.SetCheck(IDC_CID_ON_DEMAND, !scheduled && !automatic_ ? BST_CHECKED : BST_UNCHECKED);
  c.SetCheck(IDC_CID_SCHEDULED, scheduled ? BST_CHECKED : BST_UNCHECKED);
  return result;
}

void CCidSchedulePage::ApplyRule() {
  CDialogControls& c = Controls();
  if (CountChecked() > 0 &&
      (c.Check(IDC_CID_AUTOMATIC) == BST_CHECKED || c.Check(IDC_CID_ON_DEMAND) == BST_CHECKED)) {
    c.SetCheck(IDC_CID_SCHEDULED, BST_CHECKED);
    c.SetCheck(IDC_CID_AUTOMATIC, BST_UNCHECKED);
    c.SetCheck(IDC_CID_ON_DEMAND, BST_UNCHECKED);
  }
}

BOOL CCidSchedulePage::OnCommand(int id, WORD code) {
  if (code == BN_CLICKED && (id == IDC_CID_AUTOMATIC || id == IDC_CID_ON_DEMAND || id == IDC_CID_SCHEDULED)) {
    ApplyRule();
    OnPageChanged();
    return TRUE;
  }
  return CUpdateSchedulesPage::OnCommand(id, code);
}

void CCidSchedulePage::OnScheduleListChanged() {
  CUpdateSchedulesPage::OnScheduleListChanged();
  ApplyRule();
}

BOOL CCidSchedulePage::Validate() {
  if (!HasWindow()) return TRUE;
  ApplyRule();
  automatic_ = CountChecked() == 0 && Controls().Check(IDC_CID_AUTOMATIC) == BST_CHECKED ? 1 : 0;
  return TRUE;
}

void CCidSchedulePage::DoDataExchange(CDataExchange* dx) {
  CUpdateSchedulesPage::DoDataExchange(dx);
  if (dx->saveAndValidate) Validate();
}

BOOL CCidSchedulePage::ApplyChanges() {
  const BOOL result = CUpdateSchedulesPage::ApplyChanges();
  cid_->SetFlag(automatic_);
  return result;
}
