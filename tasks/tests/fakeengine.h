// A fake of the engine's task object for the tests of the task classes: its
// class object goes into the process's class table for CLSID_CLumetTasks,
// where the tasks' runs find it, and every call it gets is written down
// with its arguments as the engine would read them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/tasks/ilumettasks.h"
#include "platform/com/comptr.h"
#include "storage/com/objectbase.h"
#include "storage/strings/stringholders.h"

namespace taskstest {

struct EngineCall {
  std::string operation;
  IUnknown* host = nullptr;
  std::string library;  // the string object's text; "<none>" for null
  std::string parent;
  LONG updateFlag = 0;
  WORD level = 0;
  GUID cid{};
  BOOL force = 0;
  GUID package{};
  ISSTaskEx* task = nullptr;
};

// What every fake engine of one registration shares.
struct FakeEngineLog {
  std::mutex lock;
  std::vector<EngineCall> calls;
  std::map<std::string, HRESULT> results;  // by operation; S_OK otherwise
  // How long each call stays inside, so that overlapping runs would show.
  std::chrono::milliseconds hold{0};
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> alive{0};
  // When set, each call appends "call OPERATION" to this file.
  std::string appendTo;

  std::vector<EngineCall> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
};

inline std::string TextOf(IUnknown* object);

inline EngineCall Call(const char* operation, IUnknown* host, IUnknown* library, IUnknown* parent = nullptr) {
  EngineCall c;
  c.operation = operation;
  c.host = host;
  c.library = TextOf(library);
  c.parent = TextOf(parent);
  return c;
}

inline std::string TextOf(IUnknown* object) {
  if (!object) return "<none>";
  std::string text;
  return SUCCEEDED(StringObjectText(object, &text)) ? text : "<unreadable>";
}

class CFakeEngine final : public ILumetTasks, public CObjectBase {
 public:
  explicit CFakeEngine(FakeEngineLog* log) : log_(log) { ++log_->alive; }
  ~CFakeEngine() override { --log_->alive; }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ILumetTasks>(this, riid); }

  HRESULT UpdateDeploy(IUnknown* host, IUnknown* library, ISSTaskEx* task) override {
    EngineCall c = Call("UpdateDeploy", host, library);
    c.task = task;
    return Record(std::move(c));
  }
  HRESULT UpdateDeployOne(IUnknown* host, IUnknown* library, const GUID* cid, BOOL force, WORD level,
                          ISSTaskEx* task) override {
    EngineCall c = Call("UpdateDeployOne", host, library);
    c.cid = cid ? *cid : GUID{};
    c.force = force;
    c.level = level;
    c.task = task;
    return Record(std::move(c));
  }
  HRESULT UpdateTask(IUnknown* host, IUnknown* library, IUnknown* parent, LONG flag, WORD level,
                     ISSTaskEx* task) override {
    EngineCall c = Call("UpdateTask", host, library, parent);
    c.updateFlag = flag;
    c.level = level;
    c.task = task;
    return Record(std::move(c));
  }
  HRESULT ImportPDL(IUnknown* host, IUnknown* library, IUnknown*) override {
    return Record(Call("ImportPDL", host, library));
  }
  HRESULT GetFilesForPackage(IUnknown* host, IUnknown* library, IUnknown* parent, const GUID* package) override {
    EngineCall c = Call("GetFilesForPackage", host, library, parent);
    c.package = package ? *package : GUID{};
    return Record(std::move(c));
  }

 private:
  HRESULT Record(EngineCall call) {
    const int now = ++log_->inside;
    for (int most = log_->mostInside.load(); now > most && !log_->mostInside.compare_exchange_weak(most, now);) {
    }
    if (!log_->appendTo.empty()) {
      if (std::FILE* f = std::fopen(log_->appendTo.c_str(), "a")) {
        std::fprintf(f, "call %s\n", call.operation.c_str());
        std::fclose(f);
      }
    }
    std::this_thread::sleep_for(log_->hold);
    HRESULT result = S_OK;
    {
      std::lock_guard<std::mutex> guard(log_->lock);
      const auto at = log_->results.find(call.operation);
      if (at != log_->results.end()) result = at->second;
      log_->calls.push_back(std::move(call));
    }
    --log_->inside;
    return result;
  }

  FakeEngineLog* log_;
};

class CFakeEngineFactory final : public IClassFactory, public CObjectBase {
 public:
  explicit CFakeEngineFactory(FakeEngineLog* log) : log_(log) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    auto* engine = new CFakeEngine(log_);
    const HRESULT hr = engine->QueryInterface(riid, ppv);
    engine->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  FakeEngineLog* log_;
};

// The fake's class object in the process's class table while it lives.
class FakeEngineRegistration {
 public:
  explicit FakeEngineRegistration(FakeEngineLog* log) {
    auto factory = ComPtr<CFakeEngineFactory>::Adopt(new CFakeEngineFactory(log));
    registered_ = CoRegisterClassObject(CLSID_CLumetTasks, static_cast<IClassFactory*>(factory.Get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
  }
  ~FakeEngineRegistration() {
    if (SUCCEEDED(registered_)) CoRevokeClassObject(cookie_);
  }
  FakeEngineRegistration(const FakeEngineRegistration&) = delete;
  FakeEngineRegistration& operator=(const FakeEngineRegistration&) = delete;
  HRESULT Result() const { return registered_; }

 private:
  HRESULT registered_ = E_FAIL;
  DWORD cookie_ = 0;
};

}  // namespace taskstest
