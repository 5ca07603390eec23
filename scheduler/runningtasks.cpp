#include "scheduler/runningtasks.h"

#include <algorithm>

#include "platform/com/combstr.h"
#include "platform/nls/nls.h"

namespace {

BSTR CopyText(const std::u16string& text) { return SysAllocStringLen(text.data(), UINT(text.size())); }

std::u16string_view WithoutTrailingBackslash(std::u16string_view path) {
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  return path;
}

// What a task said when the list was made.
struct TaskView {
  std::u16string id;
  bool hasLibrary = false;
  std::u16string library;
  LONG state = 0;
  LONG result = 0;
  bool hasText = false;
  std::u16string text;
  float percent = 0;
  LONG endTime = 0;
};

class CKoRunningTaskList final : public IKoRunningTaskList, public CObjectBase {
 public:
  explicit CKoRunningTaskList(std::vector<TaskView> views) : views_(std::move(views)) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IKoRunningTaskList>(this, riid); }

  HRESULT Count(LONG* count) override {
    if (!count) return E_INVALIDARG;
    *count = LONG(views_.size());
    return S_OK;
  }

  HRESULT Item(LONG index, BSTR* taskId, BSTR* library, LONG* state, LONG* result, BSTR* text, float* percent,
               LONG* endTime) override {
    if (taskId) *taskId = nullptr;
    if (library) *library = nullptr;
    if (text) *text = nullptr;
    if (index < 0 || size_t(index) >= views_.size()) return E_INVALIDARG;
    const TaskView& v = views_[size_t(index)];
    ComBstr id, path, status;
    if (taskId && !(*id.Put() = CopyText(v.id))) return E_OUTOFMEMORY;
    if (library && v.hasLibrary && !(*path.Put() = CopyText(v.library))) return E_OUTOFMEMORY;
    if (text && v.hasText && !(*status.Put() = CopyText(v.text))) return E_OUTOFMEMORY;
    if (taskId) *taskId = id.Detach();
    if (library) *library = path.Detach();
    if (text) *text = status.Detach();
    if (state) *state = v.state;
    if (result) *result = v.result;
    if (percent) *percent = v.percent;
    if (endTime) *endTime = v.endTime;
    return S_OK;
  }

 private:
  const std::vector<TaskView> views_;
};

}  // namespace

bool SameLibraryPath(std::u16string_view a, std::u16string_view b) {
  return U16Lower(WithoutTrailingBackslash(a)) == U16Lower(WithoutTrailingBackslash(b));
}

HRESULT CRunningTaskList::MakeEntry(IUnknown* task, LONGLONG started, RunningTaskEntry* entry) {
  if (!task || !entry) return E_INVALIDARG;
  *entry = RunningTaskEntry{};
  HRESULT hr = task->QueryInterface(IID_IKoRunningTask, entry->task.PutVoid());
  if (FAILED(hr)) return hr;
  ComBstr id;
  if (FAILED(hr = entry->task->GetTaskId(id.Put()))) return hr;
  if (!id.Get() || FAILED(CLSIDFromString(id.Get(), &entry->taskId))) return E_UNEXPECTED;
  ComPtr<IKoTaskInfo> info;
  if (SUCCEEDED(task->QueryInterface(IID_IKoTaskInfo, info.PutVoid()))) {
    ComBstr path;
    if (info->GetLibraryPath(path.Put()) == S_OK && path.Get()) {
      entry->hasLibrary = true;
      entry->library = path.Text();
    }
  }
  entry->started = started;
  return S_OK;
}

void CRunningTaskList::Add(RunningTaskEntry entry) {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.push_back(std::move(entry));
}

bool CRunningTaskList::Remove(const GUID& taskId) {
  RunningTaskEntry removed;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const RunningTaskEntry& e) { return IsEqualGUID(e.taskId, taskId); });
    if (at == entries_.end()) return false;
    removed = std::move(*at);
    entries_.erase(at);
  }
  return true;  // the task is released here, outside the lock
}

std::vector<RunningTaskEntry> CRunningTaskList::Snapshot() {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_;
}

size_t CRunningTaskList::Count() {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

size_t CRunningTaskList::Prune() {
  std::vector<IKoRunningTask*> ended;
  for (const RunningTaskEntry& e : Snapshot()) {
    LONG state = 0;
    const HRESULT hr = e.task->GetState(&state);
    if (FAILED(hr) || state == TASK_STATE_FAILED || state == TASK_STATE_SUCCEEDED) ended.push_back(e.task.Get());
  }
  if (ended.empty()) return 0;
  std::vector<RunningTaskEntry> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto keep = std::stable_partition(entries_.begin(), entries_.end(), [&](const RunningTaskEntry& e) {
      return std::find(ended.begin(), ended.end(), e.task.Get()) == ended.end();
    });
    std::move(keep, entries_.end(), std::back_inserter(dropped));
    entries_.erase(keep, entries_.end());
  }
  return dropped.size();
}

HRESULT CRunningTaskList::Progress(const std::u16string_view* library, BSTR* text, float* percent) {
  if (!text || !percent) return E_INVALIDARG;
  *text = nullptr;
  *percent = 0;
  const std::vector<RunningTaskEntry> entries = Snapshot();
  if (!library) return entries.empty() ? S_FALSE : S_OK;
  const std::u16string_view wanted = *library;
  for (const RunningTaskEntry& e : entries) {
    if (!e.hasLibrary || !SameLibraryPath(e.library, wanted)) continue;
    ComBstr status;
    float done = 0;
    const HRESULT hr = e.task->GetProgress(status.Put(), &done);
    if (FAILED(hr)) continue;  // a task whose surrogate has gone runs no more
    *text = status.Detach();
    *percent = done;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CreateRunningTaskList(const std::vector<RunningTaskEntry>& entries, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return ComGuard([&] {
    std::vector<TaskView> views;
    views.reserve(entries.size());
    for (const RunningTaskEntry& e : entries) {
      TaskView v;
      OLECHAR id[39];
      StringFromGUID2(e.taskId, id, 39);
      v.id = id;
      v.hasLibrary = e.hasLibrary;
      v.library = e.library;
      if (FAILED(e.task->GetState(&v.state))) v.state = 0;
      e.task->GetResult(&v.result);
      ComBstr status;
      if (SUCCEEDED(e.task->GetProgress(status.Put(), &v.percent)) && status.Get()) {
        v.hasText = true;
        v.text = status.Text();
      }
      e.task->GetEndTime(&v.endTime);
      views.push_back(std::move(v));
    }
    auto* list = new CKoRunningTaskList(std::move(views));
    const HRESULT hr = list->QueryInterface(riid, ppv);
    list->Release();
    return hr;
  });
}
