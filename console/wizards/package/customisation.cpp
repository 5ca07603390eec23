/*
 * Lets a user choose the extension packages that go with a customised package, on a property sheet
 * tab or in a wizard that makes a new package. The page keeps its candidates in rows_ beside a
 * parallel list of page providers, which share one settings node. Ticks are read into
 * rows_.selected, and applying writes first that selection and then the node to the package. The
 * providers' code sits in libraries owned by the sheet, so providers must be released before the
 * libraries are freed. The command at the end subscribes the new package, runs the wizard and
 * undoes the addition unless it was finished.
 */
#include "console/wizards/package/customisation.h"

#include "console/core/librarynodes.h"
#include "console/core/librarysession.h"
#include "console/res/strings.h"
#include "platform/com/com.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "platform/ui/windows.h"
#include "storage/com/classreg.h"
#include "storage/db/dbinterfaces.h"

namespace {

// The nested sheet stands off the page it was opened from.
constexpr int kNestedOffsetX = 50;
constexpr int kNestedOffsetY = 100;

// A function-local static is built on first use, so setting the hook does not depend on the order
// in which other files' statics are initialised.
CustomisationSheetHook& Hook() {
  static CustomisationSheetHook hook;
  return hook;
}

}  // namespace

void SetCustomisationSheetHook(CustomisationSheetHook hook) { Hook() = std::move(hook); }

INT_PTR RunCustomisationSheet(CExtensionWizardSheet* sheet) {
  // The hook is posted before DoModal because DoModal does not return until the sheet closes. The
  // closure holds its own copy, so replacing the hook in the meantime does not change what this
  // run calls.
  if (Hook()) {
    CustomisationSheetHook hook = Hook();
    UiPostToUiThread([hook, sheet] { hook(sheet); });
  }
  return sheet->DoModal();
}

// ---- The customisations page ----------------------------------------------------------------

CCustomisationsPage::CCustomisationsPage(CExtensionWizardSheet* owner, UINT templateId, int position, BOOL editable,
                                         CPackageItem* package, CLibrarySession* session,
                                         CConfigLibraries* libraries, HINSTANCE module, UINT captionId,
                                         UINT headerTitleId, UINT headerSubtitleId)
    : CWizardPage(owner, templateId, position, captionId, headerTitleId, headerSubtitleId, module),
      sheet_(owner),
      editable_(editable),
      package_(package),
      session_(session),
      libraries_(libraries) {
  std::u16string path;
  // Without a session or a library path libraryPath_ stays empty, and the page is still built.
  if (session_ && SUCCEEDED(session_->GetLibraryPath(&path))) libraryPath_ = WideToNarrow(path);
  // The package's settings node, which the customisations' pages fill; a
  // new one when the package has none yet.
  if (package_ && package_->GetPackage()) package_->GetPackage()->GetExtraObject(IID_IRHSNode, settings_.PutVoid());
  // If this fails too, settings_ stays empty and CreateProvider answers E_UNEXPECTED, so no
  // customisation can show its pages.
  if (!settings_) CreateLocalInstance(CLSID_CHSNode, IID_IRHSNode, settings_.PutVoid());
  // Loading and filling come last: FillList ends in ShowState, which may create a provider and
  // then needs both libraryPath_ and settings_.
  LoadCandidates();
  // The controls' model is filled now; the view takes it when it is made.
  FillList();
}

CCustomisationsPage::~CCustomisationsPage() { ReleaseProviders(); }

// Empties the slots but keeps their number, so providers_ still matches rows_. A second call finds
// null slots and does nothing, which lets the owner sheet call it before the page's destructor
// does.
void CCustomisationsPage::ReleaseProviders() {
  for (ComPtr<IPageProvider>& provider : providers_) {
    if (provider && sheet_) sheet_->RemoveProvider(provider.Get());
    provider.Reset();
  }
}

void CCustomisationsPage::LoadCandidates() {
  // The old providers have to leave the sheet while their slots still exist; clearing the vector
  // first would drop them without RemoveProvider.
  ReleaseProviders();
  providers_.clear();
  rows_ = ExtensionRows();
  if (package_) package_->AddMatchingExtensions(&rows_);
  // Each candidate gets an empty slot at its own index, so rows_.items[i] and providers_[i] belong
  // together.
  providers_.resize(rows_.items.size());
  // A sole candidate starts out ticked, whatever selection was loaded for it.
  if (rows_.items.size() == 1) rows_.selected[0] = 1;
}

BOOL CCustomisationsPage::OnInitDialog() {
  const BOOL focus = CWizardPage::OnInitDialog();
  ShowState();
  return focus;
}

void CCustomisationsPage::FillList() {
  CDialogControls& c = Controls();
  // A read-only page uses three-state boxes so that selected rows can be shown greyed as
  // indeterminate instead of ticked.
  c.SetCheckStyle(IDC_CUSTOMISATIONS_LIST, editable_ ? BS_AUTOCHECKBOX : BS_AUTO3STATE);
  c.ResetContent(IDC_CUSTOMISATIONS_LIST);
  for (size_t row = 0; row < rows_.items.size(); ++row) {
    const int entry = c.AddString(IDC_CUSTOMISATIONS_LIST, NarrowToWide(rows_.names[row]));
    if (entry < 0) continue;
    // The row number travels as item data because an entry's position need not equal its row, for
    // instance after an AddString that failed. Code that starts from an entry must go through
    // ItemData.
    c.SetItemData(IDC_CUSTOMISATIONS_LIST, entry, LPARAM(row));
    const int check = !rows_.selected[row] ? BST_UNCHECKED : editable_ ? BST_CHECKED : BST_INDETERMINATE;
    c.SetItemCheck(IDC_CUSTOMISATIONS_LIST, entry, check);
  }
  ShowState();
}

void CCustomisationsPage::ReadChecks() {
  // On a read-only page the selected rows are BST_INDETERMINATE, not BST_CHECKED, so reading them
  // back would clear the whole selection.
  if (!editable_) return;
  CDialogControls& c = Controls();
  for (int entry = 0; entry < c.Count(IDC_CUSTOMISATIONS_LIST); ++entry) {
    const size_t row = size_t(c.ItemData(IDC_CUSTOMISATIONS_LIST, entry));
    if (row < rows_.selected.size()) rows_.selected[row] = c.ItemCheck(IDC_CUSTOMISATIONS_LIST, entry) == BST_CHECKED;
  }
}

// Brings the description, the Properties button and the changed mark in line with the list. It
// compares the ticks with rows_.selected but does not store them; ReadChecks does that.
void CCustomisationsPage::ShowState() {
  CDialogControls& c = Controls();
  bool differs = false;
  for (int entry = 0; entry < c.Count(IDC_CUSTOMISATIONS_LIST); ++entry) {
    const size_t row = size_t(c.ItemData(IDC_CUSTOMISATIONS_LIST, entry));
    // Anything but unchecked counts here, so the indeterminate boxes of a read-only page match
    // their selected rows.
    const bool checked = c.ItemCheck(IDC_CUSTOMISATIONS_LIST, entry) != BST_UNCHECKED;
    if (row < rows_.selected.size() && checked != (rows_.selected[row] != 0)) differs = true;
  }
  if (differs && editable_) OnPageChanged();
  const int entry = c.CurSel(IDC_CUSTOMISATIONS_LIST);
  // With nothing highlighted, row becomes one past the end (3 for rows 0 to 2), so the range tests
  // below fail and the description is blank.
  const size_t row = entry >= 0 ? size_t(c.ItemData(IDC_CUSTOMISATIONS_LIST, entry)) : rows_.items.size();
  if (rows_.items.empty())
    c.SetText(IDC_CUSTOMISATIONS_DESCRIPTION, UiLoadString(Module(), IDS_NO_CUSTOMISATIONS));
  else
    c.SetText(IDC_CUSTOMISATIONS_DESCRIPTION,
              row < rows_.items.size() ? NarrowToWide(rows_.descriptions[row]) : std::u16string());
  if (c.Has(IDC_CUSTOMISATIONS_PROPERTIES)) {
    // The order of the tests matters: the range check guards the indexing, and a provider is
    // created only for a selected row that has none. It stays in its slot, so ShowProperties can
    // use it again.
    const bool offered = row < rows_.items.size() && rows_.selected[row] &&
                         (providers_[row] || SUCCEEDED(CreateProvider(row)));
    c.Enable(IDC_CUSTOMISATIONS_PROPERTIES, offered);
  }
}

BOOL CCustomisationsPage::OnCommand(int id, WORD code) {
  if (id == IDC_CUSTOMISATIONS_LIST && (code == LBN_SELCHANGE || code == CLBN_CHKCHANGE)) {
    ShowState();
    return TRUE;
  }
  if (id == IDC_CUSTOMISATIONS_PROPERTIES && code == BN_CLICKED) {
    ShowProperties();
    return TRUE;
  }
  return FALSE;
}

BOOL CCustomisationsPage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  if (shown) {
    // Validate reads the ticks into rows_.selected first, so ShowState then compares against the
    // current selection.
    Validate();
    ShowState();
  }
  return shown;
}

// Fills providers_[row] only once the object exists and has accepted the settings node. A non-null
// slot therefore means a provider that is ready to show pages; on failure the slot is left as it
// was.
HRESULT CCustomisationsPage::CreateProvider(size_t row) {
  if (row >= rows_.items.size()) return E_INVALIDARG;
  if (!settings_) return E_UNEXPECTED;
  ComPtr<IPageProvider> provider;
  HRESULT hr =
      rows_.items[row]->CreateConfigObject(libraryPath_.c_str(), IID_IPageProvider, provider.PutVoid(), libraries_);
  // A library that reports success but hands back no object is treated as a failure, since the
  // next step calls through the pointer.
  if (SUCCEEDED(hr) && !provider) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = provider->AttachNode(settings_.Get());
  if (FAILED(hr)) return hr;
  providers_[row] = std::move(provider);
  return S_OK;
}

LRESULT CCustomisationsPage::OnWizardNext() {
  const LRESULT answer = CWizardPage::OnWizardNext();
  // An answer of -1 means the base page refuses to move on, so the providers are left alone.
  if (answer == -1 || !sheet_) return answer;
  ReadChecks();
  for (size_t row = 0; row < rows_.items.size(); ++row) {
    // Only rows whose tick and slot disagree are touched. Going back and pressing Next again with
    // the same ticks therefore neither adds a provider twice nor loses what it holds.
    if (rows_.selected[row] && !providers_[row]) {
      if (SUCCEEDED(CreateProvider(row))) sheet_->AddProvider(providers_[row].Get());
    } else if (!rows_.selected[row] && providers_[row]) {
      // The sheet gives up its pointer before the slot releases the object.
      sheet_->RemoveProvider(providers_[row].Get());
      providers_[row].Reset();
    }
  }
  // The pages are rebuilt once, after the loop has settled the whole set of providers.
  sheet_->AddProviderPages(sheet_->Context());
  return answer;
}

void CCustomisationsPage::ShowProperties() {
  CDialogControls& c = Controls();
  const int entry = c.CurSel(IDC_CUSTOMISATIONS_LIST);
  if (entry < 0) return;
  const size_t row = size_t(c.ItemData(IDC_CUSTOMISATIONS_LIST, entry));
  if (row >= rows_.items.size() || (!providers_[row] && FAILED(CreateProvider(row)))) return;
  std::u16string caption;
  UiFormatString(Module(), IDS_PROPERTIES_FOR, {NarrowToWide(rows_.names[row])}, &caption);
  // The nested sheet borrows the provider, which stays owned by providers_. Edits made there go to
  // the shared settings node and reach the package when ApplyChanges stores it.
  CCustomisationPropertiesSheet sheet(caption, GetSafeHwnd(), editable_, TRUE, Module());
  sheet.AddProvider(providers_[row].Get());
  sheet.AddProviderPages(sheet.Context());
  RunCustomisationSheet(&sheet);
  // The changed state, not the answer of the modal run, decides whether the owner has something to
  // apply.
  if (sheet.IsChanged() && Owner()) Owner()->SetChanged(TRUE);
}

BOOL CCustomisationsPage::Validate() {
  ReadChecks();
  return TRUE;
}

BOOL CCustomisationsPage::ApplyChanges() {
  // A read-only page leaves the package as it is.
  if (!editable_ || !package_) return TRUE;
  ReadChecks();
  // The ticks were read just above, so the package gets what the list shows now. After
  // E_INVALIDARG the code goes on and still stores the settings node.
  HRESULT hr = package_->SetExtensions(rows_);
  if (FAILED(hr) && hr != E_INVALIDARG) {
    if (session_)
      session_->Message(IDS_CUSTOMISATIONS_FAILED, {static_cast<unsigned long>(hr)}, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  hr = package_->GetPackage() ? package_->GetPackage()->SetExtraObject(settings_.Get()) : E_UNEXPECTED;
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

BOOL CCustomisationsPage::OnApply() {
  if (!CWizardPage::OnApply()) return FALSE;
  // A second pass with the same selection changes nothing more.
  ApplyChanges();
  // Rows are read again from the package, which also releases the providers, so slots are empty
  // until a provider is next needed.
  LoadCandidates();
  FillList();
  return TRUE;
}

void CCustomisationsPage::GetSummary(std::u16string* text) {
  if (!text) return;
  ReadChecks();
  *text = UiLoadString(Module(), IDS_CUSTOMISATIONS_SUMMARY);
  for (size_t row = 0; row < rows_.items.size(); ++row) {
    if (!rows_.selected[row]) continue;
    std::u16string line;
    UiFormatString(Module(), IDS_CUSTOMISATION_ENTRY, {NarrowToWide(rows_.names[row])}, &line);
    *text += line;
  }
}

// ---- The nested sheet ---------------------------------------------------------------------

CCustomisationPropertiesSheet::CCustomisationPropertiesSheet(std::u16string caption, HWND parent, BOOL editable,
                                                             BOOL moveOnFirstShow, HINSTANCE module)
    : CExtensionWizardSheet(std::move(caption), parent, editable ? 1 : 0, IDB_SHEET_WATERMARK, IDB_SHEET_HEADER,
                            module) {
  if (moveOnFirstShow) SetWindowOffset(kNestedOffsetX, kNestedOffsetY);
}

// ---- The wizard ---------------------------------------------------------------------------

CCustomisationWizard::CCustomisationWizard(HWND parent, CPackageItem* package, CLibrarySession* session)
    : CExtensionWizardSheet(u"", parent, 1, IDB_WIZARD_WATERMARK, IDB_WIZARD_HEADER, session->Resources()),
      package_(package),
      welcome_(this, IDD_CUSTOMISATION_WELCOME, IDS_CUSTOMISATION_WIZARD, session->Resources()),
      base_(this, IDD_BASE_PACKAGE_WIZARD, CWizardPage::kMiddle, TRUE, package, session, session->Resources(),
            IDS_CUSTOMISATION_WIZARD, IDS_BASE_PACKAGE_TITLE, IDS_BASE_PACKAGE_SUBTITLE),
      name_(this, IDD_CUSTOM_PACKAGE_NAME, CWizardPage::kMiddle, TRUE, TRUE, package, session, session->Resources(),
            IDS_CUSTOMISATION_WIZARD, IDS_CUSTOM_NAME_TITLE, IDS_CUSTOM_NAME_SUBTITLE),
      customisations_(this, IDD_CUSTOMISATIONS_WIZARD, CWizardPage::kMiddle, TRUE, package, session, &libraries_,
                      session->Resources(), IDS_CUSTOMISATION_WIZARD, IDS_CUSTOMISATIONS_TITLE,
                      IDS_CUSTOMISATIONS_SUBTITLE),
      done_(this, IDD_CUSTOMISATION_DONE, IDS_CUSTOMISATION_WIZARD, session->Resources()) {
  // The session must not be null: the initialisers have already asked it for its resources. The
  // pages are members, so the sheet only holds pointers to them.
  SetWizardMode();
  AddPage(&welcome_);
  AddPage(&base_);
  AddPage(&name_);
  AddPage(&customisations_);
  // The completion page is kept as the trailing page so that the pages of the chosen
  // customisations can come in before it.
  SetTrailingPage(&done_);
  done_.AddSummarySource(&base_);
  done_.AddSummarySource(&name_);
  done_.AddSummarySource(&customisations_);
  AddProviderPages(Context());
}

CCustomisationWizard::~CCustomisationWizard() {
  // The providers' objects go before the libraries that hold their code,
  // then the pages.
  Clear();
  customisations_.ReleaseProviders();
  libraries_.FreeAll();
  // The loop runs over a copy of the list, because RemovePage changes the list itself.
  for (CWizardPage* page : std::vector<CWizardPage*>(Pages())) RemovePage(page);
}

BOOL CCustomisationWizard::ValidatePages() {
  const BOOL applied = CExtensionWizardSheet::ValidatePages();
  if (package_ && package_->GetPackage()) {
    // The number handed back is not used; the call is made for its effect on the package.
    DWORD number = 0;
    package_->GetPackage()->NextRolloutNumber(&number);
  }
  return applied;
}

// Provider pages come and go as the ticks change, so the completion page's summary sources follow
// them. A host left registered after its removal would be asked for a summary it can no longer
// give.
void CCustomisationWizard::OnProviderPageAdded(CExtensionPageHost* host) { done_.AddSummarySource(host); }
void CCustomisationWizard::OnProviderPageRemoved(CExtensionPageHost* host) { done_.RemoveSummarySource(host); }

// ---- The command ------------------------------------------------------------------------

HRESULT CLibrarySession::NewCustomisedPackage(CPackageItem* package, CLibraryFolderNode* folder) {
  if (!package || !Index()) return E_UNEXPECTED;
  std::unique_ptr<CPackageItem> made;
  HRESULT hr = package->CreateCustomisedPackage(WideToNarrow(UiLoadString(Resources(), IDS_NEW_PACKAGE)), "", &made);
  if (FAILED(hr)) return hr;
  // A separate hold on the package, needed for GetId below when the row and the item it owns have
  // been removed.
  ComPtr<IPackage> record(made->GetPackage());
  // Subscribing comes before the wizard is built because its name page reads the subscription
  // state in its constructor.
  hr = made->Subscribe();
  // Ownership may move into the result row next, so the wizard works through this plain pointer.
  // It must not be used once the row is removed.
  CPackageItem* item = made.get();
  CSnapinResultItem* row = nullptr;
  if (folder && folder->ResultView())
    row = folder->ResultView()->AddRow(std::make_unique<CPackageResultItem>(folder, std::move(made), false));
  // Starting from IDCANCEL sends a failed Subscribe down the same clean-up path as a cancelled
  // wizard.
  INT_PTR answer = IDCANCEL;
  if (SUCCEEDED(hr)) {
    CCustomisationWizard wizard(GetMainWindow(), item, this);
    answer = RunCustomisationSheet(&wizard);
  }
  if (answer == ID_WIZFINISH) {
    OnLibraryChanged(TRUE);
    return S_OK;
  }
  if (row) folder->ResultView()->RemoveRow(row);
  // The package leaves the index's list of packages again.
  ComPtr<IHSDataBase> database;
  ComPtr<IHSDataBaseRecord> list;
  DWORD id = 0;
  HRESULT gone = Index()->QueryDatabase(IID_IHSDataBase, database.PutVoid());
  if (SUCCEEDED(gone)) gone = database->GetObjectByMCIDID(&MCIDX_PACKAGES, IID_IHSDataBaseRecord, list.PutVoid());
  if (SUCCEEDED(gone)) gone = record->GetId(&id);
  if (SUCCEEDED(gone)) list->RemoveLinkTo(id);
  // S_FALSE tells the caller that the user gave up, while a failed Subscribe returns its own code.
  // Errors during the clean-up are not reported.
  return FAILED(hr) ? hr : S_FALSE;
}
