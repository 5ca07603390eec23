/*
 * Lets a person create or edit a schedule through a wizard or a property sheet, both built from
 * the same name page and type page. The type page fills its list once from the registered kinds,
 * keeps the selected provider and, when it is left or skipped, gives that provider to the sheet,
 * which adds the provider's own pages. Texts and the chosen kind stay in the pages until
 * ApplyChanges writes them to the schedule item and its stored object. A provider is added to a
 * sheet before its pages are requested, and the wizard's completion page gathers its summary from
 * whichever pages are present.
 */
#include "console/wizards/schedule/schedulepages.h"

#include "console/core/librarynodes.h"
#include "console/dialogs/items/routines.h"
#include "console/framework/dataexchange.h"
#include "console/res/strings.h"
#include "mobrey/schedules.h"
#include "mobrey/types.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"

namespace {

constexpr LONG kKindChild = 1;
constexpr LONG kParametersChild = 2;
constexpr UINT kTextLimit = 1024;
// The wizard passes this fixed value where the two property sheets pass 1 or 0 according to
// whether they are editable.
constexpr DWORD kWizardContext = 1;
constexpr int kNestedOffsetX = 100;
constexpr int kNestedOffsetY = 50;

ScheduleSheetHook g_sheetHook = nullptr;
void* g_sheetHookContext = nullptr;

// If the inserts cannot be formatted, the plain string is returned with its placeholders, so the
// caller still has something to show.
std::u16string Format(HINSTANCE module, UINT id, const std::vector<UiInsert>& inserts) {
  std::u16string text;
  if (!UiFormatString(module, id, inserts, &text)) text = UiLoadString(module, id);
  return text;
}

// A null item gives an empty text, so the name page can be built without a schedule.
std::u16string ItemName(CScheduleResultItem* item) {
  std::string text;
  if (item) item->Schedule()->GetName(&text);
  return NarrowToWide(text);
}

std::u16string ItemDescription(CScheduleResultItem* item) {
  std::string text;
  if (item) item->Schedule()->GetDescription(&text);
  return NarrowToWide(text);
}

// The name page takes this list once, in its constructor, and keeps plain pointers. The schedules
// must therefore outlive the page, and one added later takes no part in its duplicate check.
std::vector<CScheduleResultItem*> LibrarySchedules(CLibrarySession* session) {
  std::vector<CScheduleResultItem*> list;
  if (CSchedulesNode* folder = session ? session->SchedulesFolder() : nullptr) folder->ListSchedules(&list);
  return list;
}

// The text of a provider's name or description.
std::u16string ProviderText(IPageProvider* kind, bool name, INativeStringFactory* factory, LCID locale,
                            HRESULT* result = nullptr) {
  // The provider answers with an object rather than a string; GetStringObjectText turns it into
  // text for the locale. A failure in either step gives an empty text, so a caller that must tell
  // a failure from an empty name passes result.
  ComPtr<IUnknown> object;
  HRESULT hr = name ? kind->GetName(locale, IID_IUnknown, object.PutVoid())
                    : kind->GetDescription(locale, IID_IUnknown, object.PutVoid());
  std::string text;
  if (SUCCEEDED(hr)) hr = GetStringObjectText(object.Get(), &text, factory, locale);
  if (result) *result = hr;
  return SUCCEEDED(hr) ? NarrowToWide(text) : std::u16string();
}

}  // namespace

// One hook is held at a time, so a second call replaces the first. The context is kept as a bare
// pointer and must stay valid until the hook is replaced or removed.
void SetScheduleSheetHook(ScheduleSheetHook hook, void* context) {
  g_sheetHook = hook;
  g_sheetHookContext = context;
}

// By the time the hook runs the sheet is fully constructed, and OnEditSchedule has also added the
// kind's pages, but the modal loop has not started.
INT_PTR RunScheduleSheet(CExtensionWizardSheet* sheet) {
  if (g_sheetHook) g_sheetHook(sheet, g_sheetHookContext);
  return sheet->DoModal();
}

// ---- CScheduleNamePage -------------------------------------------------------------------

CScheduleNamePage::CScheduleNamePage(CWizardSheet* owner, UINT templateId, BOOL editable, CScheduleResultItem* item,
                                     UINT captionId, CLibrarySession* session)
    : CWizardPage(owner, templateId, kMiddle, captionId, IDS_SCHEDULE_NAME_TITLE, IDS_SCHEDULE_NAME_SUBTITLE,
                  session->Resources()),
      editable_(editable),
      name_(ItemName(item)),
      description_(ItemDescription(item)),
      item_(item),
      session_(session),
      schedules_(LibrarySchedules(session)) {
  // The model's controls hold the texts before any view does, and this is
  // no change of the person's.
  UpdateData(FALSE);
}

// Validate is called here for its side effects, enabling the edit fields and limiting their
// length; its answer is ignored, so an empty name does not stop the page from being shown.
BOOL CScheduleNamePage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  Validate();
  return shown;
}

void CScheduleNamePage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_SCHEDULE_NAME, name_);
  DDX_Text(dx, IDC_SCHEDULE_DESCRIPTION, description_);
}

BOOL CScheduleNamePage::OnCommand(int id, WORD code) {
  if ((id == IDC_SCHEDULE_NAME || id == IDC_SCHEDULE_DESCRIPTION) && code == EN_CHANGE) {
    OnPageChanged();
    return TRUE;
  }
  return CWizardPage::OnCommand(id, code);
}

// Also refreshes name_ and description_ from the controls, which ApplyChanges and GetSummary later
// use without reading the controls again. Both texts must be filled in, even on a read-only page.
BOOL CScheduleNamePage::Validate() {
  CDialogControls& controls = Controls();
  name_ = controls.Text(IDC_SCHEDULE_NAME);
  description_ = controls.Text(IDC_SCHEDULE_DESCRIPTION);
  for (const int id : {IDC_SCHEDULE_NAME, IDC_SCHEDULE_DESCRIPTION}) {
    controls.Enable(id, editable_ != FALSE);
    controls.LimitText(id, kTextLimit);
  }
  return !name_.empty() && !description_.empty();
}

// Returning -1 keeps the wizard on this page. The texts are read again first, so the check applies
// to what is in the fields now.
LRESULT CScheduleNamePage::OnWizardNext() {
  name_ = Controls().Text(IDC_SCHEDULE_NAME);
  description_ = Controls().Text(IDC_SCHEDULE_DESCRIPTION);
  const std::string name = WideToNarrow(name_);
  bool unique = true;
  for (CScheduleResultItem* other : schedules_) {
    // The item being edited is skipped by pointer, so its own stored name never counts as taken.
    // The comparison is exact: with "Daily" present, "Daily" is refused but "daily" passes. A
    // schedule whose name cannot be read blocks nothing.
    if (other == item_) continue;
    std::string taken;
    if (SUCCEEDED(other->Schedule()->GetName(&taken)) && taken == name) unique = false;
  }
  if (!unique || name_.empty()) {
    // When unique is still true, the only way in here is an empty name, hence the choice of
    // message.
    session_->Message(unique ? IDS_ENTER_SCHEDULE_NAME : IDS_SCHEDULE_NAME_TAKEN, {}, MB_OK);
    return -1;
  }
  return CWizardPage::OnWizardNext();
}

// Writes the members, not the controls, so they must have been refreshed beforehand. Without an
// item there is nothing to store and the page still succeeds.
BOOL CScheduleNamePage::ApplyChanges() {
  if (item_) {
    item_->SetName(WideToNarrow(name_));
    item_->SetDescription(WideToNarrow(description_));
  }
  return TRUE;
}

// Appends to the text rather than replacing it, because the completion page has several summary
// sources.
void CScheduleNamePage::GetSummary(std::u16string* text) {
  if (text) *text += Format(session_->Resources(), IDS_NEW_SCHEDULE_SUMMARY, {name_, description_});
}

// ---- CScheduleTypePage -------------------------------------------------------------------

CScheduleTypePage::CScheduleTypePage(CExtensionWizardSheet* owner, UINT templateId, BOOL editable,
                                     CScheduleResultItem* item, INativeStringFactory* factory, LCID locale,
                                     UINT captionId, CLibrarySession* session)
    : CWizardPage(owner, templateId, kMiddle, captionId, IDS_SCHEDULE_TYPE_TITLE, IDS_SCHEDULE_TYPE_SUBTITLE,
                  session->Resources()),
      sheet_(owner),
      editable_(editable),
      item_(item),
      factory_(factory),
      locale_(locale),
      session_(session) {}

CScheduleTypePage::~CScheduleTypePage() = default;

// Called from every entry point that needs the kinds, so whichever comes first does the work. The
// flag is set before anything can fail, so a failed load is not tried again during the life of the
// page.
void CScheduleTypePage::Load() {
  if (loaded_) return;
  loaded_ = true;
  registered_ = EnumRegisteredTypes();
  // The stored kind is known only when the object and both children are
  // there and child 1 holds a class id.
  bool known = false;
  CLSID current{};
  ComPtr<IWHSNode> kindNode, parameters;
  HRESULT hr = item_ ? item_->Schedule()->GetSchedule()->GetScheduleObject(IID_IWHSNode, object_.PutVoid())
                     : E_UNEXPECTED;
  if (SUCCEEDED(hr) && !object_) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = OpenNodePath(TRUE, object_.Get(), IID_IWHSNode, kindNode.PutVoid(), {kKindChild});
  if (SUCCEEDED(hr)) hr = OpenNodePath(TRUE, object_.Get(), IID_IWHSNode, parameters.PutVoid(), {kParametersChild});
  // Only S_OK counts as a stored kind; any other success code leaves known false, and the schedule
  // is treated as having no kind yet.
  if (SUCCEEDED(hr)) known = PeekNodeClassId(kindNode.Get(), &current) == S_OK;
  CDialogControls& controls = Controls();
  controls.ResetContent(IDC_SCHEDULE_KIND);
  for (const CLSID& clsid : registered_) {
    // Only the registered kinds are ever created, from this module's own
    // classes.
    ComPtr<IPageProvider> kind;
    // A kind that cannot be created, named or added to the list is left out, and the rest are
    // still offered.
    if (FAILED(CreateLocalInstance(clsid, IID_IPageProvider, kind.PutVoid())) || !kind) continue;
    HRESULT named = S_OK;
    const std::u16string name = ProviderText(kind.Get(), true, factory_.Get(), locale_, &named);
    if (FAILED(named)) continue;
    const int index = controls.AddString(IDC_SCHEDULE_KIND, name);
    if (index < 0) continue;
    // The list entry, kinds_ and selected_ hold the provider as a bare pointer. The reference
    // pushed to owned_ at the end of the loop keeps it alive as long as the page.
    controls.SetItemData(IDC_SCHEDULE_KIND, index, reinterpret_cast<LPARAM>(kind.Get()));
    kinds_[kind.Get()] = clsid;
    if (known && IsEqualGUID(current, clsid)) controls.SetCurSel(IDC_SCHEDULE_KIND, index);
    owned_.push_back(kind);
  }
  // A new schedule has no kind yet: the first is offered. A stored kind
  // that is not registered is not replaced by another without a word.
  if (!known && controls.Count(IDC_SCHEDULE_KIND) > 0) controls.SetCurSel(IDC_SCHEDULE_KIND, 0);
  // Recorded before OnSelectionChange so that loading does not mark the page as changed. With the
  // stored kind at index 1, initialSelection_ is 1 and the call below compares 1 with 1; if the
  // person then picks index 2, the two differ and OnPageChanged runs. With an unregistered stored
  // kind nothing is selected and both are -1.
  initialSelection_ = controls.CurSel(IDC_SCHEDULE_KIND);
  OnSelectionChange();
}

// The base class goes first, and the list is filled after it. Validate or OnSetActive may already
// have loaded the page without a view.
BOOL CScheduleTypePage::OnInitDialog() {
  const BOOL result = CWizardPage::OnInitDialog();
  if (loaded_) {
    // A new view of a page loaded before: the model's entries are the view's.
    return result;
  }
  Load();
  return result;
}

// Keeps selected_ in step with the list; with no selection it becomes null and the description is
// cleared.
void CScheduleTypePage::OnSelectionChange() {
  CDialogControls& controls = Controls();
  const int selection = controls.CurSel(IDC_SCHEDULE_KIND);
  selected_ = selection >= 0 ? reinterpret_cast<IPageProvider*>(controls.ItemData(IDC_SCHEDULE_KIND, selection))
                             : nullptr;
  if (selection != initialSelection_) OnPageChanged();
  controls.SetText(IDC_SCHEDULE_DESCRIPTION,
                   selected_ ? ProviderText(selected_, false, factory_.Get(), locale_) : std::u16string());
}

BOOL CScheduleTypePage::OnCommand(int id, WORD code) {
  if (id == IDC_SCHEDULE_KIND && code == CBN_SELCHANGE) {
    OnSelectionChange();
    return TRUE;
  }
  if (id == IDC_EDIT_SCHEDULE && code == BN_CLICKED) {
    OnEditSchedule();
    return TRUE;
  }
  return CWizardPage::OnCommand(id, code);
}

// The kind is not exchanged through dx: it is read from the list's item data in OnSelectionChange.
void CScheduleTypePage::DoDataExchange(CDataExchange* dx) { CWizardPage::DoDataExchange(dx); }

// The edit button depends only on a kind being selected, so a read-only schedule's parameters can
// still be opened; OnEditSchedule passes editable_ on to that sheet. The list itself is locked
// when the page is read-only.
BOOL CScheduleTypePage::Validate() {
  Load();
  CDialogControls& controls = Controls();
  const bool chosen = controls.CurSel(IDC_SCHEDULE_KIND) >= 0;
  controls.Enable(IDC_EDIT_SCHEDULE, chosen);
  controls.Enable(IDC_SCHEDULE_KIND, editable_ != FALSE);
  return chosen;
}

// With a single kind there is nothing to choose, so it is applied at once and FALSE keeps this
// page from being shown. In the wizard the page stays in the sheet and is merely passed over.
BOOL CScheduleTypePage::OnSetActive() {
  Load();
  if (Controls().Count(IDC_SCHEDULE_KIND) == 1) {
    ApplySelectedKind();
    if (!sheet_->IsWizard()) {
      // The kind's own pages take the place of this one.
      CExtensionWizardSheet* sheet = sheet_;
      sheet->RemovePage(this);
      // The property sheet starts with the name page at index 0 and this page at index 1. Once
      // this one is removed, index 1 is the page that followed it.
      sheet->SetActivePage(1);
    }
    return FALSE;
  }
  return CWizardPage::OnSetActive();
}

// Does nothing when the selected kind is already applied, so going back and then forward again
// does not rebuild its pages. When the kind differs, the old provider is removed first, and the
// new one is added and attached before its pages are requested.
void CScheduleTypePage::ApplySelectedKind() {
  if (!selected_ || selected_ == applied_) return;
  if (applied_) sheet_->RemoveProvider(applied_);
  sheet_->AddProvider(selected_);
  applied_ = selected_;
  ComPtr<IWHSNode> parameters;
  if (SUCCEEDED(OpenNodePath(TRUE, object_.Get(), IID_IWHSNode, parameters.PutVoid(), {kParametersChild})))
    applied_->AttachNode(parameters.Get());
  sheet_->AddProviderPages(locale_);
}

// The kind is applied only if the base class lets the person move on, and before the answer is
// returned, so the kind's pages are already in the sheet when the wizard advances.
LRESULT CScheduleTypePage::OnWizardNext() {
  const LRESULT answer = CWizardPage::OnWizardNext();
  if (answer != -1) ApplySelectedKind();
  return answer;
}

BOOL CScheduleTypePage::ApplyChanges() {
  Load();
  // Without a selection nothing is written and the page succeeds. This is what preserves a stored
  // kind that is not registered: its class id and parameters stay as they were.
  if (!selected_) return TRUE;
  const auto it = kinds_.find(selected_);
  if (it == kinds_.end()) return FALSE;
  ComPtr<IWHSNode> kindNode, parameters;
  // Both children are opened before either is changed, and the class id is written last. If a
  // child cannot be opened or the parameters cannot be cleared, child 1 keeps its previous class
  // id and the page reports failure.
  HRESULT hr = object_ ? OpenNodePath(TRUE, object_.Get(), IID_IWHSNode, kindNode.PutVoid(), {kKindChild})
                       : E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = OpenNodePath(TRUE, object_.Get(), IID_IWHSNode, parameters.PutVoid(), {kParametersChild});
  // Parameters of another kind (or of none) never stay under this kind.
  CLSID held{};
  if (SUCCEEDED(hr) && !(PeekNodeClassId(parameters.Get(), &held) == S_OK && IsEqualGUID(held, it->second)))
    hr = parameters->RemoveAllChildren();
  if (SUCCEEDED(hr)) hr = WriteNodeClassId(kindNode.Get(), &it->second);
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

std::u16string CScheduleTypePage::SelectedName() const {
  const int selection = Controls().CurSel(IDC_SCHEDULE_KIND);
  return selection >= 0 ? Controls().ItemText(IDC_SCHEDULE_KIND, selection) : std::u16string();
}

void CScheduleTypePage::OnEditSchedule() {
  if (!selected_) return;
  ComPtr<IWHSNode> parameters;
  HRESULT hr = object_ ? OpenNodePath(TRUE, object_.Get(), IID_IWHSNode, parameters.PutVoid(), {kParametersChild})
                       : E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = selected_->AttachNode(parameters.Get());
  const std::u16string caption = Format(session_->Resources(), IDS_PROPERTIES_FOR, {SelectedName()});
  CScheduleParametersSheet sheet(caption, GetSafeHwnd(), editable_, factory_.Get(), locale_, TRUE,
                                 session_->Resources());
  // Anything but S_OK, including another success code from AttachNode, means the parameters sheet
  // is not shown.
  if (hr != S_OK) return;
  sheet.AddProvider(selected_);
  sheet.AddProviderPages(locale_);
  RunScheduleSheet(&sheet);
  // The nested sheet's changes do not touch this page's controls, so the page has to be marked as
  // modified here.
  if (sheet.IsChanged()) SetModified(TRUE);
}

void CScheduleTypePage::GetSummary(std::u16string* text) {
  if (!text) return;
  *text += UiLoadString(session_->Resources(), IDS_SCHEDULE_TYPES_SUMMARY);
  *text += u"  " + SelectedName() + u"\r\n";
}

// ---- The sheets ----------------------------------------------------------------------

CScheduleWizard::CScheduleWizard(HWND parent, CScheduleResultItem* item, INativeStringFactory* factory, LCID locale,
                                 CLibrarySession* session, BOOL offset)
    : CExtensionWizardSheet(u"", parent, kWizardContext, IDB_SCHEDULE_WATERMARK, IDB_SCHEDULE_HEADER,
                            session->Resources()),
      welcome_(this, IDD_SCHEDULE_WIZARD_WELCOME, IDS_SCHEDULE_WIZARD, session->Resources()),
      name_(this, IDD_SCHEDULE_WIZARD_NAME, TRUE, item, IDS_SCHEDULE_WIZARD, session),
      type_(this, IDD_SCHEDULE_WIZARD_TYPE, TRUE, item, factory, locale, IDS_SCHEDULE_WIZARD, session),
      done_(this, IDD_SCHEDULE_WIZARD_DONE, IDS_SCHEDULE_WIZARD, session->Resources()) {
  // Summary sources are registered in page order, name and then type; the pages of a kind join
  // later through OnProviderPageAdded.
  SetWizardMode();
  AddPage(&welcome_);
  AddPage(&name_);
  AddPage(&type_);
  SetTrailingPage(&done_);
  done_.AddSummarySource(&name_);
  done_.AddSummarySource(&type_);
  // No kind yet: the completion page follows the type page.
  AddProviderPages(locale);
  if (offset) SetWindowOffset(kNestedOffsetX, kNestedOffsetY);
}

// These two keep the completion page's sources in step with the sheet, so that after a change of
// kind the summary no longer asks the removed kind's pages.
void CScheduleWizard::OnProviderPageAdded(CExtensionPageHost* host) { done_.AddSummarySource(host); }
void CScheduleWizard::OnProviderPageRemoved(CExtensionPageHost* host) { done_.RemoveSummarySource(host); }

CSchedulePropertySheet::CSchedulePropertySheet(std::u16string caption, HWND parent, BOOL editable,
                                               CScheduleResultItem* item, INativeStringFactory* factory,
                                               LCID locale, CLibrarySession* session)
    : CExtensionWizardSheet(std::move(caption), parent, editable ? 1 : 0, IDB_SHEET_WATERMARK, IDB_SHEET_HEADER,
                            session->Resources()),
      name_(this, IDD_SCHEDULE_GENERAL, editable, item, 0, session),
      type_(this, IDD_SCHEDULE_TYPE, editable, item, factory, locale, 0, session) {
  // This order matters: CScheduleTypePage::OnSetActive relies on the type page being at index 1,
  // straight after the name page.
  AddPage(&name_);
  AddPage(&type_);
}

CScheduleParametersSheet::CScheduleParametersSheet(std::u16string caption, HWND parent, BOOL editable,
                                                   INativeStringFactory*, LCID, BOOL offset, HINSTANCE module)
    : CExtensionWizardSheet(std::move(caption), parent, editable ? 1 : 0, IDB_SHEET_WATERMARK, IDB_SHEET_HEADER,
                            module) {
  // The sheet has no pages of its own; the caller adds a provider and its pages before running it.
  // The offset moves it by 100 and 50, the same as a nested wizard.
  if (offset) SetWindowOffset(kNestedOffsetX, kNestedOffsetY);
}
