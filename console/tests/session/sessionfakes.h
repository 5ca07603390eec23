// The library session's tests: a database in memory that keeps its stored
// root, its generation and its lock, a scheduler that logs every call and
// answers from a script, and a clock that only counts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/core/librarysession.h"
#include "libfiles/librarydb.h"
#include "platform/registry/registry.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/streams.h"

// The events of the fakes, in the order they happened, shared by the
// fakes of one test.
class CallLog {
 public:
  void Add(std::string entry) {
    std::lock_guard guard(lock_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard guard(lock_);
    return entries_;
  }
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& entry : Entries()) n += entry.rfind(prefix, 0) == 0;
    return n;
  }
  // The index of the first entry with the prefix, or -1.
  long IndexOf(const std::string& prefix, size_t from = 0) const {
    const auto entries = Entries();
    for (size_t i = from; i < entries.size(); ++i)
      if (entries[i].rfind(prefix, 0) == 0) return long(i);
    return -1;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> entries_;
};

// A generation handle: the number it names.
class FakeGeneration final : public IUnknown, public CObjectBase {
 public:
  explicit FakeGeneration(int number) : number(number) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IUnknown>(this, riid); }
  const int number;
};

inline ComPtr<IWHSNode> FreshNode() {
  ComPtr<IWHSNode> node;
  EXPECT_EQ(CreateLocalInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid()), S_OK);
  return node;
}

// A copy through the stored form, as a database file keeps it: objects
// held by the nodes are written and read back, not shared.
inline ComPtr<IWHSNode> CopyOf(IWHSNode* node) {
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  EXPECT_EQ(static_cast<IoutStream*>(buffer.Get())->WriteObject(node), S_OK);
  EXPECT_EQ(buffer->Rewind(), S_OK);
  ComPtr<IWHSNode> copy;
  EXPECT_EQ(static_cast<IinStream*>(buffer.Get())->ReadObject(IID_IWHSNode, copy.PutVoid()), S_OK);
  return copy;
}

class FakeDatabase final : public ILibraryDatabase {
 public:
  explicit FakeDatabase(CallLog* log, std::string name = "") : log_(log), name_(std::move(name)) {}

  // The stored library: a root holding the index.
  void Store(IMCIndex* index) {
    std::lock_guard guard(lock_);
    stored_ = FreshNode();
    EXPECT_EQ(SaveObjectAtPath(stored_.Get(), index, {kLibraryIndexKey}), S_OK);
    ++generation_;
  }
  // Replaces the stored root (a new generation).
  void StoreRoot(IWHSNode* root) {
    std::lock_guard guard(lock_);
    stored_ = CopyOf(root);
    ++generation_;
  }
  // A value of the stored library settings node (the root).
  void SetSetting(LONG key, WORD value) {
    std::lock_guard guard(lock_);
    EXPECT_EQ(SetNodePathValue(stored_.Get(), HSSetU16(value), {key}), S_OK);
  }
  // Another writer saves a generation.
  void SaveByAnother() {
    std::lock_guard guard(lock_);
    ++generation_;
  }
  int Generation() const {
    std::lock_guard guard(lock_);
    return generation_;
  }
  ComPtr<IWHSNode> Stored() const {
    std::lock_guard guard(lock_);
    return CopyOf(stored_.Get());
  }

  HRESULT CheckFormat(const std::u16string&, LibraryFormat* format) override {
    *format = format_;
    return S_OK;
  }
  HRESULT Read(const std::u16string&, LibraryFormat* format, ComPtr<IWHSNode>* root,
               ComPtr<IUnknown>* generation) override {
    std::lock_guard guard(lock_);
    Log("Read");
    if (FAILED(readFailure)) return readFailure;
    *format = format_;
    *root = CopyOf(stored_.Get());
    *generation = ComPtr<IUnknown>::Adopt(new FakeGeneration(generation_));
    return S_OK;
  }
  HRESULT LockUnchanged(const std::u16string&, IUnknown* generation, BOOL* retry, ComPtr<IUnknown>* lock) override {
    std::lock_guard guard(lock_);
    ++lockTries;
    if (busyTries > 0) {
      --busyTries;
      Log("LockBusy");
      *retry = TRUE;
      return DB_E_LOCKED;
    }
    if (locked_) {
      Log("LockBusy");
      *retry = TRUE;
      return DB_E_LOCKED;
    }
    if (static_cast<FakeGeneration*>(generation)->number != generation_) {
      Log("Modified");
      return SESSION_E_MODIFIED;
    }
    locked_ = true;
    Log("Lock");
    *lock = ComPtr<IUnknown>::Adopt(new FakeGeneration(-1));
    return S_OK;
  }
  HRESULT WriteLocked(const std::u16string&, IWHSNode* root, const LibraryFormat&, IUnknown* lock,
                      ComPtr<IUnknown>* generation) override {
    std::lock_guard guard(lock_);
    Log("Write");
    if (!locked_ || !lock) return E_UNEXPECTED;
    if (FAILED(writeFailure)) return writeFailure;
    stored_ = CopyOf(root);
    ++generation_;
    *generation = ComPtr<IUnknown>::Adopt(new FakeGeneration(generation_));
    return S_OK;
  }
  void Unlock(ComPtr<IUnknown>* lock) override {
    std::lock_guard guard(lock_);
    if (*lock) {
      Log("Unlock");
      locked_ = false;
    }
    lock->Reset();
  }

  void SetOldFormat() { format_ = LibraryFormat{TRUE, 1, 1}; }

  HRESULT readFailure = S_OK;
  HRESULT writeFailure = S_OK;
  int busyTries = 0;  // how many tries find the lock busy
  int lockTries = 0;

 private:
  void Log(const std::string& what) { log_->Add(name_ + what); }
  CallLog* log_;
  std::string name_;
  mutable std::mutex lock_;
  ComPtr<IWHSNode> stored_ = FreshNode();
  int generation_ = 0;
  bool locked_ = false;
  LibraryFormat format_;
};

// One answer of the task query.
struct TaskAnswer {
  TaskAnswer(HRESULT hr = S_FALSE, std::string name = {}, float percent = 0)
      : hr(hr), name(std::move(name)), percent(percent) {}
  HRESULT hr;
  std::string name;
  float percent;
};

class FakeScheduler final : public ILibraryScheduler {
 public:
  explicit FakeScheduler(CallLog* log, std::string name = "") : log_(log), name_(std::move(name)) {}

  HRESULT Connect(const std::u16string&, BOOL) override {
    Log("Connect");
    return connectResult;
  }
  HRESULT GetLibraryTaskProgress(const std::u16string&, std::string* name, float* percent) override {
    TaskAnswer answer;
    {
      std::lock_guard guard(lock_);
      ++queries;
      if (!script.empty()) {
        answer = script.front();
        script.pop_front();
      } else {
        answer = idle;
      }
    }
    if (name) *name = answer.name;
    if (percent) *percent = answer.percent;
    return answer.hr;
  }
  void ResetConnectionFailure() override { Log("Reset"); }
  HRESULT AddLibraryJobs(const std::u16string&, IMCIndex* index, BOOL update) override {
    Log("AddLibraryJobs" + std::string(update ? "(update)" : ""));
    published.push_back(index);
    if (onPublish) onPublish();
    return publishResult;
  }
  HRESULT RemoveAllJobs(const std::u16string&) override {
    Log("RemoveAllJobs");
    return S_OK;
  }
  HRESULT RunUpdate(CLibrarySession*, LONG*) override {
    Log("RunUpdate");
    return S_OK;
  }
  HRESULT Download(CLibrarySession*, const std::u16string& parentOverride, LONG*) override {
    Log("Download(" + std::string(parentOverride.begin(), parentOverride.end()) + ")");
    return downloadResult;
  }
  HRESULT DeployOne(CLibrarySession*, IDistribution*, WORD level) override {
    Log("DeployOne(" + std::to_string(level) + ")");
    return S_OK;
  }
  // Answers pushed for the next task queries.
  void Push(TaskAnswer answer) {
    std::lock_guard guard(lock_);
    script.push_back(std::move(answer));
  }
  int Queries() const {
    std::lock_guard guard(lock_);
    return queries;
  }
  bool ScriptDone() const {
    std::lock_guard guard(lock_);
    return script.empty();
  }

  HRESULT connectResult = S_OK;
  HRESULT publishResult = S_OK;
  HRESULT downloadResult = S_OK;
  TaskAnswer idle;  // what is answered once the script is used up
  std::vector<IMCIndex*> published;
  std::function<void()> onPublish;

 private:
  void Log(const std::string& what) { log_->Add(name_ + what); }
  CallLog* log_;
  std::string name_;
  mutable std::mutex lock_;
  std::deque<TaskAnswer> script;
  int queries = 0;
};

// Counts pauses and waits; a wait ends at once (after a real millisecond,
// so that a monitor does not spin), unless the clock was stopped.
class FakeClock final : public ISessionClock {
 public:
  void Pause(DWORD milliseconds) override {
    std::lock_guard guard(lock_);
    pauses.push_back(milliseconds);
    if (onPause) onPause(int(pauses.size()));
  }
  bool WaitForStop(DWORD milliseconds) override {
    {
      std::lock_guard guard(lock_);
      waits.push_back(milliseconds);
      if (stopped_) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard guard(lock_);
    return stopped_;
  }
  void Stop() override {
    std::lock_guard guard(lock_);
    stopped_ = true;
  }
  void Rearm() override {
    std::lock_guard guard(lock_);
    stopped_ = false;
  }
  std::vector<DWORD> Waits() const {
    std::lock_guard guard(lock_);
    return waits;
  }

  std::vector<DWORD> pauses;
  std::function<void(int)> onPause;

 private:
  mutable std::mutex lock_;
  std::vector<DWORD> waits;
  bool stopped_ = false;
};

// Waits up to five seconds for a condition.
inline bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Whether the sessions' task monitor polls (this computer's console
// switch). Tests whose fake scheduler scripts the running-task answers turn
// it off: its thread would take those answers and refresh the views from
// its own thread meanwhile.
inline void SetTaskMonitoring(bool on) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(kTarnholdKey), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD disabled = on ? 0 : 1;
  RegSetValueExW(key, reinterpret_cast<LPCWSTR>(kDisableTaskMonitoring), 0, REG_DWORD,
                 reinterpret_cast<const BYTE*>(&disabled), sizeof disabled);
  RegCloseKey(key);
}

// The library sessions a test makes, each with one view on its host; all
// of them, views first, are destroyed and released by Close (or at the
// end).
class TestSessions {
 public:
  TestSessions() = default;
  TestSessions(const TestSessions&) = delete;
  TestSessions& operator=(const TestSessions&) = delete;
  ~TestSessions() { Close(); }

  // A session with one view, its library set (not opened yet).
  CLibrarySession* New(const CLSID& snapin, HINSTANCE strings, LibrarySessionServices services, IConsoleHost* host,
                       const std::u16string& library, const std::u16string& computer) {
    auto* session = new CLibrarySession(snapin, strings, services);
    sessions_.push_back(session);
    EXPECT_EQ(session->Initialize(host), S_OK);
    ISnapinComponent* component = nullptr;
    EXPECT_EQ(session->CreateComponent(&component), S_OK);
    EXPECT_EQ(component->Initialize(host), S_OK);
    components_.push_back(component);
    session->SetLibrary(library, computer);
    return session;
  }
  void Close() {
    for (auto* component : components_) {
      component->Destroy();
      component->Release();
    }
    components_.clear();
    for (auto* session : sessions_) {
      session->Destroy();
      static_cast<ISnapinComponentData*>(session)->Release();
    }
    sessions_.clear();
  }

 private:
  std::vector<CLibrarySession*> sessions_;
  std::vector<ISnapinComponent*> components_;
};
