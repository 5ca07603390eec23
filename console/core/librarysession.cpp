#include "console/core/librarysession.h"

#include <algorithm>
#include <cwctype>

#include "console/core/libraryimages.h"
#include "console/core/librarynodes.h"
#include "console/dialogs/items/routines.h"
#include "console/dialogs/credentials/changecredentialsdlg.h"
#include "console/dialogs/options/consoleoptions.h"
#include "console/dialogs/options/grantaccess.h"
#include "console/dialogs/options/securitypage.h"
#include "console/dialogs/saveprompthook.h"
#include "console/res/strings.h"
#include "console/wizards/schedule/schedulepages.h"
#include "engine/logon/credentials.h"
#include "hubexport/api/hubexp.h"
#include "libfiles/librarydb.h"
#include "platform/registry/registry.h"
#include "platform/ui/services.h"
#include "platform/ui/winuser.h"
#include "platform/win32/libloader.h"
#include "platform/win32/message.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"
#include "storage/db/dbinterfaces.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringholders.h"
#include "tasks/workerthread.h"

namespace {

// The key of the library settings node (the database's root) that the
// jobs take as their update flag: the automatic dial-up.
constexpr LONG kLibraryUpdateFlagKey = 8;
// An address inside this module.
const int kModuleAnchor = 0;
// How many recent libraries are kept.
constexpr int kRecentLibraries = 4;

// A share or drive path written with forward slashes takes backslashes; a
// native path of this computer ("/srv/Lib") is kept as it stands, since the
// scheduler accepts it only in that form.
std::u16string Backslashed(std::u16string path) {
  if (path.size() >= 2 && path[0] == u'/' && path[1] != u'/') return path;
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

std::u16string ReadText(IWHSNode* node, LONG key) {
  if (!node) return {};
  ComPtr<IRHSNode> child;
  if (FAILED(node->GetChild(key, IID_IRHSNode, child.PutVoid()))) return {};
  ComPtr<IRHSNodeData> data;
  if (FAILED(child->GetData(IID_IRHSNodeData, data.PutVoid()))) return {};
  ULONG length = 0;
  if (FAILED(data->GetString16(nullptr, 0, &length)) || length == 0) return {};
  std::u16string text(length, u'\0');
  if (FAILED(data->GetString16(reinterpret_cast<WCHAR*>(text.data()), length, &length))) return {};
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// The first half of the save, as a console operation: the library lock
// and the check that the stored database is the one opened.
class CSaveLibraryOperation final : public CWorkerThread {
 public:
  CSaveLibraryOperation(ILibraryDatabase* database, std::u16string path, IUnknown* generation)
      : database_(database), path_(std::move(path)), generation_(generation) {}
  ~CSaveLibraryOperation() override { StopThread(INFINITE); }
  HRESULT Run() override { return database_->LockUnchanged(path_, generation_, &retry, &lock); }
  BOOL retry = FALSE;
  ComPtr<IUnknown> lock;

 private:
  ILibraryDatabase* database_;
  std::u16string path_;
  IUnknown* generation_;
};

// The read of the database, as a console operation.
class CLoadLibraryOperation final : public CWorkerThread {
 public:
  CLoadLibraryOperation(ILibraryDatabase* database, std::u16string path, bool threaded)
      : CWorkerThread(threaded), database_(database), path_(std::move(path)) {}
  ~CLoadLibraryOperation() override { StopThread(INFINITE); }
  HRESULT Run() override { return database_->Read(path_, &format, &root, &generation); }
  LibraryFormat format;
  ComPtr<IWHSNode> root;
  ComPtr<IUnknown> generation;

 private:
  ILibraryDatabase* database_;
  std::u16string path_;
};

// What the monitor posts to the UI thread.
class CStatusCallback final : public IUiCallback, public CObjectBase {
 public:
  // The session stays alive until the UI thread has run the callback.
  CStatusCallback(CLibrarySession* session, std::u16string text, bool refresh)
      : session_(session), text_(std::move(text)), refresh_(refresh) {
    static_cast<ISnapinComponentData*>(session_)->AddRef();
  }
  ~CStatusCallback() override { static_cast<ISnapinComponentData*>(session_)->Release(); }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IUiCallback>(this, riid); }
  HRESULT Invoke(LPARAM) override;

 private:
  CLibrarySession* session_;
  std::u16string text_;
  bool refresh_;
};

}  // namespace

// ---- The views ----------------------------------------------------------------

CLibraryComponent::CLibraryComponent(CLibrarySession* session) : CSnapinComponent(session), session_(session) {
  session_->AddComponent(this);
}

CLibraryComponent::~CLibraryComponent() {
  session_->RemoveComponent(this);
  if (viewHost_) viewHost_->Release();
}

HRESULT CLibraryComponent::Initialize(IConsoleHost* host) {
  const HRESULT hr = CSnapinComponent::Initialize(host);
  if (SUCCEEDED(hr) && host && !viewHost_) {
    viewHost_ = host;
    viewHost_->AddRef();
  }
  return hr;
}

void CLibraryComponent::ShowStatus(const std::u16string& text) {
  status_ = text;
  if (viewHost_) viewHost_->SetStatusText(text.c_str(), u"", u"");
}

void CLibraryComponent::Refresh() {
  CSnapinScopeNode* node = Shown();
  if (!viewHost_ || !node || !node->ResultView()) return;
  node->ResultView()->SetupHeader(viewHost_);
  for (const auto& row : node->ResultView()->Rows()) row->SetHostId(0);
  node->ResultView()->ApplyFilters(viewHost_);
}

void CLibraryComponent::ResetLayout() {
  if (viewHost_ && Shown() && Shown()->ResultView()) viewHost_->ResetColumns();
}

namespace {

HRESULT CStatusCallback::Invoke(LPARAM) {
  if (refresh_) {
    session_->RefreshViews();
  } else {
    session_->ShowTaskStatus(text_);
  }
  return S_OK;
}

}  // namespace

// ---- The session --------------------------------------------------------------------

CLibrarySession::CLibrarySession(const CLSID& snapinClass, HINSTANCE resources, LibrarySessionServices services)
    : CSnapinComponentData(snapinClass), resources_(resources), services_(services) {
  CreateLocalInstance(CLSID_CHSNode, IID_IWHSNode, settings_.PutVoid());
  GetNativeStringFactory(CLSID_CWin32MBCSNativeStringStringFactory, factory_.Put());
}

CLibrarySession::~CLibrarySession() { StopTaskMonitor(); }

HRESULT CLibrarySession::Initialize(IConsoleHost* host) {
  const HRESULT hr = CSnapinComponentData::Initialize(host);
  if (FAILED(hr)) return hr;
  SetLibraryImages(host, resources_);
  StartTaskMonitor();
  return hr;
}

HRESULT CLibrarySession::Destroy() {
  StopTaskMonitor();
  index_.Reset();
  root_.Reset();
  generation_.Reset();
  return CSnapinComponentData::Destroy();
}

std::unique_ptr<CSnapinScopeNode> CLibrarySession::CreateRoot() { return std::make_unique<CLibraryRootNode>(this); }

CSnapinComponent* CLibrarySession::NewComponent() { return new CLibraryComponent(this); }

void CLibrarySession::AddComponent(CLibraryComponent* component) {
  std::lock_guard guard(componentsLock_);
  components_.insert(component);
}

void CLibrarySession::RemoveComponent(CLibraryComponent* component) {
  std::lock_guard guard(componentsLock_);
  components_.erase(component);
}

void CLibrarySession::RefreshViews() {
  ++refreshes_;
  if (auto* root = static_cast<CLibraryRootNode*>(Root())) root->Populate();
  std::vector<CLibraryComponent*> views;
  {
    std::lock_guard guard(componentsLock_);
    views.assign(components_.begin(), components_.end());
  }
  for (CLibraryComponent* view : views) view->Refresh();
}

// ---- Schedules ------------------------------------------------------------------------

CSchedulesNode* CLibrarySession::SchedulesFolder() const {
  std::vector<CSnapinScopeNode*> pending;
  if (Root()) pending.push_back(Root());
  while (!pending.empty()) {
    CSnapinScopeNode* node = pending.back();
    pending.pop_back();
    if (auto* folder = dynamic_cast<CSchedulesNode*>(node)) return folder;
    for (size_t i = 0; i < node->ChildCount(); ++i) pending.push_back(node->Child(i));
  }
  return nullptr;
}

LCID CLibrarySession::LocaleId() const { return GetUserDefaultLCID(); }

BOOL CLibrarySession::NewSchedule(IIndexSchedule** schedule, BOOL offset, HWND parent, BOOL changed) {
  if (schedule) *schedule = nullptr;
  CSchedulesNode* folder = SchedulesFolder();
  if (!index_ || !folder || !folder->ResultView()) return FALSE;
  ComPtr<IIndexSchedule> made;
  ComPtr<IWHSNode> object;
  HRESULT hr = index_->CreateSchedule(IID_IIndexSchedule, made.PutVoid());
  if (SUCCEEDED(hr) && !made) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, object.PutVoid());
  if (SUCCEEDED(hr)) hr = made->SetScheduleObject(object.Get());
  INT_PTR answer = IDCANCEL;
  CSnapinResultItem* row = nullptr;
  if (SUCCEEDED(hr)) {
    auto item = std::make_unique<CScheduleItem>(made.Get(), index_.Get(), factory_.Get(), this);
    row = folder->ResultView()->AddRow(std::make_unique<CScheduleResultItem>(folder, std::move(item), false));
    CScheduleWizard wizard(parent, static_cast<CScheduleResultItem*>(row), factory_.Get(), LocaleId(), this, offset);
    wizard.SetChanged(changed);
    answer = RunScheduleSheet(&wizard);
  }
  if (answer != ID_WIZFINISH) {
    if (row) folder->ResultView()->RemoveRow(row);
    if (made) {
      // The schedule leaves the index's list of schedules again.
      ComPtr<IHSDataBase> database;
      ComPtr<IHSDataBaseRecord> list;
      DWORD id = 0;
      HRESULT gone = index_->QueryDatabase(IID_IHSDataBase, database.PutVoid());
      if (SUCCEEDED(gone)) gone = database->GetObjectByMCIDID(&MCIDX_SCHEDULES, IID_IHSDataBaseRecord, list.PutVoid());
      if (SUCCEEDED(gone)) gone = made->GetId(&id);
      if (SUCCEEDED(gone)) list->RemoveLinkTo(id);
    }
    return FALSE;
  }
  OnLibraryChanged(TRUE);
  if (schedule) *schedule = made.Detach();
  return TRUE;
}

int CLibrarySession::Message(UINT textId, const std::vector<UiInsert>& inserts, UINT type) const {
  std::u16string text;
  if (!UiFormatString(resources_, textId, inserts, &text)) text = UiLoadString(resources_, textId);
  const std::u16string caption = UiLoadString(resources_, IDS_VESK_LIBRARY);
  int answer = 0;
  if (Host()) Host()->MessageBox(text.c_str(), caption.c_str(), type, &answer);
  return answer;
}

// ---- Settings ---------------------------------------------------------------------

HRESULT CLibrarySession::GetLibraryPath(std::u16string* path) {
  if (!path) return E_POINTER;
  std::lock_guard guard(locationLock_);
  if (!location_.present) return E_FAIL;
  *path = location_.path;
  return path->empty() ? E_FAIL : S_OK;
}

HRESULT CLibrarySession::GetServicesComputer(std::u16string* computer) {
  if (!computer) return E_POINTER;
  std::lock_guard guard(locationLock_);
  if (!location_.present) return E_FAIL;
  *computer = location_.computer;
  return S_OK;
}

CLibrarySession::Location CLibrarySession::CurrentLocation() const {
  std::lock_guard guard(locationLock_);
  return location_;
}

void CLibrarySession::CacheLocation() {
  Location location;
  ComPtr<IWHSNode> node;
  if (SUCCEEDED(settings_->GetChild(kConsoleLibrarySettingsNode, IID_IWHSNode, node.PutVoid()))) {
    location.present = true;
    location.path = Backslashed(ReadText(node.Get(), kConsoleLibraryPathKey));
    location.computer = ReadText(node.Get(), kConsoleServicesComputerKey);
  }
  std::lock_guard guard(locationLock_);
  location_ = std::move(location);
}

std::u16string CLibrarySession::ConsoleText(LONG key) const {
  ComPtr<IWHSNode> node;
  if (FAILED(settings_->GetChild(kConsoleLibrarySettingsNode, IID_IWHSNode, node.PutVoid()))) return {};
  return ReadText(node.Get(), key);
}

void CLibrarySession::SetConsoleText(LONG key, const std::u16string& text) {
  ComPtr<IWHSNode> node;
  if (FAILED(OpenNodePath(TRUE, settings_.Get(), IID_IWHSNode, node.PutVoid(), {kConsoleLibrarySettingsNode})))
    return;
  SetNodePathValue(node.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(text.c_str())), {key});
  CacheLocation();
  SetDirty(true);
}

HRESULT CLibrarySession::GetConsoleLibrarySettings(IWHSNode** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  return OpenNodePath(TRUE, settings_.Get(), IID_IWHSNode, reinterpret_cast<void**>(node),
                      {kConsoleLibrarySettingsNode});
}

HRESULT CLibrarySession::ReopenAtConsoleLocation() {
  CacheLocation();
  SetDirty(true);
  return OpenLibrary(false);
}

void CLibrarySession::RequestFormatUpgrade() { format_ = LibraryFormat{}; }

HWND CLibrarySession::GetMainWindow() const {
  HWND window = nullptr;
  if (Host()) Host()->GetMainWindow(&window);
  return window;
}

void CLibrarySession::SetLibrary(const std::u16string& path, const std::u16string& servicesComputer) {
  SetConsoleText(kConsoleLibraryPathKey, path);
  SetConsoleText(kConsoleServicesComputerKey, servicesComputer);
}

DWORD CLibrarySession::ConsoleSetting(LONG key) const {
  DWORD value = 0;
  if (SUCCEEDED(GetNodePathValue(settings_.Get(), HSGetU32(&value), {key}))) return value;
  if (key == kConsoleRefreshKey) return kDefaultRefreshSeconds;
  if (key == kConsoleLogSizeKey) return kDefaultLogSize;
  return 0;
}

HRESULT CLibrarySession::LoadState(IinStream* stream) {
  if (!stream) return E_POINTER;
  ComPtr<IWHSNode> loaded;
  HRESULT hr = stream->ReadObject(IID_IWHSNode, loaded.PutVoid());
  if (FAILED(hr)) return hr;
  settings_ = loaded;
  SavePromptAnswerAutomatically() = LONG(ConsoleSetting(kConsoleAutoAnswerKey));
  SavePromptAnswerYes() = LONG(ConsoleSetting(kConsoleSaveAnswerKey));
  CacheLocation();
  SetDirty(false);
  // The console's state has been read. A library that cannot be opened is
  // this snap-in's own affair: its message and the placeholder tell it, and
  // the console file still opens.
  OpenLibrary(true);
  return S_OK;
}

HRESULT CLibrarySession::SaveState(IoutStream* stream) {
  if (!stream) return E_POINTER;
  // The console settings with their defaults, so that a reader finds all four.
  for (LONG key : {kConsoleRefreshKey, kConsoleAutoAnswerKey, kConsoleSaveAnswerKey, kConsoleLogSizeKey}) {
    const HRESULT hr = SetNodePathValue(settings_.Get(), HSSetU32(ConsoleSetting(key)), {key});
    if (FAILED(hr)) return hr;
  }
  return stream->WriteObject(settings_.Get());
}

HRESULT CLibrarySession::GetLibrarySettings(IWHSNode** node) const {
  if (!node) return E_POINTER;
  *node = nullptr;
  if (!IsOpen() || !root_) return E_FAIL;
  return root_->QueryInterface(IID_IWHSNode, reinterpret_cast<void**>(node));
}

namespace {

// Read without making the child when it is missing (0 then).
BOOL ReadUpdateFlag(IWHSNode* settings) {
  ComPtr<IRHSNode> child;
  ComPtr<IRHSNodeData> data;
  WORD flag = 0;
  if (!settings || FAILED(settings->GetChild(kLibraryUpdateFlagKey, IID_IRHSNode, child.PutVoid())) ||
      FAILED(child->GetData(IID_IRHSNodeData, data.PutVoid())) || FAILED(data->GetU16(&flag)))
    return FALSE;
  return flag ? TRUE : FALSE;
}

}  // namespace

// ---- Opening ------------------------------------------------------------------------

HRESULT CLibrarySession::TakeIndex(IWHSNode* root, ComPtr<IMCIndex>* index) const {
  ComPtr<IWHSNode> indexRoot;
  HRESULT hr = root->QueryInterface(IID_IWHSNode, indexRoot.PutVoid());
  if (SUCCEEDED(hr)) hr = CreateObjectAtPath(indexRoot.Get(), IID_IMCIndex, index->PutVoid(), {kLibraryIndexKey});
  if (SUCCEEDED(hr)) {
    // The two index collections: the schedules sets of the library.
    ComPtr<IUnknown> schedules;
    (*index)->EnumSchedulesSets(IID_IUnknown, schedules.PutVoid());
  }
  return hr;
}

HRESULT CLibrarySession::ReadLibrary(bool withDialog, LibraryFormat* format, ComPtr<IWHSNode>* root,
                                     ComPtr<IUnknown>* generation) {
  std::u16string path;
  HRESULT hr = GetLibraryPath(&path);
  if (FAILED(hr)) return hr;
  if (!services_.database) return E_UNEXPECTED;
  hr = services_.database->CheckFormat(path, format);
  if (FAILED(hr)) return hr;
  CLoadLibraryOperation read(services_.database, path, withDialog);
  if (withDialog) {
    CHostStatusSink status(Host());
    RunLongOperation(&status, &read, nullptr, IDS_CONNECTING, nullptr, nullptr, nullptr, nullptr);
  } else {
    read.StartThread();
  }
  hr = read.Result();
  if (FAILED(hr)) return hr;
  if (!read.root) return E_FAIL;
  *format = read.format;
  *root = read.root;
  *generation = read.generation;
  return S_OK;
}

void CLibrarySession::AddRecentLibrary(const std::u16string& path) const {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(kRecentLibrariesKey), 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  std::vector<std::u16string> list{path};
  for (int i = 1; i <= kRecentLibraries; ++i) {
    const std::u16string name = u"File" + NarrowToWide(std::to_string(i));
    char16_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(char16_t);
    if (RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(name.c_str()), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
      continue;
    std::u16string entry(buffer);
    const auto same = [&](const std::u16string& other) {
      return other.size() == entry.size() &&
             std::equal(other.begin(), other.end(), entry.begin(),
                        [](char16_t a, char16_t b) { return std::towlower(a) == std::towlower(b); });
    };
    if (!entry.empty() && std::none_of(list.begin(), list.end(), same)) list.push_back(entry);
  }
  for (int i = 0; i < kRecentLibraries && i < int(list.size()); ++i) {
    const std::u16string name = u"File" + NarrowToWide(std::to_string(i + 1));
    RegSetValueExW(key, reinterpret_cast<LPCWSTR>(name.c_str()), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(list[i].c_str()), DWORD((list[i].size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(key);
}

HRESULT CLibrarySession::OpenLibrary(bool fromConsoleFile) {
  LibraryFormat format;
  ComPtr<IWHSNode> root;
  ComPtr<IUnknown> generation;
  HRESULT hr = ReadLibrary(!fromConsoleFile, &format, &root, &generation);
  bool replaced = false;
  ComPtr<IMCIndex> index;
  if (SUCCEEDED(hr)) hr = TakeIndex(root.Get(), &index);
  if (SUCCEEDED(hr)) {
    // Only a read that ended well replaces the library and its index.
    root_ = root;
    index_ = index;
    generation_ = generation;
    format_ = format;
    replaced = true;
    std::u16string path;
    GetLibraryPath(&path);
    {
      std::lock_guard guard(monitoredLock_);
      monitoredPath_ = path;
    }
    if (!fromConsoleFile) AddRecentLibrary(path);
    std::u16string computer;
    GetServicesComputer(&computer);
    hr = services_.scheduler ? services_.scheduler->Connect(computer, TRUE) : E_NOINTERFACE;
    if (FAILED(hr) && !(fromConsoleFile && hr == E_NOINTERFACE)) {
      if (hr == E_NOINTERFACE) {
        Message(IDS_VERSION_NOT_COMPATIBLE, {path}, MB_OK | MB_ICONERROR);
      } else {
        Message(IDS_SERVER_ACCESS_FAILED, {static_cast<unsigned long>(hr), computer}, MB_OK | MB_ICONERROR);
      }
    }
  } else if (!fromConsoleFile) {
    std::u16string path, computer;
    GetLibraryPath(&path);
    GetServicesComputer(&computer);
    Message(IDS_SERVER_ACCESS_FAILED, {static_cast<unsigned long>(hr), computer.empty() ? path : computer},
            MB_OK | MB_ICONERROR);
  }
  if (SUCCEEDED(hr)) {
    std::lock_guard guard(componentsLock_);
    for (CLibraryComponent* view : components_) view->ResetLayout();
  }
  // The tree follows the outcome: the library's folders, or the
  // placeholder when no library was open before either.
  if (SUCCEEDED(hr)) {
    state_ = kStateOpen;
  } else if (!index_ || replaced) {
    // Nothing was open, or the library read has no scheduler: not open.
    state_ = kStateNotOpen;
  }
  if (auto* tree = static_cast<CLibraryRootNode*>(Root())) tree->Rebuild();
  if (fromConsoleFile) {
    std::lock_guard guard(openedLock_);
    opened_ = true;
    openedSignal_.notify_all();
  }
  SetEditState(state_);
  return hr;
}

bool CLibrarySession::WaitOpened(DWORD milliseconds) {
  std::unique_lock guard(openedLock_);
  return openedSignal_.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return opened_; });
}

// ---- Edit states and the commit --------------------------------------------------------

void CLibrarySession::SetEditState(int state) {
  state_ = state;
  RefreshViews();
}

bool CLibrarySession::TaskRuns() {
  std::u16string path;
  if (FAILED(GetLibraryPath(&path)) || !services_.scheduler) return false;
  std::string name;
  float percent = 0;
  return services_.scheduler->GetLibraryTaskProgress(path, &name, &percent) == S_OK;
}

HRESULT CLibrarySession::EnterEditMode(bool announce) {
  if (state_ != kStateOpen) return E_UNEXPECTED;
  if (TaskRuns()) {
    Message(IDS_TASK_RUNNING, {}, MB_OK | MB_ICONWARNING);
    return S_FALSE;
  }
  SetEditState(kStateEditing);
  if (announce) Message(IDS_NOW_LOCKED, {}, MB_OK | MB_ICONINFORMATION);
  return S_OK;
}

HRESULT CLibrarySession::OnLibraryChanged(BOOL refresh) {
  if (!IsEditing()) return E_UNEXPECTED;
  state_ = kStateChanged;
  return CommitChanges(refresh);
}

void CLibrarySession::RepublishFromStore(const std::u16string& path) {
  LibraryFormat format;
  ComPtr<IWHSNode> root;
  ComPtr<IUnknown> generation;
  ComPtr<IMCIndex> stored;
  HRESULT hr = ReadLibrary(false, &format, &root, &generation);
  if (SUCCEEDED(hr)) hr = TakeIndex(root.Get(), &stored);
  if (FAILED(hr)) return;
  const BOOL update = ReadUpdateFlag(root.Get());
  if (FAILED(services_.scheduler->AddLibraryJobs(path, stored.Get(), update)))
    services_.scheduler->RemoveAllJobs(path);
}

HRESULT CLibrarySession::CommitChanges(BOOL refresh) {
  if (!IsOpen() || !index_ || !services_.database || !services_.scheduler) return E_FAIL;
  // Only what was changed under the edit lock is committed.
  if (!IsEditing()) return E_UNEXPECTED;
  if (TaskRuns()) {
    Message(IDS_TASK_RUNNING, {}, MB_OK | MB_ICONWARNING);
    SetEditState(kStateEditing);
    return 0;
  }
  std::u16string path;
  HRESULT hr = GetLibraryPath(&path);
  if (FAILED(hr)) return hr;
  std::lock_guard session(commitLock_);
  if (format_.IsOld()) Message(IDS_OLD_FORMAT, {}, MB_OK | MB_ICONWARNING);

  // The library lock, and the check that nobody saved since the read:
  // before anything is published.
  ComPtr<IUnknown> lock;
  hr = E_FAIL;
  for (int attempt = 0; attempt < kCommitTries; ++attempt) {
    if (attempt > 0) services_.clock->Pause(kCommitPauseMs);
    if (TaskRuns()) {
      Message(IDS_TASK_RUNNING, {}, MB_OK | MB_ICONWARNING);
      SetEditState(kStateEditing);
      return 0;
    }
    CSaveLibraryOperation check(services_.database, path, generation_.Get());
    CHostStatusSink status(Host());
    RunLongOperation(&status, &check, nullptr, IDS_SAVING_CHANGES, nullptr, nullptr, nullptr, nullptr);
    hr = check.Result();
    lock = check.lock;
    if (SUCCEEDED(hr) || hr == SESSION_E_MODIFIED || !check.retry) break;
  }
  if (hr == SESSION_E_MODIFIED) {
    Message(IDS_MODIFIED_BY_ANOTHER, {}, MB_OK | MB_ICONWARNING);
    OpenLibrary(true);
    SetEditState(kStateEditing);
    return hr;
  }
  if (FAILED(hr)) {
    Message(IDS_COMMIT_FAILED, {}, MB_OK | MB_ICONWARNING);
    return hr;
  }

  // The jobs, from the index as it will be saved.
  const BOOL update = ReadUpdateFlag(root_.Get());
  const HRESULT published = services_.scheduler->AddLibraryJobs(path, index_.Get(), update);
  if (FAILED(published)) services_.scheduler->RemoveAllJobs(path);

  // The index into the root, and the new generation under the lock held.
  hr = SaveObjectAtPath(root_.Get(), index_.Get(), {kLibraryIndexKey});
  ComPtr<IUnknown> written;
  if (SUCCEEDED(hr)) hr = services_.database->WriteLocked(path, root_.Get(), format_, lock.Get(), &written);
  services_.database->Unlock(&lock);
  if (FAILED(hr)) {
    Message(IDS_COMMIT_FAILED, {}, MB_OK | MB_ICONWARNING);
    // The scheduler runs what the library really holds.
    RepublishFromStore(path);
    return hr;
  }
  generation_ = written;
  if (FAILED(published)) {
    std::u16string computer;
    GetServicesComputer(&computer);
    Message(IDS_JOBS_NOT_PUBLISHED, {computer, static_cast<unsigned long>(published)}, MB_OK | MB_ICONWARNING);
  }
  state_ = kStateEditing;
  if (refresh) RefreshViews();
  return S_OK;
}

HRESULT CLibrarySession::Rollback() {
  if (!IsEditing()) return E_UNEXPECTED;
  if (Message(IDS_DISCARD_CHANGES, {}, MB_YESNO | MB_ICONQUESTION) != IDYES) return S_FALSE;
  const HRESULT hr = OpenLibrary(true);
  if (FAILED(hr)) {
    Message(IDS_ROLLBACK_FAILED, {}, MB_OK | MB_ICONERROR);
    return hr;
  }
  SetEditState(kStateOpen);
  return S_OK;
}

// ---- Update now and the CIDs -------------------------------------------------------------

HRESULT CLibrarySession::RunCidUpdate() {
  if (!IsOpen() || !services_.scheduler) return E_FAIL;
  if (TaskRuns()) {
    Message(IDS_TASK_RUNNING, {}, MB_OK | MB_ICONWARNING);
    return S_FALSE;
  }
  if (Message(IDS_RUN_UPDATE_NOW, {}, MB_YESNO | MB_ICONQUESTION) != IDYES) return S_FALSE;
  LONG cancelled = 0;
  return services_.scheduler->RunUpdate(this, &cancelled);
}

HRESULT CLibrarySession::DeployCid(IDistribution* cid, WORD integrityLevel) {
  if (!IsOpen() || !services_.scheduler || !cid) return E_FAIL;
  if (TaskRuns()) {
    Message(IDS_TASK_RUNNING, {}, MB_OK | MB_ICONWARNING);
    return S_FALSE;
  }
  return services_.scheduler->DeployOne(this, cid, integrityLevel);
}

HRESULT CLibrarySession::DownloadFromParent() {
  if (!IsOpen() || !services_.scheduler) return E_FAIL;
  LONG cancelled = 0;
  const HRESULT hr = services_.scheduler->Download(this, u"", &cancelled);
  if (FAILED(hr)) {
    std::u16string error;
    FormatSystemError(hr, &error);
    Message(IDS_PARENT_UPDATE_FAILED, {error, static_cast<unsigned long>(hr)}, MB_OK | MB_ICONWARNING);
  }
  return hr;
}

HRESULT CLibrarySession::DownloadFromCD() {
  if (!IsOpen() || !services_.scheduler) return E_FAIL;
  std::u16string drive = ConsoleText(kConsoleCdDriveKey);
  for (char letter = 'A'; drive.empty() && letter <= 'Z'; ++letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) == DRIVE_CDROM) drive = NarrowToWide(std::string(root, 2));
  }
  if (drive.empty()) {
    Message(IDS_NO_CD_DRIVE, {}, MB_OK | MB_ICONWARNING);
    return S_FALSE;
  }
  if (Message(IDS_INSERT_CD, {drive}, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return S_FALSE;
  std::u16string root = drive;
  if (root.back() != u'\\') root += u'\\';
  LONG cancelled = 0;
  const HRESULT hr = services_.scheduler->Download(this, root, &cancelled);
  if (FAILED(hr)) {
    std::u16string error;
    FormatSystemError(hr, &error);
    Message(IDS_PARENT_DOWNLOAD_FAILED, {root, error, static_cast<unsigned long>(hr)}, MB_OK | MB_ICONWARNING);
  }
  return hr;
}

HRESULT CLibrarySession::GetLibraryTaskProgress(const std::string&, std::string* text, float* percent) {
  std::u16string path;
  HRESULT hr = GetLibraryPath(&path);
  if (FAILED(hr)) return hr;
  return services_.scheduler ? services_.scheduler->GetLibraryTaskProgress(path, text, percent) : E_FAIL;
}

// ---- The task monitor ------------------------------------------------------------------

void CLibrarySession::ShowTaskStatus(const std::u16string& text) {
  std::vector<CLibraryComponent*> views;
  {
    std::lock_guard guard(componentsLock_);
    views.assign(components_.begin(), components_.end());
  }
  for (CLibraryComponent* view : views) view->ShowStatus(text);
}

void CLibrarySession::PostStatus(const std::u16string& text, bool refresh) {
  if (!Host()) return;
  auto callback = ComPtr<CStatusCallback>::Adopt(new CStatusCallback(this, text, refresh));
  Host()->PostToUiThread(callback.Get(), 0);
}

void CLibrarySession::StartTaskMonitor() {
  if (monitor_.joinable() || !services_.clock || !services_.scheduler) return;
  services_.clock->Rearm();
  monitor_ = std::thread([this] { MonitorLoop(); });
}

void CLibrarySession::StopTaskMonitor() {
  if (!monitor_.joinable()) return;
  services_.clock->Stop();
  monitor_.join();
}

void CLibrarySession::MonitorLoop() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(kTarnholdKey), 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    DWORD disabled = 0;
    DWORD size = sizeof disabled;
    const LONG read = RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(kDisableTaskMonitoring), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&disabled), &size);
    RegCloseKey(key);
    if (read == ERROR_SUCCESS && disabled) return;
  }
  CComInitScope com;
  bool failed = false;
  for (;;) {
    if (failed) {
      if (services_.clock->WaitForStop(kMonitorBackoffMs)) return;
      // The scheduler would answer the remembered failure for ever.
      services_.scheduler->ResetConnectionFailure();
      failed = false;
      continue;
    }
    const int state = state_;
    if ((state == kStateOpen || state == kStateEditing) && !suspended_) {
      std::u16string path;
      {
        // The settings tree belongs to the UI thread; the monitor asks for
        // the library that was opened.
        std::lock_guard guard(monitoredLock_);
        path = monitoredPath_;
      }
      std::string name;
      float percent = 0;
      HRESULT hr = path.empty() ? E_FAIL : services_.scheduler->GetLibraryTaskProgress(path, &name, &percent);
      if (FAILED(hr)) {
        failed = true;
        continue;
      }
      if (hr == S_OK) {
        taskRunning_ = true;
        const int whole = std::clamp(int(percent + 0.5f), 0, 100);
        PostStatus(NarrowToWide(name) + u" " + NarrowToWide(std::to_string(whole)) + u"%", false);
      } else if (taskRunning_) {
        taskRunning_ = false;
        PostStatus(u"", true);
      }
    }
    if (services_.clock->WaitForStop(kMonitorPollMs)) return;
  }
}

std::string CLibrarySession::ModuleFolder() const {
  if (!moduleFolder_.empty()) return moduleFolder_;
  char file[4096] = {};
  HMODULE self = reinterpret_cast<HMODULE>(UiModuleOf(&kModuleAnchor));
  if (!GetModuleFileNameA(self, file, sizeof file)) return ".";
  std::string folder = file;
  const size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

HRESULT CLibrarySession::CreateLibrary() {
  const std::string program = ModuleFolder() + "/setup";
  std::string commandLine = "setup library";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return HRESULT_FROM_WIN32(GetLastError());
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (code != 0) return S_FALSE;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(u"SOFTWARE\\veltra\\Tarnhold"), 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return E_FAIL;
  const auto read = [&](const char16_t* name) {
    char16_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(char16_t);
    if (RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(name), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                         &size) != ERROR_SUCCESS)
      return std::u16string();
    return std::u16string(buffer);
  };
  const std::u16string active = read(u"ActiveLocation");
  const std::u16string site = read(u"SiteLocation");
  RegCloseKey(key);
  SetConsoleText(kConsoleServicesComputerKey, active);
  SetConsoleText(kConsoleLibraryPathKey, site);
  return OpenLibrary(false);
}

// ---- The administration tool -------------------------------------------------------------

HRESULT CLibrarySession::StartAdminTool() {
  if (!IsOpen() || !index_) return E_FAIL;
  // The CIDs whose package's default CID path is a platform folder: each
  // a hub at its location, with that location as the CID of its
  // platform's product slot and its name as the description.
  struct Hub {
    std::u16string path, name;
    int slot = 0;
  };
  std::vector<Hub> hubs;
  ComPtr<IDistributionEnum> cids;
  if (SUCCEEDED(index_->EnumDistributions(IID_IDistributionEnum, cids.PutVoid()))) {
    ForEachItem(cids.Get(), [&](IDistribution* cid) {
      HRESULT made = S_OK;
      CCidItem item(&made, cid, index_.Get(), factory_.Get(), this);
      std::string defPath, location, name;
      if (item.IsLocked() || FAILED(item.GetPackageDefCidPath(&defPath)) || !IsCidPlatformFolder(defPath))
        return S_OK;
      item.GetLocation(&location);
      item.GetName(&name);
      hubs.push_back({NarrowToWide(location), NarrowToWide(name), CidPlatformSlot(defPath)});
      return S_OK;
    });
  }
  if (hubs.empty() && Message(IDS_NO_PLIMADMIN_CIDS, {}, MB_YESNO | MB_ICONQUESTION) != IDYES) return S_FALSE;
  const std::string folder = ModuleFolder();
  HMODULE library = LoadLibraryA((folder + "/" + kDrellinFileName).c_str());
  auto create = library ? reinterpret_cast<CreatePlimHubExpProc>(GetProcAddress(library, kCreatePlimHubExp)) : nullptr;
  auto remove = library ? reinterpret_cast<DeletePlimHubExpProc>(GetProcAddress(library, kDeletePlimHubExp)) : nullptr;
  if (!create || !remove) {
    if (library) FreeLibrary(library);
    Message(IDS_PLIMADMIN_MODULE_MISSING, {}, MB_OK | MB_ICONERROR);
    return E_FAIL;
  }
  PlimHubExpBase* exporter = create();
  bool started = false;
  if (exporter) {
    for (const Hub& hub : hubs) {
      const auto in = [&](int slot) {
        return hub.slot == slot ? reinterpret_cast<const WCHAR*>(hub.path.c_str()) : nullptr;
      };
      exporter->Add(reinterpret_cast<const WCHAR*>(hub.path.c_str()), in(3), in(1), in(2),
                    reinterpret_cast<const WCHAR*>(hub.name.c_str()));
    }
    if (!hubs.empty()) exporter->Save();
    started = exporter->StartAdminTool();
    remove(exporter);
  }
  FreeLibrary(library);
  if (!started) {
    Message(IDS_PLIMADMIN_START_FAILED, {}, MB_OK | MB_ICONERROR);
    return E_FAIL;
  }
  return S_OK;
}

// ---- Routines -----------------------------------------------------------------------------

HRESULT CLibrarySession::EditOptions(AccountDirectory* directory) {
  std::u16string computer;
  GetServicesComputer(&computer);
  ConsoleOptions options;
  options.refreshSeconds = ConsoleSetting(kConsoleRefreshKey);
  options.logSize = ConsoleSetting(kConsoleLogSizeKey);
  HWND parent = nullptr;
  if (Host()) Host()->GetMainWindow(&parent);
  CHostStatusSink status(Host());
  CConsoleOptionsSheet sheet(Host(), this, computer, &options, &status, UiLoadString(resources_, IDS_OPTIONS_CAPTION),
                             parent, 0, directory);
  // The services account: "Change credentials", whose Browse picks from the
  // services computer's accounts. The passwords it starts with differ, so
  // OK waits until the person typed the password twice.
  CGrantAccessChooser chooser(directory);
  sheet.SecurityPage().SetChangeCredentials([&](std::u16string* user, std::string* password) {
    CChangeCredentialsDlg dialog(parent);
    dialog.SetServicesComputer(computer);
    dialog.SetAccountChooser(&chooser);
    dialog.userName = WideToNarrow(*user);
    dialog.password = "*****";
    dialog.retyped = ".....";
    if (dialog.DoModal() != IDOK) return false;
    *user = NarrowToWide(dialog.userName);
    *password = dialog.password;
    return true;
  });
  if (sheet.DoModal() != IDOK) return S_FALSE;
  const std::pair<LONG, DWORD> values[] = {{kConsoleRefreshKey, options.refreshSeconds},
                                           {kConsoleAutoAnswerKey, DWORD(SavePromptAnswerAutomatically().load())},
                                           {kConsoleSaveAnswerKey, DWORD(SavePromptAnswerYes().load())},
                                           {kConsoleLogSizeKey, options.logSize}};
  for (const auto& [key, value] : values) {
    const HRESULT hr = SetNodePathValue(settings_.Get(), HSSetU32(value), {key});
    if (FAILED(hr)) return hr;
  }
  SetDirty(true);
  return S_OK;
}

HRESULT CLibrarySession::FormatSystemError(HRESULT code, std::u16string* text) const {
  if (!text) return E_POINTER;
  *text = SystemErrorText(resources_, code);
  return S_OK;
}

HRESULT CLibrarySession::MakeCidNameAndDescription(const CPackageItem& package, const std::string& location,
                                                   std::string* name, std::string* description) const {
  if (!name || !description) return E_POINTER;
  if (!IsOpen() || !index_) return S_FALSE;
  std::string packageName;
  HRESULT hr = package.GetName(&packageName);
  if (FAILED(hr)) return hr;
  // The names of the CIDs there are, to make the new one differ.
  std::vector<std::string> taken;
  ComPtr<IDistributionEnum> cids;
  if (SUCCEEDED(index_->EnumDistributions(IID_IDistributionEnum, cids.PutVoid()))) {
    ForEachItem(cids.Get(), [&](IDistribution* cid) {
      HRESULT made = S_OK;
      CCidItem item(&made, cid, index_.Get(), factory_.Get(), nullptr);
      std::string text;
      if (SUCCEEDED(item.GetName(&text))) taken.push_back(text);
      return S_OK;
    });
  }
  const auto used = [&](const std::string& text) {
    return std::any_of(taken.begin(), taken.end(), [&](const std::string& other) {
      return other.size() == text.size() &&
             std::equal(other.begin(), other.end(), text.begin(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b)); });
    });
  };
  std::u16string base;
  UiFormatText(u"%1 on %2", {NarrowToWide(packageName), NarrowToWide(location)}, &base);
  std::string candidate = WideToNarrow(base);
  for (long n = 2; used(candidate); ++n) {
    std::u16string numbered;
    UiFormatText(u"%1 (%2!ld!)", {base, n}, &numbered);
    candidate = WideToNarrow(numbered);
  }
  *name = candidate;
  *description = WideToNarrow(base);
  return S_OK;
}

BOOL CLibrarySession::PackageHasCids(IPackage* package) const {
  if (!IsOpen() || !index_ || !package) return FALSE;
  BOOL found = FALSE;
  return SUCCEEDED(FindCidOfPackage(index_.Get(), package, &found)) && found;
}

BOOL CLibrarySession::IsAlternativePackage(IPackage* a, IPackage* b, BOOL strict) const {
  if (!a || !b || !index_) return FALSE;
  HRESULT made = S_OK;
  CPackageItem first(&made, a, index_.Get(), factory_.Get(), nullptr);
  CPackageItem second(&made, b, index_.Get(), factory_.Get(), nullptr);
  ComPtr<IPackage> rootA, rootB;
  if (FAILED(first.GetRootPackage(rootA.Put())) || FAILED(second.GetRootPackage(rootB.Put()))) return FALSE;
  ComPtr<IUnknown> idA, idB;
  rootA->QueryInterface(IID_IUnknown, idA.PutVoid());
  rootB->QueryInterface(IID_IUnknown, idB.PutVoid());
  if (idA.Get() != idB.Get()) return FALSE;
  if (!strict) return TRUE;
  ComPtr<IUnknown> selfA, selfB;
  a->QueryInterface(IID_IUnknown, selfA.PutVoid());
  b->QueryInterface(IID_IUnknown, selfB.PutVoid());
  if (selfA.Get() == selfB.Get()) return FALSE;
  // b based on a (at any depth) would make a cycle once chosen as a's base.
  return second.IsDerivedFrom(a) == S_FALSE;
}

HRESULT CLibrarySession::GetDefaultCidRoot(std::u16string* root) const {
  if (!root) return E_POINTER;
  const Location location = CurrentLocation();
  const std::u16string& computer = location.computer;
  if (location.present && !computer.empty()) {
    const std::u16string share = u"\\\\" + computer + u"\\Tolvarn";
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(share.c_str()));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *root = share;
      return S_OK;
    }
  }
  std::u16string path = location.path;
  if (!location.present || path.empty()) return E_FAIL;
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  *root = path + u"\\CIDRoot";
  return S_OK;
}

namespace {

// The task objects' AppID, whose "RunAs" names their account.
constexpr char16_t kTaskAppIdKey[] = u"Software\\Classes\\AppID\\{3E2E4965-2518-40A4-A72B-95FCE2809D03}";

// HKLM of a computer (this one for an empty name).
LONG OpenMachine(const std::u16string& computer, HKEY* machine) {
  return RegConnectRegistryW(computer.empty() ? nullptr : reinterpret_cast<LPCWSTR>(computer.c_str()),
                             HKEY_LOCAL_MACHINE, machine);
}

// The host of a library key path ("server\share..."): the text before the
// first backslash.
std::u16string HostOf(const std::u16string& keyPath) {
  const size_t slash = keyPath.find(u'\\');
  return slash == std::u16string::npos ? std::u16string() : keyPath.substr(0, slash);
}

}  // namespace

HRESULT CLibrarySession::ReadTaskAccount(const std::u16string& computer, BOOL* nonEmpty) {
  if (!nonEmpty) return E_POINTER;
  *nonEmpty = FALSE;
  HKEY machine = nullptr;
  LONG error = OpenMachine(computer, &machine);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  HKEY key = nullptr;
  error = RegOpenKeyExW(machine, reinterpret_cast<LPCWSTR>(kTaskAppIdKey), 0, KEY_READ, &key);
  if (error == ERROR_SUCCESS) {
    char16_t account[512] = {};
    DWORD size = sizeof account - sizeof(char16_t);
    error = RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(u"RunAs"), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(account), &size);
    if (error == ERROR_SUCCESS) *nonEmpty = account[0] != u'\0';
    RegCloseKey(key);
  }
  RegCloseKey(machine);
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

HRESULT ReadLibraryListValue(const std::u16string& libraryKeyPath, DWORD* value) {
  if (!value) return E_POINTER;
  HKEY machine = nullptr;
  LONG error = OpenMachine(HostOf(libraryKeyPath), &machine);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  HKEY key = nullptr;
  const std::u16string path = NarrowToWide(kLibrariesKeyPath) + u"\\" + libraryKeyPath;
  error = RegOpenKeyExW(machine, reinterpret_cast<LPCWSTR>(path.c_str()), 0, KEY_READ, &key);
  if (error == ERROR_SUCCESS) {
    DWORD size = sizeof *value;
    error = RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(u"Key"), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
  }
  RegCloseKey(machine);
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

HRESULT WriteLibraryListValue(const std::u16string& libraryKeyPath, DWORD value) {
  HKEY machine = nullptr;
  LONG error = OpenMachine(HostOf(libraryKeyPath), &machine);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  HKEY key = nullptr;
  const std::u16string path = NarrowToWide(kLibrariesKeyPath) + u"\\" + libraryKeyPath;
  error = RegCreateKeyExW(machine, reinterpret_cast<LPCWSTR>(path.c_str()), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr);
  if (error == ERROR_SUCCESS) {
    error = RegSetValueExW(key, reinterpret_cast<LPCWSTR>(u"Key"), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  RegCloseKey(machine);
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

// ---- The system clock -------------------------------------------------------------------

void CSystemSessionClock::Pause(DWORD milliseconds) { Sleep(milliseconds); }

bool CSystemSessionClock::WaitForStop(DWORD milliseconds) {
  std::unique_lock guard(lock_);
  return stopped_.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return stop_; });
}

void CSystemSessionClock::Stop() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  stopped_.notify_all();
}

void CSystemSessionClock::Rearm() {
  std::lock_guard guard(lock_);
  stop_ = false;
}
