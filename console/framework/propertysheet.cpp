/*
 * Runs a set of pages as a property sheet or a wizard, with or without a window. Buttons and tabs
 * reach the sheet through ViewEvents or direct calls; PressButton and ChooseTab ask the active
 * page to save its fields where the step requires it, and Activate then brings up the next page,
 * making its window on first showing. The sheet and its pages point at each other without
 * ownership, so whichever is destroyed first unlinks itself. EndDialog records the result, and
 * DestroyView returns the pages to their windowless state.
 */
#include "console/framework/propertysheet.h"

#include <algorithm>

#include "console/framework/opensheets.h"
#include "platform/ui/app.h"

// ---- CPropertyPageEx ----------------------------------------------------------------------

CPropertyPageEx::CPropertyPageEx(UINT templateId, UINT captionId, UINT headerTitleId, UINT headerSubtitleId,
                                 HINSTANCE module)
    : CDialogModel(templateId, module),
      captionId_(captionId),
      headerTitleId_(headerTitleId),
      headerSubtitleId_(headerSubtitleId) {
  if (captionId_) flags_ |= PSP_USETITLE;
  if (headerTitleId_) flags_ |= PSP_USEHEADERTITLE;
  if (headerSubtitleId_) flags_ |= PSP_USEHEADERSUBTITLE;
}

CPropertyPageEx::~CPropertyPageEx() {
  // Removes the page from the list, so the sheet keeps no pointer to a destroyed page.
  if (sheet_) sheet_->PageGone(this);
}

std::u16string CPropertyPageEx::Text(UINT id) const { return id ? UiLoadString(Module(), id) : std::u16string(); }

std::u16string CPropertyPageEx::Title() const {
  if (captionId_) return Text(captionId_);
  return Template() && Template()->caption ? Template()->caption : u"";
}

std::u16string CPropertyPageEx::HeaderTitle() const { return Text(headerTitleId_); }
std::u16string CPropertyPageEx::HeaderSubtitle() const { return Text(headerSubtitleId_); }

// The first activation skips the load because OnInitDialog has by default just filled the
// controls. Later ones load again, so changes other pages made to shared data show up. LeaveView
// restores the first-time state for the next view.
BOOL CPropertyPageEx::OnSetActive() {
  if (firstSetActive_) firstSetActive_ = false;
  else UpdateData(FALSE);
  return TRUE;
}

// FALSE, from a failed check, keeps the page active: tab changes, wizard moves, Apply and OK all
// stop on it.
BOOL CPropertyPageEx::OnKillActive() { return UpdateData(TRUE); }
LRESULT CPropertyPageEx::OnWizardNext() { return 0; }
LRESULT CPropertyPageEx::OnWizardBack() { return 0; }
BOOL CPropertyPageEx::OnWizardFinish() { return TRUE; }

BOOL CPropertyPageEx::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPageEx::OnOK() {}
BOOL CPropertyPageEx::OnQueryCancel() { return TRUE; }
void CPropertyPageEx::OnCancel() {}

void CPropertyPageEx::SetModified(BOOL changed) {
  modified_ = changed != FALSE;
  // Apply depends on the pages together, so the sheet works it out again rather than taking this
  // page's value.
  if (sheet_) sheet_->UpdateApply();
}

void CPropertyPageEx::JoinView(HWND window) {
  AttachView(window);
  OnInitDialog();
}

void CPropertyPageEx::LeaveView() {
  DestroyView();
  firstSetActive_ = true;
}

// ---- The view's events ----------------------------------------------------------------------

class CPropertySheetEx::ViewEvents final : public UiSheetEvents {
 public:
  explicit ViewEvents(CPropertySheetEx* sheet) : sheet_(sheet) {}
  void OnSheetCommand(HWND, int command) override { sheet_->PressButton(command); }
  void OnSheetTabChosen(HWND, int index) override { sheet_->ChooseTab(index); }
  void OnSheetShown(HWND) override { sheet_->Shown(); }

 private:
  CPropertySheetEx* sheet_;
};

namespace {

void PageViewNotify(HWND, int id, WORD code, void* context) { static_cast<CDialogModel*>(context)->Notify(id, code); }

}  // namespace

// ---- CPropertySheetEx -----------------------------------------------------------------------

CPropertySheetEx::CPropertySheetEx(std::u16string caption, HWND parent, UINT selectPage, HBITMAP watermark,
                                   HBITMAP header)
    : caption_(std::move(caption)),
      parent_(parent),
      selectPage_(selectPage),
      watermark_(watermark),
      header_(header),
      alive_(std::make_shared<bool>(true)) {
  // Paired with Lower in the destructor; the count follows the sheet object's life, not its
  // window's.
  OpenSheetCount::Raise();
}

// Clearing the flag first turns calls still waiting on the UI thread into no-ops. The view goes
// while the pages are still linked, then their back pointers are cleared so that a page outliving
// the sheet does not call into it.
CPropertySheetEx::~CPropertySheetEx() {
  *alive_ = false;
  DestroyView();
  for (CPropertyPageEx* page : pages_) page->sheet_ = nullptr;
  OpenSheetCount::Lower();
}

void CPropertySheetEx::AddPage(CPropertyPageEx* page) {
  // Null and a page already in this sheet are ignored, so an index from GetPageIndex is
  // unambiguous.
  if (!page || GetPageIndex(page) >= 0) return;
  // A page belongs to one sheet at a time; the former one activates a replacement if this was its
  // current page.
  if (page->sheet_) page->sheet_->RemovePage(page);
  page->sheet_ = this;
  pages_.push_back(page);
  if (view_) InsertIntoView(int(pages_.size()) - 1);
}

void CPropertySheetEx::RemovePage(CPropertyPageEx* page) {
  const int index = GetPageIndex(page);
  if (index >= 0) RemovePage(index);
}

void CPropertySheetEx::RemovePage(int index) { Remove(index, true); }

// Used by the page's destructor. Unlike RemovePage it activates no replacement, so the sheet may
// be left without an active page.
void CPropertySheetEx::PageGone(CPropertyPageEx* page) {
  const int index = GetPageIndex(page);
  if (index >= 0) Remove(index, false);
}

void CPropertySheetEx::Remove(int index, bool replace) {
  if (index < 0 || index >= int(pages_.size())) return;
  CPropertyPageEx* page = pages_[size_t(index)];
  // The page gives up its window before the view drops its entry, while the widgets can still be
  // read.
  page->LeaveView();
  page->sheet_ = nullptr;
  pages_.erase(pages_.begin() + index);
  if (view_) UiSheetRemovePage(view_, index);
  // The override sees the list without the page, but current_ is adjusted only afterwards.
  OnPageRemoved(page);
  if (current_ > index) {
    // Keeps the same page current: removing page 1 while page 3 is active makes that page number
    // 2.
    --current_;
  } else if (current_ == index) {
    current_ = -1;
    // Another page takes the place of the one that went.
    if (replace && started_ && !ended_) {
      // Starts with the page that moved into the gap, or the last one, and tries downwards. With
      // three pages and the last removed, min(2, 1) tries page 1, then page 0. If none accepts,
      // current_ stays -1.
      for (int i = std::min(index, int(pages_.size()) - 1); i >= 0; --i) {
        if (Activate(i)) break;
      }
    }
  }
  UpdateApply();
}

CPropertyPageEx* CPropertySheetEx::GetPage(int index) const {
  return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
}

int CPropertySheetEx::GetPageIndex(const CPropertyPageEx* page) const {
  const auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : int(it - pages_.begin());
}

CPropertyPageEx* CPropertySheetEx::GetActivePage() const { return GetPage(current_); }

// Switches without asking the page being left: OnKillActive is not called, so its controls are not
// saved here. TRUE without any call when the page is already active.
BOOL CPropertySheetEx::SetActivePage(int index) {
  if (index < 0 || index >= int(pages_.size())) return FALSE;
  if (index == current_) return TRUE;
  return Activate(index) ? TRUE : FALSE;
}

BOOL CPropertySheetEx::SetActivePage(CPropertyPageEx* page) { return SetActivePage(GetPageIndex(page)); }

void CPropertySheetEx::SetCaption(const std::u16string& caption) {
  caption_ = caption;
  if (view_) SetWindowTextW(view_, caption.c_str());
}

bool CPropertySheetEx::Activate(int index) {
  CPropertyPageEx* page = GetPage(index);
  if (!page) return false;
  if (view_ && !page->HasWindow()) {
    // Page windows are made on first activation, so HasWindow also tells whether a page has been
    // visited in this view. JoinView must come before OnSetActive, which may work on the widgets.
    const HWND window = UiSheetCreatePageWindow(view_, index, PageViewNotify, page);
    if (!window) return false;
    page->JoinView(window);
  }
  // A refusal leaves current_ as it was; the caller decides whether to try another page or show
  // the old one again.
  if (!page->OnSetActive()) return false;
  current_ = index;
  if (view_) UiSheetSetCurrentPage(view_, index);
  return true;
}

// ---- Buttons ---------------------------------------------------------------------------------

void CPropertySheetEx::SetWizardButtons(DWORD flags) {
  // The posted call holds its own share of the flag, so it can test it even after the sheet is
  // gone. Until that call runs, wizardButtons_ still has the former flags.
  std::shared_ptr<bool> alive = alive_;
  const bool posted = UiPostToUiThread([this, alive, flags] {
    if (*alive) OnSetWizardButtons(flags);
  });
  if (!posted) OnSetWizardButtons(flags);
}

void CPropertySheetEx::OnSetWizardButtons(DWORD flags) {
  wizardButtons_ = flags;
  if (view_ && IsWizardSheet()) UiSheetSetWizardButtons(view_, flags);
}

bool CPropertySheetEx::Known(int button) const {
  if (IsWizardSheet()) {
    return button == ID_WIZBACK || button == ID_WIZNEXT || button == ID_WIZFINISH || button == IDCANCEL;
  }
  return button == IDOK || button == IDCANCEL || button == ID_APPLY_NOW;
}

void CPropertySheetEx::SetButtonText(int button, const std::u16string& text) {
  // Kept in the map as well, so that a button set before the view exists gets its state in
  // MakeView.
  buttons_[button].text = text;
  if (view_) UiSheetSetButtonText(view_, button, text);
}

void CPropertySheetEx::ShowButton(int button, bool shown) {
  buttons_[button].shown = shown;
  if (view_) UiSheetShowButton(view_, button, shown);
}

void CPropertySheetEx::EnableButton(int button, bool enabled) {
  buttons_[button].enabled = enabled;
  if (view_) UiSheetEnableButton(view_, button, enabled);
}

bool CPropertySheetEx::ButtonShown(int button) const {
  if (!Known(button)) return false;
  // With a view the widget's own state counts; below, the same answer is worked out from the
  // stored flags and button states.
  if (view_) {
    BOOL shown = FALSE;
    UiSheetButtonState(view_, button, &shown, nullptr, nullptr);
    return shown != FALSE;
  }
  const auto it = buttons_.find(button);
  if (it != buttons_.end() && !it->second.shown) return false;
  if (IsWizardSheet()) {
    // Next and Finish exclude each other: with PSWIZB_FINISH or PSWIZB_DISABLEDFINISH set, Finish
    // is shown and Next is not.
    const bool finish = (wizardButtons_ & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    if (button == ID_WIZNEXT) return !finish;
    if (button == ID_WIZFINISH) return finish;
  }
  return true;
}

bool CPropertySheetEx::ButtonEnabled(int button) const {
  // A hidden or unknown button counts as disabled, which is why PressButton needs only this test.
  if (!ButtonShown(button)) return false;
  if (view_) return UiSheetButtonEnabled(view_, button);
  if (IsWizardSheet()) {
    if (button == ID_WIZBACK) return (wizardButtons_ & PSWIZB_BACK) != 0;
    if (button == ID_WIZNEXT) return (wizardButtons_ & PSWIZB_NEXT) != 0;
    if (button == ID_WIZFINISH) return (wizardButtons_ & PSWIZB_FINISH) != 0;
  }
  if (button == ID_APPLY_NOW) {
    return std::any_of(pages_.begin(), pages_.end(), [](const CPropertyPageEx* p) { return p->IsModified(); });
  }
  const auto it = buttons_.find(button);
  return it == buttons_.end() || it->second.enabled;
}

void CPropertySheetEx::SetCloseBox(bool shown) {
  closeBox_ = shown;
  if (view_) UiShowCloseBox(view_, shown);
}

void CPropertySheetEx::SetWindowOffset(int dx, int dy) {
  // Applied once, at the next Shown, and then cleared.
  offsetPending_ = true;
  offsetX_ = dx;
  offsetY_ = dy;
}

void CPropertySheetEx::UpdateApply() {
  if (IsWizardSheet() || !view_) return;
  const bool modified =
      std::any_of(pages_.begin(), pages_.end(), [](const CPropertyPageEx* p) { return p->IsModified(); });
  UiSheetEnableButton(view_, ID_APPLY_NOW, modified);
}

// ---- The view ---------------------------------------------------------------------------------

void CPropertySheetEx::InsertIntoView(int index) {
  const CPropertyPageEx* page = pages_[size_t(index)];
  UiSheetPageInfo entry;
  entry.module = page->Module();
  entry.templateId = page->TemplateId();
  entry.title = page->Title();
  entry.exterior = (page->Flags() & PSP_HIDEHEADER) != 0;
  entry.headerTitle = page->HeaderTitle();
  entry.headerSubtitle = page->HeaderSubtitle();
  // Only describes the page to the view; its window is made later, in Activate.
  UiSheetInsertPage(view_, index, entry);
}

bool CPropertySheetEx::MakeView(HWND parent) {
  if (view_) return true;
  // The view is given a raw pointer to this object, so it has to exist before the view and outlast
  // it.
  events_ = std::make_unique<ViewEvents>(this);
  view_ = UiCreateSheet(parent, IsWizardSheet() ? UiSheetKind::Wizard : UiSheetKind::Properties, caption_,
                        watermark_, header_, events_.get());
  if (!view_) return false;
  for (int i = 0; i < int(pages_.size()); ++i) InsertIntoView(i);
  // Replays what was set while there was no view. Only differences from the defaults (no text,
  // shown, enabled) are sent.
  for (const auto& [button, state] : buttons_) {
    if (!state.text.empty()) UiSheetSetButtonText(view_, button, state.text);
    if (!state.shown) UiSheetShowButton(view_, button, FALSE);
    if (!state.enabled) UiSheetEnableButton(view_, button, FALSE);
  }
  if (!closeBox_) UiShowCloseBox(view_, FALSE);
  if (IsWizardSheet()) UiSheetSetWizardButtons(view_, wizardButtons_);
  return true;
}

void CPropertySheetEx::DestroyView() {
  if (!view_) return;
  for (CPropertyPageEx* page : pages_) page->LeaveView();
  const HWND view = view_;
  // Cleared before the window is destroyed, so calls arriving during the destruction find no view.
  // The events object goes last, since the window refers to it.
  view_ = nullptr;
  DestroyWindow(view);
  events_.reset();
}

void CPropertySheetEx::Start() {
  started_ = true;
  ended_ = false;
  // The answer if the sheet closes without EndDialog being called.
  result_ = IDCANCEL;
  current_ = -1;
  const int count = int(pages_.size());
  // An index out of range falls back to the first page: 5 with three pages gives 0. Pages that
  // refuse are passed over upwards only, so a sheet may start with no active page.
  const int first = selectPage_ < UINT(count) ? int(selectPage_) : 0;
  for (int i = first; i < count; ++i) {
    if (Activate(i)) break;
  }
  UpdateApply();
}

BOOL CPropertySheetEx::Create() {
  if (!MakeView(parent_)) return FALSE;
  Start();
  ShowWindow(view_, SW_SHOW);
  return TRUE;
}

INT_PTR CPropertySheetEx::DoModal() {
  if (modal_ || !MakeView(parent_)) return -1;
  Start();
  modal_ = true;
  // A page may have ended the sheet during Start, from OnInitDialog or OnSetActive; the modal loop
  // is then not entered and the result already stored is returned.
  if (!ended_) UiSheetRunModal(view_);
  modal_ = false;
  DestroyView();
  return result_;
}

void CPropertySheetEx::EndDialog(INT_PTR result) {
  ended_ = true;
  result_ = result;
  if (!view_) return;
  if (modal_) {
    // The view stays until UiSheetRunModal returns; DoModal destroys it.
    UiSheetEnd(view_, result);
    return;
  }
  // A sheet shown without waiting goes when it ends, once the call that
  // ended it (a button of the view, perhaps) has returned.
  ShowWindow(view_, SW_HIDE);
  std::shared_ptr<bool> alive = alive_;
  if (!UiPostToUiThread([this, alive] {
        // ended_ is tested again because Create may have started the sheet anew, with the same
        // view, before this call runs.
        if (*alive && ended_) DestroyView();
      })) {
    DestroyView();
  }
}

void CPropertySheetEx::Shown() {
  if (offsetPending_ && view_) {
    offsetPending_ = false;
    RECT rect{};
    GetWindowRect(view_, &rect);
    // Moves by the offset and keeps the size: a window from 100 to 500 with an offset of 20 starts
    // at 120 and is still 400 wide.
    MoveWindow(view_, int(rect.left) + offsetX_, int(rect.top) + offsetY_, int(rect.right - rect.left),
               int(rect.bottom - rect.top), TRUE);
  }
  OnFirstShow();
}

void CPropertySheetEx::OnFirstShow() {}
void CPropertySheetEx::OnPageRemoved(CPropertyPageEx*) {}

// ---- What a person does -------------------------------------------------------------------------

bool CPropertySheetEx::PressButton(int button) {
  // Code pressing a button is held to the same rule as a person: a disabled or hidden one does
  // nothing, nor does any button once the sheet has ended.
  if (ended_ || !ButtonEnabled(button)) return false;
  // A derived sheet may take the button first; TRUE skips the standard handling.
  if (OnCommand(button)) return true;
  switch (button) {
    case ID_WIZBACK:
    case ID_WIZNEXT:
    case ID_WIZFINISH: Navigate(button); break;
    case ID_APPLY_NOW: ApplyCurrent(); break;
    case IDOK: OkAll(); break;
    case IDCANCEL: CancelAll(); break;
    default: return false;
  }
  return true;
}

BOOL CPropertySheetEx::OnCommand(int) { return FALSE; }

bool CPropertySheetEx::ChooseTab(int index) {
  if (ended_ || IsWizardSheet() || index < 0 || index >= int(pages_.size())) return false;
  if (index == current_) return true;
  CPropertyPageEx* current = GetActivePage();
  if (current && !current->OnKillActive()) return false;
  if (Activate(index)) return true;
  // The page that was left is activated again, since its OnKillActive has already run; current_
  // still names it because the failed Activate did not change it.
  if (current) Activate(current_);
  return false;
}

int CPropertySheetEx::IndexOfTemplate(UINT templateId) const {
  for (size_t i = 0; i < pages_.size(); ++i) {
    // The first match wins when two pages share a template.
    if (pages_[i]->TemplateId() == templateId) return int(i);
  }
  return -1;
}

void CPropertySheetEx::Navigate(int button) {
  CPropertyPageEx* current = GetActivePage();
  if (!current) return;
  if (button == ID_WIZFINISH) {
    // Finish does not go through OnKillActive, so a last page with fields to save has to do so in
    // OnWizardFinish.
    if (current->OnWizardFinish()) EndDialog(ID_WIZFINISH);
    return;
  }
  const bool forward = button == ID_WIZNEXT;
  const LRESULT answer = forward ? current->OnWizardNext() : current->OnWizardBack();
  if (answer == -1) return;
  // An answer of 0 goes to the neighbour, -1 stays, and another value names a page by its template
  // id. From page 2, Next with 0 gives 3, while 130 gives the page made from template 130. An
  // unknown id becomes -1, which Move ignores.
  const int target = answer == 0 ? current_ + (forward ? 1 : -1) : IndexOfTemplate(UINT(answer));
  Move(target, forward ? 1 : -1);
}

void CPropertySheetEx::Move(int target, int direction) {
  if (target < 0 || target >= int(pages_.size()) || target == current_) return;
  CPropertyPageEx* current = GetActivePage();
  if (current && !current->OnKillActive()) return;
  // A page whose OnSetActive refuses is passed over in the direction of
  // travel; when none takes it, the current page is shown again.
  for (int i = target; i >= 0 && i < int(pages_.size()); i += direction) {
    // The current page is skipped because a jump can travel across it: Next sent from page 3 to
    // page 1 tries 1 and 2, passes 3 and goes on to 4.
    if (i != current_ && Activate(i)) return;
  }
  if (current) Activate(current_);
}

void CPropertySheetEx::ApplyCurrent() {
  CPropertyPageEx* current = GetActivePage();
  // Only the active page is applied; other modified pages keep their mark, and Apply stays enabled
  // for them.
  if (!current || !current->OnKillActive()) return;
  if (current->OnApply()) current->SetModified(FALSE);
}

void CPropertySheetEx::OkAll() {
  CPropertyPageEx* current = GetActivePage();
  if (current && !current->OnKillActive()) return;
  for (size_t i = 0; i < pages_.size(); ++i) {
    CPropertyPageEx* page = pages_[i];
    // With a view, a page never shown has nothing a person could have changed and is left out.
    // Without a view there are no windows to tell by, so every page is applied.
    if (!page->HasWindow() && view_) continue;
    if (!page->OnApply()) {
      // The refusing page is brought up and the sheet stays open. Pages before it have already
      // been applied and are not undone.
      SetActivePage(int(i));
      return;
    }
    page->SetModified(FALSE);
  }
  EndDialog(IDOK);
}

void CPropertySheetEx::CancelAll() {
  CPropertyPageEx* current = GetActivePage();
  // Only the active page can refuse; after that the visited pages are told, or all of them when
  // there is no view.
  if (current && !current->OnQueryCancel()) return;
  for (CPropertyPageEx* page : pages_) {
    if (page->HasWindow() || !view_) page->OnCancel();
  }
  EndDialog(IDCANCEL);
}
