// The common base of the scheduler's task objects: the scheduler's task
// interface, the callback side that the engine calls while the task runs,
// the observer side that the scheduler polls, and the task's library.
// Execute only starts the worker thread on which the derived class's Run
// executes, and returns at once.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "storage/com/objectbase.h"
#include "tasks/taskinterfaces.h"
#include "tasks/workerthread.h"

// The integrity level a task hands to the engine unless it is told another.
constexpr WORD kDefaultIntegrityLevel = 3;

class CMiniTask : public CWorkerThread,
                  public ISSTask,
                  public ISSTaskEx,
                  public IKoRunningTask,
                  public IKoTaskInfo,
                  public CObjectBase {
 public:
  // The reference count starts at 1, as every object of the library's base;
  // a factory releases its own reference after QueryInterface. A task made
  // with threaded false runs Run inside Execute.
  explicit CMiniTask(bool threaded = true);
  ~CMiniTask() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;
  // The last release waits for the worker thread to end; from inside Run
  // it leaves the deletion to the thread, once Run has returned.
  void DeleteThis() override;

  // ISSTask.
  HRESULT GetFirstObject(REFIID riid, void** ppv) override;
  HRESULT SetFirstObject(IUnknown* object) override;
  HRESULT GetSecondObject(REFIID riid, void** ppv) override;
  HRESULT SetSecondObject(IUnknown* object) override;
  HRESULT Reserved() override { return S_OK; }
  HRESULT Execute(IUnknown* host) override;

  // ISSTaskEx.
  HRESULT Reserved(LONG) override { return E_NOTIMPL; }
  HRESULT GetRunOption(SHORT* option) override;
  HRESULT GetStopRequest(LONG* stop) override;
  HRESULT SetProgress(BSTR text, float percent) override;
  HRESULT SetTaskOption(LONG option) override;

  // IKoRunningTask.
  HRESULT GetResult(LONG* result) override;
  HRESULT SetRunOption(SHORT option) override;
  HRESULT GetProgress(BSTR* text, float* percent) override;
  HRESULT GetDescription(BSTR*) override { return S_OK; }
  // 1 before Execute; 2 while Run is at work, whatever the stop event
  // says; once it has ended 4 when it returned S_OK, else 3.
  HRESULT GetState(LONG* state) override;
  HRESULT RequestStop() override;
  HRESULT GetTaskId(BSTR* id) override;
  HRESULT GetEndTime(LONG* ticks) override;

  // IKoTaskInfo.
  HRESULT GetLibraryPath(BSTR* path) override;
  HRESULT GetParentOverridePath(BSTR* path) override;

  // The library the task works on, as the object handed to the engine and
  // as its path; the parent that overrides the library's own, likewise.
  void SetLibrary(IUnknown* library);
  HRESULT SetLibraryPath(const OLECHAR* path);
  void SetParentOverride(IUnknown* parent);
  HRESULT SetParentOverridePath(const OLECHAR* path);
  void SetIntegrityLevel(WORD level) { integrityLevel_ = level; }

  const GUID& TaskId() const { return taskId_; }

 protected:
  // What Run hands to the engine.
  ComPtr<IUnknown> Host();
  ComPtr<IUnknown> Library();
  ComPtr<IUnknown> ParentOverride();
  WORD IntegrityLevel() const { return integrityLevel_.load(); }
  LONG TaskOption() const { return taskOption_.load(); }

  void RunEnded(HRESULT result) override;

 private:
  ComPtr<IUnknown> Held(const ComPtr<IUnknown>& holder);
  void Hold(ComPtr<IUnknown>* holder, IUnknown* object);
  HRESULT QueryHeld(const ComPtr<IUnknown>& holder, REFIID riid, void** ppv);
  // A copy of a held path (S_FALSE with null for none), and a new one kept.
  HRESULT CopyPath(const BSTR& held, BSTR* path);
  HRESULT KeepPath(BSTR* held, const OLECHAR* path);

  std::atomic<SHORT> runOption_{0};
  std::atomic<LONG> stopRequest_{0};
  std::atomic<LONG> taskOption_{1};
  std::atomic<DWORD> endTime_{0};
  std::atomic<WORD> integrityLevel_{kDefaultIntegrityLevel};

  std::mutex executeLock_;  // one Execute at a time

  std::mutex holdersLock_;  // the five holders and the two paths
  ComPtr<IUnknown> first_, second_, library_, parentOverride_, host_;
  BSTR libraryPath_ = nullptr;
  BSTR parentOverridePath_ = nullptr;

  std::mutex progressLock_;  // the status text and the percentage
  BSTR statusText_ = nullptr;
  float percent_ = 0.0f;

  GUID taskId_{};
};
