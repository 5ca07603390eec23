/*
 * Builds the pages and sheets that list installations and packages, show one package, and ask
 * about a download. The two list pages read the index at construction into rows_, and Fill puts
 * these rows into the list control, where the item data of an entry points back at its Row.
 * OnCommand turns notifications into handler calls, which reach the Row through RowAt. On the
 * packages page a click changes only the row flags; OnApply later carries the differences into the
 * library through the session's edit mode. The sheets own their pages and take them out before
 * destroying them.
 */
#include "console/dialogs/startpage/startpages.h"

#include "console/core/consolelock.h"
#include "console/core/librarysession.h"
#include "console/core/snapinitem.h"
#include "console/dialogs/items/routines.h"
#include "console/res/strings.h"
#include "index/indexenums.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/resources.h"
#include "platform/ui/services.h"
#include "platform/ui/windows.h"
#include "storage/win32/utilcontainers.h"
#include "storage/win32/win32util.h"

namespace {

// The pages can be made without a session; the host and the owner window are then null.
IConsoleHost* HostOf(CLibrarySession* session) { return session ? session->Host() : nullptr; }
HWND OwnerOf(CLibrarySession* session) { return session ? session->GetMainWindow() : nullptr; }
std::u16string Wide(const std::string& text) { return NarrowToWide(text); }

// The selected row of a list, or -1.
int SelectedRow(const CDialogControls& controls, int list) { return controls.NextItem(list, -1, LVNI_SELECTED); }

}  // namespace

// ---- Central installations -------------------------------------------------------------

CCidsPage::CCidsPage(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session, HINSTANCE module,
                     UINT captionId, DWORD pageFlags)
    : CSnapinPropertyPage(HostOf(session), IDD_CIDS, captionId, pageFlags, module), session_(session) {
  list_.Attach(this, IDC_CIDS_LIST);
  list_.AddColumnId(IDS_CIDS_COLUMN_NAME, 25, true);
  list_.AddColumnId(IDS_CIDS_COLUMN_LOCATION, 25, true);
  ComPtr<IDistributionEnum> cids;
  // Without an index, or when the enumeration cannot be opened, rows_ stays empty and the page
  // opens with an empty list.
  if (index && SUCCEEDED(index->EnumDistributions(IID_IDistributionEnum, cids.PutVoid()))) {
    ForEachItem(cids.Get(), [&](IDistribution* cid) {
      HRESULT made = E_FAIL;
      auto item = std::make_unique<CCidItem>(&made, cid, index, factory, session);
      // Only what was deployed and is current: the package complete and
      // unchanged since.
      if (FAILED(made) || item->IsLocked() || cid->IsPackageCurrent() != S_OK) return S_OK;
      auto row = std::make_unique<Row>();
      item->GetName(&row->name);
      item->GetLocation(&row->location);
      row->cid = std::move(item);
      // This is the place among the kept rows, since skipped installations do not count: if the
      // second of three is skipped, the third gets sequence 1.
      row->sequence = int(rows_.size());
      rows_.push_back(std::move(row));
      return S_OK;
    });
  }
  Fill();
  // No row has been clicked yet, so neither button has anything to act on; OnListClick enables
  // them.
  Controls().Enable(IDC_CIDS_VIEW, false);
  Controls().Enable(IDC_CIDS_START_DEPLOYMENT, false);
}

CCidsPage::~CCidsPage() = default;

void CCidsPage::Fill() {
  CDialogControls& c = Controls();
  c.DeleteAllItems(IDC_CIDS_LIST);
  for (const auto& row : rows_) {
    const int at = list_.AddRow({Wide(row->name), Wide(row->location)});
    // The raw pointer stays valid because rows_ holds owning pointers, so a growing vector moves
    // those and not the rows. A negative index means that the list took no entry, and there is
    // nothing to attach the pointer to.
    if (at >= 0) c.SetItemData(IDC_CIDS_LIST, at, reinterpret_cast<LPARAM>(row.get()));
  }
}

CCidsPage::Row* CCidsPage::RowAt(int listRow) const {
  // SelectedRow gives -1 when nothing is selected, and that becomes null here, which the handlers
  // take as "no row".
  if (listRow < 0 || listRow >= Controls().Count(IDC_CIDS_LIST)) return nullptr;
  return reinterpret_cast<Row*>(Controls().ItemData(IDC_CIDS_LIST, listRow));
}

void CCidsPage::OnListClick(int listRow) {
  CDialogControls& c = Controls();
  Row* row = RowAt(listRow);
  if (!row) {
    c.Enable(IDC_CIDS_VIEW, false);
    c.Enable(IDC_CIDS_START_DEPLOYMENT, false);
    return;
  }
  c.Enable(IDC_CIDS_VIEW, true);
  std::string defaultPath;
  const bool platform = SUCCEEDED(row->cid->GetPackageDefCidPath(&defaultPath)) && IsCidPlatformFolder(defaultPath);
  // Whether the package is current is asked again on each click, because it can have changed since
  // the constructor kept the row. Deployment needs this, a default path that is a platform folder,
  // and a location that is not empty; viewing needs only a row.
  const bool current = row->cid->GetDistribution()->IsPackageCurrent() == S_OK;
  c.Enable(IDC_CIDS_START_DEPLOYMENT, platform && !row->location.empty() && current);
}

void CCidsPage::OnViewCid() {
  Row* row = RowAt(SelectedRow(Controls(), IDC_CIDS_LIST));
  if (!row) return;
  // The shell opens only a folder that exists, through the path layer.
  const std::u16string location = Wide(row->location);
  const HINSTANCE answer = ShellExecuteW(OwnerOf(session_), reinterpret_cast<LPCWSTR>(u"explore"),
                                         reinterpret_cast<LPCWSTR>(location.c_str()), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success as a value above 32. A lower one is an error code, for example 2
  // for a file that was not found, and it goes into the message next to the location.
  const long value = long(reinterpret_cast<INT_PTR>(answer));
  if (value > 32) return;
  UiMessageBoxId(OwnerOf(session_), Module(), IDS_EXPLORER_FAILED, IDS_VESK_LIBRARY, MB_OK, {location, value});
}

void CCidsPage::OnStartDeployment() {
  if (session_) session_->StartAdminTool();
}

BOOL CCidsPage::OnCommand(int id, WORD code) {
  if (id == IDC_CIDS_LIST && code == NM_CLICK) {
    OnListClick(SelectedRow(Controls(), IDC_CIDS_LIST));
    return TRUE;
  }
  // A double-click is reported as handled but starts nothing. The list's codes have to be looked
  // at before the BN_CLICKED test below, which would turn them away.
  if (id == IDC_CIDS_LIST && code == NM_DBLCLK) return TRUE;
  if (code != BN_CLICKED) return FALSE;
  if (id == IDC_CIDS_VIEW) OnViewCid();
  else if (id == IDC_CIDS_START_DEPLOYMENT) OnStartDeployment();
  else return FALSE;
  return TRUE;
}

// ---- Packages -------------------------------------------------------------------------------

CPackagesPage::CPackagesPage(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session,
                             HINSTANCE module, UINT captionId, DWORD pageFlags)
    : CSnapinPropertyPage(HostOf(session), IDD_PACKAGES, captionId, pageFlags, module),
      index_(index),
      session_(session) {
  list_.Attach(this, IDC_PACKAGES_LIST);
  list_.AddColumnId(IDS_PACKAGES_CAPTION, 28, true);
  list_.AddColumnId(IDS_PACKAGES_COLUMN_VERSION, 16, true);
  list_.AddColumnId(IDS_PACKAGES_COLUMN_DESCRIPTION, 16, true);
  CDialogControls& c = Controls();
  c.SetCheck(IDC_PACKAGES_DEFAULT_ONLY, BST_CHECKED);
  c.SetCheck(IDC_PACKAGES_RECENT_ONLY, BST_CHECKED);
  // The order of adding fixes the indexes: image 0 is the unchecked picture and image 1 the
  // checked one. Fill and OnListClick choose by these numbers.
  images_ = ImageList_Create(13, 13, 0, 2, 0);
  ImageList_AddIcon(images_, LoadIconW(Module(), MAKEINTRESOURCEW(IDI_PACKAGE_UNCHECKED)));
  ImageList_AddIcon(images_, LoadIconW(Module(), MAKEINTRESOURCEW(IDI_PACKAGE_CHECKED)));
  c.SetImageList(IDC_PACKAGES_LIST, images_);

  const std::string formatA = WideToNarrow(UiLoadString(Module(), IDS_VERSION));
  const std::string formatB = WideToNarrow(UiLoadString(Module(), IDS_LATEST_VERSION));
  bool someLacksDefault = false, someSubscribedLacksDefault = false;
  ComPtr<IPackageEnum> packages;
  if (index && SUCCEEDED(index->EnumPackages(IID_IPackageEnum, packages.PutVoid()))) {
    ForEachItem(packages.Get(), [&](IPackage* package) {
      HRESULT made = E_FAIL;
      auto item = std::make_unique<CPackageItem>(&made, package, index, factory, session);
      // Extensions and packages whose item could not be made get no row, and they have no part in
      // the two default-attribute answers below.
      if (FAILED(made) || package->IsExtension() == S_OK) return S_OK;
      auto row = std::make_unique<Row>();
      item->GetName(&row->name);
      item->GetIndexDescription(&row->description);
      item->FormatVersionText(formatA, formatB, &row->version);
      // The check needs both a subscription and a true answer from PackageHasCids, so a subscribed
      // package can open unchecked. If it is then checked, ApplySubscriptions leaves the
      // subscription as it is and goes on to the installation.
      if (item->IsSubscribed() && session && session->PackageHasCids(package)) row->flags |= kChecked;
      if (package->HasAttribute(&kDefaultPackageAttribute) == S_OK) row->flags |= kDefault;
      if (package->HasAttribute(&kMostRecentAttribute) == S_OK) row->flags |= kMostRecent;
      // These two answers, gathered over the kept rows, choose the opening filter. The second one
      // prevents a default-only filter from hiding a package that is subscribed.
      if (!(row->flags & kDefault)) {
        someLacksDefault = true;
        if (item->IsSubscribed()) someSubscribedLacksDefault = true;
      }
      // Taken after the last flag is set, because ApplySubscriptions finds the changed rows by
      // comparing kChecked in the two fields.
      row->initial = row->flags;
      row->package = std::move(item);
      row->sequence = int(rows_.size());
      rows_.push_back(std::move(row));
      return S_OK;
    });
  }
  bool defaultOnly = true;
  // The filter depends on the finished enumeration and has to be in place before Fill reads it.
  // The check box set earlier gets its final state here as well.
  filter_ = InitialFilter(someLacksDefault, someSubscribedLacksDefault, &defaultOnly);
  c.SetCheck(IDC_PACKAGES_DEFAULT_ONLY, defaultOnly ? BST_CHECKED : BST_UNCHECKED);
  Fill();
  c.Enable(IDC_PACKAGES_PROPERTIES, false);
}

CPackagesPage::~CPackagesPage() {
  // The list control lets go of the images before they are destroyed, so that it is not left with
  // a dead handle.
  Controls().SetImageList(IDC_PACKAGES_LIST, nullptr);
  if (images_) ImageList_Destroy(images_);
}

// If no package lacks the attribute, the filter is 0x8 with the box checked, as the default bit
// would hide nothing. If some lack it but no subscribed one does, it is 0x8 | 0x4 = 0xC, also
// checked. If a subscribed one lacks it, it is 0x8 with the box clear.
DWORD CPackagesPage::InitialFilter(bool someLacksDefault, bool someSubscribedLacksDefault, bool* defaultOnlyChecked) {
  if (!someLacksDefault) {
    *defaultOnlyChecked = true;
    return kMostRecent;
  }
  *defaultOnlyChecked = !someSubscribedLacksDefault;
  return kMostRecent | (*defaultOnlyChecked ? kDefault : 0);
}

// A bit set in the filter demands the same bit in the flags, and a clear one demands nothing. With
// filter 0xC, flags 0x9 are hidden for want of kDefault while 0xD is listed; with filter 0 only
// deletion hides a row.
bool CPackagesPage::RowShown(DWORD filter, DWORD flags, bool deleted) {
  return (!(filter & kMostRecent) || (flags & kMostRecent)) && (!(filter & kDefault) || (flags & kDefault)) &&
         !deleted;
}

void CPackagesPage::Fill() {
  CDialogControls& c = Controls();
  c.DeleteAllItems(IDC_PACKAGES_LIST);
  for (const auto& row : rows_) {
    if (!RowShown(filter_, row->flags, row->package->IsDeleted())) continue;
    const int at = list_.AddRow({Wide(row->name), Wide(row->version), Wide(row->description)});
    if (at < 0) continue;
    c.SetItemImage(IDC_PACKAGES_LIST, at, (row->flags & kChecked) ? 1 : 0);
    // Once a row is filtered out, list positions and places in rows_ no longer match, so the entry
    // has to carry its Row for RowAt to find.
    c.SetItemData(IDC_PACKAGES_LIST, at, reinterpret_cast<LPARAM>(row.get()));
  }
}

std::vector<CPackagesPage::Row*> CPackagesPage::ListedRows() const {
  std::vector<Row*> listed;
  // Read back from the control and not from rows_, so the result has the control's order and
  // leaves out what the filter hides.
  for (int i = 0; i < Controls().Count(IDC_PACKAGES_LIST); ++i) listed.push_back(RowAt(i));
  return listed;
}

CPackagesPage::Row* CPackagesPage::RowAt(int listRow) const {
  if (listRow < 0 || listRow >= Controls().Count(IDC_PACKAGES_LIST)) return nullptr;
  return reinterpret_cast<Row*>(Controls().ItemData(IDC_PACKAGES_LIST, listRow));
}

void CPackagesPage::OnListClick(int listRow, bool onImage) {
  Row* row = RowAt(listRow);
  Controls().Enable(IDC_PACKAGES_PROPERTIES, row != nullptr);
  // Selecting a row is enough for the Properties button; only a click on the check image goes on
  // to toggle the check and mark the page as modified.
  if (!row || !onImage) return;
  SetModified(TRUE);
  if (row->flags & kChecked) {
    row->flags &= ~kChecked;
  } else {
    row->flags |= kChecked;
    // S_FALSE brings the warning but leaves the check set. On apply such a package is still
    // subscribed, yet it gets no installation unless the same test then answers S_OK.
    if (row->package->TestDeployAttributes() == S_FALSE)
      UiMessageBoxId(OwnerOf(session_), Module(), IDS_NEEDS_CUSTOMISING, IDS_VELTRA_VESK_LIBRARY,
                     MB_OK | MB_ICONWARNING);
  }
  Controls().SetItemImage(IDC_PACKAGES_LIST, listRow, (row->flags & kChecked) ? 1 : 0);
}

void CPackagesPage::OnProperties() {
  Row* row = RowAt(SelectedRow(Controls(), IDC_PACKAGES_LIST));
  if (!row) return;
  // The sheet only borrows the row's item, which rows_ keeps alive while the modal sheet is open.
  CPackagePropertySheet sheet(row->package.get(), Host(), Module(), IDS_PACKAGES_CAPTION, GetSafeHwnd());
  sheet.DoModal();
}

BOOL CPackagesPage::OnCommand(int id, WORD code) {
  if (id == IDC_PACKAGES_LIST) {
    // The list's notification carries no position: a click on a row
    // counts as a click on its check image.
    if (code == NM_CLICK) OnListClick(SelectedRow(Controls(), IDC_PACKAGES_LIST), true);
    else if (code == NM_DBLCLK) OnProperties();
    else return FALSE;
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  if (id == IDC_PACKAGES_PROPERTIES) {
    OnProperties();
    return TRUE;
  }
  if (id == IDC_PACKAGES_DEFAULT_ONLY || id == IDC_PACKAGES_RECENT_ONLY) {
    // Each box drives its own filter bit and leaves the other alone. Relisting loses no toggled
    // checks, because they are kept in the row flags and not in the control.
    const DWORD bit = id == IDC_PACKAGES_DEFAULT_ONLY ? kDefault : kMostRecent;
    if (Controls().Check(id) == BST_CHECKED) filter_ |= bit;
    else filter_ &= ~bit;
    Fill();
    return TRUE;
  }
  return FALSE;
}

// Handles each changed row by subscribing it and creating its installation, or by unsubscribing
// it, and then commits the whole batch once. A step that cannot be done ends the work on that row
// with continue, and the next row still gets its turn.
BOOL CPackagesPage::ApplySubscriptions() {
  // Only the rows whose check the person changed.
  std::vector<Row*> work;
  for (const auto& row : rows_)
    if ((row->flags & kChecked) != (row->initial & kChecked)) work.push_back(row.get());
  // With nothing changed there is nothing to commit, so the page applies without entering edit
  // mode.
  if (work.empty() || !session_) return TRUE;
  // Under the edit lock, as Edit Library takes it (refused while a task
  // runs), without its message.
  if (!session_->IsEditing() && session_->EnterEditMode(false) != S_OK) return FALSE;
  std::u16string cidRoot;
  session_->GetDefaultCidRoot(&cidRoot);
  for (Row* row : work) {
    CPackageItem* package = row->package.get();
    if (row->flags & kChecked) {
      HRESULT hr = package->IsSubscribed() ? S_OK : package->Subscribe();
      if (FAILED(hr)) continue;
      BOOL found = FALSE;
      // A package that already has an installation needs no second one. If the lookup itself
      // fails, none is created either, since a duplicate could not be ruled out.
      if (FAILED(FindCidOfPackage(index_, package->GetPackage(), &found)) || found) continue;
      if (package->TestDeployAttributes() != S_OK) continue;
      std::string defaultPath, location;
      if (FAILED(package->GetDefCidPath(&defaultPath))) continue;
      int mode = 0;
      BuildCidLocation(nullptr, &location, &mode, "", WideToNarrow(cidRoot), defaultPath);
      if (location.empty()) continue;  // no location inside the CID root
      // A folder may serve only one installation. If the location is taken, the person is told
      // which package is affected and nothing is created, while the subscription made above stays.
      BOOL used = FALSE;
      IsCidLocationUsed(index_, location, &used, nullptr);
      if (used) {
        UiMessageBoxId(OwnerOf(session_), Module(), IDS_DEFAULT_CID_IN_USE, IDS_VELTRA_VESK_LIBRARY, MB_OK,
                       {Wide(row->name)});
        continue;
      }
      std::string name, description;
      session_->MakeCidNameAndDescription(*package, location, &name, &description);
      std::unique_ptr<CCidItem> cid;
      if (FAILED(package->CreateCid(name, description, &cid)) || !cid) continue;
      UtilListNode* created = nullptr;
      UtilListNode* failed = nullptr;
      DWORD error = 0;
      UtilCreateDirectoryPath(location.c_str(), &created, &failed, &error);
      // Both lists come back through the out pointers and have to be freed here, even though
      // nothing in them is read.
      UtilListFree(&created);
      UtilListFree(&failed);
      cid->SetLocation(location);
    } else if (package->IsSubscribed()) {
      package->Unsubscribe();
    }
  }
  // The state is marked as changed before the commit and read again after it. If it still says
  // kStateChanged, the page reports failure even when the call itself answered S_OK.
  session_->SetEditState(kStateChanged);
  const HRESULT committed = session_->CommitChanges(TRUE);
  DisableConsole(Host());
  if (committed != S_OK || session_->GetEditState() == kStateChanged) return FALSE;
  // What was committed is the page's new start.
  for (Row* row : work) row->initial = row->flags;
  return TRUE;
}

BOOL CPackagesPage::OnApply() {
  // FALSE stops here, so the base class's OnApply runs only after ApplySubscriptions has
  // succeeded.
  if (!ApplySubscriptions()) return FALSE;
  return CSnapinPropertyPage::OnApply();
}

// ---- One package's General page --------------------------------------------------------

CPackageGeneralPage::CPackageGeneralPage(CPackageItem* package, IConsoleHost* host, HINSTANCE module, UINT captionId,
                                         DWORD pageFlags)
    : CSnapinPropertyPage(host, IDD_PACKAGE_GENERAL, captionId, pageFlags, module), package_(package) {
  CDialogControls& c = Controls();
  c.SetReadOnly(IDC_PACKAGE_NAME, true);
  c.SetReadOnly(IDC_PACKAGE_DESCRIPTION, true);
  // These controls only show the package's state, so they are disabled, like the two read-only
  // texts above.
  for (int id : {IDC_PACKAGE_PUBLISHED, IDC_PACKAGE_SUBSCRIBED, IDC_PACKAGE_SUBSCRIBED_NOTE, IDC_PACKAGE_PUBLISHED_NOTE})
    c.Enable(id, false);
  std::string name, description, platforms;
  // A null package leaves the texts empty; the status below then reads as not downloaded and both
  // checks are clear.
  if (package_) {
    package_->GetName(&name);
    package_->GetIndexDescription(&description);
    if (FAILED(package_->GetPlatformsText(&platforms))) platforms.clear();
  }
  c.SetText(IDC_PACKAGE_NAME, Wide(name));
  c.SetText(IDC_PACKAGE_DESCRIPTION, Wide(description));
  c.SetText(IDC_PACKAGE_PLATFORMS, Wide(platforms));
  c.SetText(IDC_PACKAGE_STATUS,
            UiLoadString(Module(), package_ && package_->IsComplete() ? IDS_DOWNLOADED : IDS_NOT_DOWNLOADED));
  c.SetCheck(IDC_PACKAGE_SUBSCRIBED, package_ && package_->IsSubscribed() ? BST_CHECKED : BST_UNCHECKED);
  c.SetCheck(IDC_PACKAGE_PUBLISHED, package_ && package_->IsPublished() ? BST_CHECKED : BST_UNCHECKED);
  c.SetIcon(IDC_PACKAGE_ICON, LoadIconW(Module(), MAKEINTRESOURCEW(IDI_PACKAGE_GENERAL)));
}

// ---- The sheets -------------------------------------------------------------------------------

namespace {
std::u16string SheetCaption(HINSTANCE module, UINT id) { return UiLoadString(module, id); }
}  // namespace

CCidPropertySheet::CCidPropertySheet(IMCIndex* index, CLibrarySession* session, INativeStringFactory* factory,
                                     HINSTANCE module, UINT captionId, HWND parent, UINT firstPage)
    : CPropertySheetEx(SheetCaption(module, captionId), parent, firstPage),
      page_(std::make_unique<CCidsPage>(index, factory, session, module)) {
  AddPage(page_.get());
}

// Members are destroyed before the base class, so the page has to leave the sheet first. Otherwise
// the base would still hold a pointer to a page that is gone.
CCidPropertySheet::~CCidPropertySheet() { RemovePage(page_.get()); }

CPackagePropertySheet::CPackagePropertySheet(IMCIndex* index, CLibrarySession* session, INativeStringFactory* factory,
                                             HINSTANCE module, UINT captionId, HWND parent, UINT firstPage)
    : CPropertySheetEx(SheetCaption(module, captionId), parent, firstPage),
      packages_(std::make_unique<CPackagesPage>(index, factory, session, module)) {
  AddPage(packages_.get());
}

CPackagePropertySheet::CPackagePropertySheet(CPackageItem* package, IConsoleHost* host, HINSTANCE module,
                                             UINT captionId, HWND parent, UINT firstPage)
    : CPropertySheetEx(SheetCaption(module, captionId), parent, firstPage),
      general_(std::make_unique<CPackageGeneralPage>(package, host, module)) {
  AddPage(general_.get());
}

CPackagePropertySheet::~CPackagePropertySheet() {
  // Each constructor fills one of the two pointers and leaves the other null, hence the tests. As
  // above, the page leaves the sheet before its owner destroys it.
  if (packages_) RemovePage(packages_.get());
  if (general_) RemovePage(general_.get());
}

// ---- The download prompt ---------------------------------------------------------------------

CDownloadPromptDlg::CDownloadPromptDlg(const std::u16string& text, HINSTANCE module)
    : CModalDialog(IDD_DOWNLOAD_PROMPT, module) {
  Controls().SetText(IDC_DOWNLOAD_TEXT, text);
}

BOOL CDownloadPromptDlg::OnCommand(int id, WORD code) {
  if (code == BN_CLICKED && (id == kYes || id == kLater)) {
    // The button's id is itself the answer of DoModal, so the ids in the dialog template have to
    // equal kYes and kLater.
    EndDialog(id);
    return TRUE;
  }
  // "&No" is the dialog's cancel button: it answers 2, as closing does.
  return CModalDialog::OnCommand(id, code);
}
