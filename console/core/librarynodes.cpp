/*
 * Builds the console tree of a library and the rows of its lists, and turns menu commands,
 * double-clicks, renames and start-page clicks into calls on the session or its items. Rebuild
 * makes the folders to suit the session's state, and Populate fills them from the index, with each
 * row owning the item object that it acts through. After a change a row calls the session's
 * OnLibraryChanged, whose refresh makes the rows again, so a row must not touch its own members
 * after that call. Commands that change a row's object are accepted only while the library is
 * being edited.
 */
#include "console/core/librarynodes.h"

#include "console/core/libraryimages.h"
#include "console/core/nodetypes.h"
#include "console/dialogs/startpage/startpages.h"
#include "console/wizards/package/packagesheet.h"
#include "console/res/strings.h"
#include "console/wizards/library/libraryproperties.h"
#include "console/wizards/schedule/schedulepages.h"
#include "engine/parent/siteparams.h"
#include "index/indexenums.h"
#include "platform/registry/registry.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringbuffers.h"

namespace {

// The root's pane shows the first while no library is open and the second once one is;
// GetResultWidget chooses.
constexpr char16_t kOpenSiteProgId[] = u"Corrin.OpenSite";
constexpr char16_t kConfigProgId[] = u"Corrin.Config";
// The parents node of the library settings node.
constexpr LONG kParentsNode = 1;

// One column of a list: the string resource of its title, and its width.
struct ColumnSpec {
  UINT title;
  LONG width;
};

// The packages view, by position.
constexpr ColumnSpec kPackageColumns[kPackageColumnCount] = {
    {IDS_COLUMN_NAME, 250},          {IDS_COLUMN_VERSION, 90},          {IDS_COLUMN_UPDATE_TYPE, 90},
    {IDS_COLUMN_MAINTAINED, 80},     {IDS_COLUMN_SUBSCRIBED, 80},       {IDS_COLUMN_HAS_CIDS, 80},
    {IDS_COLUMN_USED_BY_CUSTOMISED, 80}, {IDS_COLUMN_PUBLISHED, 80},    {IDS_COLUMN_DOWNLOADED, 80},
    {IDS_COLUMN_FULL_UPDATE_AFTER, 100}, {IDS_COLUMN_DESCRIPTION, 150}, {IDS_COLUMN_PLATFORM, 300},
    {IDS_COLUMN_TYPE, 50},           {IDS_COLUMN_TIME_ISSUED, 100},
};
// The central installations view, in the table's final order.
constexpr ColumnSpec kCidColumns[] = {
    {IDS_COLUMN_NAME, 250}, {IDS_COLUMN_LOCATION, 250}, {IDS_COLUMN_PACKAGE, 250}, {IDS_COLUMN_DESCRIPTION, 250}};
// Used by the schedules folder and by the waste bin. Rows give their cells in this order: 0 is the
// name, 1 the description.
constexpr ColumnSpec kNameDescriptionColumns[] = {{IDS_COLUMN_NAME, 150}, {IDS_COLUMN_DESCRIPTION, 250}};

// The array's length is deduced, so a table can grow without a count to keep in step. A column's
// place in the table is the index its cells must have.
template <size_t N>
std::unique_ptr<CSnapinResultView> MakeView(CSnapinScopeNode* owner, HINSTANCE module, UINT titleId,
                                            const ColumnSpec (&columns)[N]) {
  auto view = std::make_unique<CSnapinResultView>(owner, UiLoadString(module, titleId), 0);
  for (const ColumnSpec& column : columns) view->AddColumnId(module, column.title, 0, column.width);
  return view;
}

// Narrow text, because the cells of a row are narrow strings.
std::string YesNo(HINSTANCE module, bool yes) { return WideToNarrow(UiLoadString(module, yes ? IDS_YES : IDS_NO)); }

// Whether a customised package of the index is based on the package.
bool UsedByCustomised(IMCIndex* index, IPackage* package) {
  ComPtr<IPackageEnum> packages;
  if (FAILED(index->EnumPackages(IID_IPackageEnum, packages.PutVoid()))) return false;
  // Two interface pointers to one COM object can differ, but its IUnknown pointer is the same each
  // time. Both sides are therefore reduced to IUnknown before they are compared.
  ComPtr<IUnknown> self;
  package->QueryInterface(IID_IUnknown, self.PutVoid());
  bool used = false;
  ForEachItem(packages.Get(), [&](IPackage* other) {
    ComPtr<IPackage> base;
    if (SUCCEEDED(other->GetBasePackage(IID_IPackage, base.PutVoid())) && base) {
      ComPtr<IUnknown> identity;
      base->QueryInterface(IID_IUnknown, identity.PutVoid());
      if (identity.Get() == self.Get()) used = true;
    }
    // One match settles the question, so the visitor then answers S_FALSE instead of S_OK.
    return used ? S_FALSE : S_OK;
  });
  return used;
}

}  // namespace

// A deleted package is refused before the filter is looked at, so it shows in no package folder,
// only in the waste bin. A package that is subscribed but not published shows under All and
// Subscribed, and not under Unsubscribed or Published.
bool PackageFolderShows(PackageFilter filter, const PackageStates& states) {
  if (states.deleted) return false;
  switch (filter) {
    case PackageFilter::All: return true;
    case PackageFilter::Unsubscribed: return !states.subscribed;
    case PackageFilter::Subscribed: return states.subscribed;
    case PackageFilter::Published: return states.published;
  }
  // Reached only for a filter value that no case names; such a folder stays empty.
  return false;
}

namespace {

// The schedules of the library's update schedules set, in its order.
template <typename Visit>
HRESULT ForEachLibrarySchedule(CLibrarySession* session, Visit&& visit) {
  // Any failure to find the set counts as an empty one, and the visitor is then not called at all.
  ComPtr<IIndexSchedulesSet> set;
  if (FAILED(session->Index()->FindObject(&kLibrarySchedulesSetId, IID_IIndexSchedulesSet, set.PutVoid())))
    return S_OK;  // a library without update schedules
  ComPtr<IIndexScheduleEnum> schedules;
  HRESULT hr = set->EnumSchedules(IID_IIndexScheduleEnum, schedules.PutVoid());
  if (FAILED(hr)) return hr;
  return ForEachItem(schedules.Get(), visit);
}

// Every schedule of the library's index, in its order: the schedules the
// library and its CIDs choose their update schedules from.
template <typename Visit>
HRESULT ForEachIndexSchedule(CLibrarySession* session, Visit&& visit) {
  // The schedules folder and the waste bin both list from here and divide the schedules by
  // IsDeleted, so each schedule shows in one of the two.
  ComPtr<IIndexScheduleEnum> schedules;
  HRESULT hr = session->Index()->EnumSchedules(IID_IIndexScheduleEnum, schedules.PutVoid());
  if (FAILED(hr)) return hr;
  return ForEachItem(schedules.Get(), visit);
}

}  // namespace

// ---- Folders ---------------------------------------------------------------------------

CLibraryFolderNode::CLibraryFolderNode(CLibrarySession* session, CSnapinItem* parent, UINT nameId,
                                       const GUID& nodeType, int image)
    : CSnapinScopeNode(session, parent, WideToNarrow(UiLoadString(session->Resources(), nameId)), image,
                       image == kImageFolder ? kImageFolderOpen : -1),
      session_(session),
      nodeType_(nodeType) {
  // A folder's children are made with it: one without any shows none.
  SetChildrenBuilt(true);
}

// A folder without a result view has no rows, and the call does nothing. Row pointers taken from
// the view earlier must not be used after it.
void CLibraryFolderNode::ClearRows() {
  CSnapinResultView* view = ResultView();
  if (!view) return;
  while (!view->Rows().empty()) view->RemoveRow(view->Rows().back().get());
}

HRESULT CLibraryFolderNode::Populate() {
  // Clearing first lets Populate be repeated without doubling the rows. When the session has no
  // index, the folder is just left empty and that counts as success.
  ClearRows();
  HRESULT hr = session_->Index() ? AddRows() : S_OK;
  // A failing folder does not stop the others: if the second of four fails, the third and fourth
  // are still filled, and the second's error is returned. The first error is the one kept.
  for (size_t i = 0; i < ChildCount(); ++i) {
    if (auto* folder = dynamic_cast<CLibraryFolderNode*>(Child(i))) {
      const HRESULT child = folder->Populate();
      if (SUCCEEDED(hr)) hr = child;
    }
  }
  return hr;
}

CLibraryRootNode::CLibraryRootNode(CLibrarySession* session)
    : CLibraryFolderNode(session, nullptr, IDS_VESK_LIBRARY, NODETYPE_LIBRARY_ROOT, kImageLibrary) {}

// Nothing is built on demand here: which children the root has depends on the session's state, so
// Rebuild makes them.
HRESULT CLibraryRootNode::BuildChildren() { return S_OK; }

HRESULT CLibraryRootNode::Rebuild() {
  IConsoleHost* host = Session()->Host();
  // Children are taken from the end until none is left. The console's item is deleted while its
  // node still exists, and only then is the node removed.
  while (ChildCount()) {
    CSnapinScopeNode* child = Child(ChildCount() - 1);
    if (host && child->HostId()) host->DeleteScopeItem(child->HostId(), TRUE);
    RemoveChild(child);
  }
  CLibrarySession* session = Session();
  const int state = session->GetEditState();
  if (session->IsOpen() && session->Index()) {
    auto packages = std::make_unique<CPackagesNode>(session, this, IDS_PACKAGES, NODETYPE_PACKAGES,
                                                    PackageFilter::All);
    // The move below empties the unique_ptr, so a plain pointer is kept for adding the subfolders.
    // The tree owns the folder from then on.
    CPackagesNode* folder = packages.get();
    AddChild(std::move(packages));
    const struct {
      UINT name;
      const GUID& type;
      PackageFilter filter;
    } kinds[] = {{IDS_PACKAGES_ALL, NODETYPE_PACKAGES_ALL, PackageFilter::All},
                 {IDS_PACKAGES_UNSUBSCRIBED, NODETYPE_PACKAGES_UNSUBSCRIBED, PackageFilter::Unsubscribed},
                 {IDS_PACKAGES_SUBSCRIBED, NODETYPE_PACKAGES_SUBSCRIBED, PackageFilter::Subscribed},
                 {IDS_PACKAGES_PUBLISHED, NODETYPE_PACKAGES_PUBLISHED, PackageFilter::Published}};
    // The four subfolders list the same packages through different filters. The first uses the
    // same filter as the parent folder and so shows the same rows.
    for (const auto& kind : kinds)
      folder->AddChild(std::make_unique<CPackagesNode>(session, folder, kind.name, kind.type, kind.filter));
    folder->SetChildrenBuilt(true);
    AddChild(std::make_unique<CCentralInstallationsNode>(session, this));
    AddChild(std::make_unique<CSchedulesNode>(session, this));
    AddChild(std::make_unique<CWasteBinNode>(session, this));
  } else if (state == kStateNotOpen) {
    // Only a library that is not open gets this node. In any other state without an index the root
    // is left with no children.
    AddChild(std::make_unique<CInaccessibleLibraryNode>(session, this));
  }
  SetChildrenBuilt(true);
  // The rows are made before the folders go into the console, so a folder it shows already has its
  // list. If filling fails, the folders are inserted all the same and the error is returned at the
  // end.
  const HRESULT hr = Populate();
  // A tree the console shows already gets its new folders at once.
  if (host && HostId()) {
    for (size_t i = 0; i < ChildCount(); ++i) Child(i)->InsertInto(host, HostId());
  }
  return hr;
}

// The control was given a pointer to this node in OnWidgetReady, so the connection has to end
// before the node does.
CLibraryRootNode::~CLibraryRootNode() {
  if (widget_) UnadviseWidget();
}

HRESULT CLibraryRootNode::GetResultWidget(std::u16string* progId) {
  if (!progId) return E_POINTER;
  *progId = Session()->IsOpen() ? kConfigProgId : kOpenSiteProgId;
  // An empty pane until the start-page controls are registered.
  if (!UiHasHostedWidget(*progId)) {
    // A control that is not hosted by the program can still be a registered COM class, whose
    // ProgID has a CLSID subkey under HKEY_CLASSES_ROOT. The key is opened only to see that it
    // exists. Without it the name is cleared and S_FALSE is returned.
    HKEY key = nullptr;
    const std::u16string clsidKey = *progId + u"\\CLSID";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(clsidKey.c_str()), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      progId->clear();
      return S_FALSE;
    }
    RegCloseKey(key);
  }
  return S_OK;
}

HRESULT CLibraryRootNode::AddMenuItems(IContextMenuCallback* menu) {
  CLibrarySession* session = Session();
  const int state = session->GetEditState();
  // Each entry carries its own condition, worked out when the menu is made. With the state at
  // kStateOpen the edit command is offered and commit is not; commit needs kStateChanged, while
  // rollback goes by IsEditing alone. The properties command is there in every state.
  const struct {
    bool offered;
    UINT text, status;
    LONG command;
  } kCommands[] = {
      {state == kStateOpen, IDS_MENU_EDIT_LIBRARY, IDS_STATUS_EDIT_LIBRARY, kCmdEditLibrary},
      {state == kStateChanged, IDS_MENU_COMMIT, IDS_STATUS_COMMIT, kCmdCommitChanges},
      {session->IsEditing() != FALSE, IDS_MENU_ROLLBACK, IDS_STATUS_ROLLBACK, kCmdRollbackChanges},
      {session->IsOpen(), IDS_MENU_UPDATE_NOW, IDS_STATUS_UPDATE_NOW, kCmdUpdateNow},
      {session->IsOpen(), IDS_MENU_START_ADMIN_TOOL, IDS_STATUS_START_ADMIN_TOOL, kCmdStartAdminTool},
      {session->IsOpen(), IDS_MENU_OPTIONS, IDS_STATUS_OPTIONS, kCmdOptions},
      {session->IsOpen(), IDS_MENU_CENTRAL_INSTALLATIONS, IDS_STATUS_CENTRAL_INSTALLATIONS,
       kCmdCentralInstallationsSheet},
      {true, IDS_MENU_LIBRARY_PROPERTIES, IDS_STATUS_LIBRARY_PROPERTIES, kCmdLibraryProperties},
  };
  HRESULT hr = S_OK;
  for (const auto& command : kCommands) {
    // After the first failure no further command is added, and that failure is returned.
    if (command.offered && SUCCEEDED(hr))
      hr = AddMenuCommand(menu, session->Resources(), command.text, command.status, command.command,
                          SNAPIN_INSERT_TOP, 0);
  }
  return hr;
}

HRESULT CLibraryRootNode::OnCommand(LONG commandId) {
  CLibrarySession* session = Session();
  switch (commandId) {
    case kCmdEditLibrary: return session->EnterEditMode();
    case kCmdCommitChanges: return session->CommitChanges(TRUE);
    case kCmdRollbackChanges: return session->Rollback();
    case kCmdUpdateNow: return session->RunCidUpdate();
    case kCmdStartAdminTool: return session->StartAdminTool();
    case kCmdOptions: return session->EditOptions();
    case kCmdLibraryProperties: return ShowLibraryProperties(-1);
    case kCmdCentralInstallationsSheet: return ShowCentralInstallations();
    // S_FALSE is also what the sheets below return when they are cancelled, so a caller cannot
    // take it to mean only an unknown command.
    default: return S_FALSE;
  }
}

HRESULT CLibraryRootNode::OnWidgetReady(HWND widget) {
  // Only one control is connected at a time: the earlier one is let go before the new one is
  // noted. SuggestedSites later asks the noted control for its sites.
  if (widget_) UnadviseWidget();
  widget_ = widget;
  return AdviseWidget(widget, this);
}

void CLibraryRootNode::OnWidgetEvent(HWND widget, LONG dispatchId) {
  const struct {
    const char16_t* name;
    StartPageEvent event;
  } kEvents[] = {{u"starting", StartPageEvent::Starting},          {u"click1", StartPageEvent::SelectParent},
                 {u"click2", StartPageEvent::SelectPackages},      {u"click3", StartPageEvent::DownloadPackages},
                 {u"click4", StartPageEvent::StartAdminTool},      {u"click5", StartPageEvent::ScheduleDownloads},
                 {u"click6", StartPageEvent::OpenLibrary},         {u"click7", StartPageEvent::CreateLibrary}};
  // The control is asked for the number of each event by name, and the number that arrived is
  // compared with it. No dispatch number is therefore fixed here, and an event that matches no
  // name is ignored.
  for (const auto& entry : kEvents) {
    if (UiControlEventId(widget, entry.name) != dispatchId) continue;
    if (entry.event == StartPageEvent::Starting) {
      // When the control starts, its texts are sent to it one at a time, each with its number. The
      // result of a call is not looked at, so one text that fails does not hold back the next.
      for (const auto& [number, text] : ConfigTexts()) {
        UiValue result;
        UiCallControlMethod(widget, u"SetText", {UiValue(number), UiValue(text)}, &result);
      }
      return;
    }
    OnStartPageEvent(entry.event);
    return;
  }
}

HRESULT CLibraryRootNode::OnStartPageEvent(StartPageEvent event) {
  switch (event) {
    case StartPageEvent::CreateLibrary: return Session()->CreateLibrary();
    case StartPageEvent::StartAdminTool: return Session()->StartAdminTool();
    // The library sheet with the General page, and with the parents (page
    // number 1) or the update schedules (3).
    case StartPageEvent::SelectParent: return ShowLibraryProperties(1);
    case StartPageEvent::ScheduleDownloads: return ShowLibraryProperties(3);
    case StartPageEvent::OpenLibrary: return ShowLibraryProperties(0);
    case StartPageEvent::SelectPackages: return ShowPackages();
    case StartPageEvent::DownloadPackages: return PromptDownload();
    // Starting has no case here, as OnWidgetEvent answers it without calling this method.
    default: return S_FALSE;
  }
}

HRESULT CLibraryRootNode::ShowPackages() {
  CLibrarySession* session = Session();
  // The sheet works on the index, so without an open library nothing is shown and the answer is
  // the same as for a cancelled sheet.
  if (!session->IsOpen() || !session->Index()) return S_FALSE;
  CPackagePropertySheet sheet(session->Index(), session, session->StringFactory(), session->Resources(),
                              IDS_PACKAGES_CAPTION, session->GetMainWindow());
  return sheet.DoModal() == IDOK ? S_OK : S_FALSE;
}

HRESULT CLibraryRootNode::ShowCentralInstallations() {
  CLibrarySession* session = Session();
  if (!session->IsOpen() || !session->Index()) return S_FALSE;
  CCidPropertySheet sheet(session->Index(), session, session->StringFactory(), session->Resources(),
                          IDS_CENTRAL_INSTALLATIONS_CAPTION, session->GetMainWindow());
  return sheet.DoModal() == IDOK ? S_OK : S_FALSE;
}

HRESULT CLibraryRootNode::PromptDownload() {
  CLibrarySession* session = Session();
  if (!session->IsOpen()) return S_FALSE;
  std::u16string cidRoot;
  session->GetDefaultCidRoot(&cidRoot);
  CDownloadPromptDlg prompt(cidRoot, session->Resources());
  // Any answer but kYes ends here, and nothing is downloaded.
  if (prompt.DoModal() != CDownloadPromptDlg::kYes) return S_FALSE;
  return session->DownloadFromParent();
}

std::vector<std::u16string> CLibraryRootNode::SuggestedSites() const {
  UiValue result;
  if (!widget_ || !UiCallControlMethod(widget_, u"GetPrimarySites", {}, &result)) return {};
  // The value can hold several types. Anything but a list of strings gives an empty list, just as
  // a missing control or a failed call does.
  if (const auto* sites = std::get_if<std::vector<std::u16string>>(&result)) return *sites;
  return {};
}

HRESULT CLibraryRootNode::ShowLibraryProperties(int pageNumber) {
  return RunLibraryProperties(Session(), DisplayNameW(), pageNumber, SuggestedSites()) == IDOK ? S_OK : S_FALSE;
}

// Each pair is a text's number on the start page and the text. With an open library there are
// exactly three pairs, numbered 1, 2 and 5, even when a text is empty, so every one of them is
// sent. Without an open library there are none.
std::vector<std::pair<int32_t, std::u16string>> CLibraryRootNode::ConfigTexts() const {
  std::vector<std::pair<int32_t, std::u16string>> texts;
  CLibrarySession* session = Session();
  IMCIndex* index = session->Index();
  if (!session->IsOpen() || !index) return texts;
  // 1: the primary parent's UNC path or website address.
  std::u16string parent;
  ComPtr<IWHSNode> settings, primary;
  if (SUCCEEDED(session->GetLibrarySettings(settings.Put())) &&
      SUCCEEDED(OpenNodePath(FALSE, settings.Get(), IID_IWHSNode, primary.PutVoid(), {kParentsNode, 1}))) {
    ComPtr<IRHSNode> kindNode;
    ComPtr<IRHSNodeData> data;
    BYTE kind = 0;
    if (SUCCEEDED(primary->GetChild(kParentKindKey, IID_IRHSNode, kindNode.PutVoid())) &&
        SUCCEEDED(kindNode->GetData(IID_IRHSNodeData, data.PutVoid())))
      data->GetU08(&kind);
    CMBCSString text;
    // The kind of parent decides which key holds its address: the path key for a folder, the URL
    // key for a website. Any other kind leaves the text empty, and so does a null buffer.
    if ((kind == kParentKindPath || kind == kParentKindWebsite) &&
        SUCCEEDED(GetMBCSStringAt(primary.Get(), kind == kParentKindPath ? kParentPathKey : kParentUrlKey, &text)))
      parent = NarrowToWide(text.GetBuffer() ? text.GetBuffer() : "");
  }
  texts.emplace_back(1, parent);
  // 2: the subscribed packages.
  std::string packages;
  ComPtr<IPackageEnum> all;
  if (SUCCEEDED(index->EnumPackages(IID_IPackageEnum, all.PutVoid()))) {
    ForEachItem(all.Get(), [&](IPackage* package) {
      HRESULT made = S_OK;
      CPackageItem item(&made, package, index, session->StringFactory(), session);
      std::string name;
      // A package in the waste bin can still be subscribed, so both states are tested. The
      // separator goes in front of every name but the first: the names A and B give "A, B".
      if (item.IsSubscribed() && !item.IsDeleted() && SUCCEEDED(item.GetName(&name)))
        packages += (packages.empty() ? "" : ", ") + name;
      return S_OK;
    });
  }
  texts.emplace_back(2, NarrowToWide(packages));
  // 5: the library's update schedules.
  std::string schedules;
  // This takes only the library's own set, while the schedules folder lists every schedule of the
  // index. If the enumeration fails, the names gathered so far are still used.
  ForEachLibrarySchedule(session, [&](IIndexSchedule* schedule) {
    CScheduleItem item(schedule, index, session->StringFactory(), session);
    std::string name;
    if (!item.IsDeleted() && SUCCEEDED(item.GetName(&name))) schedules += (schedules.empty() ? "" : ", ") + name;
    return S_OK;
  });
  texts.emplace_back(5, NarrowToWide(schedules));
  return texts;
}

CInaccessibleLibraryNode::CInaccessibleLibraryNode(CLibrarySession* session, CSnapinItem* parent)
    : CLibraryFolderNode(session, parent, IDS_LIBRARY_INACCESSIBLE, NODETYPE_INACCESSIBLE_LIBRARY, kImageFolder) {}

CPackagesNode::CPackagesNode(CLibrarySession* session, CSnapinItem* parent, UINT nameId, const GUID& nodeType,
                             PackageFilter filter)
    : CLibraryFolderNode(session, parent, nameId, nodeType, kImageFolder), filter_(filter) {
  // All the package folders have the same list title and columns; they differ in the node's name
  // and type and in the rows the filter lets through.
  SetResultView(MakeView(this, session->Resources(), IDS_PACKAGES, kPackageColumns));
}

HRESULT CPackagesNode::AddRows() {
  CLibrarySession* session = Session();
  IMCIndex* index = session->Index();
  ComPtr<IPackageEnum> packages;
  HRESULT hr = index->EnumPackages(IID_IPackageEnum, packages.PutVoid());
  if (FAILED(hr)) return hr;
  return ForEachItem(packages.Get(), [&](IPackage* package) {
    HRESULT made = S_OK;
    auto item = std::make_unique<CPackageItem>(&made, package, index, session->StringFactory(), session);
    // The values are assigned by position, so their order must stay that of the members of
    // PackageStates.
    const PackageStates states{item->IsSubscribed(), item->IsPublished(), item->IsDeleted()};
    // A package that is shown hands its item over to the new row. For one that is not shown, the
    // item is destroyed when the visitor returns.
    if (PackageFolderShows(filter_, states)) {
      ResultView()->AddRow(std::make_unique<CPackageResultItem>(this, std::move(item), false));
    }
    return S_OK;
  });
}

CCentralInstallationsNode::CCentralInstallationsNode(CLibrarySession* session, CSnapinItem* parent)
    : CLibraryFolderNode(session, parent, IDS_CENTRAL_INSTALLATIONS, NODETYPE_CENTRAL_INSTALLATIONS,
                         kImageInstallation) {
  SetResultView(MakeView(this, session->Resources(), IDS_CENTRAL_INSTALLATIONS, kCidColumns));
}

HRESULT CCentralInstallationsNode::AddRows() {
  CLibrarySession* session = Session();
  ComPtr<IDistributionEnum> cids;
  HRESULT hr = session->Index()->EnumDistributions(IID_IDistributionEnum, cids.PutVoid());
  if (FAILED(hr)) return hr;
  return ForEachItem(cids.Get(), [&](IDistribution* cid) {
    HRESULT made = S_OK;
    auto item = std::make_unique<CCidItem>(&made, cid, session->Index(), session->StringFactory(), session);
    // A locked CID is one in the waste bin, because MoveToBin locks it to put it there.
    // CWasteBinNode lists exactly the ones left out here.
    if (!item->IsLocked()) ResultView()->AddRow(std::make_unique<CCidResultItem>(this, std::move(item), false));
    return S_OK;
  });
}

CSchedulesNode::CSchedulesNode(CLibrarySession* session, CSnapinItem* parent)
    : CLibraryFolderNode(session, parent, IDS_SCHEDULES, NODETYPE_SCHEDULES, kImageSchedule) {
  SetResultView(MakeView(this, session->Resources(), IDS_SCHEDULES, kNameDescriptionColumns));
}


HRESULT CSchedulesNode::AddRows() {
  CLibrarySession* session = Session();
  return ForEachIndexSchedule(session, [&](IIndexSchedule* schedule) {
    auto item = std::make_unique<CScheduleItem>(schedule, session->Index(), session->StringFactory(), session);
    if (!item->IsDeleted())
      ResultView()->AddRow(std::make_unique<CScheduleResultItem>(this, std::move(item), false));
    return S_OK;
  });
}

// Appends to the list without clearing it. The pointers still belong to the view, so they hold
// only until the folder's rows are next cleared or made again.
void CSchedulesNode::ListSchedules(std::vector<CScheduleResultItem*>* list) const {
  if (!list || !ResultView()) return;
  for (const auto& row : ResultView()->Rows()) {
    if (auto* schedule = dynamic_cast<CScheduleResultItem*>(row.get())) list->push_back(schedule);
  }
}

HRESULT CSchedulesNode::AddMenuItems(IContextMenuCallback* menu) {
  // Outside editing nothing is added, and that is a success, not an error.
  if (!Session()->IsEditing()) return S_OK;
  return AddMenuCommand(menu, Session()->Resources(), IDS_MENU_NEW_SCHEDULE, IDS_STATUS_NEW_SCHEDULE,
                        kCmdNewSchedule, SNAPIN_INSERT_TOP, 0);
}

HRESULT CSchedulesNode::OnCommand(LONG commandId) {
  // Checked again when the command arrives, because the edit state can have changed since the menu
  // was made.
  if (commandId != kCmdNewSchedule || !Session()->IsEditing()) return S_FALSE;
  ComPtr<IIndexSchedule> made;
  // The new schedule is not needed here; the reference to it is dropped when the method returns.
  return Session()->NewSchedule(made.Put(), FALSE, nullptr, FALSE) ? S_OK : S_FALSE;
}

CWasteBinNode::CWasteBinNode(CLibrarySession* session, CSnapinItem* parent)
    : CLibraryFolderNode(session, parent, IDS_WASTE_BIN_CONTENTS, NODETYPE_WASTE_BIN, kImageWasteBin) {
  // Three kinds of row share this list, so it has only the two columns that all of them can fill.
  SetResultView(MakeView(this, session->Resources(), IDS_WASTE_BIN_CONTENTS, kNameDescriptionColumns));
}

HRESULT CWasteBinNode::AddRows() {
  CLibrarySession* session = Session();
  IMCIndex* index = session->Index();
  ComPtr<IDistributionEnum> cids;
  HRESULT hr = index->EnumDistributions(IID_IDistributionEnum, cids.PutVoid());
  // CIDs come first, then packages, then schedules, and each group is read only if the one before
  // succeeded. After a failure the rows added so far stay in the list.
  if (SUCCEEDED(hr)) {
    hr = ForEachItem(cids.Get(), [&](IDistribution* cid) {
      HRESULT made = S_OK;
      auto item = std::make_unique<CCidItem>(&made, cid, index, session->StringFactory(), session);
      // The last argument marks the row as deleted, which cuts it down to two cells and to the
      // undelete command.
      if (item->IsLocked()) ResultView()->AddRow(std::make_unique<CCidResultItem>(this, std::move(item), true));
      return S_OK;
    });
  }
  ComPtr<IPackageEnum> packages;
  if (SUCCEEDED(hr)) hr = index->EnumPackages(IID_IPackageEnum, packages.PutVoid());
  if (SUCCEEDED(hr)) {
    hr = ForEachItem(packages.Get(), [&](IPackage* package) {
      HRESULT made = S_OK;
      auto item = std::make_unique<CPackageItem>(&made, package, index, session->StringFactory(), session);
      if (item->IsDeleted())
        ResultView()->AddRow(std::make_unique<CPackageResultItem>(this, std::move(item), true));
      return S_OK;
    });
  }
  if (SUCCEEDED(hr)) {
    hr = ForEachIndexSchedule(session, [&](IIndexSchedule* schedule) {
      auto item = std::make_unique<CScheduleItem>(schedule, index, session->StringFactory(), session);
      if (item->IsDeleted())
        ResultView()->AddRow(std::make_unique<CScheduleResultItem>(this, std::move(item), true));
      return S_OK;
    });
  }
  return hr;
}

// ---- Rows -------------------------------------------------------------------------------

CLibraryRowBase::CLibraryRowBase(CLibraryFolderNode* folder, int image, bool deleted)
    : CSnapinResultItem(folder->Session(), folder, image), session_(folder->Session()), deleted_(deleted) {}

HRESULT CLibraryRowBase::AddCommand(IContextMenuCallback* menu, UINT textId, UINT statusId, LONG command) const {
  return AddMenuCommand(menu, session_->Resources(), textId, statusId, command, SNAPIN_INSERT_TOP, 0);
}

HRESULT CLibraryRowBase::AddMenuItems(IContextMenuCallback* menu) {
  // What changes the library is offered only while it is being edited.
  if (!session_->IsEditing()) return S_OK;
  // A row in the waste bin offers nothing but undelete; the commands of its kind are for live rows
  // only.
  if (deleted_) return AddCommand(menu, IDS_MENU_UNDELETE, IDS_STATUS_UNDELETE, kCmdUndelete);
  return AddLiveMenuItems(menu);
}

HRESULT CLibraryRowBase::Move(bool into) {
  // This changes only the mark on the object itself. The row appears in its new folder when the
  // refresh below fills the lists again.
  const HRESULT hr = MoveToBin(into);
  if (FAILED(hr)) {
    session_->Message(IDS_UNDELETE_FAILED, {static_cast<unsigned long>(hr)}, MB_OK | MB_ICONERROR);
    return hr;
  }
  // The row is destroyed by the refresh: nothing of it is used after.
  CLibrarySession* session = session_;
  session->OnLibraryChanged(TRUE);
  return S_OK;
}

HRESULT CLibraryRowBase::OnDelete() {
  if (!session_->IsEditing() || deleted_) return S_FALSE;
  // Anything but a clear Yes, closing the question included, leaves the library as it is.
  if (AskDelete() != IDYES) return S_FALSE;
  // Must stay the last step, since this row may be gone when Move returns.
  return Move(true);
}

HRESULT CLibraryRowBase::OnCommand(LONG commandId) {
  if (!session_->IsEditing()) return S_FALSE;
  // A deleted row takes undelete and refuses everything else. On a live row undelete goes on to
  // OnLiveCommand, which does not know it and answers S_FALSE.
  if (deleted_) return commandId == kCmdUndelete ? Move(false) : S_FALSE;
  return OnLiveCommand(commandId);
}

// CID rows.

CCidResultItem::CCidResultItem(CLibraryFolderNode* folder, std::unique_ptr<CCidItem> cid, bool deleted)
    : CLibraryRowBase(folder, kImageInstallation, deleted), cid_(std::move(cid)) {
  std::string name, location, package, description;
  cid_->GetName(&name);
  cid_->GetLocation(&location);
  ComPtr<IPackage> pkg;
  // A CID that has no package, or whose owner is no IPackage, leaves the package cell empty.
  if (IUnknown* owner = cid_->GetPackage(); owner && SUCCEEDED(owner->QueryInterface(IID_IPackage, pkg.PutVoid()))) {
    HRESULT made = S_OK;
    // Made only to read the name and gone at the end of the block; it is given no session.
    CPackageItem item(&made, pkg.Get(), cid_->GetIndex(), cid_->GetStringFactory(), nullptr);
    item.GetName(&package);
  }
  cid_->GetDescription(&description);
  AddColumnValue(name);
  // The cells must match the columns of the list the row goes into: name and description in the
  // waste bin, or name, location, package and description in the installations folder.
  if (deleted) {
    AddColumnValue(description);
  } else {
    AddColumnValue(location);
    AddColumnValue(package);
    AddColumnValue(description);
  }
}

// Live and deleted CIDs have the same type, unlike packages and schedules.
GUID CCidResultItem::NodeType() const { return NODETYPE_CID_ITEM; }

// Gives back the button that was pressed, which OnDelete compares with IDYES.
int CCidResultItem::AskDelete() {
  std::string name;
  cid_->GetName(&name);
  return Session()->Message(IDS_DELETE_CID, {NarrowToWide(name)}, MB_YESNO | MB_ICONQUESTION);
}

HRESULT CCidResultItem::MoveToBin(bool into) { return into ? cid_->Lock() : cid_->Unlock(); }

HRESULT CCidResultItem::AddLiveMenuItems(IContextMenuCallback* menu) {
  HRESULT hr = AddCommand(menu, IDS_MENU_UPDATE_CID, IDS_STATUS_UPDATE_CID, kCmdUpdateCid);
  if (SUCCEEDED(hr)) hr = AddCommand(menu, IDS_MENU_UPDATE_CID_CHECKSUM, IDS_STATUS_UPDATE_CID_CHECKSUM,
                                     kCmdUpdateCidChecksum);
  if (SUCCEEDED(hr)) hr = AddCommand(menu, IDS_MENU_CID_PROPERTIES, IDS_STATUS_CID_PROPERTIES, kCmdCidProperties);
  return hr;
}

HRESULT CCidResultItem::OnDoubleClick() {
  if (Deleted()) return S_FALSE;
  // The sheet can be opened at any time, but it is told whether the library is being edited. Any
  // success code becomes S_OK below, and only a failure is passed on as it is.
  const HRESULT hr = Session()->ShowCidProperties(cid_.get(), Session()->IsEditing());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CCidResultItem::OnLiveCommand(LONG commandId) {
  // The two update commands deploy the same CID and differ only in the integrity check: this one
  // uses the setting stored for it, the next one checks all files.
  if (commandId == kCmdUpdateCid) return Session()->DeployCid(cid_->GetDistribution(), kIntegrityStoredSetting);
  if (commandId == kCmdUpdateCidChecksum) return Session()->DeployCid(cid_->GetDistribution(), kIntegrityAllFiles);
  if (commandId == kCmdCidProperties) return OnDoubleClick();
  return S_FALSE;
}

// Package rows.

CPackageResultItem::CPackageResultItem(CLibraryFolderNode* folder, std::unique_ptr<CPackageItem> package,
                                       bool deleted)
    : CLibraryRowBase(folder, kImagePackage, deleted), package_(std::move(package)) {
  HINSTANCE module = Session()->Resources();
  // Cells are filled by their column constant, in any order. One that nothing is written to stays
  // an empty string and still takes its place, so the cells after it do not move to the left.
  std::string cells[kPackageColumnCount];
  package_->GetName(&cells[kPkgName]);
  package_->GetIndexDescription(&cells[kPkgDescription]);
  // The waste bin's list has two columns, so the other cells are neither worked out nor added.
  if (deleted) {
    AddColumnValue(cells[kPkgName]);
    AddColumnValue(cells[kPkgDescription]);
    return;
  }
  package_->FormatVersionText(WideToNarrow(UiLoadString(module, IDS_VERSION)),
                              WideToNarrow(UiLoadString(module, IDS_LATEST_VERSION)), &cells[kPkgVersion]);
  cells[kPkgSubscribed] = YesNo(module, package_->IsSubscribed());
  cells[kPkgHasCids] = YesNo(module, Session()->PackageHasCids(package_->GetPackage()));
  // This goes through the packages of the index until it finds one based on this package, and it
  // does so for each live row that is made.
  cells[kPkgUsedByCustomised] = YesNo(module, UsedByCustomised(package_->GetIndex(), package_->GetPackage()));
  cells[kPkgPublished] = YesNo(module, package_->IsPublished());
  cells[kPkgDownloaded] = YesNo(module, package_->IsComplete());
  package_->GetPlatformsText(&cells[kPkgPlatform]);
  package_->GetPackageTypeName(&cells[kPkgType]);
  package_->GetIssueTimeText(&cells[kPkgTimeIssued], TRUE);
  // Added in index order, so the constants must follow the order of kPackageColumns.
  for (const std::string& cell : cells) AddColumnValue(cell);
}

GUID CPackageResultItem::NodeType() const {
  // Tested first, so a customised package in the waste bin has the deleted type and not the
  // customised one.
  if (Deleted()) return NODETYPE_DELETED_PACKAGE_ITEM;
  return package_->GetBasePackage() ? NODETYPE_CUSTOM_PACKAGE_ITEM : NODETYPE_PACKAGE_ITEM;
}

HRESULT CPackageResultItem::OnQueryRename(int column) {
  return Session()->IsEditing() && !Deleted() && (column == kPkgName || column == kPkgDescription) ? S_OK
                                                                                                    : S_FALSE;
}

HRESULT CPackageResultItem::OnRename(int column, const std::u16string& text) {
  // The same test as for the query, so a rename is refused even if nobody asked first. After it
  // the column is either the name or the description, which is why the next choice needs only one
  // comparison.
  if (OnQueryRename(column) != S_OK) return S_FALSE;
  const std::string narrow = WideToNarrow(text);
  const HRESULT hr = column == kPkgName ? package_->SetName(narrow) : package_->SetDescription(narrow);
  if (FAILED(hr)) return hr;
  // The cell is changed in place and no refresh is started, so the row lives on. The state set
  // next is the one in which the root offers commit.
  SetCell(column, narrow);
  Session()->SetEditState(kStateChanged);
  return S_OK;
}

int CPackageResultItem::AskDelete() {
  std::string name;
  package_->GetName(&name);
  return Session()->Message(IDS_DELETE_PACKAGE, {NarrowToWide(name)}, MB_YESNO | MB_ICONQUESTION);
}

HRESULT CPackageResultItem::MoveToBin(bool into) {
  int mark = 0;
  // For a package the waste bin is a mark on the package, set or cleared here. The last argument
  // has to be supplied, but its value is not used.
  return SetWasteBinMark(package_->GetPackage(), into ? TRUE : FALSE, &mark);
}

HRESULT CPackageResultItem::AddLiveMenuItems(IContextMenuCallback* menu) {
  const bool subscribed = package_->IsSubscribed();
  const bool published = package_->IsPublished();
  // Compared with S_OK because S_FALSE, the usual COM answer for no, would also pass SUCCEEDED.
  const bool extension = package_->GetPackage()->IsExtension() == S_OK;
  HRESULT hr = S_OK;
  // Once adding has failed, later calls do nothing and the first error is returned.
  const auto add = [&](bool offered, UINT text, UINT status, LONG command) {
    if (offered && SUCCEEDED(hr)) hr = AddCommand(menu, text, status, command);
  };
  // A package that is subscribed, not published, no extension and deployable gets five commands:
  // unsubscribe, publish, the two for adding CIDs, and the customised copy.
  add(!subscribed, IDS_MENU_SUBSCRIBE, IDS_STATUS_SUBSCRIBE, kCmdSubscribe);
  add(subscribed, IDS_MENU_UNSUBSCRIBE, IDS_STATUS_UNSUBSCRIBE, kCmdUnsubscribe);
  add(subscribed && !published, IDS_MENU_PUBLISH, IDS_STATUS_PUBLISH, kCmdPublish);
  add(published, IDS_MENU_STOP_PUBLISHING, IDS_STATUS_STOP_PUBLISHING, kCmdStopPublishing);
  // The deploy test runs only for a subscribed package, as the left side is evaluated first.
  const bool deployable = subscribed && package_->TestDeployAttributes() == S_OK;
  add(deployable, IDS_MENU_ADD_CID, IDS_STATUS_ADD_CID, kCmdAddCid);
  add(deployable, IDS_MENU_MULTIPLE_CIDS, IDS_STATUS_MULTIPLE_CIDS, kCmdMultipleCids);
  add(subscribed && !extension, IDS_MENU_CUSTOMISED_COPY, IDS_STATUS_CUSTOMISED_COPY, kCmdCustomisedCopy);
  return hr;
}

HRESULT CPackageResultItem::OnLiveCommand(LONG commandId) {
  HRESULT hr = S_FALSE;
  switch (commandId) {
    case kCmdSubscribe: hr = package_->Subscribe(); break;
    case kCmdUnsubscribe: hr = package_->Unsubscribe(); break;
    case kCmdPublish: hr = package_->Publish(); break;
    case kCmdStopPublishing: hr = package_->StopPublishing(); break;
    // From here on the cases return directly and skip the refresh below, which serves the four
    // commands that change the package's own state. Any success code becomes S_OK.
    case kCmdAddCid: {
      const HRESULT added = Session()->AddCid(package_.get());
      return FAILED(added) ? added : S_OK;
    }
    case kCmdMultipleCids: {
      const HRESULT added = Session()->AddMultipleCids(package_.get());
      return FAILED(added) ? added : S_OK;
    }
    case kCmdCustomisedCopy: {
      // The cast holds because the row's constructor accepts only a CLibraryFolderNode as its
      // folder.
      const HRESULT made = Session()->NewCustomisedPackage(package_.get(), static_cast<CLibraryFolderNode*>(Parent()));
      return FAILED(made) ? made : S_OK;
    }
    default: return S_FALSE;  // the wizards' commands are wired where the wizards are built
  }
  // S_FALSE is no failure, so a command that answers with it is still followed by the refresh and
  // reported as S_OK.
  if (FAILED(hr)) return hr;
  CLibrarySession* session = Session();
  session->OnLibraryChanged(TRUE);
  return S_OK;
}

HRESULT CPackageResultItem::OnDoubleClick() { return Deleted() ? S_OK : ShowProperties(); }

HRESULT CPackageResultItem::ShowProperties() {
  CLibrarySession* session = Session();
  std::string name;
  package_->GetName(&name);
  std::u16string caption;
  UiFormatString(session->Resources(), IDS_PROPERTIES_CAPTION, {NarrowToWide(name)}, &caption);
  bool applied = false;
  {
    // The sheet works on this row's package, which the refresh may destroy together with the row.
    // The block ends the sheet's life before that, and only the applied flag is carried out of it.
    CPackageSettingsSheet sheet(caption, session->GetMainWindow(), session->IsEditing(), package_->IsCustomised(),
                                package_.get(), session, session->Resources());
    sheet.DoModal();
    applied = sheet.IsApplied() != FALSE;
  }
  if (!applied) return S_FALSE;
  // Changes applied while editing start a refresh, and its result is returned without touching the
  // row again. Without editing there is a warning and no refresh.
  if (session->IsEditing()) return session->OnLibraryChanged(TRUE);
  session->Message(IDS_NOT_LOCKED_CHANGES_LOST, {}, MB_OK | MB_ICONWARNING);
  return S_FALSE;
}

// Schedule rows.

CScheduleResultItem::CScheduleResultItem(CLibraryFolderNode* folder, std::unique_ptr<CScheduleItem> schedule,
                                         bool deleted)
    : CLibraryRowBase(folder, kImageSchedule, deleted), schedule_(std::move(schedule)) {
  std::string name, description;
  schedule_->GetName(&name);
  schedule_->GetDescription(&description);
  AddColumnValue(name);
  AddColumnValue(description);
}

GUID CScheduleResultItem::NodeType() const {
  return Deleted() ? NODETYPE_DELETED_SCHEDULE_ITEM : NODETYPE_SCHEDULE_ITEM;
}

// The cell follows only when the schedule has accepted the name. No refresh is started, so the row
// survives the call, as it must while a properties sheet is holding it.
HRESULT CScheduleResultItem::SetName(const std::string& text) {
  const HRESULT hr = schedule_->SetName(text);
  if (SUCCEEDED(hr)) SetCell(0, text);
  return hr;
}

HRESULT CScheduleResultItem::SetDescription(const std::string& text) {
  const HRESULT hr = schedule_->SetDescription(text);
  if (SUCCEEDED(hr)) SetCell(1, text);
  return hr;
}

INT_PTR CScheduleResultItem::ShowProperties(BOOL editable, HWND parent, BOOL* changed) {
  // The caller may pass null. Otherwise the flag starts as FALSE and is set from the sheet once it
  // has closed.
  if (changed) *changed = FALSE;
  CLibrarySession* session = Session();
  std::string name;
  schedule_->GetName(&name);
  std::u16string caption;
  // If the caption cannot be formatted, the bare name is used, so the sheet still has a title.
  if (!UiFormatString(session->Resources(), IDS_PROPERTIES_CAPTION, {NarrowToWide(name)}, &caption))
    caption = NarrowToWide(name);
  INT_PTR answer = IDCANCEL;
  BOOL applied = FALSE;
  {
    // The sheet holds a pointer to this row, so it has to be gone before the refresh below. What
    // is needed from it is read before the block ends.
    CSchedulePropertySheet sheet(caption, parent, editable, this, session->StringFactory(), session->LocaleId(),
                                 session);
    answer = RunScheduleSheet(&sheet);
    applied = sheet.IsApplied();
    if (changed) *changed = sheet.IsChanged();
  }
  // Being changed and being applied are separate answers: the caller is told of the first, but
  // only the second leads to a refresh or a warning.
  if (!applied) return answer;
  if (editable) {
    // The refresh makes the folder's rows again: nothing of this row is
    // used after it.
    session->OnLibraryChanged(TRUE);
  } else {
    session->Message(IDS_NOT_LOCKED_CHANGES_LOST, {}, MB_OK | MB_ICONWARNING);
  }
  return answer;
}

HRESULT CScheduleResultItem::OnDoubleClick() {
  if (Deleted()) return S_FALSE;
  // The answer is not needed, and the row may have been destroyed by the refresh, so nothing of it
  // is used after this call.
  ShowProperties(Session()->IsEditing(), nullptr, nullptr);
  return S_OK;
}

int CScheduleResultItem::AskDelete() {
  std::string name;
  schedule_->GetName(&name);
  return Session()->Message(IDS_DELETE_SCHEDULE, {NarrowToWide(name)}, MB_YESNO | MB_ICONQUESTION);
}

// A schedule in the waste bin stays in the index with its deleted state set, so it can be brought
// back from there.
HRESULT CScheduleResultItem::MoveToBin(bool into) { return into ? schedule_->Delete() : schedule_->Undelete(); }
