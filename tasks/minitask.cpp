#include "tasks/minitask.h"

#include "platform/types/lasterror.h"
#include "platform/win32/misc.h"

namespace {

// A copy of a BSTR, embedded NULs and all; null for null.
BSTR CopyBstr(BSTR text) { return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr; }

HRESULT ExecuteError(DWORD error) { return MakeHr(0x80040000u | error); }

}  // namespace

CMiniTask::CMiniTask(bool threaded) : CWorkerThread(threaded) { CoCreateGuid(&taskId_); }

CMiniTask::~CMiniTask() {
  // Run may still use what the task holds.
  WaitForThreadEnd();
  SysFreeString(statusText_);
  SysFreeString(libraryPath_);
  SysFreeString(parentOverridePath_);
}

void* CMiniTask::FindInterface(REFIID riid) {
  return FindInterfaceOf<ISSTask, ISSTaskEx, IKoRunningTask, IKoTaskInfo>(this, riid);
}

void CMiniTask::DeleteThis() {
  if (DeferDestructionToThread()) return;
  // Every derived part still lives while Run ends.
  WaitForThreadEnd();
  CObjectBase::DeleteThis();
}

ComPtr<IUnknown> CMiniTask::Held(const ComPtr<IUnknown>& holder) {
  std::lock_guard<std::mutex> guard(holdersLock_);
  return holder;
}

void CMiniTask::Hold(ComPtr<IUnknown>* holder, IUnknown* object) {
  ComPtr<IUnknown> fresh(object);
  std::lock_guard<std::mutex> guard(holdersLock_);
  std::swap(*holder, fresh);  // the old one is released outside the lock
}

HRESULT CMiniTask::QueryHeld(const ComPtr<IUnknown>& holder, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  const ComPtr<IUnknown> object = Held(holder);
  if (!object) return E_UNEXPECTED;
  return object->QueryInterface(riid, ppv);
}

HRESULT CMiniTask::GetFirstObject(REFIID riid, void** ppv) { return QueryHeld(first_, riid, ppv); }

HRESULT CMiniTask::SetFirstObject(IUnknown* object) {
  Hold(&first_, object);
  return S_OK;
}

HRESULT CMiniTask::GetSecondObject(REFIID riid, void** ppv) { return QueryHeld(second_, riid, ppv); }

HRESULT CMiniTask::SetSecondObject(IUnknown* object) {
  Hold(&second_, object);
  return S_OK;
}

HRESULT CMiniTask::Execute(IUnknown* host) {
  std::lock_guard<std::mutex> guard(executeLock_);
  // A running task keeps the host it runs with.
  if (RunInProgress()) return ExecuteError(ERROR_BUSY);
  Hold(&host_, host);
  if (!StartThread()) return ExecuteError(GetLastError());
  return S_OK;
}

HRESULT CMiniTask::GetRunOption(SHORT* option) {
  if (option) *option = runOption_.load();
  return S_OK;
}

HRESULT CMiniTask::GetStopRequest(LONG* stop) {
  if (stop) *stop = stopRequest_.load();
  return S_OK;
}

HRESULT CMiniTask::SetProgress(BSTR text, float percent) {
  std::lock_guard<std::mutex> guard(progressLock_);
  percent_ = percent;
  if (!text) return E_INVALIDARG;
  if (SysStringLen(text) == 0) return S_OK;  // an empty text keeps the old one
  BSTR copy = CopyBstr(text);
  if (!copy) return E_OUTOFMEMORY;
  SysFreeString(statusText_);
  statusText_ = copy;
  return S_OK;
}

HRESULT CMiniTask::SetTaskOption(LONG option) {
  taskOption_ = option;
  return S_OK;
}

HRESULT CMiniTask::GetResult(LONG* result) {
  if (!result) return E_INVALIDARG;
  *result = Result();
  return S_OK;
}

HRESULT CMiniTask::SetRunOption(SHORT option) {
  runOption_ = option;
  return S_OK;
}

HRESULT CMiniTask::GetProgress(BSTR* text, float* percent) {
  if (!text || !percent) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(progressLock_);
  SysFreeString(*text);
  *text = CopyBstr(statusText_);
  *percent = percent_;
  return statusText_ && !*text ? E_OUTOFMEMORY : S_OK;
}

HRESULT CMiniTask::GetState(LONG* state) {
  if (!state) return E_INVALIDARG;
  if (!EverStarted())
    *state = TASK_STATE_NOT_STARTED;
  else if (RunInProgress())
    *state = TASK_STATE_RUNNING;
  else
    *state = Result() == S_OK ? TASK_STATE_SUCCEEDED : TASK_STATE_FAILED;
  return S_OK;
}

HRESULT CMiniTask::RequestStop() {
  stopRequest_ = 1;
  return S_OK;
}

HRESULT CMiniTask::GetTaskId(BSTR* id) {
  if (!id) return E_INVALIDARG;
  OLECHAR text[39];
  StringFromGUID2(taskId_, text, 39);
  *id = SysAllocString(text);
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMiniTask::GetEndTime(LONG* ticks) {
  if (!ticks) return E_INVALIDARG;
  *ticks = LONG(endTime_.load());
  return S_OK;
}

HRESULT CMiniTask::CopyPath(const BSTR& held, BSTR* path) {
  if (!path) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(holdersLock_);
  *path = CopyBstr(held);
  if (!held) return S_FALSE;
  return *path ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMiniTask::KeepPath(BSTR* held, const OLECHAR* path) {
  BSTR copy = nullptr;
  if (path && !(copy = SysAllocString(path))) return E_OUTOFMEMORY;
  std::lock_guard<std::mutex> guard(holdersLock_);
  SysFreeString(*held);
  *held = copy;
  return S_OK;
}

HRESULT CMiniTask::GetLibraryPath(BSTR* path) { return CopyPath(libraryPath_, path); }
HRESULT CMiniTask::GetParentOverridePath(BSTR* path) { return CopyPath(parentOverridePath_, path); }

void CMiniTask::SetLibrary(IUnknown* library) { Hold(&library_, library); }
HRESULT CMiniTask::SetLibraryPath(const OLECHAR* path) { return KeepPath(&libraryPath_, path); }
void CMiniTask::SetParentOverride(IUnknown* parent) { Hold(&parentOverride_, parent); }
HRESULT CMiniTask::SetParentOverridePath(const OLECHAR* path) { return KeepPath(&parentOverridePath_, path); }

ComPtr<IUnknown> CMiniTask::Host() { return Held(host_); }
ComPtr<IUnknown> CMiniTask::Library() { return Held(library_); }
ComPtr<IUnknown> CMiniTask::ParentOverride() { return Held(parentOverride_); }

void CMiniTask::RunEnded(HRESULT) { endTime_ = GetTickCount(); }
