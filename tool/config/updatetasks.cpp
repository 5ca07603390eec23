// The tasks of the update command, made from the library's database.
#include "tool/config/update.h"

#include <string>

#include "engine/logon/credentials.h"
#include "engine/parent/siteparams.h"
#include "platform/registry/registry.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "tasks/carriers.h"
#include "tool/config/libraryconfig.h"
#include "tool/config/values.h"

namespace {

constexpr LONG kParentsKey = 1;
constexpr LONG kPrimaryParent = 1;

// A parent password for the check: the one the settings still keep, else
// the secrets store's, which only the services computer holds.
void TakePassword(const LibraryLocation& library, ParentSecret kind, bool wanted, std::string* password) {
  std::string path;
  if (!wanted || !password->empty() || !library.local || !AnsiOf(library.path, &path)) return;
  ReadParentPassword(path, kPrimaryParent, kind, password);
}

HRESULT FillCheck(ICheckConnSettings* check, const char* address, const SiteConnectionParams* web) {
  HRESULT hr = check->SetAddress(address);
  if (SUCCEEDED(hr)) hr = check->SetPort(WORD(kParentPort));
  if (SUCCEEDED(hr)) hr = check->SetTestFile(kParentCheckFile);
  if (FAILED(hr) || !web) return hr;
  hr = check->SetUserName(web->userName);
  if (SUCCEEDED(hr)) hr = check->SetPassword(web->password);
  if (SUCCEEDED(hr)) hr = check->SetOption(LONG(web->options));
  if (SUCCEEDED(hr)) hr = check->SetProxyAddress(web->proxyServer);
  if (SUCCEEDED(hr)) hr = check->SetProxyUserName(web->proxyUserName);
  if (SUCCEEDED(hr)) hr = check->SetProxyPassword(web->proxyPassword);
  if (SUCCEEDED(hr)) hr = check->SetProxyPort(WORD(web->proxyPort));
  if (SUCCEEDED(hr) && web->extraText) hr = check->SetExtraText(web->extraText);
  return hr;
}

}  // namespace

DWORD UpdateWaitSecondsSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return kDefaultUpdateWaitSeconds;
  DWORD type = 0, seconds = 0, size = sizeof seconds;
  const LONG read =
      RegQueryValueExW(key, u"UpdateWaitTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&seconds), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_DWORD && size == sizeof seconds && seconds != 0
             ? seconds
             : kDefaultUpdateWaitSeconds;
}

HRESULT MakeParentCheck(IUnknown* root, const LibraryLocation& library, ComPtr<IUnknown>* task) {
  if (!root || !task) return E_INVALIDARG;
  task->Reset();
  ComPtr<IUnknown> node;
  HRESULT hr = OpenNodePath(FALSE, root, IID_IUnknown, node.PutVoid(), {kParentsKey, kPrimaryParent});
  if (hr == HS_E_NO_CHILD) return S_FALSE;
  BYTE kind = 0;
  if (SUCCEEDED(hr)) hr = ReadU8(node.Get(), kParentKindKey, 0, &kind);
  if (FAILED(hr)) return hr;
  if (kind != kParentKindPath && kind != kParentKindWebsite) return S_FALSE;

  ComPtr<ICheckConnTask> check;
  hr = CreateRegisteredInstance(CLSID_CheckConnTask, IID_ICheckConnTask, check.PutVoid());
  if (SUCCEEDED(hr)) hr = check->SetCheck(kCheckParentLogin);
  ComPtr<ICheckConnSettings> settings;
  if (SUCCEEDED(hr)) hr = check.As(&settings);
  if (FAILED(hr)) return hr;
  if (kind == kParentKindPath) {
    std::u16string path;
    std::string address;
    hr = ReadText(node.Get(), kParentPathKey, &path);
    if (SUCCEEDED(hr)) hr = AnsiOf(path, &address) ? FillCheck(settings.Get(), address.c_str(), nullptr) : E_INVALIDARG;
  } else {
    SiteSettings site;
    hr = ReadSiteSettings(node.Get(), &site);
    TakePassword(library, ParentSecret::Web, site.useAccount == 1, &site.password);
    TakePassword(library, ParentSecret::Proxy, site.proxyAuth == 1, &site.proxyPassword);
    const SiteConnectionParams params = site.Params();
    if (SUCCEEDED(hr)) hr = FillCheck(settings.Get(), site.url.c_str(), &params);
  }
  if (SUCCEEDED(hr)) hr = check.As(task);
  return hr;
}

HRESULT MakeUpdateTask(IUnknown* root, const LibraryLocation& library, ComPtr<IUnknown>* task) {
  if (!root || !task) return E_INVALIDARG;
  task->Reset();
  WORD dialUp = 0;
  HRESULT hr = ReadU16(root, kDialUpSettingKey, 0, &dialUp);
  if (FAILED(hr)) return hr;
  ComPtr<IUpdateTask> update;
  hr = CreateRegisteredInstance(CLSID_UpdateTask, IID_IUpdateTask, update.PutVoid());
  const ComPtr<IUnknown> path = SUCCEEDED(hr) ? TaskPathObject(library.path) : ComPtr<IUnknown>();
  if (SUCCEEDED(hr)) hr = path ? update->SetLibrary(path.Get()) : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = update->SetUpdateFlag(LONG(dialUp));
  if (SUCCEEDED(hr)) hr = update->SetIntegrityLevel(kUpdateIntegrityLevel);
  if (SUCCEEDED(hr)) hr = update.As(task);
  return hr;
}

HRESULT MakeUpdateTasks(const LibraryLocation& library, const CMessages& messages, ComPtr<IUnknown>* check,
                        ComPtr<IUnknown>* update) {
  CLibraryConfig config(library, messages);
  HRESULT hr = config.LoadLibrary(false);
  if (SUCCEEDED(hr)) hr = MakeParentCheck(config.Root(), library, check);
  if (SUCCEEDED(hr)) {
    const HRESULT made = MakeUpdateTask(config.Root(), library, update);
    if (FAILED(made)) hr = made;
  }
  return hr;
}
