// The tasks the scheduler has started and not yet dropped: each with its id,
// the path of its library and when it started. The tasks live in their
// surrogates; no call to one is made while the list's lock is held.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comptr.h"
#include "scheduler/interfaces.h"
#include "storage/com/objectbase.h"

struct RunningTaskEntry {
  ComPtr<IKoRunningTask> task;
  GUID taskId{};
  bool hasLibrary = false;
  std::u16string library;
  LONGLONG started = 0;  // the scheduler's clock
};

// Two library paths name the same library: compared without case, a
// trailing backslash ignored on each.
bool SameLibraryPath(std::u16string_view a, std::u16string_view b);

class CRunningTaskList {
 public:
  // The entry of a task: its id from GetTaskId and its library from
  // IKoTaskInfo (a task without one has none).
  static HRESULT MakeEntry(IUnknown* task, LONGLONG started, RunningTaskEntry* entry);

  void Add(RunningTaskEntry entry);
  // True when an entry had the id.
  bool Remove(const GUID& taskId);
  std::vector<RunningTaskEntry> Snapshot();
  size_t Count();
  // Drops the tasks that have ended (state 3 or 4) and those whose state
  // cannot be read any more (their surrogate has gone); answers how many
  // were dropped.
  size_t Prune();
  // The progress of the running task of a library (null: of any), by the
  // rules of ISSClientSession2::GetTaskProgress.
  HRESULT Progress(const std::u16string_view* library, BSTR* text, float* percent);

 private:
  std::mutex lock_;
  std::vector<RunningTaskEntry> entries_;
};

// A new IKoRunningTaskList holding what each task said when it was asked.
HRESULT CreateRunningTaskList(const std::vector<RunningTaskEntry>& entries, REFIID riid, void** ppv);
