/*
 * Serves one property page through COM and logs calls made to it, so that a test can read back the
 * order in which a host drove it. DllGetClassObject hands out a static class factory, the factory
 * makes a provider, the provider's EnumPages makes an enumerator, and the enumerator makes the
 * page. The page takes its dialog from this module's resources and copies the text of its one edit
 * into a member on Validate and Apply; the summary is built from that member.
 */
#include "console/tests/customisation_provider/provider.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/comptr.h"
#include "platform/ui/pageprovider.h"
#include "platform/ui/resources.h"
#include "platform/ui/windows.h"
#include "storage/com/module.h"
#include "storage/com/objectbase.h"

extern const UiResourceTable kCustomisationProviderResources;

MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

std::string OwnName() { return CUSTOMISATION_PROVIDER_NAME; }

// Opens, appends and closes on each call, so a line is complete when the call returns and
// providers built under other names can add to the same file. Without the environment value, or if
// the file does not open, the line is dropped.
void Log(const std::string& line) {
  const char* path = std::getenv("CUSTOMISATION_PROVIDER_LOG");
  if (!path) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %s\n", OwnName().c_str(), line.c_str());
    std::fclose(file);
  }
}

// The address of DllGetClassObject tells which module this code belongs to. The static initialiser
// registers the resources on the first call and later calls just return the handle.
HINSTANCE Module() {
  static const HINSTANCE module = [] {
    const HINSTANCE own = UiModuleOf(reinterpret_cast<const void*>(&DllGetClassObject));
    UiRegisterResources(own, &kCustomisationProviderResources);
    return own;
  }();
  return module;
}

class CPage final : public IProviderPage, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IUnknown) ? static_cast<IProviderPage*>(this) : nullptr;
  }
  HRESULT GetTemplate(DWORD* id, HINSTANCE* module) override {
    Log("template");
    *id = IDD_TEST_CUSTOMISATION;
    *module = Module();
    return S_OK;
  }
  // The needed length counts the terminating null, and text is copied if all of it fits; a short
  // buffer stays untouched and the answer is still S_OK. With the name "x" and the server "ab" the
  // text has 25 characters, so required becomes 26.
  HRESULT GetSummaryText(WCHAR* buffer, ULONG length, ULONG* required) override {
    const std::string narrow = "Customisation " + OwnName() + ":\r\n   " + server_ + "\r\n";
    const std::u16string text(narrow.begin(), narrow.end());
    if (required) *required = ULONG(text.size() + 1);
    if (buffer && length >= text.size() + 1) std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
    return S_OK;
  }
  HRESULT OnInitPage(HWND, DWORD context) override {
    Log("init " + std::to_string(context));
    return S_OK;
  }
  DWORD GetPageFlags(HWND) override { return 0; }
  HRESULT Apply(HWND page) override {
    server_ = Read(page);
    Log("apply " + server_);
    return S_OK;
  }
  HRESULT OnFirstActivate(HWND) override {
    Log("first");
    return S_OK;
  }
  HRESULT Validate(HWND page) override {
    server_ = Read(page);
    return S_OK;
  }
  LRESULT OnCommand(HWND, WORD control, WORD code, BOOL* changed) override {
    if (control != IDC_TEST_CUSTOMISATION_SERVER || code != EN_CHANGE) return 0;
    *changed = TRUE;
    return 1;
  }

 private:
  // Keeps at most 255 characters; the zeroed buffer gives an empty string when nothing was
  // written.
  static std::string Read(HWND page) {
    char text[256] = {};
    GetDlgItemTextA(page, IDC_TEST_CUSTOMISATION_SERVER, text, int(sizeof text));
    return text;
  }
  std::string server_;
};

class CPages final : public IEnumProviderPages, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumProviderPages)
               ? static_cast<IEnumProviderPages*>(this)
               : nullptr;
  }
  HRESULT Next(ULONG, IProviderPage** page, ULONG* fetched) override {
    // One page per enumerator: a second call ends the enumeration. The first reference of the new
    // page passes to the caller.
    if (given_) return S_FALSE;
    given_ = true;
    *page = new CPage;
    if (fetched) *fetched = 1;
    return S_OK;
  }

 private:
  bool given_ = false;
};

class CProvider final : public IPageProvider, public CObjectBase {
 public:
  CProvider() { Log("created"); }
  ~CProvider() override { Log("released"); }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPageProvider) ? static_cast<IPageProvider*>(this)
                                                                                 : nullptr;
  }
  HRESULT GetName(LCID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT GetDescription(LCID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT AttachNode(IUnknown* node) override {
    Log(node ? "attach" : "attach null");
    return node ? S_OK : E_INVALIDARG;
  }
  HRESULT EnumPages(DWORD context, DWORD wizard, REFIID riid, void** out) override {
    Log("enum " + std::to_string(context) + " " + std::to_string(wizard));
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IEnumProviderPages)) return E_NOINTERFACE;
    *out = static_cast<IEnumProviderPages*>(new CPages);
    return S_OK;
  }
  HRESULT Commit(HWND) override {
    Log("commit");
    return S_OK;
  }
};

class CFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The factory is a static object, so its counts are fixed and QueryInterface need not add a
  // reference.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new CProvider;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // Drops the creation reference. If QueryInterface refused the interface, this destroys the
    // provider, and the log shows "created" followed by "released".
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

CFactory g_factory;

}  // namespace

HRESULT DllGetClassObject(REFCLSID, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return g_factory.QueryInterface(riid, ppv);
}
