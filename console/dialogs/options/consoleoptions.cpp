#include "console/dialogs/options/consoleoptions.h"

#include "console/dialogs/options/alertspage.h"
#include "console/dialogs/options/securitypage.h"
#include "console/dialogs/saveprompthook.h"
#include "console/framework/dataexchange.h"

// ---- CLibraryPageBase ----------------------------------------------------------------

CLibraryPageBase::CLibraryPageBase(IConsoleHost* host, UINT templateId, UINT captionId, DWORD pageFlags,
                                   HINSTANCE module)
    : CSnapinPropertyPage(host, templateId, captionId, pageFlags, module) {}

void CLibraryPageBase::CollectChanges(BOOL* first, BOOL* second) {
  std::lock_guard guard(lock_);
  if (first) *first |= first_;
  if (second) *second |= second_;
  first_ = second_ = FALSE;
}

void CLibraryPageBase::MarkFirstChange(BOOL value) {
  std::lock_guard guard(lock_);
  first_ = value;
  SetModified(TRUE);
}

void CLibraryPageBase::MarkSecondChange(BOOL value) {
  std::lock_guard guard(lock_);
  second_ = value;
  SetModified(first_ || second_);
}

void CLibraryPageBase::SetModifiedLocked(BOOL value) {
  std::lock_guard guard(lock_);
  SetModified(value);
}

void CLibraryPageBase::OnSettingChanged() {
  UpdateSheetButtons();
  MarkSecondChange(TRUE);
}

BOOL CLibraryPageBase::OnApply() {
  std::lock_guard guard(lock_);
  return CSnapinPropertyPage::OnApply();
}

BOOL CLibraryPageBase::ApplyToItem(LPARAM param) {
  std::lock_guard guard(lock_);
  return CSnapinPropertyPage::ApplyToItem(param);
}

// ---- CConsoleOptionsPage ----------------------------------------------------------------

CConsoleOptionsPage::CConsoleOptionsPage(IConsoleHost* host, DWORD* refreshSeconds,
                                         std::atomic<LONG>* answerAutomatically, std::atomic<LONG>* answerSave,
                                         std::atomic<LONG>* saveOnceMore, DWORD* logSize)
    : CSnapinPropertyPage(host, kTemplate),
      refreshSeconds_(refreshSeconds),
      answerAutomatically_(answerAutomatically),
      answerSave_(answerSave),
      saveOnceMore_(saveOnceMore),
      logSize_(logSize),
      minutes_(UINT(*refreshSeconds / 60)),
      messages_(UINT(*logSize)),
      automatic_(answerAutomatically->load()),
      save_(answerSave->load()) {}

void CConsoleOptionsPage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kMinutes, minutes_);
  DDV_MinMaxUInt(dx, minutes_, kLowest, kHighest);
  DDX_Text(dx, kMessages, messages_);
  DDV_MinMaxUInt(dx, messages_, kLowest, kHighest);
}

BOOL CConsoleOptionsPage::OnInitDialog() {
  const BOOL result = CSnapinPropertyPage::OnInitDialog();
  const int checked = !automatic_ ? kPromptSave : save_ ? kAlwaysSave : kNeverSave;
  Controls().CheckRadio(kAlwaysSave, kNeverSave, checked);
  return result;
}

BOOL CConsoleOptionsPage::OnCommand(int id, WORD code) {
  if ((id == kMinutes || id == kMessages) && code == EN_CHANGE) {
    SetModified(TRUE);
    return TRUE;
  }
  if ((id == kAlwaysSave || id == kPromptSave || id == kNeverSave) && code == BN_CLICKED) {
    SetModified(TRUE);
    TakeMode(id);
    return TRUE;
  }
  return CSnapinPropertyPage::OnCommand(id, code);
}

void CConsoleOptionsPage::TakeMode(int id) {
  automatic_ = id != kPromptSave ? 1 : 0;
  save_ = id == kAlwaysSave ? 1 : 0;
  if (id == kNeverSave) *saveOnceMore_ = 1;
}

BOOL CConsoleOptionsPage::OnApply() {
  if (!UpdateData(TRUE)) return FALSE;
  // The checked button, as a click may not have been told.
  for (const int id : {kAlwaysSave, kPromptSave, kNeverSave})
    if (Controls().Check(id) == BST_CHECKED) TakeMode(id);
  *refreshSeconds_ = DWORD(minutes_) * 60;
  *answerAutomatically_ = automatic_;
  *answerSave_ = save_;
  *logSize_ = messages_;
  return CSnapinPropertyPage::OnApply();
}

// ---- CConsoleOptionsSheet ---------------------------------------------------------------

CConsoleOptionsSheet::CConsoleOptionsSheet(IConsoleHost* host, CLibrarySessionBase* session,
                                           std::u16string servicesComputer, ConsoleOptions* options,
                                           IStatusSink* status, const std::u16string& caption, HWND parent,
                                           UINT firstPage, AccountDirectory* directory)
    : CPropertySheetEx(caption, parent, firstPage) {
  options_ = std::make_unique<CConsoleOptionsPage>(host, &options->refreshSeconds, &SavePromptAnswerAutomatically(),
                                                   &SavePromptAnswerYes(), &SavePromptSaveOnceMore(),
                                                   &options->logSize);
  security_ = std::make_unique<CSecurityPage>(host, servicesComputer, session, TRUE, status, directory);
  alerts_ = std::make_unique<CAlertsPage>(host, servicesComputer, session, status);
  AddPage(options_.get());
  AddPage(security_.get());
  AddPage(alerts_.get());
}

CConsoleOptionsSheet::~CConsoleOptionsSheet() = default;
