// For the tests of the configuration tool: a scheduler host of this
// process that answers as the service does, with what each call was given
// kept, and an account store in memory behind the account manager's calls.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "scheduler/interfaces.h"
#include "storage/com/objectbase.h"
#include "storage/streams/streams.h"
#include "tasks/taskclasses.h"

namespace configtest {

inline std::string Narrowed(const char16_t* text) {
  std::string narrow = "(null)";
  if (text) Utf16ToUtf8(text, &narrow);
  return narrow;
}

// The store: ids from 1, the lowest unused for a new account; every call
// written down as "add USER PASSWORD -> ID", "set ID USER PASSWORD",
// "get ID" and "remove ID" (a null password as "(null)").
class FakeAccountManager final : public ISSAccountManager, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISSAccountManager>(this, riid); }

  HRESULT AddAccount(BSTR userName, BSTR password, LONG* id) override {
    LONG next = 1;
    while (accounts.count(next)) ++next;
    accounts[next] = {Narrowed(userName), Narrowed(password)};
    *id = next;
    calls.push_back("add " + Narrowed(userName) + " " + Narrowed(password) + " -> " + std::to_string(next));
    return S_OK;
  }
  HRESULT SetAccount(BSTR userName, BSTR password, LONG id) override {
    calls.push_back("set " + std::to_string(id) + " " + Narrowed(userName) + " " + Narrowed(password));
    auto it = accounts.find(id);
    if (it == accounts.end()) return E_INVALIDARG;
    it->second.first = Narrowed(userName);
    if (password) it->second.second = Narrowed(password);
    return S_OK;
  }
  HRESULT GetAccount(LONG id, BSTR* userName, BSTR* password) override {
    calls.push_back("get " + std::to_string(id));
    if (password) *password = nullptr;
    auto it = accounts.find(id);
    if (it == accounts.end()) return E_INVALIDARG;
    std::u16string wide;
    Utf8ToUtf16(it->second.first, &wide);
    *userName = SysAllocStringLen(wide.data(), UINT(wide.size()));
    return S_OK;
  }
  HRESULT RemoveAccount(LONG id) override {
    calls.push_back("remove " + std::to_string(id));
    return accounts.erase(id) ? S_OK : E_INVALIDARG;
  }
  HRESULT TestShareAccess(BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }

  // The calls that write: every one but "get".
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const std::string& c : calls)
      if (c.rfind("get ", 0) != 0) writes.push_back(c);
    return writes;
  }

  std::map<LONG, std::pair<std::string, std::string>> accounts;  // user name, password
  std::vector<std::string> calls;
};

// A job run at once: the result its task's run gave.
class FakeJob final : public IKoJob, public CObjectBase {
 public:
  explicit FakeJob(HRESULT result) : result_(result) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IKoJob>(this, riid); }
  HRESULT GetTask(REFIID, void** ppv) override { return *ppv = nullptr, E_NOTIMPL; }
  HRESULT GetSchedule(REFIID, void** ppv) override { return *ppv = nullptr, E_NOTIMPL; }
  HRESULT GetNextRunTime(LONG* time) override { return *time = 0, S_OK; }
  HRESULT GetTaskIndex(LONG* index) override { return *index = 0, S_OK; }
  HRESULT GetScheduleIndex(LONG* index) override { return *index = 0, S_OK; }
  HRESULT GetJobId(LONG* id) override { return *id = 0, S_OK; }
  HRESULT GetResult() override { return result_; }

 private:
  HRESULT result_;
};

// What one progress ask answers.
struct ProgressStep {
  HRESULT answer;  // S_OK while the task runs, S_FALSE once it has ended
  std::u16string text;
  float percent;
};

// The host and its one session. A job's task is read back from its stream
// (so what was kept is the copy the service would run); the check's job
// answers checkResult, the update's updateResult; the progress asks take
// the steps in turn, and the last step stays.
class FakeScheduler final : public ISSHost, public ISSClientSession2, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<ISSHost, ISSClientSession2, ISSClientSession>(this, riid);
  }

  HRESULT Start() override { return SS_S_NO_CHANGE; }
  HRESULT Suspend() override { return SS_S_SUSPENDED; }
  HRESULT Resume() override { return SS_S_NO_CHANGE; }
  HRESULT Stop() override { return S_OK; }
  HRESULT OpenClientSession(REFIID riid, void** session, GUID clientId) override {
    clients.push_back(clientId);
    return QueryInterface(riid, session);
  }

  HRESULT AddJob(ISSTask*, ISSSchedule*, IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT RemoveJob(LONG) override { return E_INVALIDARG; }
  HRESULT EnumJobs(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT CreateStream(REFIID riid, void** stream) override { return CreateMemBuff(riid, stream); }
  HRESULT AddJobFromStreams(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid, void** job) override {
    return AddJobFromStreamsEx(taskStream, scheduleStream, riid, job, nullptr);
  }
  HRESULT GetAccountManager(REFIID riid, void** manager) override { return accounts->QueryInterface(riid, manager); }
  HRESULT GetRunningTasks(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT GetTaskProgress(BSTR libraryPath, BSTR* text, float* percent) override {
    asked.push_back(Narrowed(libraryPath));
    if (steps.empty()) return *text = nullptr, *percent = 0, S_FALSE;
    const ProgressStep step = steps.front();
    if (steps.size() > 1) steps.pop_front();
    *text = step.answer == S_OK ? SysAllocStringLen(step.text.data(), UINT(step.text.size())) : nullptr;
    *percent = step.answer == S_OK ? step.percent : 0;
    return step.answer;
  }
  HRESULT RemoveRunningTask(const GUID*) override { return S_FALSE; }
  HRESULT AddJobFromStreamsEx(IUnknown* taskStream, IUnknown*, REFIID riid, void** job, ISSTask** task) override {
    if (task) *task = nullptr;
    ComPtr<IinStream> in;
    ComPtr<IUnknown> made;
    HRESULT hr = taskStream ? taskStream->QueryInterface(IID_IinStream, in.PutVoid()) : E_UNEXPECTED;
    if (SUCCEEDED(hr)) hr = in->ReadObject(IID_IUnknown, made.PutVoid());
    if (FAILED(hr)) return hr;
    tasks.push_back(made);
    ComPtr<ICheckConnTask> check;
    const bool isCheck = SUCCEEDED(made->QueryInterface(IID_ICheckConnTask, check.PutVoid()));
    auto ran = ComPtr<FakeJob>::Adopt(new FakeJob(isCheck ? checkResult : updateResult));
    return ran->QueryInterface(riid, job);
  }

  HRESULT checkResult = S_OK;
  HRESULT updateResult = S_OK;
  std::deque<ProgressStep> steps;
  std::vector<GUID> clients;
  std::vector<ComPtr<IUnknown>> tasks;
  std::vector<std::string> asked;  // the library path of each progress ask
  ComPtr<FakeAccountManager> accounts = ComPtr<FakeAccountManager>::Adopt(new FakeAccountManager);
};

}  // namespace configtest
