/*
 * Makes the engine's task objects through a class factory and holds the state they share: a lock
 * count, a borrowed progress table and one error stack. The lock count alone decides whether the
 * module is busy; live task objects do not enter into it. The error push and the dial-up wrapper
 * both work on that one stack.
 */
#include "engine/tasks/lumettasks.h"

#include <new>

#include "engine/parent/dialup.h"

namespace {
std::atomic<LONG> g_serverLocks{0};
const ProgressRow* g_progressTable = nullptr;
}  // namespace

HRESULT CLumetTasksFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* tasks = new (std::nothrow) CLumetTasks;
  if (!tasks) return E_OUTOFMEMORY;
  HRESULT hr = tasks->QueryInterface(riid, ppv);
  // Drops the creating reference: the caller's reference alone keeps the object, and a refused
  // riid ends it here.
  tasks->Release();
  return hr;
}

HRESULT CLumetTasksFactory::LockServer(BOOL lock) {
  if (lock) {
    ++g_serverLocks;
  } else {
    --g_serverLocks;
  }
  return S_OK;
}

bool IsLibraryModuleBusy() { return g_serverLocks > 0; }

int SetProgressModule(const ProgressRow* table) {
  g_progressTable = table;
  return 0;
}

const ProgressRow* ProgressModuleTable() { return g_progressTable; }

CErrorStack& EngineErrorStack() {
  static CErrorStack stack;
  return stack;
}

HRESULT PushEngineError(HRESULT hr, WORD type, DWORD messageId, const char* insert1, const char* insert2,
                        const char* insert3) {
  return EngineErrorStack().Push(hr, messageId, type, insert1, insert2, insert3);
}

void DialUpConnect(DialUpConnection* dialUp, HRESULT* result, BOOL networkCheck) {
  DialUpConnect(dialUp, result, networkCheck, EngineErrorStack());
}
