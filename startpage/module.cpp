// Corrin.ocx, the module of the start-page controls: its COM entry points,
// the class objects that give the console host's table of hosted widgets
// their factories, and its self-registration.
#include <atomic>
#include <iterator>
#include <new>
#include <string>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "platform/win32/misc.h"
#include "startpage/controls.h"

extern const UiResourceTable kCorrinControlResources;

// C linkage keeps the names unmangled and default visibility exports them, so a host can find the
// entry points by name.
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
MODULE_EXPORT HRESULT DllCanUnloadNow();
MODULE_EXPORT HRESULT DllRegisterServer();
MODULE_EXPORT HRESULT DllUnregisterServer();

namespace {

// The type library a host looks for: its key names this file (there is no
// type library file).
constexpr char16_t kTypeLibrary[] = u"{067AE291-CFB0-4D14-874B-482E3F6C18A1}";
constexpr char16_t kTypeLibraryName[] = u"Corrin";
constexpr char16_t kTypeLibraryVersion[] = u"1.0";

// Set by ModuleLife's constructor when the module loads. It stays null if no module is found, and
// DllRegisterServer then fails.
HINSTANCE g_module = nullptr;
// Counts the class objects alive; DllCanUnloadNow refuses while there are any.
std::atomic<int> g_classObjects{0};

// Gives each control's Make the signature of a factory. The context is ignored because the module
// handle comes from g_module.
template <typename Control>
HWND MakeControl(HWND parent, void*) {
  return Control::Make(parent, g_module);
}

struct ControlClass {
  CLSID clsid;
  const char16_t* progId;
  HostedWidgetFactory factory;
};
// Class lookup, registration, unregistration and the clean-up at module end all loop over this
// table, so a control is added or removed by its row.
const ControlClass kClasses[] = {
    {MakeGuid("{AD9FF8E3-0420-49E5-BA9D-2D50FF40E1DD}"), u"Corrin.Config", &MakeControl<Config>},
    {MakeGuid("{19421B12-B1F4-40A7-8C93-A7B5E27F6988}"), u"Corrin.OpenSite", &MakeControl<OpenSite>},
};

// The class object of one control class.
class ClassObject final : public IHostedWidgetClass {
 public:
  explicit ClassObject(HostedWidgetFactory factory) : factory_(factory) { ++g_classObjects; }
  ~ClassObject() { --g_classObjects; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IHostedWidgetClass)) {
      *ppv = static_cast<IHostedWidgetClass*>(this);
      // The pointer handed out carries a reference of its own, which the caller has to release.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because refs_ may not be read once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // The factory points to code in this module, so it must not be called after the module is gone;
  // ModuleLife's destructor withdraws it from the table. The null context suits MakeControl, which
  // does not read it.
  HRESULT GetWidgetFactory(HostedWidgetFactory* factory, void** context) override {
    if (!factory || !context) return E_POINTER;
    *factory = factory_;
    *context = nullptr;
    return S_OK;
  }

 private:
  HostedWidgetFactory factory_;
  // Starts at 1 for the code that creates the object, which gives that reference up with Release.
  std::atomic<ULONG> refs_{1};
};

// The module's start and end: its resources, and the factories it gave
// the table, which go when the module goes.
struct ModuleLife {
  ModuleLife() {
    // The address of a function in this module serves to find the module's own handle.
    g_module = UiModuleOf(reinterpret_cast<const void*>(&DllGetClassObject));
    if (g_module) UiRegisterResources(g_module, &kCorrinControlResources);
  }
  // g_life is defined after kClasses in this file and so is destroyed before it, which keeps the
  // table usable here. Null factories take the place of those registered under each program id.
  ~ModuleLife() {
    for (const ControlClass& c : kClasses) UiRegisterHostedWidget(c.progId, nullptr, nullptr);
    if (g_module) UiRemoveResources(g_module);
  }
} g_life;

std::u16string ClassKey(const CLSID& clsid) {
  // A GUID as text has 32 digits, 4 hyphens and 2 braces, 38 characters, and the terminator makes
  // 39.
  OLECHAR id[39];
  StringFromGUID2(clsid, id, 39);
  return std::u16string(u"CLSID\\") + id;
}

// Sets a REG_SZ value of a key below HKCR, making the key (a null value
// only makes the key).
bool SetClassesValue(const std::u16string& path, const char16_t* name, const std::u16string* value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  // Stays at success when value is null, so making the key is then enough for true.
  LONG result = ERROR_SUCCESS;
  if (value) {
    // The size is in bytes and includes the terminator: "1.0" is stored as (3 + 1) * 2 = 8 bytes.
    result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                            DWORD((value->size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool SetClassesKey(const std::u16string& path, const std::u16string& value) {
  // A null name addresses the key's default value.
  return SetClassesValue(path, nullptr, &value);
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  for (const ControlClass& c : kClasses) {
    if (!IsEqualCLSID(clsid, c.clsid)) continue;
    // The nothrow form turns a lack of memory into a result code, so no exception leaves this C
    // entry point.
    auto* object = new (std::nothrow) ClassObject(c.factory);
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // Drops the creator's reference. After a successful QueryInterface the count goes from 2 to 1,
    // the caller's; after a failed one it goes from 1 to 0 and the object deletes itself.
    object->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow() { return StartPageControl::LiveCount() == 0 && g_classObjects.load() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
  WCHAR name[4096] = {};
  const DWORD length = g_module ? GetModuleFileNameW(g_module, name, 4096) : 0;
  // A length equal to the buffer size means that the path was cut off. The check comes before the
  // first write, so no key gets a partial path.
  if (length == 0 || length >= 4096) return E_FAIL;
  const std::u16string file(name, length);
  // The slash is kept: "/opt/x/Corrin.ocx" gives "/opt/x/". With no slash, npos + 1 wraps to 0 and
  // the folder is empty.
  const std::u16string folder = file.substr(0, file.find_last_of(u'/') + 1);
  const std::u16string library = std::u16string(u"TypeLib\\") + kTypeLibrary + u"\\" + kTypeLibraryVersion;
  // The chain stops at the first write that fails. Keys written before it stay in the registry.
  bool written = SetClassesKey(library, kTypeLibraryName) && SetClassesKey(library + u"\\0\\win32", file) &&
                 SetClassesKey(library + u"\\FLAGS", u"0") && SetClassesKey(library + u"\\HELPDIR", folder);
  const std::u16string apartment = u"Apartment";
  for (const ControlClass& c : kClasses) {
    OLECHAR id[39];
    StringFromGUID2(c.clsid, id, 39);
    const std::u16string key = ClassKey(c.clsid);
    // Starting with written makes the remaining classes skip their writes after a failure. The
    // Control key has no value, since its presence alone is the mark. The program id's own key
    // leads back to the class through its CLSID subkey.
    written = written && SetClassesKey(key, c.progId) && SetClassesKey(key + u"\\InprocServer32", file) &&
              SetClassesValue(key + u"\\InprocServer32", u"ThreadingModel", &apartment) &&
              SetClassesKey(key + u"\\ProgID", c.progId) && SetClassesKey(key + u"\\TypeLib", kTypeLibrary) &&
              SetClassesKey(key + u"\\Version", kTypeLibraryVersion) &&
              SetClassesValue(key + u"\\Control", nullptr, nullptr) && SetClassesKey(c.progId, c.progId) &&
              SetClassesKey(std::u16string(c.progId) + u"\\CLSID", id);
  }
  return written ? S_OK : E_FAIL;
}

HRESULT DllUnregisterServer() {
  for (const ControlClass& c : kClasses) {
    // The results are not looked at, so keys that are already absent do not make unregistration
    // fail. Deleting whole trees takes the subkeys written at registration along.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(c.clsid).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, c.progId);
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::u16string(u"TypeLib\\") + kTypeLibrary).c_str());
  return S_OK;
}
