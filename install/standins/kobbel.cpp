#include "install/standins/kobbel.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/msi/engine/formatting.h"
#include "platform/msi/engine/installer.h"
#include "platform/msi/engine/package.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/win32/accounts.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "storage/com/selfreg.h"

namespace {

constexpr char kDescription[] = "Kobbel Installer";
constexpr char kAppIdName[] = "Kobbel";
constexpr char kRunAs[] = "Interactive User";

std::string ClassKeyText() {
  char text[39];
  CLSIDToAnsiString(CLSID_KobbelInstaller, text, sizeof text);
  return text;
}

std::string ProgId() { return Utf16ToUtf8Replacing(kInstallerProgId); }

// One installation at a time on this computer: the installer's record
// and the services are the computer's, not a run's.
std::mutex g_running;

// The sinks of one connection point, by cookie.
class EventsPoint final : public IConnectionPoint {
 public:
  explicit EventsPoint(IConnectionPointContainer* container) : container_(container) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint)) return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  // Lives as long as its container, whose count it shares.
  ULONG AddRef() override { return container_->AddRef(); }
  ULONG Release() override { return container_->Release(); }

  HRESULT GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = IID_IInstallerEvents;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
    if (!container) return E_POINTER;
    *container = container_;
    container_->AddRef();
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    IInstallerEvents* events = nullptr;
    if (FAILED(sink->QueryInterface(IID_IInstallerEvents, reinterpret_cast<void**>(&events))) || !events)
      return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> guard(lock_);
    *cookie = ++lastCookie_;
    sinks_.push_back({*cookie, events});
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    IInstallerEvents* gone = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->cookie != cookie) continue;
        gone = it->events;
        sinks_.erase(it);
        break;
      }
    }
    if (!gone) return CONNECT_E_NOCONNECTION;
    gone->Release();
    return S_OK;
  }
  // Callers find the sinks' point by its IID: no enumerators.
  HRESULT EnumConnections(IEnumConnections** connections) override {
    if (!connections) return E_POINTER;
    *connections = nullptr;
    return E_NOTIMPL;
  }

  // Each sink advised now, with a reference each.
  std::vector<ComPtr<IInstallerEvents>> Sinks() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<ComPtr<IInstallerEvents>> all;
    for (const auto& s : sinks_) {
      s.events->AddRef();
      all.push_back(ComPtr<IInstallerEvents>::Adopt(s.events));
    }
    return all;
  }
  void ReleaseAll() {
    std::vector<Sink> all;
    {
      std::lock_guard<std::mutex> guard(lock_);
      all.swap(sinks_);
    }
    for (auto& s : all) s.events->Release();
  }

 private:
  struct Sink {
    DWORD cookie;
    IInstallerEvents* events;
  };
  IConnectionPointContainer* container_;
  std::mutex lock_;
  std::vector<Sink> sinks_;
  DWORD lastCookie_ = 0;
};

class Installer final : public IInstaller, public IConnectionPointContainer {
 public:
  Installer() : point_(this) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInstaller)) {
      *ppv = static_cast<IInstaller*>(this);
    } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      point_.ReleaseAll();
      delete this;
    }
    return left;
  }

  HRESULT InitiateInstall(BSTR folder, BSTR file, BSTR properties) override {
    const auto text = [](BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); };
    // The sinks of the run's start: one advised later hears of the next run.
    const std::vector<ComPtr<IInstallerEvents>> sinks = point_.Sinks();
    bool begun = false;
    const DWORD result = KobbelRunPackage(text(folder), text(file), text(properties), [&](size_t done, size_t total) {
      for (const auto& s : sinks) {
        if (!begun) {
          s->InitProgress(LONG(total), 0);
          s->SetRange(0, LONG(total));
        }
        s->SetPosition(LONG(done), 0);
      }
      begun = true;
    });
    for (const auto& s : sinks) {
      s->Notify();
      s->NotifyValue(LONG(result));
    }
    return HRESULT(result);
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    if (!points) return E_POINTER;
    *points = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (!IsEqualIID(iid, IID_IInstallerEvents)) return CONNECT_E_NOCONNECTION;
    *point = &point_;
    point_.AddRef();
    return S_OK;
  }

 private:
  ~Installer() = default;
  std::atomic<ULONG> refs_{1};
  EventsPoint point_;
};

class ClassObject final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateKobbelInstaller(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

LONG LastError() {
  const DWORD error = GetLastError();
  return LONG(error ? error : DWORD(ERROR_GEN_FAILURE));
}

}  // namespace

LONG KobbelRegister(const std::u16string& commandLine) {
  std::string line;
  if (!Utf16ToUtf8(commandLine, &line)) return ERROR_INVALID_PARAMETER;
  const std::string id = ClassKeyText();
  const std::string classKey = "CLSID\\" + id;
  const std::string appKey = std::string("AppID\\") + kKobbelAppIdText;
  const std::string progId = ProgId();
  const bool written = SetRegistryKeyValue(HKEY_CLASSES_ROOT, progId.c_str(), nullptr, kDescription) &&
                       SetRegistryKeyValue(HKEY_CLASSES_ROOT, progId.c_str(), "CLSID", id.c_str()) &&
                       SetRegistryKeyValue(HKEY_CLASSES_ROOT, classKey.c_str(), nullptr, kDescription) &&
                       SetRegistryValue(HKEY_CLASSES_ROOT, classKey.c_str(), "AppID", kKobbelAppIdText) &&
                       SetRegistryKeyValue(HKEY_CLASSES_ROOT, classKey.c_str(), "ProgID", progId.c_str()) &&
                       SetRegistryKeyValue(HKEY_CLASSES_ROOT, classKey.c_str(), "LocalServer32", line.c_str()) &&
                       SetRegistryKeyValue(HKEY_CLASSES_ROOT, appKey.c_str(), nullptr, kAppIdName) &&
                       SetRegistryValue(HKEY_CLASSES_ROOT, appKey.c_str(), "RunAs", kRunAs);
  return written ? 0 : LastError();
}

LONG KobbelUnregister() {
  LONG first = 0;
  for (const std::string& key : {ProgId(), "CLSID\\" + ClassKeyText(),
                                 std::string("AppID\\") + kKobbelAppIdText}) {
    const LONG error = DeleteRegistryKeyTree(HKEY_CLASSES_ROOT, key.c_str());
    if (error && error != ERROR_FILE_NOT_FOUND && !first) first = error;
  }
  return first;
}

HRESULT CreateKobbelInstaller(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  Installer* made = new Installer;
  const HRESULT hr = made->QueryInterface(riid, ppv);
  made->Release();
  return hr;
}

IClassFactory* KobbelClassObject() {
  static ClassObject object;
  return &object;
}

BOOL KobbelAccessCheck(void*, const COM_CALLER* caller) {
  if (!caller) return FALSE;
  if (CoDefaultAccessCheck(caller)) return TRUE;
  if (caller->account.empty() || !IsThisComputer(caller->computer)) return FALSE;
  PSID sid = nullptr;
  if (GetProcessUserSid(&sid) == NO_ERROR) {
    std::string text;
    std::u16string domain, own;
    SID_NAME_USE use;
    const bool named = SidToText(sid, &text) && LookupLocalSid(text, &domain, &own, &use) == NO_ERROR;
    LocalFree(sid);
    if (named && U16Upper(own) == U16Upper(caller->account)) return TRUE;
  }
  bool member = false;
  return GroupIsMember(u"Administrators", caller->computer + u"\\" + caller->account, &member) == NO_ERROR && member
             ? TRUE
             : FALSE;
}

std::u16string KobbelPackagePath(const std::u16string& folder, const std::u16string& file) {
  if (folder.empty() || folder.back() == u'\\') return folder + file;
  return folder + u"\\" + file;
}

DWORD KobbelRunPackage(const std::u16string& folder, const std::u16string& file, const std::u16string& properties,
                       const std::function<void(size_t done, size_t total)>& progress) {
  InstallRequest request;
  const std::u16string path = KobbelPackagePath(folder, file);
  if (file.empty() || Win32NativePathW(path.c_str(), &request.package) != NO_ERROR || request.package.empty())
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  if (ParsePropertyString(properties, &request.properties) != ERROR_SUCCESS) return ERROR_INVALID_COMMAND_LINE;
  request.message = [](bool error, const std::string& text) {
    std::fprintf(stderr, "Kobbel: %s: %s\n", error ? "error" : "warning", text.c_str());
  };
  request.progress = progress;
  std::lock_guard<std::mutex> one(g_running);
  const DWORD result = RunInstaller(request);
  std::fprintf(stderr, "Kobbel: the installation of %s ended with %u\n", Utf16ToUtf8Replacing(path).c_str(),
               unsigned(result));
  return result;
}
