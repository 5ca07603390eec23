// The console's controller of one library: the snap-in's component data.
// It opens the library database, keeps the open index, carries the edit
// state every node consults, commits the changes under the library lock
// with the library's jobs published, and watches the scheduler for the
// library's running task.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/core/componentdata.h"
#include "console/core/sessionservices.h"
#include "console/dialogs/longoperation.h"
#include "console/dialogs/scheduler/session.h"
#include "platform/ui/resources.h"
#include "storage/strings/nativestring.h"

class CLibraryComponent;
class CPackageItem;
class CCidItem;
class CLibraryRootNode;
class AccountDirectory;
class CSchedulesNode;
class CLibraryFolderNode;
struct IIndexSchedule;

// The edit states.
enum LibraryEditState : int {
  kStateNoLibrary = 0,  // no library
  kStateOpen = 1,       // open, not locked for editing
  kStateEditing = 2,    // locked for editing, no changes
  kStateChanged = 3,    // locked for editing, changed
  kStateNotOpen = 4,    // opening failed
};

// The keys of the console library settings node and of the console
// settings, as the stream "SnapinRoot" keeps them.
inline constexpr LONG kConsoleLibraryPathKey = 1;
inline constexpr LONG kConsoleServicesComputerKey = 2;
inline constexpr LONG kConsoleRefreshKey = 3;
inline constexpr LONG kConsoleAutoAnswerKey = 4;
inline constexpr LONG kConsoleSaveAnswerKey = 5;
inline constexpr LONG kConsoleLogSizeKey = 6;
inline constexpr LONG kConsoleCdDriveKey = 7;
inline constexpr DWORD kDefaultRefreshSeconds = 600;
inline constexpr DWORD kDefaultLogSize = 50;
// The child of the console's settings root that holds the console library
// settings node.
inline constexpr LONG kConsoleLibrarySettingsNode = 1;

// The recent libraries, under HKCU.
inline constexpr char16_t kRecentLibrariesKey[] = u"Software\\Veltra\\Tarnhold\\Console\\Recent";
// HKLM "Software\Veltra\Tarnhold": the switch of the task monitor.
inline constexpr char16_t kTarnholdKey[] = u"Software\\Veltra\\Tarnhold";
inline constexpr char16_t kDisableTaskMonitoring[] = u"DisableTaskMonitoring";

// The commit's tries and their pause; the monitor's poll and its back-off.
inline constexpr int kCommitTries = 10;
inline constexpr DWORD kCommitPauseMs = 1000;
inline constexpr DWORD kMonitorPollMs = 1000;
inline constexpr DWORD kMonitorBackoffMs = 60000;

// The services a session runs on.
struct LibrarySessionServices {
  ILibraryDatabase* database = nullptr;
  ILibraryScheduler* scheduler = nullptr;
  ISessionClock* clock = nullptr;
};

class CLibrarySession : public CSnapinComponentData, public CLibrarySessionBase, public ITaskProgressSource {
 public:
  CLibrarySession(const CLSID& snapinClass, HINSTANCE resources, LibrarySessionServices services);
  ~CLibrarySession() override;

  HRESULT Initialize(IConsoleHost* host) override;
  HRESULT Destroy() override;

  // ---- The library and its settings (the scheduler's clients, the
  // progress dialog and the task monitor ask them on their own threads)
  // Key 1 of the console library settings node, with back-slashes.
  HRESULT GetLibraryPath(std::u16string* path) override;
  // Key 2; E_FAIL when no library is open.
  HRESULT GetServicesComputer(std::u16string* computer) override;
  void SetLibrary(const std::u16string& path, const std::u16string& servicesComputer);
  // The console library settings node (made when missing).
  HRESULT GetConsoleLibrarySettings(IWHSNode** node);
  // Keys 1 and 2 as the console library settings node holds them now, and
  // the library opened at that path (the library sheet's General page).
  HRESULT ReopenAtConsoleLocation();
  // From now on the library is saved in format 2.
  void RequestFormatUpgrade();
  // The console's main window, owner of the sheets; null without a host.
  HWND GetMainWindow() const;
  DWORD ConsoleSetting(LONG key) const;
  std::u16string ConsoleText(LONG key) const;
  void SetConsoleText(LONG key, const std::u16string& text);

  // Opens the library at the library path (fromConsoleFile: loaded with the
  // console file, without the progress dialog and without messages for an
  // incompatible scheduler).
  HRESULT OpenLibrary(bool fromConsoleFile);
  // Signalled once a load from the console file has ended.
  bool WaitOpened(DWORD milliseconds);

  // ---- Edit states
  int GetEditState() const { return state_.load(); }
  void SetEditState(int state);
  BOOL IsEditing() const { return state_ == kStateEditing || state_ == kStateChanged; }
  bool IsOpen() const { return state_ >= kStateOpen && state_ <= kStateChanged; }
  // Locks the library for editing: refused (S_FALSE, with string 644)
  // while a task runs; `announce` tells the person it is now locked.
  HRESULT EnterEditMode(bool announce = true);
  // Sets state 3 and commits.
  HRESULT OnLibraryChanged(BOOL refresh);
  // 0 when refused because a task runs.
  HRESULT CommitChanges(BOOL refresh);
  HRESULT Rollback();

  // ---- Update now, the task monitor and the administration tool
  HRESULT RunCidUpdate();
  HRESULT DeployCid(IDistribution* cid, WORD integrityLevel);
  // The download from the library's parent; and from the CD drive (key 7
  // of the console library settings, else the first drive the drive map
  // names as cdrom), whose root takes the parent's place.
  HRESULT DownloadFromParent();
  HRESULT DownloadFromCD();
  HRESULT StartAdminTool();
  // The options sheet ("Vesk Library options") for the services computer;
  // on OK the console settings 3 to 6 take its values. S_FALSE when it was
  // cancelled. The account directory is the network's when null.
  HRESULT EditOptions(AccountDirectory* directory = nullptr);
  // Runs the program setup of the module's folder with "library" and waits
  // for it; on exit code 0 opens the library it made (HKLM
  // "SOFTWARE\veltra\Tarnhold": SiteLocation the path, ActiveLocation the
  // services computer). S_FALSE for any other exit code.
  HRESULT CreateLibrary();
  // The folder of the snap-in module, where libDrellin.so lies.
  void SetModuleFolder(std::string folder) { moduleFolder_ = std::move(folder); }
  void StartTaskMonitor();
  void StopTaskMonitor();
  bool TaskRunning() const { return taskRunning_; }
  void SuspendMonitoring(bool suspend) { suspended_ = suspend; }
  // What the monitor posts (also what the views hold), and how many times
  // it refreshed the views.
  int ViewRefreshes() const { return refreshes_; }

  // ITaskProgressSource.
  HRESULT GetLibraryTaskProgress(const std::string& libraryPath, std::string* text, float* percent) override;

  // ---- The open index
  IMCIndex* Index() const { return index_.Get(); }
  IWHSNode* LibraryRoot() const { return root_.Get(); }
  INativeStringFactory* StringFactory() const { return factory_.Get(); }
  const LibraryFormat& Format() const { return format_; }
  // The library settings node of the database; null when none is open.
  HRESULT GetLibrarySettings(IWHSNode** node) const;

  // ---- Routines of the session
  HRESULT FormatSystemError(HRESULT code, std::u16string* text) const;
  // A name and a description for a new CID of the package at a location;
  // S_FALSE without an open library.
  HRESULT MakeCidNameAndDescription(const CPackageItem& package, const std::string& location, std::string* name,
                                    std::string* description) const;
  // Whether a CID of the open library uses the package; 0 without one.
  BOOL PackageHasCids(IPackage* package) const;
  // b is an alternative version of a when both have the same root
  // package; with strict, b also differs from a and is not derived from a.
  BOOL IsAlternativePackage(IPackage* a, IPackage* b, BOOL strict) const;

  // The share "Tolvarn" of the services computer when it can be reached,
  // else the library path joined with "CIDRoot".
  HRESULT GetDefaultCidRoot(std::u16string* root) const;
  // Whether the services computer names an account for the task objects
  // (the value "RunAs" of their AppID), through that computer's registry.
  static HRESULT ReadTaskAccount(const std::u16string& computer, BOOL* nonEmpty);

  // ---- The CID commands (console/wizards/cid/cidcommands.cpp)
  // A new CID of the package through the Add CID wizard: kept with a new
  // MCIDID on Finish, otherwise discarded with any account the wizard
  // added for it. S_FALSE when it was discarded.
  HRESULT AddCid(CPackageItem* package);
  // New CIDs of the package at the locations of the Add multiple CIDs
  // wizard: a location no CID has gets a new CID and its folder made; one
  // a CID has is given the package again with "Overwrite" and left with
  // "Ignore". S_FALSE when the wizard was cancelled.
  HRESULT AddMultipleCids(CPackageItem* package);
  // The network account wizard, offered only with the library settings
  // there, in edit state 2, setting 13 not 1 and no task account on the
  // services computer; Finish sets 13 to 1 and commits. S_FALSE when it
  // was not offered or not finished, and for a call while one runs.
  HRESULT ConfigureNetworkAccount();
  // The CID's sheet, editable while the library is being edited; S_FALSE
  // when nothing was applied.
  HRESULT ShowCidProperties(CCidItem* cid, BOOL editable);

  // ---- Customised packages (console/wizards/package/customisation.cpp)
  // A customised package based on the package, named with string 122,
  // subscribed and shown as a row of the folder, set up by the
  // customisation wizard: on Finish the library is marked changed;
  // otherwise the row and the package go again (S_FALSE).
  HRESULT NewCustomisedPackage(CPackageItem* package, CLibraryFolderNode* folder);

  // ---- Schedules
  // The Schedules folder of the open library's tree; null without one.
  CSchedulesNode* SchedulesFolder() const;
  // The console user's default locale, for the texts of string objects.
  LCID LocaleId() const;
  // Creates a schedule with an empty schedule object and its row in the
  // Schedules folder, and runs the schedule wizard on it (offset: the
  // wizard moves off a sheet it was opened from; changed: the wizard's
  // changed flag at the start). On Finish the library is committed and
  // TRUE answered with the new schedule (one reference); otherwise the
  // row and the schedule go again and FALSE is answered.
  BOOL NewSchedule(IIndexSchedule** schedule, BOOL offset, HWND parent, BOOL changed);

  // ---- Messages (captioned "Vesk Library"): the answer.
  int Message(UINT textId, const std::vector<UiInsert>& inserts, UINT type) const;
  HINSTANCE Resources() const { return resources_; }

  // The views.
  void AddComponent(CLibraryComponent* component);
  void RemoveComponent(CLibraryComponent* component);
  void RefreshViews();
  // The task's status text in every view.
  void ShowTaskStatus(const std::u16string& text);

 protected:
  std::unique_ptr<CSnapinScopeNode> CreateRoot() override;
  CSnapinComponent* NewComponent() override;
  HRESULT LoadState(IinStream* stream) override;
  HRESULT SaveState(IoutStream* stream) override;

 private:
  // Keys 1 and 2 as the settings tree last held them.
  struct Location {
    bool present = false;  // the console library settings node exists
    std::u16string path, computer;
  };
  Location CurrentLocation() const;
  void CacheLocation();
  bool TaskRuns();
  HRESULT ReadLibrary(bool withDialog, LibraryFormat* format, ComPtr<IWHSNode>* root,
                      ComPtr<IUnknown>* generation);
  HRESULT TakeIndex(IWHSNode* root, ComPtr<IMCIndex>* index) const;
  HRESULT SaveLocked(const std::u16string& path, int* outcome);
  void RepublishFromStore(const std::u16string& path);
  void AddRecentLibrary(const std::u16string& path) const;
  std::string ModuleFolder() const;
  void MonitorLoop();
  void PostStatus(const std::u16string& text, bool refresh);

  HINSTANCE resources_;
  LibrarySessionServices services_;
  ComPtr<IWHSNode> settings_;  // the console's settings root
  mutable std::mutex locationLock_;
  Location location_;
  ComPtr<IWHSNode> root_;
  ComPtr<IMCIndex> index_;
  ComPtr<IUnknown> generation_;
  ComPtr<INativeStringFactory> factory_;
  LibraryFormat format_;
  std::atomic<int> state_{kStateNoLibrary};
  std::mutex commitLock_;
  std::mutex openedLock_;
  std::condition_variable openedSignal_;
  bool opened_ = false;
  std::thread monitor_;
  std::atomic<bool> taskRunning_{false};
  std::atomic<bool> suspended_{false};
  std::atomic<int> refreshes_{0};
  std::string moduleFolder_;
  std::mutex monitoredLock_;
  std::u16string monitoredPath_;
  std::set<CLibraryComponent*> components_;
  bool networkAccountWizardOpen_ = false;
  mutable std::mutex componentsLock_;
};

// The value "Key" of a library's entry under the scheduler's Libraries key
// of HKLM on the library's host (the registry of that computer); the key path is the library path without its leading
// backslashes. Writing creates the entry. Failures are the Win32 error's.
HRESULT ReadLibraryListValue(const std::u16string& libraryKeyPath, DWORD* value);
HRESULT WriteLibraryListValue(const std::u16string& libraryKeyPath, DWORD value);

// The clock of a console: real pauses, and waits that Stop ends at once.
class CSystemSessionClock final : public ISessionClock {
 public:
  void Pause(DWORD milliseconds) override;
  bool WaitForStop(DWORD milliseconds) override;
  void Stop() override;
  void Rearm() override;

 private:
  std::mutex lock_;
  std::condition_variable stopped_;
  bool stop_ = false;
};

// One view of the session: it keeps its host for the status text the
// monitor posts and for the refresh of its list.
class CLibraryComponent final : public CSnapinComponent {
 public:
  explicit CLibraryComponent(CLibrarySession* session);
  ~CLibraryComponent() override;
  HRESULT Initialize(IConsoleHost* host) override;
  void ShowStatus(const std::u16string& text);
  void Refresh();
  // The column layout reset after an open.
  void ResetLayout();
  const std::u16string& StatusText() const { return status_; }

 private:
  CLibrarySession* session_;
  IConsoleHost* viewHost_ = nullptr;
  std::u16string status_;
};
