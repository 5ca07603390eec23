// The task classes as every process holds them: their parameters, their
// stored forms (FORMAT.md) and their factories. A process that only carries
// parameters (the scheduler service, the configuration tool, the console)
// makes them, fills them and writes them into a stream; the task library
// installs the work they do when they run (TaskWork). Without it a task's
// Run and a check answer E_NOTIMPL: nothing of the engine or of a check is
// in the carrying processes.
#pragma once

#include <mutex>
#include <string>

#include "platform/com/comptr.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"
#include "tasks/minitask.h"
#include "tasks/taskclasses.h"

// The form version of both stored forms.
constexpr DWORD kTaskFormVersion = 1;
// The longest path a task keeps, in UTF-16 units.
constexpr ULONG kTaskMaxPath = 32767;

// One task class: its CLSID (its AppID too), the class's name, its ProgIDs
// and whether a job may hold it with a schedule.
struct TaskClassEntry {
  CLSID clsid;
  const char* name;
  const char* progId;
  const char* versionIndependentProgId;
  const char* description;
  bool scheduled;
};
// The six classes in the order of their registration: Update, DeployAll,
// DeployOne, UpdateDeployAll, CheckConn, GetFilesForPackage.
constexpr size_t kTaskClassCount = 6;
extern const TaskClassEntry kTaskClasses[kTaskClassCount];
// The entry of a class, or null.
const TaskClassEntry* FindTaskClass(REFCLSID clsid);

enum class EngineTaskKind { Update, DeployAll, DeployOne, UpdateDeployAll, GetFilesForPackage };

class CEngineTask;
class CCheckConnTask;

// The work of the tasks, which only the task library installs. Both run on
// the thread that runs the task.
struct TaskWork {
  // The engine's calls of an engine task; its result is the task's.
  HRESULT (*runEngineTask)(CEngineTask* task);
  // The check a CheckConn names; its outcome is the task's.
  HRESULT (*runCheck)(CCheckConnTask* task);
};
// Null removes it.
void InstallTaskWork(const TaskWork* work);

// The string object a path is handed over as: an 8-bit native string of
// the path in the ANSI page, as the engine reads its paths and a client
// hands a task its library (SetLibrary). Null without memory.
ComPtr<IUnknown> TaskPathObject(const std::u16string& path);

// The five tasks that drive the engine. Each answers the interfaces of its
// kind: every one IMiniTask; Update, UpdateDeployAll and
// GetFilesForPackage IUpdateTask; DeployOne IDeployOneTask;
// GetFilesForPackage IGetFilesForPackageTask.
class CEngineTask : public CMiniTask,
                    public IUpdateTask,
                    public IDeployOneTask,
                    public IGetFilesForPackageTask,
                    public IHSStorable,
                    public IStreamable {
 public:
  explicit CEngineTask(EngineTaskKind kind);
  ~CEngineTask() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  // Hands the task to the installed work.
  HRESULT Run() override;

  // IMiniTask and the setters of the other three.
  HRESULT SetLibrary(IUnknown* library) override;
  HRESULT SetUpdateFlag(LONG flag) override;
  HRESULT SetIntegrityLevel(WORD level) override;
  HRESULT SetParentOverride(IUnknown* parent) override;
  HRESULT SetCid(REFGUID cid) override;
  HRESULT SetCidCount(LONG force) override;
  HRESULT SetPackage(REFGUID package) override;

  // IHSStorable and IStreamable (FORMAT.md).
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  // What the work reads.
  EngineTaskKind Kind() const { return kind_; }
  const TaskClassEntry& Class() const;
  LONG UpdateFlag() { return Read(updateFlag_); }
  GUID Cid() { return Read(cid_); }
  DWORD Force() { return Read(force_); }
  GUID Package() { return Read(package_); }
  WORD Level() const { return IntegrityLevel(); }
  using CMiniTask::Host;
  using CMiniTask::Library;
  using CMiniTask::ParentOverride;
  // The library's path; empty when none is set.
  std::u16string LibraryPathText();

 private:
  // The fields as they are stored, read or written at once.
  struct Fields {
    bool hasLibrary = false;
    std::u16string library;
    bool hasParent = false;
    std::u16string parent;
    DWORD updateFlag = 0;
    WORD level = kDefaultIntegrityLevel;
    GUID cid{};
    DWORD force = 0;
    GUID package{};
  };
  Fields Snapshot();
  HRESULT Apply(const Fields& fields);
  bool Answers(REFIID riid) const;
  template <typename T>
  T Read(const T& field) {
    std::lock_guard<std::mutex> guard(lock_);
    return field;
  }
  template <typename T>
  HRESULT Write(T* field, T value) {
    std::lock_guard<std::mutex> guard(lock_);
    *field = value;
    return S_OK;
  }

  const EngineTaskKind kind_;
  std::mutex lock_;  // the fields below
  LONG updateFlag_ = 0;
  GUID cid_{};
  DWORD force_ = 0;
  GUID package_{};
};

// The connection check: runs at once, on the thread that calls Execute,
// and answers its outcome from Execute. Its passwords are wiped once the
// check has run and when it goes.
class CCheckConnTask : public CMiniTask,
                       public ICheckConnTask,
                       public ICheckConnSettings,
                       public IHSStorable,
                       public IStreamable {
 public:
  // The settings, in the order of the setters.
  struct Settings {
    std::string address, userName, password;
    WORD port = 0;
    DWORD option = 0;
    std::string proxyAddress, proxyUserName, proxyPassword;
    WORD proxyPort = 0;
    std::string extraText, testFile;
  };

  CCheckConnTask();
  ~CCheckConnTask() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  // Runs the check to its end: a failure to start it, else its outcome.
  HRESULT Execute(IUnknown* host) override;
  HRESULT Run() override;

  HRESULT SetCheck(REFGUID check) override;
  HRESULT SetAddress(const char* text) override;
  HRESULT SetUserName(const char* text) override;
  HRESULT SetPassword(const char* text) override;
  HRESULT SetPort(WORD port) override;
  HRESULT SetOption(LONG option) override;
  HRESULT SetProxyAddress(const char* text) override;
  HRESULT SetProxyUserName(const char* text) override;
  HRESULT SetProxyPassword(const char* text) override;
  HRESULT SetProxyPort(WORD port) override;
  HRESULT SetExtraText(const char* text) override;
  HRESULT SetTestFile(const char* text) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  // What the check reads: a copy, which the caller wipes (WipeSettings).
  GUID Check();
  Settings CopySettings();
  // Whether both passwords are empty (after a check they are).
  bool PasswordsWiped();

 private:
  HRESULT SetText(std::string Settings::*field, const char* text);
  void WipePasswords();

  std::mutex lock_;  // the check and the settings
  GUID check_{};
  Settings settings_;
};

// Overwrites the texts' bytes before they are cleared.
void WipeText(std::string* text);
void WipeSettings(CCheckConnTask::Settings* settings);

// The classes, one a kind.
template <EngineTaskKind K>
class CEngineTaskOf final : public CEngineTask {
 public:
  CEngineTaskOf() : CEngineTask(K) {}
};
using CUpdateTask = CEngineTaskOf<EngineTaskKind::Update>;
using CDeployAllTask = CEngineTaskOf<EngineTaskKind::DeployAll>;
using CDeployOneTask = CEngineTaskOf<EngineTaskKind::DeployOne>;
using CUpdateDeployAllTask = CEngineTaskOf<EngineTaskKind::UpdateDeployAll>;
using CGetFilesForPackageTask = CEngineTaskOf<EngineTaskKind::GetFilesForPackage>;

DECLARE_CLASS_REGISTRATION(CUpdateTask);
DECLARE_CLASS_REGISTRATION(CDeployAllTask);
DECLARE_CLASS_REGISTRATION(CDeployOneTask);
DECLARE_CLASS_REGISTRATION(CUpdateDeployAllTask);
DECLARE_CLASS_REGISTRATION(CCheckConnTask);
DECLARE_CLASS_REGISTRATION(CGetFilesForPackageTask);

// How many of the six classes registered with this module's class
// registry; read by the start-up of every module that makes them.
int ReadTaskRegistrations();
