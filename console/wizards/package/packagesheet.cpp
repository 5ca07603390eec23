/*
 * Shows and edits one package in a property sheet, with general, notification and CID pages, plus
 * base and customisation pages when the package is customised. Pages load their state from the
 * package in their constructors and fill the controls straight away. On the editable pages
 * ApplyChanges compares the user's choice with what was last stored and writes only differences,
 * so applying twice is harmless. The name and base pages also serve the customisation wizard, and
 * so test which controls their template has. The sheet owns its pages and the configuration
 * libraries, and its destructor takes them apart in a fixed order.
 */
#include "console/wizards/package/packagesheet.h"

#include "console/core/consolelock.h"
#include "console/core/librarysession.h"
#include "console/core/snapinitem.h"
#include "console/framework/dataexchange.h"
#include "console/res/strings.h"
#include "console/wizards/package/customisation.h"
#include "index/indexenums.h"
#include "platform/com/com.h"
#include "platform/ui/resources.h"
#include "platform/ui/windows.h"

namespace {

// The longest text, in characters, that the name and description boxes accept.
constexpr size_t kNameLimit = 1024;

std::u16string Wide(const std::string& text) { return NarrowToWide(text); }
std::string Ansi(const std::u16string& text) { return WideToNarrow(text); }

// A null package gives an empty name, so pages can call this from their initialiser lists without
// a test.
std::u16string NameOf(const CPackageItem* package) {
  std::string name;
  if (package) package->GetName(&name);
  return Wide(name);
}

// Two interface pointers to one COM object may differ, but asking for IUnknown always gives the
// same pointer for the same object, so those are compared. Null matches nothing, not even another
// null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  ComPtr<IUnknown> x, y;
  a->QueryInterface(IID_IUnknown, x.PutVoid());
  b->QueryInterface(IID_IUnknown, y.PutVoid());
  return x && x.Get() == y.Get();
}

}  // namespace

// ---- Name and General ---------------------------------------------------------------------

CCustomPackageNamePage::CCustomPackageNamePage(CWizardSheet* owner, UINT templateId, int position, BOOL editable,
                                               BOOL customised, CPackageItem* package, CLibrarySession* session,
                                               HINSTANCE module, UINT captionId, UINT headerTitleId,
                                               UINT headerSubtitleId)
    : CWizardPage(owner, templateId, position, captionId, headerTitleId, headerSubtitleId, module),
      editable_(editable),
      customised_(customised),
      package_(package),
      subscribed_(package && package->IsSubscribed() ? BST_CHECKED : BST_UNCHECKED),
      published_(package && package->IsPublished() ? BST_CHECKED : BST_UNCHECKED) {
  const HINSTANCE strings = Module();
  if (package_) {
    package_->GetName(&storedName_);
    std::u16string libraryPath;
    // The description is read only when the library path is known. Otherwise it stays empty in
    // both the stored and the shown copy, so ApplyChanges sees no difference unless the user types
    // one.
    if (session && SUCCEEDED(session->GetLibraryPath(&libraryPath))) {
      std::string text;
      package_->GetDescription(&text, libraryPath);
      storedDescription_ = text;
    }
  }
  // The wide copies go to the controls; the narrow stored ones remain as the values ApplyChanges
  // compares with.
  name_ = Wide(storedName_);
  description_ = Wide(storedDescription_);
  std::string platforms;
  platforms_ = package_ && SUCCEEDED(package_->GetPlatformsText(&platforms)) ? Wide(platforms)
                                                                             : UiLoadString(strings, IDS_PLATFORM_UNKNOWN);
  status_ = UiLoadString(strings, package_ && package_->IsComplete() ? IDS_DOWNLOADED : IDS_NOT_DOWNLOADED);
  // The members must reach the controls before Validate runs, because Validate reads the check
  // boxes to decide which of them to enable.
  UpdateData(FALSE);
  Controls().SetIcon(IDC_PACKAGE_ICON, LoadIconW(strings, MAKEINTRESOURCEW(customised_ ? IDI_CUSTOMISED_PACKAGE
                                                                                        : IDI_PACKAGE_GENERAL)));
  Validate();
}

BOOL CCustomPackageNamePage::OnInitDialog() {
  const BOOL focus = CWizardPage::OnInitDialog();
  // Repeats the enabling and text limits now that the dialog's window exists.
  Validate();
  return focus;
}

// Serves both directions: UpdateData(FALSE) fills the controls from the members and
// UpdateData(TRUE) reads them back.
void CCustomPackageNamePage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_PACKAGE_NAME, name_);
  DDX_Text(dx, IDC_PACKAGE_DESCRIPTION, description_);
  // A template without the subscription boxes stops here. subscribed_ and published_ then keep
  // what the constructor read from the package, so ApplyChanges finds nothing to change in them.
  if (!dx->Controls().Has(IDC_PACKAGE_SUBSCRIBED)) return;
  DDX_Check(dx, IDC_PACKAGE_SUBSCRIBED, subscribed_);
  DDX_Check(dx, IDC_PACKAGE_PUBLISHED, published_);
  DDX_Text(dx, IDC_PACKAGE_STATUS, status_);
  DDX_Text(dx, IDC_PACKAGE_PLATFORMS, platforms_);
}

BOOL CCustomPackageNamePage::OnCommand(int id, WORD code) {
  const bool text = (id == IDC_PACKAGE_NAME || id == IDC_PACKAGE_DESCRIPTION) && code == EN_CHANGE;
  const bool box = (id == IDC_PACKAGE_SUBSCRIBED || id == IDC_PACKAGE_PUBLISHED) && code == BN_CLICKED;
  // Other notifications are left unhandled, so they do not mark the page as changed.
  if (!text && !box) return FALSE;
  OnPageChanged();
  Validate();
  return TRUE;
}

// Does two jobs: it sets which controls can be used and answers whether the page may be left. It
// is run again after each edit, since one box decides whether the other is enabled.
BOOL CCustomPackageNamePage::Validate() {
  CDialogControls& c = Controls();
  // Only a customised package can be renamed or described here; for others the texts are read-only
  // even in an editable sheet.
  const bool textsEditable = editable_ && customised_;
  for (int id : {IDC_PACKAGE_NAME, IDC_PACKAGE_DESCRIPTION}) {
    c.SetReadOnly(id, !textsEditable);
    c.LimitText(id, kNameLimit);
  }
  if (c.Has(IDC_PACKAGE_SUBSCRIBED)) {
    const bool subscribed = c.Check(IDC_PACKAGE_SUBSCRIBED) == BST_CHECKED;
    const bool published = c.Check(IDC_PACKAGE_PUBLISHED) == BST_CHECKED;
    // A package has to be subscribed before it can be published, and publishing must stop before
    // the subscription can. With neither ticked only Subscribed is enabled; with Subscribed alone
    // both are; with both ticked only Published is. Published without Subscribed keeps Published
    // enabled so that it can be cleared.
    c.Enable(IDC_PACKAGE_PUBLISHED, editable_ && (subscribed || published));
    c.Enable(IDC_PACKAGE_SUBSCRIBED, editable_ && !published);
  }
  // Texts the user cannot edit must not block the sheet, even when they are empty.
  if (!textsEditable) return TRUE;
  return !c.Text(IDC_PACKAGE_NAME).empty() && !c.Text(IDC_PACKAGE_DESCRIPTION).empty() ? TRUE : FALSE;
}

BOOL CCustomPackageNamePage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  Validate();
  return shown;
}

BOOL CCustomPackageNamePage::ApplyChanges() {
  if (!package_) return TRUE;
  // Brings the controls' current values into the members before they are compared.
  UpdateData(TRUE);
  if (editable_ && customised_) {
    const std::string name = Ansi(name_), description = Ansi(description_);
    // The stored copy moves on only when the write succeeds, so a name that could not be set still
    // differs and is tried again at the next apply.
    if (name != storedName_ && SUCCEEDED(package_->SetName(name))) storedName_ = name;
    if (description != storedDescription_ && SUCCEEDED(package_->SetDescription(description)))
      storedDescription_ = description;
  }
  if (!editable_) return TRUE;
  const bool subscribe = subscribed_ == BST_CHECKED, publish = published_ == BST_CHECKED;
  // The package itself is asked for its present state, so an unchanged box causes no call. Going
  // from neither to both, the subscription is made before the package is published.
  if (subscribe != package_->IsSubscribed()) subscribe ? package_->Subscribe() : package_->Unsubscribe();
  if (publish != package_->IsPublished()) publish ? package_->Publish() : package_->StopPublishing();
  return TRUE;
}

void CCustomPackageNamePage::GetSummary(std::u16string* text) {
  text->clear();
  UiFormatString(Module(), IDS_NEW_PACKAGE_SUMMARY, {name_, description_}, text);
}

// ---- Base ---------------------------------------------------------------------------------------

CBasePackagePage::CBasePackagePage(CWizardSheet* owner, UINT templateId, int position, BOOL editable,
                                   CPackageItem* package, CLibrarySession* session, HINSTANCE module, UINT captionId,
                                   UINT headerTitleId, UINT headerSubtitleId)
    : CWizardPage(owner, templateId, position, captionId, headerTitleId, headerSubtitleId, module),
      editable_(editable),
      package_(package) {
  CDialogControls& c = Controls();
  // Without a package, index or session no candidates are listed, and the page shows blank
  // details.
  IMCIndex* index = package_ ? package_->GetIndex() : nullptr;
  ComPtr<IPackageEnum> all;
  if (index && session && SUCCEEDED(index->EnumPackages(IID_IPackageEnum, all.PutVoid()))) {
    ForEachItem(all.Get(), [&](IPackage* candidate) {
      // Returning S_OK passes over this candidate and lets the enumeration go on; the same holds
      // for the test below.
      if (!session->IsAlternativePackage(package_->GetPackage(), candidate, TRUE)) return S_OK;
      HRESULT made = E_FAIL;
      auto item = std::make_unique<CPackageItem>(&made, candidate, index, package_->GetStringFactory(), session);
      if (FAILED(made) || item->IsDeleted()) return S_OK;
      std::string name, version;
      item->GetName(&name);
      item->GetVersionText(&version);
      std::u16string entry;
      UiFormatString(Module(), IDS_CID_PACKAGE_ENTRY, {Wide(name), Wide(version)}, &entry);
      // List positions are used as indexes into candidates_, so entries and items must be added in
      // the same order and stay in it.
      const int at = c.AddString(IDC_BASE_LIST, entry);
      // The package's present base is found by object identity and becomes the initial selection.
      // If it is not among the candidates, initial_ keeps its starting value.
      if (SameObject(candidate, package_->GetBasePackage())) initial_ = at;
      // The page keeps the items for its whole life, since ShowSelection, GetSummary and
      // ApplyChanges read them later.
      candidates_.push_back(std::move(item));
      return S_OK;
    });
  }
  current_ = initial_;
  c.SetCurSel(IDC_BASE_LIST, current_);
  // Starts unticked, so the list is locked on the current base until the user asks for an
  // alternative.
  c.SetCheck(IDC_BASE_ALLOW_ALTERNATIVE, BST_UNCHECKED);
  UpdateListState();
  ShowSelection();
}

CBasePackagePage::~CBasePackagePage() = default;

// The list can be used only in an editable page with the alternative box ticked. Unticking the box
// locks the list again but leaves current_ as it is.
void CBasePackagePage::UpdateListState() {
  CDialogControls& c = Controls();
  const bool allowed = c.Has(IDC_BASE_ALLOW_ALTERNATIVE) && c.Check(IDC_BASE_ALLOW_ALTERNATIVE) == BST_CHECKED;
  c.Enable(IDC_BASE_LIST, editable_ && allowed);
  c.Enable(IDC_BASE_ALLOW_ALTERNATIVE, editable_ != FALSE);
}

void CBasePackagePage::ShowSelection() {
  CDialogControls& c = Controls();
  std::string name, description, platform, version;
  // With no valid selection the strings stay empty and the four fields are blanked, which removes
  // the details of an earlier choice.
  if (current_ >= 0 && current_ < int(candidates_.size())) {
    const CPackageItem* item = candidates_[current_].get();
    item->GetName(&name);
    item->GetIndexDescription(&description);
    item->GetPlatformsText(&platform);
    item->GetVersionText(&version);
  }
  c.SetText(IDC_BASE_NAME, Wide(name));
  c.SetText(IDC_BASE_DESCRIPTION, Wide(description));
  c.SetText(IDC_BASE_PLATFORM, Wide(platform));
  c.SetText(IDC_BASE_VERSION, Wide(version));
}

BOOL CBasePackagePage::OnInitDialog() {
  const BOOL focus = CWizardPage::OnInitDialog();
  UpdateListState();
  ShowSelection();
  return focus;
}

BOOL CBasePackagePage::OnCommand(int id, WORD code) {
  if (id == IDC_BASE_ALLOW_ALTERNATIVE && code == BN_CLICKED) {
    UpdateListState();
    return TRUE;
  }
  if (id == IDC_BASE_LIST && code == CBN_SELCHANGE) {
    current_ = Controls().CurSel(IDC_BASE_LIST);
    // Choosing the original base again does not mark the page, though a mark set by an earlier
    // choice is not taken back here.
    if (current_ != initial_) OnPageChanged();
    ShowSelection();
    return TRUE;
  }
  return FALSE;
}

BOOL CBasePackagePage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  if (shown) {
    ShowSelection();
    Validate();
  }
  return shown;
}

BOOL CBasePackagePage::ApplyChanges() {
  // A write is made only for a valid choice that differs from the stored one. initial_ follows
  // only on success: after moving from entry 0 to entry 2, a failed call leaves it at 0, so the
  // next apply tries again.
  if (current_ >= 0 && current_ != initial_ && current_ < int(candidates_.size()) && package_ &&
      SUCCEEDED(package_->SetBasePackage(*candidates_[current_])))
    initial_ = current_;
  return TRUE;
}

void CBasePackagePage::GetSummary(std::u16string* text) {
  text->clear();
  // No selection gives an empty summary.
  if (current_ < 0 || current_ >= int(candidates_.size())) return;
  const CPackageItem* item = candidates_[current_].get();
  std::string name, platform, version;
  item->GetName(&name);
  item->GetPlatformsText(&platform);
  item->GetVersionText(&version);
  UiFormatString(Module(), IDS_BASE_PACKAGE_SUMMARY, {Wide(name), Wide(platform), Wide(version)}, text);
}

// ---- Notifications ------------------------------------------------------------------------------

CPackageNotificationsPage::CPackageNotificationsPage(CWizardSheet* owner, UINT templateId, CPackageItem* package,
                                                     CLibrarySession* session, HINSTANCE module)
    : CWizardPage(owner, templateId, -1, 0, 0, 0, module), name_(NameOf(package)) {
  ComPtr<IPackage2> package2;
  std::u16string libraryPath;
  // The tests run from left to right, so each pointer is checked before it is used. If one fails,
  // text_ stays empty and the page shows a blank box.
  if (package && package->GetPackage() &&
      SUCCEEDED(package->GetPackage()->QueryInterface(IID_IPackage2, package2.PutVoid())) && session &&
      SUCCEEDED(session->GetLibraryPath(&libraryPath))) {
    BSTR answer = nullptr;
    const HRESULT hr =
        package2->GetNotifications(&answer, reinterpret_cast<LPCWSTR>(libraryPath.c_str()), TRUE);
    // A null BSTR stands for an empty string in COM, so it becomes empty text here. The answer
    // belongs to the caller and is copied before it is freed.
    const std::u16string text = answer ? std::u16string(reinterpret_cast<const char16_t*>(answer)) : u"";
    if (answer) SysFreeString(answer);
    text_ = NotificationsText(hr, text, Module());
  }
  UpdateData(FALSE);
  Controls().SetReadOnly(IDC_NOTIFICATIONS_TEXT, true);
}

// Turns the result into display text: a failure gives a message with the code, an empty answer the
// "none" text, and anything else is shown as it came. The failure test comes first, because an
// empty answer after an error would otherwise read as no notifications.
std::u16string CPackageNotificationsPage::NotificationsText(HRESULT hr, const std::u16string& answer,
                                                            HINSTANCE module) {
  std::u16string text;
  if (FAILED(hr)) {
    // The code goes in as a signed 32-bit value, so 0x80004005 is passed as -2147467259.
    UiFormatPrintfString(module, IDS_NOTIFICATIONS_FAILED, {static_cast<long>(static_cast<int32_t>(hr))}, &text);
    return text;
  }
  if (answer.empty()) return UiLoadString(module, IDS_NO_NOTIFICATIONS);
  return answer;
}

void CPackageNotificationsPage::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_NOTIFICATIONS_TEXT, text_); }

// Uses the name read when the page was made, so a rename on the general page does not show here.
void CPackageNotificationsPage::GetSummary(std::u16string* text) {
  text->clear();
  UiFormatString(Module(), IDS_PACKAGE_NOTIFICATIONS_SUMMARY, {name_}, text);
}

// ---- CIDs ---------------------------------------------------------------------------------------

CPackageCidsPage::CPackageCidsPage(CWizardSheet* owner, UINT templateId, CPackageItem* package,
                                   CLibrarySession* session, HINSTANCE module)
    : CWizardPage(owner, templateId, -1, 0, 0, 0, module), name_(NameOf(package)), session_(session) {
  list_.Attach(this, IDC_PACKAGE_CIDS_LIST);
  list_.AddColumnId(IDS_CIDS_COLUMN_LOCATION, 16, true);
  list_.AddColumnId(IDS_CIDS_COLUMN_NAME, 16, true);
  // The session's index is preferred; the package's own is used only when there is no session.
  IMCIndex* index = session ? session->Index() : (package ? package->GetIndex() : nullptr);
  ComPtr<IDistributionEnum> all;
  if (!index || !package || FAILED(index->EnumDistributions(IID_IDistributionEnum, all.PutVoid()))) return;
  ForEachItem(all.Get(), [&](IDistribution* cid) {
    HRESULT made = E_FAIL;
    auto item = std::make_unique<CCidItem>(&made, cid, index, package->GetStringFactory(), session);
    // Only CIDs that hold this very package are listed. Items that could not be made or are locked
    // are passed over without ending the enumeration.
    if (FAILED(made) || item->IsLocked() || !SameObject(item->GetPackage(), package->GetPackage())) return S_OK;
    std::string name, location;
    item->GetName(&name);
    item->GetLocation(&location);
    // A row that could not be added drops its item too, which keeps cids_[n] in step with row n;
    // OpenCid relies on that.
    if (list_.AddRow({Wide(location), Wide(name)}) < 0) return S_OK;
    cids_.push_back(std::move(item));
    return S_OK;
  });
}

CPackageCidsPage::~CPackageCidsPage() = default;

BOOL CPackageCidsPage::OnCommand(int id, WORD code) {
  if (id != IDC_PACKAGE_CIDS_LIST || code != NM_DBLCLK) return FALSE;
  // Searching from -1 finds the first selected row, or gives -1 when there is none, which OpenCid
  // turns away.
  OpenCid(Controls().NextItem(IDC_PACKAGE_CIDS_LIST, -1, LVNI_SELECTED));
  return TRUE;
}

void CPackageCidsPage::OpenCid(int row) {
  // Without a session nothing can be opened, and the range check covers a double-click on an empty
  // part of the list.
  if (!session_ || row < 0 || row >= int(cids_.size())) return;
  // Its pages can make accounts and folders on the services computer: only
  // while the library is being edited may they.
  session_->ShowCidProperties(cids_[row].get(), session_->IsEditing());
  DisableConsole(session_->Host());
}

// Shares its string with the notifications page, so a change to that resource alters both
// summaries.
void CPackageCidsPage::GetSummary(std::u16string* text) {
  text->clear();
  UiFormatString(Module(), IDS_PACKAGE_NOTIFICATIONS_SUMMARY, {name_}, text);
}

// ---- The sheet ----------------------------------------------------------------------------------

CPackageSettingsSheet::CPackageSettingsSheet(const std::u16string& caption, HWND parent, BOOL editable,
                                             BOOL customised, CPackageItem* package, CLibrarySession* session,
                                             HINSTANCE module)
    : CExtensionWizardSheet(caption, parent, editable ? 1 : 0, IDB_WIZARD_WATERMARK, IDB_WIZARD_HEADER, module),
      package_(package),
      customised_(customised) {
  general_ = std::make_unique<CCustomPackageNamePage>(this, IDD_PACKAGE_GENERAL, -1, editable, customised, package,
                                                      session, module);
  notifications_ = std::make_unique<CPackageNotificationsPage>(this, IDD_PACKAGE_NOTIFICATIONS, package, session,
                                                               module);
  cids_ = std::make_unique<CPackageCidsPage>(this, IDD_PACKAGE_CIDS, package, session, module);
  // AddPage is given plain pointers while the unique_ptr members keep ownership, so the pages have
  // to be removed from the sheet before those members are destroyed.
  AddPage(general_.get());
  AddPage(notifications_.get());
  AddPage(cids_.get());
  // For other packages base_ and customisations_ stay null, and code that uses them has to test
  // for that.
  if (customised) {
    base_ = std::make_unique<CBasePackagePage>(this, IDD_PACKAGE_BASE, -1, editable && customised, package, session,
                                               module);
    AddPage(base_.get());
    // The page is given the address of the sheet's libraries_ and loads provider code into it, so
    // libraries_ must outlast the page's providers.
    customisations_ = std::make_unique<CCustomisationsPage>(this, IDD_CUSTOMISATIONS, -1, editable && customised,
                                                            package, session, &libraries_, module);
    AddPage(customisations_.get());
  }
}

CPackageSettingsSheet::~CPackageSettingsSheet() {
  // The providers' objects go before the libraries that hold their code,
  // then the pages.
  Clear();
  if (customisations_) customisations_->ReleaseProviders();
  libraries_.FreeAll();
  // RemovePage changes the sheet's list, so the loop walks a copy of it.
  for (CWizardPage* page : std::vector<CWizardPage*>(Pages())) RemovePage(page);
}

BOOL CPackageSettingsSheet::ValidatePages() {
  const BOOL applied = CExtensionWizardSheet::ValidatePages();
  // Only customised packages get a new rollout number. It advances after the pages have been
  // applied and does not depend on their answer, which is returned unchanged.
  if (customised_ && package_ && package_->GetPackage()) {
    DWORD number = 0;
    package_->GetPackage()->NextRolloutNumber(&number);
  }
  return applied;
}
