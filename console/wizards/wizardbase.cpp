/*
 * Carries the common behaviour of wizard pages and their sheet: button states, changed and applied
 * marks, and the walk that commits the pages. A control change reaches OnPageChanged, which marks
 * the sheet and lets Validate decide the buttons. Finish and OK lead to ValidatePages, which calls
 * ApplyChanges on each page in turn until one refuses, while Apply goes through a page's own
 * OnApply. The sheet keeps its own list of pages, pageList_, beside the base's, and AddPage and
 * OnPageRemoved hold the two together. The completion page asks its summary sources for text each
 * time its controls are loaded.
 */
#include "console/wizards/wizardbase.h"

#include <algorithm>
#include <cstring>

#include "console/framework/dataexchange.h"
#include "console/framework/framework.h"

// ---- CWizardPage ------------------------------------------------------------------------

CWizardPage::CWizardPage(CWizardSheet* owner, UINT templateId, int position, UINT captionId, UINT headerTitleId,
                         UINT headerSubtitleId, HINSTANCE module)
    : CPropertyPageEx(templateId, captionId, headerTitleId, headerSubtitleId, module),
      owner_(owner),
      position_(position) {}

BOOL CWizardPage::Validate() { return TRUE; }
BOOL CWizardPage::ApplyChanges() { return TRUE; }

void CWizardPage::OnPageChanged() {
  if (owner_) owner_->SetChanged(TRUE);
  UpdatePageState();
}

void CWizardPage::UpdatePageState() {
  // Validate is called only with a view, but the page is marked modified either way.
  if (HasWindow()) UpdateWizardButtons(Validate());
  SetModified(TRUE);
}

// Bad input takes away only the way forward: (kMiddle, FALSE) leaves PSWIZB_BACK and (kLast,
// FALSE) drops PSWIZB_FINISH, while (kFirst, FALSE) leaves nothing. A position outside the three
// gives 0 even when valid.
DWORD CWizardPage::WizardButtonsFor(int position, BOOL valid) {
  switch (position) {
    case kFirst: return valid ? PSWIZB_NEXT : 0;
    case kMiddle: return valid ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK;
    case kLast: return valid ? PSWIZB_BACK | PSWIZB_FINISH : PSWIZB_BACK;
    default: return 0;
  }
}

void CWizardPage::UpdateWizardButtons(BOOL valid) {
  CPropertySheetEx* sheet = Sheet();
  // Leaving quietly is enough for a page without a view, since OnSetActive sets the buttons once
  // it is shown.
  if (!HasWindow() || !sheet || !sheet->IsWizardSheet()) return;
  sheet->SetWizardButtons(WizardButtonsFor(position_, valid));
}

BOOL CWizardPage::OnSetActive() {
  const BOOL shown = CPropertyPageEx::OnSetActive();
  // The buttons belong to the sheet and still stand as the last page left them, so each activation
  // sets them for this page.
  if (shown) UpdateWizardButtons(Validate());
  return shown;
}

// IsApplying is true only while ApplyChanges runs and is already false in the base's OnApply. A
// refusal neither marks the sheet applied nor reaches the base.
BOOL CWizardPage::OnApply() {
  applying_ = 1;
  const BOOL applied = ApplyChanges();
  applying_ = 0;
  if (applied && owner_) owner_->SetApplied(TRUE);
  return applied && CPropertyPageEx::OnApply() ? TRUE : FALSE;
}

void CWizardPage::OnOK() {
  if (owner_) owner_->SetApplied(TRUE);
  CPropertyPageEx::OnOK();
}

// Finish commits the whole sheet and not just this page; the walk's result decides. A page without
// an owner has nothing to ask and accepts.
BOOL CWizardPage::OnWizardFinish() { return owner_ ? owner_->ValidatePages() : TRUE; }

// ---- The welcome and completion pages ----------------------------------------------------------

CWizardExteriorPage::CWizardExteriorPage(CWizardSheet* owner, UINT templateId, int position, UINT captionId,
                                         HINSTANCE module)
    : CWizardPage(owner, templateId, position, captionId, 0, 0, module),
      titleFont_(UiCreateFont(12, FW_BOLD, FALSE, DEFAULT_CHARSET)) {
  // Wizard97 draws its header band on interior pages; this flag takes it off the welcome and
  // completion pages.
  SetFlags(Flags() | PSP_HIDEHEADER);
}

CWizardExteriorPage::~CWizardExteriorPage() {
  // The view must not keep a font that is gone.
  DestroyView();
  UiDeleteFont(titleFont_);
}

BOOL CWizardExteriorPage::OnInitDialog() {
  const BOOL result = CWizardPage::OnInitDialog();
  if (Controls().Has(IDC_WIZARD_TITLE)) Controls().SetFont(IDC_WIZARD_TITLE, titleFont_);
  return result;
}

CWizardWelcomePage::CWizardWelcomePage(CWizardSheet* owner, UINT templateId, UINT captionId, HINSTANCE module)
    : CWizardExteriorPage(owner, templateId, kFirst, captionId, module) {}

CWizardCompletionPage::CWizardCompletionPage(CWizardSheet* owner, UINT templateId, UINT captionId, HINSTANCE module)
    : CWizardExteriorPage(owner, templateId, kLast, captionId, module) {}

void CWizardCompletionPage::AddSummarySource(ISummarySource* source) { sources_.push_back(source); }

void CWizardCompletionPage::RemoveSummarySource(ISummarySource* source) {
  // Only the first match goes: removing A from A, B, A leaves B, A, so each add needs its own
  // remove.
  const auto it = std::find(sources_.begin(), sources_.end(), source);
  if (it != sources_.end()) sources_.erase(it);
}

std::u16string CWizardCompletionPage::BuildSummary() const {
  std::u16string summary;
  for (size_t i = 0; i < sources_.size(); ++i) {
    std::u16string paragraph;
    sources_[i]->GetSummary(&paragraph);
    summary += paragraph;
    // The break stands between paragraphs only: "a" and "b" give "a\r\nb". An empty paragraph
    // still gets its break.
    if (i + 1 < sources_.size()) summary += u"\r\n";
  }
  return summary;
}

void CWizardCompletionPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  if (dx->saveAndValidate) {
    // The summary is read back and not kept.
    std::u16string ignored;
    DDX_Text(dx, IDC_WIZARD_SUMMARY, ignored);
    return;
  }
  // Built anew on every load, so the text follows what the sources hold at that moment.
  std::u16string summary = BuildSummary();
  DDX_Text(dx, IDC_WIZARD_SUMMARY, summary);
  if (Owner() && Controls().Has(IDC_WIZARD_NOTE)) {
    std::u16string note = Owner()->GetCompletionNote();
    DDX_Text(dx, IDC_WIZARD_NOTE, note);
  }
}

// ---- CWizardSheet ------------------------------------------------------------------------------

namespace {

// An id of 0 means no bitmap and gives null without a load.
HBITMAP BitmapOf(HINSTANCE module, UINT id) {
  return id ? LoadBitmapW(module ? module : FrameworkResourceModule(), MAKEINTRESOURCEW(id)) : nullptr;
}

std::u16string CaptionOf(HINSTANCE module, UINT id) {
  return UiLoadString(module ? module : FrameworkResourceModule(), id);
}

}  // namespace

CWizardSheet::CWizardSheet(std::u16string caption, UINT watermarkId, UINT headerId, HWND parent, UINT selectPage,
                           HINSTANCE module)
    : CPropertySheetEx(std::move(caption), parent, selectPage, BitmapOf(module, watermarkId),
                       BitmapOf(module, headerId)) {}

CWizardSheet::CWizardSheet(UINT captionId, UINT watermarkId, UINT headerId, HWND parent, UINT selectPage,
                           HINSTANCE module)
    : CWizardSheet(CaptionOf(module, captionId), watermarkId, headerId, parent, selectPage, module) {}

void CWizardSheet::AddPage(CWizardPage* page) {
  CPropertySheetEx::AddPage(page);
  // The base must add first: a page it did not take has no index and stays out of pageList_. The
  // search keeps a page added twice from being applied twice.
  if (GetPageIndex(page) >= 0 && std::find(pageList_.begin(), pageList_.end(), page) == pageList_.end()) {
    pageList_.push_back(page);
  }
}

void CWizardSheet::RemovePage(CWizardPage* page) {
  CPropertySheetEx::RemovePage(page);
  // Erases only what it finds, so a second notice for the same page does no harm.
  OnPageRemoved(page);
}

void CWizardSheet::OnPageRemoved(CPropertyPageEx* page) {
  const auto it = std::find(pageList_.begin(), pageList_.end(), page);
  if (it != pageList_.end()) pageList_.erase(it);
}

// Stops at the first refusal without undoing anything: with pages A, B, C and B refusing, A's
// values are already written and C is not asked. A sheet without pages gives TRUE.
BOOL CWizardSheet::ValidatePages() {
  BOOL result = TRUE;
  for (CWizardPage* page : pageList_) {
    // Brings the controls' values into the page before it applies them; a page without a view has
    // no controls to read.
    if (page->HasWindow()) page->UpdateData(TRUE);
    result = page->ApplyChanges();
    if (!result) {
      // Compared by content, since PageClass may return a literal at another address than
      // kParentPageClass.
      if (std::strcmp(page->PageClass(), CWizardPage::kParentPageClass) == 0) SetActivePage(page);
      break;
    }
  }
  return result;
}

BOOL CWizardSheet::OnCommand(int button) {
  if (button != IDOK || IsWizardSheet()) return FALSE;
  SetApplied(TRUE);
  if (ValidatePages()) EndDialog(IDOK);
  // TRUE also after a refusal: the button counts as handled and the sheet stays open. A wizard's
  // OK gets FALSE above, as wizards commit through OnWizardFinish.
  return TRUE;
}
