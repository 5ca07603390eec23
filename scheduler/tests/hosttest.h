// What the host's tests share: a host in a fresh data root with a fake
// clock, the stand-in task class served by this process as its surrogate,
// the events the host reports, and streams filled as a client fills them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "scheduler/clock.h"
#include "scheduler/host.h"
#include "scheduler/session.h"
#include "scheduler/standintask.h"
#include "scheduler/tests/storetest.h"
#include "storage/streams/streams.h"

namespace schedtest {

class FakeClock final : public ISchedulerClock {
 public:
  LONGLONG Now() override { return now.load(); }
  std::atomic<LONGLONG> now{kMonday0830 - 3600};
};

// Polls until done() or the time is up; true when done.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The stand-in task class as a surrogate would serve it, here in this
// process: it remembers every task it made, in order.
class CTaskClassObject final : public IClassFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    auto task = ComPtr<CSSStandInTask>::Adopt(new CSSStandInTask);
    const HRESULT hr = task->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr)) {
      std::lock_guard<std::mutex> guard(lock);
      made.push_back(task);
    }
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  std::vector<ComPtr<CSSStandInTask>> Made() {
    std::lock_guard<std::mutex> guard(lock);
    return made;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return made.size();
  }

  std::mutex lock;
  std::vector<ComPtr<CSSStandInTask>> made;
};

// The timer's waits as the host asks for them; a finite one lets the fake
// clock pass by its length at once, until `finite` of them have passed,
// after which every wait lasts until the timer is woken.
class RecordingWait final : public ISchedulerTimerWait {
 public:
  struct Seen {
    DWORD milliseconds;
    bool partial;
  };
  RecordingWait(FakeClock* clock, int finite) : clock_(clock), finite_(finite) {}

  bool Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, DWORD milliseconds, bool partial,
            const std::function<bool()>& woken) override {
    {
      std::lock_guard<std::mutex> guard(seenLock_);
      seen_.push_back({milliseconds, partial});
    }
    if (milliseconds != kWaitForever && finite_ > 0) {
      --finite_;
      clock_->now += milliseconds / 1000;
      return woken();
    }
    changed.wait(lock, woken);
    return true;
  }

  std::vector<Seen> SeenWaits() {
    std::lock_guard<std::mutex> guard(seenLock_);
    return seen_;
  }

 private:
  FakeClock* clock_;
  int finite_;
  std::mutex seenLock_;
  std::vector<Seen> seen_;
};

class HostTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    BeforeServing();
    SetSchedulerClock(&clock_);
    classObject_ = ComPtr<CTaskClassObject>::Adopt(new CTaskClassObject);
    ASSERT_EQ(CoRegisterClassObject(CLSID_CSSStandInTask, static_cast<IClassFactory*>(classObject_.Get()),
                                    CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }

  void TearDown() override {
    if (host_) host_->Stop();
    host_.Reset();
    wait_.reset();
    CoRevokeClassObject(cookie_);
    SetSchedulerClock(nullptr);
    StoreTest::TearDown();
  }

  // What a test does in its fresh root before this process serves the task
  // class (and so before the call layer starts its threads).
  virtual void BeforeServing() {}

  // A recording wait that lives until the host has stopped.
  RecordingWait* Waits(int finite) {
    wait_ = std::make_unique<RecordingWait>(&clock_, finite);
    return wait_.get();
  }

  // The host, initialised unless told otherwise.
  CSSSchedulerService* Host(ISchedulerTimerWait* wait = nullptr, bool initialise = true) {
    SchedulerOptions options;
    options.storeDirectory = StoreDir();
    options.events = [this](const SchedulerEvent& e) {
      std::lock_guard<std::mutex> guard(eventsLock_);
      events_.push_back(e);
    };
    options.timerWait = wait;
    options.maxStreamBytes = kDefaultMaxJobStreamBytes;
    host_ = ComPtr<CSSSchedulerService>::Adopt(new CSSSchedulerService(std::move(options)));
    if (initialise) {
      EXPECT_EQ(host_->Initialise(), S_OK);
    }
    return host_.Get();
  }

  ComPtr<ISSClientSession2> Session(const GUID& owner = kOwner) {
    ComPtr<ISSClientSession2> session;
    EXPECT_EQ(host_->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), owner), S_OK);
    return session;
  }

  std::vector<SchedulerEvent> Events() {
    std::lock_guard<std::mutex> guard(eventsLock_);
    return events_;
  }
  size_t EventsOf(DWORD id) {
    size_t n = 0;
    for (const SchedulerEvent& e : Events()) n += e.messageId == id ? 1 : 0;
    return n;
  }

  static ComPtr<CSSStandInTask> Task(const char16_t* library = nullptr, DWORD runMilliseconds = 0,
                                     HRESULT result = S_OK) {
    auto task = NewTask(result);
    task->SetRunMilliseconds(runMilliseconds);
    EXPECT_EQ(task->SetLibraryPath(library), S_OK);
    return task;
  }

  // A stream of the session holding bytes as a client writes them.
  static ComPtr<IUnknown> StreamOfBytes(ISSClientSession* session, const Bytes& bytes) {
    ComPtr<IoutStream> stream;
    EXPECT_EQ(session->CreateStream(IID_IoutStream, stream.PutVoid()), S_OK);
    if (stream && !bytes.empty()) {
      EXPECT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), nullptr), S_OK);
    }
    ComPtr<IUnknown> unknown;
    if (stream) stream.As(&unknown);
    return unknown;
  }

  // An object's stream form, as IoutStream::WriteObject gives it.
  static Bytes FormOf(IUnknown* object) {
    auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
    EXPECT_EQ(buffer->WriteObject(object), S_OK);
    return Bytes(buffer->Data(), buffer->Data() + buffer->Length());
  }

  static ComPtr<IUnknown> StreamOf(ISSClientSession* session, IUnknown* object) {
    return StreamOfBytes(session, FormOf(object));
  }

  // Adds a job from streams: a task and, when given, a schedule.
  static HRESULT AddFromStreams(ISSClientSession* session, IUnknown* task, IUnknown* schedule,
                                ComPtr<IKoJob>* job = nullptr) {
    ComPtr<IUnknown> taskStream = StreamOf(session, task);
    ComPtr<IUnknown> scheduleStream;
    if (schedule) scheduleStream = StreamOf(session, schedule);
    ComPtr<IKoJob> made;
    const HRESULT hr =
        session->AddJobFromStreams(taskStream.Get(), scheduleStream.Get(), IID_IKoJob, made.PutVoid());
    if (job) *job = made;
    return hr;
  }

  static std::vector<LONG> JobIds(ISSClientSession* session) {
    ComPtr<IKoJobEnum> jobs;
    EXPECT_EQ(session->EnumJobs(IID_IKoJobEnum, jobs.PutVoid()), S_OK);
    std::vector<LONG> ids;
    if (!jobs) return ids;
    IKoJob* job = nullptr;
    LONG fetched = 0;
    while (jobs->Next(1, &job, &fetched) == S_OK) {
      LONG id = 0;
      job->GetJobId(&id);
      ids.push_back(id);
      job->Release();
    }
    return ids;
  }

  static std::u16string LibraryOf(CSSStandInTask* task) {
    BSTR path = nullptr;
    task->GetLibraryPath(&path);
    std::u16string text = path ? std::u16string(path) : std::u16string();
    SysFreeString(path);
    return text;
  }

  FakeClock clock_;
  ComPtr<CTaskClassObject> classObject_;
  DWORD cookie_ = 0;
  std::unique_ptr<RecordingWait> wait_;
  ComPtr<CSSSchedulerService> host_;
  std::mutex eventsLock_;
  std::vector<SchedulerEvent> events_;
};

}  // namespace schedtest
