// The console's run-now runners: a task made in this process only to carry
// its parameters is written into a stream of the library's client session
// inside the scheduler service and handed over as a job without a schedule,
// which the service runs at once. Also the progress query of a library's
// task, and the console operations and the "Update library" dialog built on
// them. Texts are 8-bit texts in the ANSI code page.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/framework/dialog.h"
#include "scheduler/interfaces.h"
#include "tasks/workerthread.h"

class CLibrarySessionBase;

// The pause between two progress questions of a waiting runner.
constexpr DWORD kRunNowPollMs = 1000;
// What a waiting runner pauses with (null: sleep). Process-wide; for tests.
void SetRunNowPause(std::function<void(DWORD)> pause);

// The string object a task is given its library (or parent override) in: a
// Unicode native string's string data holding the path.
HRESULT MakeLibraryPathObject(const std::string& path, IUnknown** object);

// Runs UpdateDeployAll now on the host's service: the update flag, the
// library, the integrity level and, when one is given, the parent override.
// With wait, returns once the service reports no running task of the
// library. The job's result, or the first failure.
HRESULT RunUpdateDeployAllTask(const std::string& libraryPath, const char* parentOverride, ISSHost* host,
                               LONG updateFlag, WORD integrityLevel, bool wait);
// Runs DeployOne for the CID (force 1 and the level), or DeployAll with
// only the library when no CID is given.
HRESULT RunDeployOneTask(const std::string& libraryPath, const GUID* cid, ISSHost* host, WORD integrityLevel,
                         bool wait);

// The state of the library's task on its services computer: S_OK while one
// runs, S_FALSE when none does, or the first failure (a connection failure
// the session remembers comes back without a new attempt). The text and
// the percentage are stored when asked for and the call succeeded.
// E_INVALIDARG without a session.
HRESULT GetLibraryTaskProgress(CLibrarySessionBase* session, const std::string& libraryPath, std::string* text,
                               float* percent);

// The update now of the library: UpdateDeployAll on its services computer.
// Threaded, Run waits for the task; without a thread, Run only submits it
// and the operation counts as busy while the service reports the task.
class CUpdateLibraryOperation : public CWorkerThread {
 public:
  CUpdateLibraryOperation(std::string libraryPath, std::string parentOverride, CLibrarySessionBase* session,
                          LONG updateFlag, WORD integrityLevel, bool threaded);
  ~CUpdateLibraryOperation() override;
  HRESULT Run() override;
  bool IsBusy() override;

 private:
  const std::string libraryPath_, parentOverride_;
  CLibrarySessionBase* const session_;
  const LONG updateFlag_;
  const WORD integrityLevel_;
};

// A deployment now to one CID or, without one, to all; always threaded,
// and Run waits for the task.
class CDeployCidOperation : public CWorkerThread {
 public:
  CDeployCidOperation(std::string libraryPath, std::optional<GUID> cid, CLibrarySessionBase* session,
                      WORD integrityLevel);
  ~CDeployCidOperation() override;
  HRESULT Run() override;

 private:
  const std::string libraryPath_;
  const std::optional<GUID> cid_;
  CLibrarySessionBase* const session_;
  const WORD integrityLevel_;
};

// "Update library" (template 431): what an update now covers, as two flags
// that the console keeps for the life of its process, shared by every
// library. OK takes the check boxes' values; Cancel leaves the flags.
class CUpdateLibraryDlg : public CModalDialog {
 public:
  static constexpr UINT kTemplate = 431;
  static constexpr int kPackageListControl = 4081;
  static constexpr int kAllCidsControl = 4083;

  // The process-wide flags: the package list (first set) and all CIDs
  // (first clear).
  static bool PackageListFlag();
  static bool AllCidsFlag();
  static void SetFlags(bool packageList, bool allCids);

  explicit CUpdateLibraryDlg(HWND parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  HWND Parent() const { return parent_; }

 private:
  HWND parent_;
  int packageList_ = 0;
  int allCids_ = 0;
};
