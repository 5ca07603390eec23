#include "engine/report/notifications.h"

#include <utility>
#include <vector>

#include "alerts/veskalert.h"
#include "engine/progress/progress.h"
#include "engine/report/packageusage.h"
#include "engine/tasks/lumettasks.h"
#include "index/indexenums.h"
#include "platform/nls/nls.h"
#include "platform/win32/libloader.h"
#include "platform/win32/stringtable.h"
#include "storage/strings/stringholders.h"

namespace {

constexpr size_t kStringBuffer = 256;

// The module this code is part of, whose string table holds its texts.
HINSTANCE TextModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&TextModule), &module);
  return module;
}

std::u16string Wide(const std::string& text) {
  if (text.empty()) return {};
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(size_t(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), units);
  return wide;
}

// A text of the engine's string table; "? " when it cannot be loaded.
std::u16string EngineString(UINT id) {
  char buffer[kStringBuffer] = {};
  if (LoadStringA(TextModule(), id, buffer, int(sizeof buffer)) <= 0) return u"? ";
  return Wide(buffer);
}

// The library's path as a system string.
HRESULT LibraryPath(IUnknown* library, BSTR* path) {
  *path = nullptr;
  if (!library) return E_INVALIDARG;
  std::string text;  // string data, a native or a translatable string
  const HRESULT hr = StringObjectText(library, &text);
  if (FAILED(hr)) return hr;
  const std::u16string wide = Wide(text);
  *path = SysAllocStringLen(wide.data(), UINT(wide.size()));
  return *path ? S_OK : E_OUTOFMEMORY;
}

// A system string the function owns.
struct OwnedText {
  OwnedText() = default;
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  ~OwnedText() { SysFreeString(text); }
  bool Empty() const { return !text || SysStringLen(text) == 0; }
  std::u16string Value() const { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }
  BSTR text = nullptr;
};

// The notification numbers as they were before the run.
class NumbersBefore {
 public:
  NumbersBefore(const NotificationTarget& target, IMCIndex* index)
      : target_(target), last_(*target.lastNotification), changed_(*target.changed) {
    ComPtr<IPackageEnum> packages;
    if (FAILED(index->EnumPackages(IID_IPackageEnum, packages.PutVoid())) || FAILED(packages->Reset())) return;
    ForEachItem(packages.Get(), [&](IPackage* package) {
      ComPtr<IPackage2> withNumber;
      DWORD id = 0;
      if (SUCCEEDED(package->QueryInterface(IID_IPackage2, withNumber.PutVoid())) &&
          SUCCEEDED(withNumber->GetLastNotificationId(&id)))
        packages_.emplace_back(withNumber, id);
      return S_OK;
    });
  }
  void PutBack() {
    *target_.lastNotification = last_;
    *target_.changed = changed_;
    for (const auto& [package, id] : packages_) package->SetLastNotificationId(id);
  }

 private:
  const NotificationTarget& target_;
  DWORD last_;
  BOOL changed_;
  std::vector<std::pair<ComPtr<IPackage2>, DWORD>> packages_;
};

// The global notifications of the package after the last number.
void AddGlobalNotifications(const NotificationTarget& target, IPackage* package, BSTR library,
                            std::u16string* message) {
  ComPtr<IPackage2> withNotifications;
  if (FAILED(package->QueryInterface(IID_IPackage2, withNotifications.PutVoid()))) return;
  OwnedText text;
  DWORD newest = 0;
  if (FAILED(withNotifications->GetNotificationsEx(&text.text, library, FALSE, *target.lastNotification, &newest)))
    return;
  if (newest > *target.lastNotification) {
    *target.changed = TRUE;
    *target.lastNotification = newest;
  }
  if (!text.Empty()) *message = EngineString(IDS_GLOBAL_NOTIFICATIONS) + text.Value();
}

// A subscribed package's own new notifications under its name.
void AddPackageNotifications(IPackage* package, BSTR library, std::u16string* message) {
  if (package->IsSubscribed() != S_OK) return;
  ComPtr<IPackage2> withNotifications;
  if (FAILED(package->QueryInterface(IID_IPackage2, withNotifications.PutVoid()))) return;
  std::string name;
  IndexObjectName(package, &name);
  OwnedText text;
  if (FAILED(withNotifications->GetNotifications(&text.text, library, FALSE)) || text.Empty()) return;
  if (!message->empty()) *message += u"\r\n\r\n";
  *message += EngineString(IDS_NOTIFICATIONS_FOR) + Wide(name) + u":\r\n" + text.Value();
}

// One package-maintenance alert of the message. Without a dispatcher the
// numbers go back to what they were before the run.
HRESULT Alert(const std::u16string& message, NumbersBefore* before) {
  ComPtr<IVeskAlerter> alerter;
  HRESULT hr = CoCreateInstance(CLSID_VeskAlerter, nullptr, CLSCTX_INPROC_SERVER, IID_IVeskAlerter,
                                alerter.PutVoid());
  if (FAILED(hr)) {
    before->PutBack();
    return hr;
  }
  OwnedText text, application;
  text.text = SysAllocStringLen(message.data(), UINT(message.size()));
  application.text = SysAllocString(kNotificationApplication);
  if (!text.text || !application.text) return E_OUTOFMEMORY;
  return alerter->Alert(text.text, kNotificationAlertType, kNotificationAlertCategory, application.text);
}

}  // namespace

HRESULT SendNotifications(const NotificationTarget& target) {
  IMCIndex* index = target.index;
  if (!index) return E_UNEXPECTED;
  CheckPackagesInUse(index);
  return ComGuard([&] {
    ComPtr<IPackageEnum> packages;
    HRESULT hr = index->EnumPackages(IID_IPackageEnum, packages.PutVoid());
    if (SUCCEEDED(hr)) hr = packages->Reset();
    if (FAILED(hr)) return hr;
    OwnedText library;
    hr = LibraryPath(target.library, &library.text);
    if (FAILED(hr)) return hr;
    NumbersBefore before(target, index);

    ComPtr<IPackage> first;
    hr = packages->NextTyped(1, first.Put(), nullptr);
    if (hr != S_OK) return hr;
    if (!first) return S_FALSE;
    std::u16string message;
    AddGlobalNotifications(target, first.Get(), library.text, &message);
    // The first package's own notifications too, then every other's.
    ComPtr<IPackage> package = first;
    while (package) {
      AddPackageNotifications(package.Get(), library.text, &message);
      hr = packages->NextTyped(1, package.Put(), nullptr);
      if (hr != S_OK) package.Reset();
    }
    if (hr == S_OK) hr = S_FALSE;
    if (message.empty()) return hr;
    return Alert(message, &before);
  });
}

HRESULT CheckPackagesInUse(IMCIndex* index) {
  if (!index) return E_UNEXPECTED;
  ComPtr<IPackageEnum> packages;
  HRESULT hr = index->EnumPackages(IID_IPackageEnum, packages.PutVoid());
  if (SUCCEEDED(hr)) hr = packages->Reset();
  if (FAILED(hr)) return hr;
  ForEachItem(packages.Get(), [&](IPackage* package) {
    if (package->IsExtension() == S_OK) return S_OK;
    std::string name, version;
    if (IsUsedButUnsupported(index, package)) {
      GetPackageTexts(index, package, &name, &version);
      PushEngineError(E_FAIL, 1, EV_PACKAGE_NOT_MAINTAINED, name.c_str(), version.c_str());
    } else if (IsUsedButNotSubscribed(index, package)) {
      GetPackageTexts(index, package, &name, &version);
      PushEngineError(S_OK, 2, EV_PACKAGE_NOT_SUBSCRIBED, name.c_str(), version.c_str());
    }
    return S_OK;
  });
  return S_OK;
}

HRESULT GetPackageTexts(IMCIndex* index, IPackage* package, std::string* name, std::string* version) {
  name->clear();
  version->clear();
  HRESULT hr = IndexObjectName(package, name);
  if (FAILED(hr)) return hr;
  std::string list;
  hr = ListPackageAttributes(index, package, &list);
  if (FAILED(hr)) return hr;
  *version = package->HasAttribute(&kLatestPackageAttribute) == S_OK ? "Latest " + list : list;
  return S_OK;
}
