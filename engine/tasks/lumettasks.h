// The engine's task class and what the module's entry points need of the
// engine: the class factory with its lock count, the progress table hook
// and the engine's error stack.
#pragma once

#include <atomic>
#include <memory>

#include "engine/logon/credentials.h"
#include "engine/tasks/ilumettasks.h"
#include "engine/tasks/sstaskex.h"
#include "libfiles/netshare.h"

#include "platform/com/unknwn.h"
#include "platform/win32/wintypes.h"
#include "storage/com/objectbase.h"
#include "storage/errors/errorstack.h"

struct MessageModuleLocator;

// The engine's task object. Its construction replaces the process progress
// entry by a new one; its end releases it.
class CLumetTasks final : public ILumetTasks, public CObjectBase {
 public:
  CLumetTasks();
  ~CLumetTasks() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ILumetTasks>(this, riid); }

  HRESULT UpdateDeploy(IUnknown* host, IUnknown* library, ISSTaskEx* task) override;
  HRESULT UpdateDeployOne(IUnknown* host, IUnknown* library, const GUID* cid, BOOL force, WORD integrityLevel,
                          ISSTaskEx* task) override;
  HRESULT UpdateTask(IUnknown* host, IUnknown* library, IUnknown* parentOverride, LONG updateFlag,
                     WORD integrityLevel, ISSTaskEx* task) override;
  HRESULT ImportPDL(IUnknown* host, IUnknown* library, IUnknown* definitionFile) override;
  HRESULT GetFilesForPackage(IUnknown* host, IUnknown* library, IUnknown* parentOverride,
                             const GUID* package) override;

  // Test seam: what creates the synchronisation object of each operation
  // in place of the class registry (an empty function restores it).
  using SyncCreator = HRESULT (*)(REFIID riid, void** out);
  static void SetSyncCreatorForTesting(SyncCreator creator);
  // Test seam: what receives the final report in place of ReportTaskEvents
  // (null restores it).
  using TaskReporter = HRESULT (*)(CErrorStack* stack, const MessageModuleLocator* locator,
                                   const char* application, WORD category);
  static void SetReporterForTesting(TaskReporter reporter);

  // The library log-on: the library's stored account, its password
  // decrypted, and the library's share connected with it. The connection
  // is held until EndLibraryLogon (the end of the operation, after its
  // final report) or the object's end; a failed connection leaves one
  // warning record.
  void LoginToLibrary(IUnknown* library);
  void EndLibraryLogon();
  const CNetShareConnection* LibraryShare() const { return libraryShare_.get(); }
  // The credential helpers, on the object's own credential context.
  bool ReadSecureKeyMaterial(BYTE* buffer, DWORD* size);
  bool AcquireCredentialKey();
  void ReleaseCredentialKey();
  bool DecryptCredential(BYTE* data, DWORD* length);

 private:
  CCredentialKey credentials_;
  std::unique_ptr<CNetShareConnection> libraryShare_;
};

class CLumetTasksFactory final : public IClassFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL lock) override;
};

// True while a LockServer(TRUE) of the factory holds the module.
bool IsLibraryModuleBusy();

// A row of the engine's progress code table: the code, the id of its text
// in the module's string table (0 for none), the level it writes and
// whether it steps that level. A row of code 0 ends the table.
struct ProgressRow {
  DWORD code;
  UINT stringId;
  BYTE level;
  BOOL step;
};
// The progress code table, handed over once by the module's start-up.
int SetProgressModule(const ProgressRow* table);
const ProgressRow* ProgressModuleTable();

// The module's instance handle, whose string table holds the progress
// texts; kept by the module's start-up for the task objects.
void SetEngineModuleInstance(HINSTANCE module);
HINSTANCE EngineModuleInstance();

// The engine's error stack, and a push that returns hr.
CErrorStack& EngineErrorStack();
HRESULT PushEngineError(HRESULT hr, WORD type, DWORD messageId, const char* insert1 = nullptr,
                        const char* insert2 = nullptr, const char* insert3 = nullptr);

// A record that several parts of the engine push: "Checksum error in file
// "%1"."
constexpr DWORD EV_CHECKSUM_ERROR = 0x40000d16;
