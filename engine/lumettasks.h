// The engine's task class and what the module's entry points need of the
// engine: the class factory with its lock count, the progress table hook
// and the engine's error stack.
#pragma once

#include <atomic>
#include <memory>

#include "engine/credentials.h"
#include "libfiles/netshare.h"
#include "platform/com/unknwn.h"
#include "storage/errorstack.h"
#include "storage/objectbase.h"

inline constexpr CLSID CLSID_CLumetTasks = MakeGuid("{6FABD121-541A-11D4-87E9-00104BB79039}");

// The engine's task object; it gains its interfaces with the engine.
class CLumetTasks final : public IUnknown, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
  }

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

// The engine's error stack, and a push that returns hr.
CErrorStack& EngineErrorStack();
HRESULT PushEngineError(HRESULT hr, WORD type, DWORD messageId, const char* insert1 = nullptr,
                        const char* insert2 = nullptr, const char* insert3 = nullptr);

// A record that several parts of the engine push: "Checksum error in file
// "%1"."
constexpr DWORD EV_CHECKSUM_ERROR = 0x40000d16;
