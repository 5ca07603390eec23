// A scheduler service in the test's own process, registered as the host
// class for in-process creation. It records every call with its arguments
// (and, for the account store, the blanket of the proxy it came through),
// answers as it is told, re-creates each task and schedule from the bytes
// it was sent, and keeps an account store that refuses callers below
// packet privacy. Also: a recording carrier that logs the setters a task
// receives, and a library session of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nls/nls.h"
#include "console/dialogs/scheduler/runnow.h"
#include "console/dialogs/scheduler/runtask.h"
#include "console/dialogs/scheduler/session.h"
#include "platform/com/combstr.h"
#include "platform/com/comptr.h"
#include "platform/com/remote.h"
#include "scheduler/client/libraryclient.h"
#include "scheduler/interfaces.h"
#include "storage/com/classreg.h"
#include "storage/com/objectbase.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringholders.h"
#include "tasks/carriers.h"

namespace schedfake {

inline std::string Narrow(const std::u16string& text) { return Utf16ToCodePage(CP_ACP, text); }
inline std::string Text(BSTR text) { return text ? Narrow(std::u16string(text, SysStringLen(text))) : "<null>"; }

struct Job {
  GUID client{};
  LONG id = 0;
  ComPtr<IUnknown> task;      // as the service re-created it
  ComPtr<IUnknown> schedule;  // null for a job run at once
  ULONGLONG taskBytes = 0;    // what the client wrote into the task stream
  HRESULT result = S_OK;
};

struct Account {
  std::string user, password;
};

// What the fake holds and what it is told to answer.
struct FakeState {
  std::mutex lock;
  std::vector<std::string> calls;
  int hostsMade = 0;
  std::vector<Job> jobs;
  LONG nextJobId = 1;
  // Scripted answers of GetTaskProgress; once they run out, the running
  // libraries decide: S_OK for a path among them, else S_FALSE.
  std::deque<HRESULT> progress;
  std::vector<std::u16string> running;
  HRESULT jobResult = S_OK;  // what a job run at once gives
  HRESULT openResult = S_OK;  // what OpenClientSession answers
  HRESULT setLibraryAccountResult = S_OK;
  std::map<LONG, Account> accounts;

  void Call(std::string text) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(std::move(text));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
  // The calls whose text begins with prefix.
  std::vector<std::string> CallsOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& c : Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  std::vector<Job> Jobs() {
    std::lock_guard<std::mutex> guard(lock);
    return jobs;
  }
};

inline std::string LevelName(DWORD level) { return level == RPC_C_AUTHN_LEVEL_PKT_PRIVACY ? "privacy" : "level" + std::to_string(level); }

// The account store, as a proxy would carry it: each copy has a blanket of
// its own.
class FakeAccountManager final : public ISSAccountManager, public IClientSecurity, public CObjectBase {
 public:
  explicit FakeAccountManager(FakeState* state) : state_(state) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISSAccountManager, IClientSecurity>(this, riid); }

  HRESULT AddAccount(BSTR userName, BSTR password, LONG* id) override {
    state_->Call("AddAccount " + Text(userName) + " " + Text(password) + " " + LevelName(level_));
    if (level_ < RPC_C_AUTHN_LEVEL_PKT_PRIVACY) return E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(state_->lock);
    LONG next = 1;
    while (state_->accounts.count(next)) ++next;
    state_->accounts[next] = {Text(userName), Text(password)};
    if (id) *id = next;
    return S_OK;
  }
  HRESULT SetAccount(BSTR userName, BSTR password, LONG id) override {
    state_->Call("SetAccount " + Text(userName) + " " + Text(password) + " " + std::to_string(id) + " " +
                 LevelName(level_));
    if (level_ < RPC_C_AUTHN_LEVEL_PKT_PRIVACY) return E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(state_->lock);
    auto it = state_->accounts.find(id);
    if (it == state_->accounts.end()) return E_INVALIDARG;
    it->second.user = Text(userName);
    if (password) it->second.password = Text(password);
    return S_OK;
  }
  HRESULT GetAccount(LONG id, BSTR* userName, BSTR* password) override {
    state_->Call("GetAccount " + std::to_string(id) + " " + LevelName(level_));
    if (level_ < RPC_C_AUTHN_LEVEL_PKT_PRIVACY) return E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(state_->lock);
    auto it = state_->accounts.find(id);
    if (it == state_->accounts.end()) return E_INVALIDARG;
    if (userName) *userName = ComBstr(CodePageToUtf16(CP_ACP, it->second.user)).Detach();
    if (password) *password = nullptr;
    return S_OK;
  }
  HRESULT RemoveAccount(LONG id) override {
    state_->Call("RemoveAccount " + std::to_string(id) + " " + LevelName(level_));
    if (level_ < RPC_C_AUTHN_LEVEL_PKT_PRIVACY) return E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->accounts.erase(id) ? S_OK : E_INVALIDARG;
  }
  HRESULT TestShareAccess(BSTR userName, BSTR password, BSTR share, BSTR* message) override {
    state_->Call("TestShareAccess " + Text(userName) + " " + Text(password) + " " + Text(share));
    if (!message) return E_POINTER;
    *message = ComBstr(u"reached " + std::u16string(share ? share : u"")).Detach();
    return S_OK;
  }

  HRESULT QueryBlanket(IUnknown*, DWORD*, DWORD*, OLECHAR**, DWORD* authnLevel, DWORD*, void**, DWORD*) override {
    if (authnLevel) *authnLevel = level_;
    return S_OK;
  }
  HRESULT SetBlanket(IUnknown*, DWORD authnService, DWORD authzService, OLECHAR* principal, DWORD authnLevel,
                     DWORD impLevel, void* authInfo, DWORD capabilities) override {
    state_->Call("SetBlanket authn=" + std::to_string(authnService) + " authz=" + std::to_string(authzService) +
                 (principal == COLE_DEFAULT_PRINCIPAL ? " principal=default" : " principal=given") + " " +
                 LevelName(authnLevel) + " imp=" + std::to_string(impLevel) +
                 (authInfo == COLE_DEFAULT_AUTHINFO ? " identity=default" : " identity=given") +
                 " caps=" + std::to_string(capabilities));
    level_ = authnLevel;
    return S_OK;
  }
  HRESULT CopyProxy(IUnknown*, IUnknown** copy) override {
    state_->Call("CopyProxy");
    auto made = ComPtr<FakeAccountManager>::Adopt(new FakeAccountManager(state_));
    made->level_ = level_;
    return made->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(copy));
  }

 private:
  FakeState* state_;
  DWORD level_ = RPC_C_AUTHN_LEVEL_CONNECT;
};

class FakeJob final : public IKoJob, public CObjectBase {
 public:
  FakeJob(LONG id, HRESULT result) : id_(id), result_(result) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IKoJob>(this, riid); }
  HRESULT GetTask(REFIID, void** ppv) override { return *ppv = nullptr, E_NOTIMPL; }
  HRESULT GetSchedule(REFIID, void** ppv) override { return *ppv = nullptr, E_NOTIMPL; }
  HRESULT GetNextRunTime(LONG* time) override { return *time = 0, S_OK; }
  HRESULT GetTaskIndex(LONG* index) override { return *index = 0, S_OK; }
  HRESULT GetScheduleIndex(LONG* index) override { return *index = 0, S_OK; }
  HRESULT GetJobId(LONG* id) override { return *id = id_, S_OK; }
  HRESULT GetResult() override { return result_; }

 private:
  LONG id_;
  HRESULT result_;
};

class FakeJobEnum final : public IKoJobEnum, public CObjectBase {
 public:
  explicit FakeJobEnum(std::vector<LONG> ids) : ids_(std::move(ids)) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IKoJobEnum>(this, riid); }
  HRESULT Next(ULONG count, IKoJob** jobs, LONG* fetched) override {
    ULONG n = 0;
    for (; n < count && at_ < ids_.size(); ++n, ++at_) jobs[n] = new FakeJob(ids_[at_], S_OK);
    if (fetched) *fetched = LONG(n);
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    at_ += count;
    return at_ <= ids_.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override { return at_ = 0, S_OK; }
  HRESULT Clone(IKoJobEnum** copy) override { return *copy = new FakeJobEnum(ids_), S_OK; }

 private:
  std::vector<LONG> ids_;
  size_t at_ = 0;
};

class FakeSession final : public ISSClientSession3, public CObjectBase {
 public:
  FakeSession(FakeState* state, const GUID& client) : state_(state), client_(client) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<ISSClientSession3, ISSClientSession2, ISSClientSession>(this, riid);
  }

  HRESULT AddJob(ISSTask*, ISSSchedule*, IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT RemoveJob(LONG jobId) override {
    state_->Call("RemoveJob " + std::to_string(jobId));
    std::lock_guard<std::mutex> guard(state_->lock);
    for (auto it = state_->jobs.begin(); it != state_->jobs.end(); ++it)
      if (it->id == jobId && IsEqualGUID(it->client, client_)) {
        state_->jobs.erase(it);
        return S_OK;
      }
    return E_INVALIDARG;
  }
  HRESULT EnumJobs(REFIID riid, void** jobs) override {
    state_->Call("EnumJobs");
    std::vector<LONG> ids;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      for (const Job& job : state_->jobs)
        if (job.schedule && IsEqualGUID(job.client, client_)) ids.push_back(job.id);
    }
    auto made = ComPtr<FakeJobEnum>::Adopt(new FakeJobEnum(std::move(ids)));
    return made->QueryInterface(riid, jobs);
  }
  HRESULT CreateStream(REFIID riid, void** stream) override {
    state_->Call("CreateStream");
    return CreateMemBuff(riid, stream);
  }
  HRESULT AddJobFromStreams(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid, void** job) override {
    state_->Call(std::string("AddJobFromStreams") + (scheduleStream ? " scheduled" : " now"));
    return Add(taskStream, scheduleStream, riid, job);
  }
  HRESULT GetAccountManager(REFIID riid, void** manager) override {
    state_->Call("GetAccountManager");
    auto made = ComPtr<FakeAccountManager>::Adopt(new FakeAccountManager(state_));
    return made->QueryInterface(riid, manager);
  }
  HRESULT GetRunningTasks(REFIID, void** tasks) override { return *tasks = nullptr, E_NOTIMPL; }
  HRESULT GetTaskProgress(BSTR libraryPath, BSTR* text, float* percent) override {
    state_->Call("GetTaskProgress " + Text(libraryPath));
    if (!text || !percent) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(state_->lock);
    HRESULT hr = S_FALSE;
    if (!state_->progress.empty()) {
      hr = state_->progress.front();
      state_->progress.pop_front();
    } else {
      const std::u16string path = libraryPath ? std::u16string(libraryPath) : u"";
      for (const auto& running : state_->running)
        if (CanonicalLibraryPath(running) == CanonicalLibraryPath(path)) hr = S_OK;
    }
    *text = ComBstr(hr == S_OK ? u"Working" : u"").Detach();
    *percent = hr == S_OK ? 40.0f : 0.0f;
    return hr;
  }
  HRESULT RemoveRunningTask(const GUID*) override { return E_NOTIMPL; }
  HRESULT AddJobFromStreamsEx(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid, void** job,
                              ISSTask** task) override {
    state_->Call(std::string("AddJobFromStreamsEx") + (scheduleStream ? " scheduled" : " now"));
    ComPtr<IUnknown> recreated;
    const HRESULT hr = Add(taskStream, scheduleStream, riid, job, recreated.Put());
    if (task) {
      *task = nullptr;
      if (SUCCEEDED(hr) && recreated) recreated->QueryInterface(IID_ISSTask, reinterpret_cast<void**>(task));
    }
    return hr;
  }
  HRESULT SetLibraryAccount(LONG accountId, LONG createUser) override {
    state_->Call("SetLibraryAccount " + std::to_string(accountId) + " " + std::to_string(createUser));
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->setLibraryAccountResult;
  }

 private:
  static HRESULT Read(IUnknown* stream, ComPtr<IUnknown>* object, ULONGLONG* bytes) {
    ComPtr<IinStream> in;
    HRESULT hr = stream->QueryInterface(IID_IinStream, in.PutVoid());
    ComPtr<IinStreamExtent> extent;
    if (SUCCEEDED(hr) && bytes && SUCCEEDED(in.As(&extent))) extent->GetRemaining(bytes);
    if (SUCCEEDED(hr)) hr = in->ReadObject(IID_IUnknown, object->PutVoid());
    return hr;
  }
  HRESULT Add(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid, void** job,
              IUnknown** recreated = nullptr) {
    if (job) *job = nullptr;
    if (!taskStream) return E_UNEXPECTED;
    Job made;
    made.client = client_;
    HRESULT hr = Read(taskStream, &made.task, &made.taskBytes);
    if (SUCCEEDED(hr) && scheduleStream) {
      hr = Read(scheduleStream, &made.schedule, nullptr);
      ComPtr<ISSSchedule> timing;
      if (SUCCEEDED(hr)) hr = made.schedule.As(&timing);
    }
    if (FAILED(hr)) return hr;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      made.id = state_->nextJobId++;
      made.result = scheduleStream ? S_OK : state_->jobResult;
      state_->jobs.push_back(made);
    }
    if (recreated) *recreated = ComPtr<IUnknown>(made.task).Detach();
    auto answer = ComPtr<FakeJob>::Adopt(new FakeJob(made.id, made.result));
    return answer->QueryInterface(riid, job);
  }

  FakeState* state_;
  GUID client_;
};

class FakeHost final : public ISSHost, public CObjectBase {
 public:
  explicit FakeHost(FakeState* state) : state_(state) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISSHost>(this, riid); }
  HRESULT Start() override { return state_->Call("Start"), SS_S_NO_CHANGE; }
  HRESULT Suspend() override { return E_NOTIMPL; }
  HRESULT Resume() override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT OpenClientSession(REFIID riid, void** session, GUID clientId) override {
    state_->Call("OpenClientSession " + InterfaceName(riid) + " " + GuidToString(clientId));
    *session = nullptr;
    HRESULT refused;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      refused = state_->openResult;
    }
    if (FAILED(refused)) return refused;
    auto made = ComPtr<FakeSession>::Adopt(new FakeSession(state_, clientId));
    return made->QueryInterface(riid, session);
  }
  static std::string InterfaceName(REFIID riid) {
    if (IsEqualIID(riid, IID_ISSClientSession)) return "ISSClientSession";
    if (IsEqualIID(riid, IID_ISSClientSession2)) return "ISSClientSession2";
    if (IsEqualIID(riid, IID_ISSClientSession3)) return "ISSClientSession3";
    return GuidToString(riid);
  }

 private:
  FakeState* state_;
};

class FakeHostFactory final : public IClassFactory, public CObjectBase {
 public:
  explicit FakeHostFactory(FakeState* state) : state_(state) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      ++state_->hostsMade;
    }
    auto made = ComPtr<FakeHost>::Adopt(new FakeHost(state_));
    return made->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  FakeState* state_;
};

// A task carrier that logs each setter before the carrier it wraps gets it;
// everything else is the wrapped carrier's.
class RecordingCarrier final : public IUpdateTask,
                               public IDeployOneTask,
                               public ICheckConnTask,
                               public ICheckConnSettings,
                               public CObjectBase {
 public:
  RecordingCarrier(IUnknown* inner, std::vector<std::string>* log) : inner_(inner), log_(log) {}
  ULONG AddRef() override { return CObjectBase::AddRef(); }
  ULONG Release() override { return CObjectBase::Release(); }
  void* FindInterface(REFIID riid) override {
    void* own = nullptr;
    if (IsEqualIID(riid, IID_IMiniTask) || IsEqualIID(riid, IID_IUpdateTask) || IsEqualIID(riid, IID_IDeployOneTask) ||
        IsEqualIID(riid, IID_ICheckConnTask) || IsEqualIID(riid, IID_ICheckConnSettings)) {
      ComPtr<IUnknown> probe;
      if (FAILED(inner_->QueryInterface(riid, probe.PutVoid()))) return nullptr;
      if (IsEqualIID(riid, IID_IDeployOneTask)) own = static_cast<IDeployOneTask*>(this);
      else if (IsEqualIID(riid, IID_ICheckConnTask)) own = static_cast<ICheckConnTask*>(this);
      else if (IsEqualIID(riid, IID_ICheckConnSettings)) own = static_cast<ICheckConnSettings*>(this);
      else own = static_cast<IUpdateTask*>(this);
    }
    return own;
  }
  // What the carrier does not log is the wrapped carrier's (its stored
  // form above all).
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (FindInterface(riid) || IsEqualIID(riid, IID_IUnknown)) return CObjectBase::QueryInterface(riid, ppv);
    return inner_->QueryInterface(riid, ppv);
  }

  HRESULT SetLibrary(IUnknown* library) override {
    std::string text;
    StringObjectText(library, &text);
    log_->push_back("SetLibrary " + text);
    return As<IMiniTask>()->SetLibrary(library);
  }
  HRESULT SetUpdateFlag(LONG flag) override {
    log_->push_back("SetUpdateFlag " + std::to_string(flag));
    return As<IUpdateTask>()->SetUpdateFlag(flag);
  }
  HRESULT SetIntegrityLevel(WORD level) override {
    log_->push_back("SetIntegrityLevel " + std::to_string(level));
    ComPtr<IUpdateTask> update;
    if (SUCCEEDED(inner_->QueryInterface(IID_IUpdateTask, update.PutVoid()))) return update->SetIntegrityLevel(level);
    return As<IDeployOneTask>()->SetIntegrityLevel(level);
  }
  HRESULT SetParentOverride(IUnknown* parent) override {
    std::string text;
    StringObjectText(parent, &text);
    log_->push_back("SetParentOverride " + text);
    return As<IUpdateTask>()->SetParentOverride(parent);
  }
  HRESULT SetCid(REFGUID cid) override {
    log_->push_back("SetCid " + GuidToString(cid));
    return As<IDeployOneTask>()->SetCid(cid);
  }
  HRESULT SetCidCount(LONG force) override {
    log_->push_back("SetCidCount " + std::to_string(force));
    return As<IDeployOneTask>()->SetCidCount(force);
  }
  HRESULT SetCheck(REFGUID check) override {
    log_->push_back("SetCheck " + GuidToString(check));
    return As<ICheckConnTask>()->SetCheck(check);
  }
#define RECORDED_TEXT(Name)                                                          \
  HRESULT Name(const char* text) override {                                          \
    log_->push_back(std::string(#Name " ") + (text ? text : "<null>"));              \
    return As<ICheckConnSettings>()->Name(text);                                     \
  }
#define RECORDED_NUMBER(Name, Type)                                                  \
  HRESULT Name(Type value) override {                                                \
    log_->push_back(std::string(#Name " ") + std::to_string(value));                 \
    return As<ICheckConnSettings>()->Name(value);                                    \
  }
  RECORDED_TEXT(SetAddress)
  RECORDED_TEXT(SetUserName)
  RECORDED_TEXT(SetPassword)
  RECORDED_NUMBER(SetPort, WORD)
  RECORDED_NUMBER(SetOption, LONG)
  RECORDED_TEXT(SetProxyAddress)
  RECORDED_TEXT(SetProxyUserName)
  RECORDED_TEXT(SetProxyPassword)
  RECORDED_NUMBER(SetProxyPort, WORD)
  RECORDED_TEXT(SetExtraText)
  RECORDED_TEXT(SetTestFile)
#undef RECORDED_TEXT
#undef RECORDED_NUMBER

 private:
  template <typename I>
  ComPtr<I> As() {
    ComPtr<I> out;
    inner_->QueryInterface(IidOf<I>(), out.PutVoid());
    return out;
  }
  ComPtr<IUnknown> inner_;
  std::vector<std::string>* log_;
};

// A library session of the test's own.
class TestSession final : public CLibrarySessionBase {
 public:
  TestSession(std::u16string library, std::u16string computer) : library_(std::move(library)), computer_(std::move(computer)) {}
  HRESULT GetLibraryPath(std::u16string* path) override { return *path = library_, S_OK; }
  HRESULT GetServicesComputer(std::u16string* computer) override {
    if (!open_) return E_FAIL;
    return *computer = computer_, S_OK;
  }
  void SetComputer(std::u16string computer) { computer_ = std::move(computer); }
  void Close() { open_ = false; }

 private:
  std::u16string library_, computer_;
  bool open_ = true;
};

// The fake registered as the host class, and the carriers made as
// recording ones that log their setters, until Remove.
class FakeSchedulerInstall {
 public:
  void Install(FakeState* state, std::vector<std::string>* setters) {
    factory_ = ComPtr<FakeHostFactory>::Adopt(new FakeHostFactory(state));
    ASSERT_EQ(CoRegisterClassObject(CLSID_QuormScheduler, factory_.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
    SetTaskCreator([setters](REFCLSID clsid, REFIID riid, void** ppv) {
      ComPtr<IUnknown> inner;
      HRESULT hr = CreateLocalInstance(clsid, IID_IUnknown, inner.PutVoid());
      if (FAILED(hr)) return hr;
      auto wrapper = ComPtr<RecordingCarrier>::Adopt(new RecordingCarrier(inner.Get(), setters));
      return wrapper->QueryInterface(riid, ppv);
    });
  }
  void Remove() {
    SetTaskCreator(nullptr);
    if (cookie_) CoRevokeClassObject(cookie_);
    cookie_ = 0;
    factory_.Reset();
  }

 private:
  ComPtr<FakeHostFactory> factory_;
  DWORD cookie_ = 0;
};

// The fake, registered for the test's life; the carriers log their setters
// into setters, and a waiting runner's pauses are counted, not slept.
class FakeSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.Install(&state, &setters);
    SetRunNowPause([this](DWORD ms) {
      std::lock_guard<std::mutex> guard(pauseLock_);
      pauses.push_back(ms);
    });
  }
  void TearDown() override {
    SetRunNowPause(nullptr);
    install_.Remove();
  }
  std::vector<DWORD> Pauses() {
    std::lock_guard<std::mutex> guard(pauseLock_);
    return pauses;
  }
  int HostsMade() {
    std::lock_guard<std::mutex> guard(state.lock);
    return state.hostsMade;
  }

  FakeState state;
  std::vector<std::string> setters;
  std::vector<DWORD> pauses;

 private:
  std::mutex pauseLock_;
  FakeSchedulerInstall install_;
};

}  // namespace schedfake
