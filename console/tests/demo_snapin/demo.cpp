// The demo snap-in, for the console host's tests and pictures only: a root
// whose result pane is a hosted widget, and three folders whose lists can
// be filtered, sorted, renamed, deleted into the waste bin, pasted or
// dragged back, and edited on a property page. Its stream keeps the
// packages.
#include <memory>
#include <string>
#include <vector>

#include "console/core/componentdata.h"
#include "console/core/snapinmodule.h"
#include "console/tests/demo_snapin/demo.h"
#include "platform/com/comptr.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/resources.h"
#include "platform/ui/windows.h"
#include "storage/com/classreg.h"
#include "storage/com/module.h"
#include "storage/com/registrations.h"
#include "storage/nodes/node.h"
#include "storage/nodes/nodehelpers.h"

extern const UiResourceTable kDemoResources;

MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
MODULE_EXPORT HRESULT DllCanUnloadNow();
MODULE_EXPORT HRESULT DllRegisterServer();
MODULE_EXPORT HRESULT DllUnregisterServer();
// For the tests: what the hosted widget's sink heard, and how many items live.
MODULE_EXPORT LONG DemoWidgetEvents();
// These read plain globals that are not reset between tests, so a test should compare a count with
// its earlier value. The page handle is that of the package page set up last, also after it has
// closed.
MODULE_EXPORT LONG DemoPropertyChanges();
MODULE_EXPORT HWND DemoLastPage();
MODULE_EXPORT HWND DemoStartPage();

namespace {

constexpr CLSID CLSID_Demo = MakeGuid("{D0594B1E-6DD1-474F-97D2-0E3FE67F6A7A}");
constexpr GUID NODETYPE_DEMO_ROOT = MakeGuid("{08038B81-9F3D-4F54-AE13-18B9D31DA3F8}");
constexpr GUID NODETYPE_DEMO_FOLDER = MakeGuid("{CDD85FBA-73F9-449B-BF60-C43D23DCBD1D}");
constexpr GUID NODETYPE_DEMO_ITEM = MakeGuid("{5C72F61B-79FE-45BE-97E6-1B15B426B3EF}");
constexpr char16_t kStartPage[] = u"Demo.StartPage";
constexpr LONG kAddPackage = 1;
constexpr LONG kUndelete = 113;
// The images of the snap-in, by index.
constexpr int kFolder = 0, kFolderOpen = 1, kItem = 2, kLeaf = 3;

// Set by g_startup when the module is loaded; strings, icons, dialogs and menu texts are all
// looked up through it.
HINSTANCE g_module = nullptr;
LONG g_widgetEvents = 0;
LONG g_propertyChanges = 0;
HWND g_lastPage = nullptr;
HWND g_startPage = nullptr;

std::string ResourceText(UINT id) { return WideToNarrow(UiLoadString(g_module, id)); }

struct Package {
  std::string name;
  std::string version;
  std::string description;
};
// The rows of a new console. LoadState removes them before it adds those of the stream.
const Package kPackages[] = {
    {"Anti-virus engine", "4.2", "Scans files when they are opened"},
    {"Virus definitions", "2024.06", "Daily signature updates"},
    {"Mail scanner", "1.9", "Checks mail attachments"},
    {"Management agent", "3.0", "Reports to the console"},
};

class CDemoSnapin;
class CDemoFolder;

class CDemoRow final : public CSnapinResultItem {
 public:
  // A row's deleted state is fixed here and steers what it allows: a live row can be renamed,
  // deleted and edited, a deleted one undeleted or pasted back. Changing the state therefore means
  // replacing the object, which CDemoFolder::Move does.
  CDemoRow(CSnapinComponentData* owner, CDemoFolder* folder, const Package& package, bool deleted);
  GUID NodeType() const override { return NODETYPE_DEMO_ITEM; }
  HRESULT OnSelect(BOOL scopePane, BOOL selected) override;
  HRESULT OnQueryRename(int column) override { return deleted_ || column == 1 ? S_FALSE : S_OK; }
  HRESULT OnRename(int column, const std::u16string& text) override;
  HRESULT OnDelete() override;
  HRESULT OnQueryPages() override { return deleted_ ? S_FALSE : S_OK; }
  HRESULT OnCreatePages(IPropertySheetCallback* sheet, LONG_PTR handle) override;
  HRESULT OnPropertyChange(LPARAM param) override;
  // The console runs the default verb.
  HRESULT OnDoubleClick() override { return S_FALSE; }
  // A live row adds nothing of its own to the menu; Undelete appears on rows in the waste bin.
  HRESULT AddMenuItems(IContextMenuCallback* menu) override {
    return deleted_ ? AddMenuCommand(menu, g_module, IDS_MENU_UNDELETE, IDS_STATUS_UNDELETE, kUndelete,
                                     SNAPIN_INSERT_TOP, 0)
                    : S_OK;
  }
  HRESULT OnCommand(LONG command) override;
  bool Deleted() const { return deleted_; }
  CDemoFolder* Folder() const { return folder_; }
  Package Data() const {
    return {Column(0)->Narrow(), Column(1)->Narrow(), Column(2)->Narrow()};
  }

 private:
  CDemoFolder* folder_;
  bool deleted_;
};

class CDemoFolder final : public CSnapinScopeNode {
 public:
  enum Kind { Packages, Schedules, WasteBin };
  CDemoFolder(CSnapinComponentData* owner, CSnapinItem* parent, Kind kind)
      : CSnapinScopeNode(owner, parent, ResourceText(kind == Packages ? IDS_PACKAGES : kind == Schedules ? IDS_SCHEDULES
                                                                                                  : IDS_WASTE_BIN),
                         kFolder, kFolderOpen),
        kind_(kind) {
    auto view = std::make_unique<CSnapinResultView>(this, DisplayNameW(), kind == Packages ? SNAPIN_VIEW_FILTER : 0);
    view->AddColumnId(g_module, IDS_COLUMN_NAME, 0, 170);
    // Schedules have no version. The row constructor leaves out the cell under the same condition,
    // and the two must stay in step, or descriptions would stand under the wrong heading.
    if (kind != Schedules) view->AddColumnId(g_module, IDS_COLUMN_VERSION, 0, 80);
    view->AddColumnId(g_module, IDS_COLUMN_DESCRIPTION, 0, 260);
    SetResultView(std::move(view));
    // The folders have no subfolders, so there is nothing left to build.
    SetChildrenBuilt(true);
  }
  GUID NodeType() const override { return NODETYPE_DEMO_FOLDER; }
  HRESULT BuildChildren() override { return S_OK; }
  // Paste is enabled for the packages alone, matching OnQueryPaste. The status text counts the
  // rows of the view: with the four starting packages it reads "4 items".
  HRESULT OnSelect(BOOL, BOOL selected) override {
    if (!selected) return S_OK;
    IConsoleHost* host = Owner()->Host();
    host->SetVerbState(SNAPIN_VERB_REFRESH, SNAPIN_VERB_ENABLED, TRUE);
    if (kind_ == Packages) host->SetVerbState(SNAPIN_VERB_PASTE, SNAPIN_VERB_ENABLED, TRUE);
    const std::u16string count = NarrowToWide(std::to_string(ResultView()->Rows().size()));
    host->SetStatusText(DisplayNameW().c_str(), (count + u" items").c_str(), u"Demo library");
    return S_OK;
  }
  HRESULT OnRefresh() override { return ResultView()->ApplyFilters(Owner()->Host()); }
  HRESULT OnShow(BOOL show, HSCOPEITEM) override {
    // A hide clears the pointer only while it still names this folder. If the console shows the
    // new folder before it hides the old one, the late hide must not wipe out the newer entry.
    if (show) shown_ = this;
    else if (shown_ == this) shown_ = nullptr;
    return S_OK;
  }
  static CDemoFolder* ShownFolder() { return shown_; }
  // Only the packages take back what the waste bin holds.
  HRESULT OnQueryPaste(CSnapinItem* source) override {
    // The kind is tested before the cast because a scope node is not a CDemoRow. The cast of a
    // result item holds since Add puts nothing but CDemoRow objects into these lists.
    auto* row = source->Kind() == SNAPIN_RESULT_ITEM ? static_cast<CDemoRow*>(source) : nullptr;
    return kind_ == Packages && row && row->Deleted() ? S_OK : S_FALSE;
  }
  HRESULT OnPaste(CSnapinItem* source, BOOL) override;
  HRESULT AddMenuItems(IContextMenuCallback* menu) override {
    return kind_ == Packages ? AddMenuCommand(menu, g_module, IDS_MENU_ADD_PACKAGE, IDS_STATUS_ADD_PACKAGE,
                                              kAddPackage, SNAPIN_INSERT_NEW, 0)
                             : S_OK;
  }
  HRESULT OnCommand(LONG command) override;

  // Adds to the list alone: it neither inserts the row into the console's pane nor marks the state
  // dirty. Callers that act for the user do both themselves, while CreateRoot and LoadState want
  // neither.
  CDemoRow* Add(const Package& package, bool deleted) {
    return static_cast<CDemoRow*>(
        ResultView()->AddRow(std::make_unique<CDemoRow>(Owner(), this, package, deleted)));
  }
  // Moves a row into another folder; the row object goes, a new one comes.
  void Move(CDemoRow* row, CDemoFolder* to, bool deleted);
  Kind FolderKind() const { return kind_; }
  ~CDemoFolder() override {
    // Move and OnCommand compare with this pointer and must not find a destroyed folder in it.
    if (shown_ == this) shown_ = nullptr;
  }

 private:
  Kind kind_;
  // The folder whose list the console shows now.
  static inline CDemoFolder* shown_ = nullptr;
};

class CDemoRoot final : public CSnapinScopeNode, public HostedWidgetSink {
 public:
  explicit CDemoRoot(CSnapinComponentData* owner) : CSnapinScopeNode(owner, nullptr, ResourceText(IDS_DEMO_NAME), kLeaf) {}
  GUID NodeType() const override { return NODETYPE_DEMO_ROOT; }
  HRESULT BuildChildren() override;
  HRESULT GetResultWidget(std::u16string* progId) override {
    *progId = kStartPage;
    return S_OK;
  }
  // Makes this root the sink of the widget, so that the events StartPageNotify fires arrive in
  // OnWidgetEvent.
  HRESULT OnWidgetReady(HWND widget) override { return AdviseWidget(widget, this); }
  void OnWidgetEvent(HWND, LONG dispatchId) override {
    // Counts events of any id, also those that do not lead to a jump. The jump is skipped while
    // the packages folder has no host id.
    ++g_widgetEvents;
    // The start page's button opens the packages.
    if (dispatchId == 1 && packages_ && packages_->HostId()) Owner()->Host()->SelectScopeItem(packages_->HostId());
  }
  CDemoFolder* Packages() const { return packages_; }
  CDemoFolder* Bin() const { return bin_; }

 private:
  // Both point at children that the base class owns through AddChild; they are null until
  // BuildChildren has run.
  CDemoFolder* packages_ = nullptr;
  CDemoFolder* bin_ = nullptr;
};

class CDemoSnapin final : public CSnapinComponentData {
 public:
  CDemoSnapin() : CSnapinComponentData(CLSID_Demo) {}
  HRESULT Initialize(IConsoleHost* host) override {
    const HRESULT hr = CSnapinComponentData::Initialize(host);
    if (FAILED(hr)) return hr;
    const UINT icons[] = {IDI_FOLDER, IDI_FOLDER_OPEN, IDI_ITEM, IDI_LEAF};
    // The position in the array is the image index, so the order must match kFolder, kFolderOpen,
    // kItem and kLeaf: IDI_ITEM at position 2 is what kItem asks for.
    for (LONG i = 0; i < 4; ++i) host->SetImage(i, LoadIconW(g_module, MAKEINTRESOURCEW(icons[i])));
    return S_OK;
  }
  CDemoRoot* DemoRoot() const { return static_cast<CDemoRoot*>(Root()); }

 protected:
  std::unique_ptr<CSnapinScopeNode> CreateRoot() override {
    auto root = std::make_unique<CDemoRoot>(this);
    // The children are built at once and not on demand, because the loop below needs Packages(),
    // which is null before this call.
    root->BuildChildren();
    root->SetChildrenBuilt(true);
    for (const Package& p : kPackages) root->Packages()->Add(p, false);
    return root;
  }
  // The stream: a node tree with one child per package (key 1, 2, ...),
  // each with its name (1), version (2) and description (3).
  HRESULT LoadState(IinStream* stream) override {
    ComPtr<IRHSNode> node;
    HRESULT hr = stream->ReadObject(IID_IRHSNode, node.PutVoid());
    if (FAILED(hr)) return hr;
    // A stream can yield no object without reporting a failure, and the reads below need a node.
    if (!node) return E_INVALIDARG;
    LONG count = 0;
    node->GetChildCount(&count);
    CDemoFolder* packages = DemoRoot()->Packages();
    while (!packages->ResultView()->Rows().empty()) packages->ResultView()->RemoveRow(packages->ResultView()->Rows().front().get());
    // Relies on the keys running from 1 without gaps, as SaveState numbers them. With two packages
    // it reads 1/1, 1/2, 1/3 and then 2/1, 2/2, 2/3; a field that cannot be read ends the load
    // with its error.
    for (LONG i = 1; i <= count; ++i) {
      Package p;
      for (LONG field = 1; field <= 3; ++field) {
        char text[256] = {};
        ULONG length = 0;
        hr = GetNodePathValue(node.Get(), HSGetString08(text, sizeof text, &length), {i, field});
        if (FAILED(hr)) return hr;
        (field == 1 ? p.name : field == 2 ? p.version : p.description) = text;
      }
      packages->Add(p, false);
    }
    // The lists now match the stream, so there is nothing to save yet.
    SetDirty(false);
    return S_OK;
  }
  // Writes the packages only; schedules and the waste bin are not kept.
  HRESULT SaveState(IoutStream* stream) override {
    ComPtr<IWHSNode> node;
    HRESULT hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid());
    LONG i = 0;
    for (const auto& row : DemoRoot()->Packages()->ResultView()->Rows()) {
      ++i;
      // Fields count from 1 and columns from 0: the description of the second package is Column(2)
      // and goes to 2/3. Testing hr before each write makes the first failure, including a failed
      // creation of the node, skip the writes of all later rows too.
      for (LONG field = 1; SUCCEEDED(hr) && field <= 3; ++field) {
        hr = SetNodePathValue(node.Get(), HSSetString08(row->Column(size_t(field - 1))->Narrow().c_str()), {i, field});
      }
    }
    if (SUCCEEDED(hr)) hr = stream->WriteObject(node.Get());
    return hr;
  }
};

// The cast holds because the items of this module are created by a CDemoSnapin, which passes
// itself as their owner.
CDemoSnapin* OwnerOf(const CSnapinItem* item) { return static_cast<CDemoSnapin*>(item->Owner()); }

// ---- The rows -----------------------------------------------------------------------

CDemoRow::CDemoRow(CSnapinComponentData* owner, CDemoFolder* folder, const Package& package, bool deleted)
    : CSnapinResultItem(owner, folder, deleted ? kLeaf : kItem), folder_(folder), deleted_(deleted) {
  AddColumnValue(package.name);
  if (folder->FolderKind() != CDemoFolder::Schedules) AddColumnValue(package.version);
  AddColumnValue(package.description);
}

HRESULT CDemoRow::OnSelect(BOOL, BOOL selected) {
  if (!selected) return S_OK;
  IConsoleHost* host = Owner()->Host();
  // Copy and cut are offered on deleted rows too, since that is how a row gets from the waste bin
  // back to the packages. The verbs below would be refused there.
  for (DWORD verb : {SNAPIN_VERB_COPY, SNAPIN_VERB_CUT}) host->SetVerbState(verb, SNAPIN_VERB_ENABLED, TRUE);
  if (!deleted_) {
    for (DWORD verb : {SNAPIN_VERB_DELETE, SNAPIN_VERB_RENAME, SNAPIN_VERB_PROPERTIES}) {
      host->SetVerbState(verb, SNAPIN_VERB_ENABLED, TRUE);
    }
    host->SetDefaultVerb(SNAPIN_VERB_PROPERTIES);
  }
  host->SetStatusText(DisplayNameW().c_str(), nullptr, nullptr);
  return S_OK;
}

HRESULT CDemoRow::OnRename(int column, const std::u16string& text) {
  // The name may not become empty; the console is told S_FALSE and the old text stays.
  if (text.empty() && column == 0) return S_FALSE;
  SetCell(column, WideToNarrow(text));
  Owner()->SetDirty(true);
  return S_OK;
}

HRESULT CDemoRow::OnDelete() {
  CDemoFolder* bin = OwnerOf(this)->DemoRoot()->Bin();
  // Move destroys this row, so no member may be touched after it.
  folder_->Move(this, bin, true);
  return S_OK;
}

HRESULT CDemoRow::OnCommand(LONG command) {
  if (command != kUndelete || !deleted_) return S_FALSE;
  // The target is worked out before the call, as this row no longer exists when Move returns.
  folder_->Move(this, OwnerOf(this)->DemoRoot()->Packages(), false);
  return S_OK;
}

// The page of a package: its name and description.
class CPackagePage final : public ISnapinPropertyPage, public CObjectBase {
 public:
  // Keeps the row's cookie and not its pointer, because the row can be moved away, and so
  // destroyed, while the page is open. The host is counted for the life of the page and released
  // in the destructor.
  CPackagePage(CDemoRow* row, IConsoleHost* host, LONG_PTR handle) : cookie_(row->Cookie()), owner_(row->Owner()),
                                                                      host_(host), handle_(handle) {
    host_->AddRef();
  }
  ~CPackagePage() override { host_->Release(); }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISnapinPropertyPage>(this, riid); }
  HRESULT GetPage(HINSTANCE* module, UINT* templateId, BSTR* title) override {
    *module = g_module;
    *templateId = IDD_PACKAGE;
    *title = nullptr;
    return S_OK;
  }
  HRESULT OnInitPage(HWND page) override {
    g_lastPage = page;
    CDemoRow* row = Row();
    // The row went away between the request for the page and its first display.
    if (!row) return E_UNEXPECTED;
    SetDlgItemTextW(page, IDC_NAME, row->Column(0)->Wide().c_str());
    SetDlgItemTextW(page, IDC_DESCRIPTION, row->Column(2)->Wide().c_str());
    return S_OK;
  }
  HRESULT OnCommand(HWND page, int, WORD code) override {
    if (code == EN_CHANGE) UiPropertyPageChanged(page);
    return S_OK;
  }
  // Does not write to the row. It puts the texts into pending_ and sends its own address to the
  // item through the host; the version stays blank there because the page has no field for it.
  HRESULT OnApply(HWND page) override {
    WCHAR name[256], description[256];
    GetDlgItemTextW(page, IDC_NAME, name, 256);
    GetDlgItemTextW(page, IDC_DESCRIPTION, description, 256);
    if (!name[0]) return S_FALSE;  // a package has a name
    // The item hears of the change on the console's thread, as the
    // console's own pages tell theirs.
    pending_ = {WideToNarrow(name), "", WideToNarrow(description)};
    // The address is that of a CPackagePage, and OnPropertyChange must cast back to exactly that
    // type, since a pointer to one of the base classes may differ. An answer other than S_OK
    // counts as a refused apply.
    return host_->PropertyChangeNotify(handle_, reinterpret_cast<LPARAM>(this)) == S_OK ? S_OK : S_FALSE;
  }
  HRESULT OnCancel(HWND) override { return S_OK; }
  const Package& Pending() const { return pending_; }

 private:
  // Looks the row up anew on each use and gives null when the cookie names nothing any more or
  // names an item of another kind.
  CDemoRow* Row() const {
    CSnapinItem* item = owner_->ItemOf(cookie_);
    return item && item->Kind() == SNAPIN_RESULT_ITEM ? static_cast<CDemoRow*>(item) : nullptr;
  }
  ULONG_PTR cookie_;
  CSnapinComponentData* owner_;
  IConsoleHost* host_;
  LONG_PTR handle_;
  Package pending_;
};

HRESULT CDemoRow::OnCreatePages(IPropertySheetCallback* sheet, LONG_PTR handle) {
  // Adopts the creation reference and drops it on return, so the page lives on through the
  // reference the sheet takes.
  auto page = ComPtr<CPackagePage>::Adopt(new CPackagePage(this, Owner()->Host(), handle));
  return sheet->AddPage(page.Get());
}

HRESULT CDemoRow::OnPropertyChange(LPARAM param) {
  ++g_propertyChanges;
  // The parameter is the page that called PropertyChangeNotify, so it is read here and not stored.
  const auto* page = reinterpret_cast<const CPackagePage*>(param);
  SetCell(0, page->Pending().name);
  // Column 1 is passed over: the page does not edit it, and the blank version in Pending() must
  // not replace the real one.
  SetCell(2, page->Pending().description);
  Owner()->SetDirty(true);
  // A row without a host id is not in the console's pane and needs no redraw.
  if (HostId()) Owner()->Host()->UpdateResultItem(HostId(), -1);
  return S_OK;
}

// ---- The folders --------------------------------------------------------------------------

void CDemoFolder::Move(CDemoRow* row, CDemoFolder* to, bool deleted) {
  // The data and the host id are copied out first, because RemoveRow destroys the row they come
  // from.
  const Package package = row->Data();
  const HRESULTITEM shownRow = row->HostId();
  ResultView()->RemoveRow(row);  // the row is gone; its cookie names nothing any more
  if (shownRow) Owner()->Host()->DeleteResultItem(shownRow);
  CDemoRow* moved = to->Add(package, deleted);
  // A row is inserted into the pane only if its folder is the one shown. Deleting "Mail scanner"
  // from the shown packages takes its line out of the pane and adds a row to the bin's list, which
  // appears when the bin is opened.
  if (to == ShownFolder()) to->ResultView()->InsertRow(Owner()->Host(), moved);
  Owner()->SetDirty(true);
}

HRESULT CDemoFolder::OnPaste(CSnapinItem* source, BOOL) {
  // Relies on the check in OnQueryPaste that the source is a deleted row. Move destroys the source
  // and builds a live row here, so the source must not be used afterwards.
  auto* row = static_cast<CDemoRow*>(source);
  row->Folder()->Move(row, this, false);
  return S_OK;
}

HRESULT CDemoFolder::OnCommand(LONG command) {
  if (command != kAddPackage || kind_ != Packages) return S_FALSE;
  CDemoRow* row = Add({ResourceText(IDS_NEW_PACKAGE), "1.0", ""}, false);
  Owner()->SetDirty(true);
  // When another folder is shown, the new package just joins the list and is seen at the next
  // display.
  return this == ShownFolder() ? ResultView()->InsertRow(Owner()->Host(), row) : S_OK;
}

HRESULT CDemoRoot::BuildChildren() {
  // AddChild takes ownership and returns the bare pointer that is kept here.
  packages_ = static_cast<CDemoFolder*>(AddChild(std::make_unique<CDemoFolder>(Owner(), this, CDemoFolder::Packages)));
  auto* schedules = static_cast<CDemoFolder*>(
      AddChild(std::make_unique<CDemoFolder>(Owner(), this, CDemoFolder::Schedules)));
  // The version is empty and never becomes a cell, as the row constructor leaves it out for this
  // folder.
  schedules->Add({"Nightly", "", "Every day at 02:00"}, false);
  schedules->Add({"Weekly", "", "Sundays at 04:00"}, false);
  bin_ = static_cast<CDemoFolder*>(AddChild(std::make_unique<CDemoFolder>(Owner(), this, CDemoFolder::WasteBin)));
  return S_OK;
}

// ---- The start page: a widget of the table of hosted widgets -----------------------------

void StartPageNotify(HWND dialog, int id, WORD code, void*) {
  // The parent of the dialog is the pane that MakeStartPage returned as the widget, and the sink
  // is advised on that pane. Event 1 is the one OnWidgetEvent answers by opening the packages.
  if (id == IDC_OPEN && code == BN_CLICKED) UiFireWidgetEvent(GetParent(dialog), 1);
}

HWND MakeStartPage(HWND parent, void*) {
  const HWND pane = UiCreatePane(parent);
  if (!pane) return nullptr;
  g_startPage = UiCreateDialog(g_module, IDD_START, pane, StartPageNotify, nullptr);
  if (!g_startPage) return nullptr;
  ShowWindow(g_startPage, SW_SHOW);
  // Returns the pane and not the dialog inside it, which is why StartPageNotify has to go up to
  // the parent.
  return pane;
}

// ---- The module ------------------------------------------------------------------------------

struct Startup {
  Startup() {
    // Runs while the module is being loaded, before a caller can reach the exports. The module
    // handle comes first because the resource registration below uses it.
    g_module = UiModuleOf(reinterpret_cast<const void*>(&DllGetClassObject));
    classes = ReadStorageRegistrations();
    UiRegisterResources(g_module, &kDemoResources);
    UiRegisterHostedWidget(kStartPage, MakeStartPage, nullptr);
  }
  ~Startup() {
    // The maker function and the resource table lie in this module, so both registrations have to
    // go before it is unloaded.
    UiRegisterHostedWidget(kStartPage, nullptr, nullptr);
    UiRemoveResources(g_module);
  }
  int classes = 0;
} g_startup;

SnapinRegistration Registration(const std::string& name) {
  // The returned record holds a bare pointer to the name, so the text has to outlive this call. It
  // stays valid until the next call replaces it; a record should be used up before another one is
  // made.
  static std::string kept;
  kept = name;
  return SnapinRegistration{CLSID_Demo, "Demo snap-in", "Demo.Snapin", "Demo.Snapin.1", kept.c_str(), nullptr, 0};
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return GetSnapinClassObject<CDemoSnapin>(clsid, CLSID_Demo, riid, ppv);
}

// The module may go once no object derived from CObjectBase is left alive in it.
HRESULT DllCanUnloadNow() { return CObjectBase::ModuleObjectCount() < 1 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() { return RegisterSnapinClass(g_module, Registration(ResourceText(IDS_DEMO_NAME))); }

HRESULT DllUnregisterServer() { return UnregisterSnapinClass(Registration("")); }

LONG DemoWidgetEvents() { return g_widgetEvents; }
LONG DemoPropertyChanges() { return g_propertyChanges; }
HWND DemoLastPage() { return g_lastPage; }
HWND DemoStartPage() { return g_startPage; }
