/*
 * Shows the library's schedules as a check list and writes the ticked ones into the schedules set
 * the page edits. LoadLists reads the folder and the set into three parallel vectors: items_ holds
 * the rows, selected_ the current ticks and initial_ the ticks as loaded. FillList turns them into
 * list entries and ReadChecks brings the ticks back, each entry carrying its row pointer as item
 * data. List changes go through OnScheduleListChanged, which holds ticking to one entry, and the
 * set itself changes only in ApplyChanges. After the folder is read again the vectors must be
 * rebuilt together and FillList called, or the entries point at old rows.
 */
#include "console/wizards/schedule/updateschedulespage.h"

#include "console/core/librarynodes.h"
#include "console/framework/dataexchange.h"
#include "console/res/strings.h"

namespace {

// The pointers are the folder's own rows, borrowed and not counted, so they hold only until the
// folder makes its rows again. A null session or a session without a schedules folder gives an
// empty list.
std::vector<CScheduleResultItem*> FolderSchedules(CLibrarySession* session) {
  std::vector<CScheduleResultItem*> list;
  if (CSchedulesNode* folder = session ? session->SchedulesFolder() : nullptr) folder->ListSchedules(&list);
  return list;
}

// COM promises one pointer per object only for IID_IUnknown, so two interface pointers are
// compared through that and not directly. A null on either side never matches, not even another
// null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  ComPtr<IUnknown> ia, ib;
  if (FAILED(a->QueryInterface(IID_IUnknown, ia.PutVoid())) || FAILED(b->QueryInterface(IID_IUnknown, ib.PutVoid())))
    return false;
  return ia.Get() == ib.Get();
}

// The schedules of a set, in its order, up to the end or the first failure.
std::vector<ComPtr<IIndexSchedule>> SetSchedules(IIndexSchedulesSet* set) {
  std::vector<ComPtr<IIndexSchedule>> schedules;
  ComPtr<IIndexScheduleEnum> all;
  if (FAILED(set->EnumSchedules(IID_IIndexScheduleEnum, all.PutVoid())) || !all) return schedules;
  for (;;) {
    ComPtr<IIndexSchedule> schedule;
    // Any answer but S_OK ends the walk, success codes such as S_FALSE included, so a partial list
    // is returned and not an error.
    if (all->NextTyped(1, schedule.Put(), nullptr) != S_OK || !schedule) break;
    schedules.push_back(schedule);
  }
  return schedules;
}

}  // namespace

CUpdateSchedulesPage::CUpdateSchedulesPage(CWizardSheet* owner, UINT templateId, BOOL editable,
                                           CLibrarySession* session, IIndexSchedulesSet* set, UINT captionId)
    : CWizardPage(owner, templateId, kMiddle, captionId, IDS_CID_SCHEDULE_TITLE,
                  IDS_CID_SCHEDULE_SUBTITLE, session->Resources()),
      editable_(editable),
      session_(session),
      set_(set) {
  // The vectors must be loaded before FillList reads them. The list is attached and filled here as
  // well as in OnInitDialog because a sheet also applies pages that were never shown.
  LoadLists();
  list_.Attach(this, IDC_SCHEDULE_LIST);
  FillList();
}

CUpdateSchedulesPage::~CUpdateSchedulesPage() = default;

void CUpdateSchedulesPage::LoadLists() {
  items_ = FolderSchedules(session_);
  // Keeps selected_ as long as items_, since every loop here uses one index for both. With rows A,
  // B, C and a set holding B, selected_ becomes {0, 1, 0}; a schedule of the set that has no row
  // leaves no flag.
  selected_.assign(items_.size(), 0);
  if (set_) {
    for (const ComPtr<IIndexSchedule>& schedule : SetSchedules(set_.Get())) {
      for (size_t i = 0; i < items_.size(); ++i) {
        if (SameObject(items_[i]->Schedule()->GetSchedule(), schedule.Get())) {
          selected_[i] = 1;
          break;
        }
      }
    }
  }
  // The state to compare with later: OnScheduleListChanged reports a change only while selected_
  // differs from this copy.
  initial_ = selected_;
}

void CUpdateSchedulesPage::FillList() {
  CDialogControls& controls = Controls();
  controls.ResetContent(IDC_SCHEDULE_LIST);
  for (size_t i = 0; i < items_.size(); ++i) {
    std::string name, description;
    items_[i]->Schedule()->GetName(&name);
    items_[i]->Schedule()->GetDescription(&description);
    std::u16string text;
    if (!UiFormatString(session_->Resources(), IDS_SCHEDULE_ENTRY, {NarrowToWide(name), NarrowToWide(description)},
                        &text))
      text = NarrowToWide(name);
    // The entry's index is the list's own and need not equal i, so the row pointer is stored with
    // the entry and ReadChecks finds its way back by that pointer.
    const int index = controls.AddString(IDC_SCHEDULE_LIST, text);
    // A negative index is the list box's error. The row then has no entry, and ReadChecks leaves
    // its flag as it was.
    if (index < 0) continue;
    controls.SetItemData(IDC_SCHEDULE_LIST, index, reinterpret_cast<LPARAM>(items_[i]));
    list_.SetCheck(index, selected_[i]);
  }
}

void CUpdateSchedulesPage::ReadChecks() {
  const CDialogControls& controls = Controls();
  const int count = controls.Count(IDC_SCHEDULE_LIST);
  for (int entry = 0; entry < count; ++entry) {
    auto* item = reinterpret_cast<CScheduleResultItem*>(controls.ItemData(IDC_SCHEDULE_LIST, entry));
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == item) selected_[i] = list_.GetCheck(entry) ? 1 : 0;
    }
  }
}

BOOL CUpdateSchedulesPage::OnInitDialog() {
  const BOOL result = CWizardPage::OnInitDialog();
  // The check behaviour reaches the new widget, then the entries.
  list_.Attach(this, IDC_SCHEDULE_LIST);
  FillList();
  return result;
}

BOOL CUpdateSchedulesPage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  // The base validates only a page that was shown; this call sets the enabled state of the
  // controls in either case.
  Validate();
  return shown;
}

void CUpdateSchedulesPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  // Only the saving direction is handled, because the entries are written by FillList and not by
  // the exchange.
  if (dx->saveAndValidate) ReadChecks();
}

BOOL CUpdateSchedulesPage::OnCommand(int id, WORD code) {
  if (id == IDC_NEW_SCHEDULE && code == BN_CLICKED) {
    OnNewSchedule();
    return TRUE;
  }
  if (id == IDC_EDIT_SCHEDULE && code == BN_CLICKED) {
    OnEditSchedule();
    return TRUE;
  }
  // Selecting and ticking share one handler: the first decides whether Edit is enabled, the second
  // whether a tick may stay.
  if (id == IDC_SCHEDULE_LIST && (code == LBN_SELCHANGE || code == CLBN_CHKCHANGE)) {
    OnScheduleListChanged();
    return TRUE;
  }
  return CWizardPage::OnCommand(id, code);
}

// Accepts any state of the list, so Next is not held back when nothing is ticked. Its work is the
// side effect: New and the list follow editable_.
BOOL CUpdateSchedulesPage::Validate() {
  Controls().Enable(IDC_NEW_SCHEDULE, editable_ != FALSE);
  Controls().Enable(IDC_SCHEDULE_LIST, editable_ != FALSE);
  return TRUE;
}

int CUpdateSchedulesPage::CountChecked() const {
  const int count = Controls().Count(IDC_SCHEDULE_LIST);
  int checked = 0;
  for (int entry = 0; entry < count; ++entry) {
    if (list_.GetCheck(entry) > 0) ++checked;
  }
  return checked;
}

// To move the tick from A to C the person must untick A first. With A loaded, ticking C at once
// counts two, so the message comes and C is unticked, with selected_ still {1, 0, 0}. Unticking A
// gives {0, 0, 0}, which differs from initial_ and marks the page changed; ticking C then gives
// {0, 0, 1}.
void CUpdateSchedulesPage::OnScheduleListChanged() {
  CDialogControls& controls = Controls();
  const int selection = controls.CurSel(IDC_SCHEDULE_LIST);
  controls.Enable(IDC_EDIT_SCHEDULE, selection >= 0);
  if (CountChecked() < 2) {
    ReadChecks();
    if (selected_ != initial_) OnPageChanged();
    return;
  }
  session_->Message(IDS_SELECT_ONLY_ONE_SCHEDULE, {}, MB_OK);
  if (selection >= 0) list_.SetCheck(selection, 0);
}

void CUpdateSchedulesPage::OnNewSchedule() {
  // Counted before LoadLists, which sets the flags from the set again and so forgets what the list
  // showed.
  const bool noneTicked = CountChecked() == 0;
  ComPtr<IIndexSchedule> made;
  if (!session_->NewSchedule(made.Put(), TRUE, GetSafeHwnd(), FALSE) || !made) return;
  // The folder was read again: so are the lists, and ticks not applied yet go.
  LoadLists();
  if (noneTicked) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (SameObject(items_[i]->Schedule()->GetSchedule(), made.Get())) selected_[i] = 1;
    }
  }
  FillList();
}

void CUpdateSchedulesPage::OnEditSchedule() {
  CDialogControls& controls = Controls();
  const int selection = controls.CurSel(IDC_SCHEDULE_LIST);
  if (selection < 0) return;
  auto* item = reinterpret_cast<CScheduleResultItem*>(controls.ItemData(IDC_SCHEDULE_LIST, selection));
  if (!item) return;
  // The ticks by schedule, since the folder's rows may be made again.
  ReadChecks();
  std::vector<ComPtr<IIndexSchedule>> ticked, loaded;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (selected_[i]) ticked.emplace_back(items_[i]->Schedule()->GetSchedule());
    if (initial_[i]) loaded.emplace_back(items_[i]->Schedule()->GetSchedule());
  }
  // Taken once before the dialog runs, so the window enabled afterwards is the one that was
  // disabled.
  const HWND top = Sheet() ? Sheet()->GetSafeHwnd() : nullptr;
  // The sheet under the schedule's properties takes no input meanwhile.
  if (top) EnableWindow(top, FALSE);
  BOOL changed = FALSE;
  const INT_PTR answer = item->ShowProperties(session_->IsEditing(), top, &changed);
  // Done before the answer is looked at, so a cancelled dialog also gives the sheet its input
  // back. The window may be gone by then, hence IsWindow.
  if (top && IsWindow(top)) EnableWindow(top, TRUE);
  if (answer != IDOK) return;
  items_ = FolderSchedules(session_);
  const auto among = [](const std::vector<ComPtr<IIndexSchedule>>& list, IIndexSchedule* schedule) {
    for (const ComPtr<IIndexSchedule>& held : list)
      if (SameObject(held.Get(), schedule)) return 1;
    return 0;
  };
  // Both flag vectors are laid out anew for the new row order. With B ticked and rows now C, B,
  // selected_ becomes {0, 1}; a schedule in neither list gets 0.
  selected_.assign(items_.size(), 0);
  initial_.assign(items_.size(), 0);
  for (size_t i = 0; i < items_.size(); ++i) {
    selected_[i] = among(ticked, items_[i]->Schedule()->GetSchedule());
    initial_[i] = among(loaded, items_[i]->Schedule()->GetSchedule());
  }
  FillList();
}

BOOL CUpdateSchedulesPage::ApplyChanges() {
  if (!set_) return TRUE;
  ReadChecks();
  bool failed = false;
  // The set's schedules are copied into a vector first, so the set is not enumerated while it
  // shrinks. With A held and B ticked, A is removed and then B added; a failed removal skips the
  // adding.
  for (const ComPtr<IIndexSchedule>& schedule : SetSchedules(set_.Get())) {
    if (FAILED(set_->RemoveSchedule(schedule.Get()))) {
      failed = true;
      break;
    }
  }
  for (size_t i = 0; !failed && i < items_.size(); ++i) {
    if (selected_[i] && FAILED(set_->AddSchedule(items_[i]->Schedule()->GetSchedule()))) failed = true;
  }
  OnPageChanged();
  return TRUE;
}

void CUpdateSchedulesPage::GetSummary(std::u16string* text) {
  if (!text) return;
  *text += UiLoadString(session_->Resources(), IDS_SCHEDULE_TYPES_SUMMARY);
  const CDialogControls& controls = Controls();
  const int count = controls.Count(IDC_SCHEDULE_LIST);
  // Appends to the caller's text, one indented line per ticked entry, from the list and not from
  // selected_, so it shows ticks that were not read back yet.
  for (int entry = 0; entry < count; ++entry) {
    if (list_.GetCheck(entry) > 0) *text += u"  " + controls.ItemText(IDC_SCHEDULE_LIST, entry) + u"\r\n";
  }
}
