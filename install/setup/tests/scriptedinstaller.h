// For tests: the installer object of "Kobbel.Installer" in this process,
// answering from a script: the result of InitiateInstall, whether it
// offers its connection point, what Advise answers, the progress it
// reports, and whether it waits to be let go before it returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "install/installerapi/installer.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace wizardtest {

inline constexpr CLSID kScriptedInstallerClsid = MakeGuid("{4A0D7F57-8E55-4E4B-9C7B-2E8A1C6B3D10}");

struct InstallerScript {
  HRESULT result = 0;
  bool offerContainer = true;
  HRESULT adviseResult = S_OK;
  // Called with the advised sink (null without one) while InitiateInstall
  // runs.
  std::function<void(IInstallerEvents*)> report;
  bool holdUntilReleased = false;
};

class ScriptedInstaller final : public IInstaller, public IConnectionPointContainer, public IConnectionPoint {
 public:
  explicit ScriptedInstaller(InstallerScript* script) : script_(script) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInstaller))
      *ppv = static_cast<IInstaller*>(this);
    else if (IsEqualIID(riid, IID_IConnectionPointContainer) && script_->offerContainer)
      *ppv = static_cast<IConnectionPointContainer*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    const ULONG count = --count_;
    if (count == 0) delete this;
    return count;
  }

  HRESULT InitiateInstall(BSTR folder, BSTR file, BSTR properties) override {
    {
      std::lock_guard<std::mutex> guard(Lock());
      Calls().push_back(std::u16string(folder) + u"|" + file + u"|" + properties);
    }
    if (script_->report) script_->report(sink_);
    if (script_->holdUntilReleased) {
      std::unique_lock<std::mutex> guard(Lock());
      Released().wait(guard, [] { return Free(); });
    }
    return script_->result;
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    if (!IsEqualIID(riid, IID_IInstallerEvents)) return CONNECT_E_NOCONNECTION;
    *point = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID* iid) override {
    *iid = IID_IInstallerEvents;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
    *container = this;
    AddRef();
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (FAILED(script_->adviseResult)) return script_->adviseResult;
    if (FAILED(sink->QueryInterface(IID_IInstallerEvents, reinterpret_cast<void**>(&sink_))))
      return CONNECT_E_CANNOTCONNECT;
    *cookie = 7;
    ++Advised();
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    if (cookie != 7 || !sink_) return CONNECT_E_NOCONNECTION;
    sink_->Release();
    sink_ = nullptr;
    ++Unadvised();
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  // What every object of the class was asked, and the counts.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::u16string>& Calls() {
    static std::vector<std::u16string> calls;
    return calls;
  }
  static std::atomic<int>& Advised() {
    static std::atomic<int> count{0};
    return count;
  }
  static std::atomic<int>& Unadvised() {
    static std::atomic<int> count{0};
    return count;
  }
  static std::condition_variable& Released() {
    static std::condition_variable released;
    return released;
  }
  static bool& Free() {
    static bool free = false;
    return free;
  }
  static void LetGo() {
    std::lock_guard<std::mutex> guard(Lock());
    Free() = true;
    Released().notify_all();
  }

 private:
  ~ScriptedInstaller() {
    if (sink_) sink_->Release();
  }
  InstallerScript* script_;
  std::atomic<ULONG> count_{0};
  IInstallerEvents* sink_ = nullptr;
};

class ScriptedInstallerFactory final : public IClassFactory {
 public:
  explicit ScriptedInstallerFactory(InstallerScript* script) : script_(script) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new ScriptedInstaller(script_);
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  InstallerScript* script_;
};

// The class registered in this process and its ProgID in the registry, for
// the life of the object.
class ScriptedInstallerClass {
 public:
  explicit ScriptedInstallerClass(InstallerScript* script) : factory_(script) {
    {
      std::lock_guard<std::mutex> guard(ScriptedInstaller::Lock());
      ScriptedInstaller::Calls().clear();
      ScriptedInstaller::Free() = false;
    }
    ScriptedInstaller::Advised() = 0;
    ScriptedInstaller::Unadvised() = 0;
    CoRegisterClassObject(kScriptedInstallerClsid, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Kobbel.Installer\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      char16_t text[40] = {};
      StringFromGUID2(kScriptedInstallerClsid, text, 40);
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 39 * sizeof(char16_t));
      RegCloseKey(key);
    }
  }
  ~ScriptedInstallerClass() {
    ScriptedInstaller::LetGo();
    CoRevokeClassObject(cookie_);
  }

 private:
  ScriptedInstallerFactory factory_;
  DWORD cookie_ = 0;
};

}  // namespace wizardtest
