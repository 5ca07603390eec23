// Proxies: the identity of a remote object in this process, its blanket,
// and the interface proxies the proxy/stub modules make for it; the lookup
// of those modules, and their registration.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/rpc/internal.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"

namespace rpc {
namespace {

// Answered only by our proxies, with the proxy itself.
constexpr IID IID_IRpcProxyIdentity = MakeGuid("{F143C405-DC13-46EB-9365-7462299DAB12}");

class Proxy final : public IClientSecurity, public IRpcChannel {
 public:
  Proxy(RemoteRef remote, DWORD level, DWORD impLevel) : remote_(std::move(remote)), level_(level), imp_(impLevel) {}

  IUnknown* Identity() { return static_cast<IClientSecurity*>(this); }
  const RemoteRef& Remote() const { return remote_; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClientSecurity) ||
        IsEqualIID(riid, IID_IRpcProxyIdentity)) {
      AddRef();
      *ppv = Identity();
      return S_OK;
    }
    HRESULT hr = S_OK;
    IUnknown* p = InterfaceFor(riid, false, &hr);
    *ppv = p;
    return p ? S_OK : hr;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // The interface pointer for iid, counted; a remote QueryInterface first
  // unless the peer already said the object has it.
  IUnknown* InterfaceFor(REFIID iid, bool known, HRESULT* hr) {
    if (IsEqualIID(iid, IID_IUnknown)) {
      AddRef();
      return Identity();
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& e : interfaces_) {
        if (IsEqualIID(e.iid, iid)) {
          AddRef();
          return e.proxy->Interface();
        }
      }
    }
    if (!known) {
      RpcValues in;
      in.push_back(RpcValue::Guid(iid));
      RpcValues out;
      HRESULT result = S_OK;
      *hr = Invoke(IID_IUnknown, 0, &in, &out, &result);
      if (FAILED(*hr)) return nullptr;
      if (FAILED(result)) {
        *hr = result;
        return nullptr;
      }
    }
    IRpcProxyStubFactory* factory = FactoryFor(iid);
    if (!factory) {
      *hr = E_NOINTERFACE;
      return nullptr;
    }
    IRpcInterfaceProxy* made = nullptr;
    *hr = factory->CreateProxy(iid, Identity(), this, &made);
    factory->Release();
    if (FAILED(*hr) || !made) {
      if (SUCCEEDED(*hr)) *hr = E_NOINTERFACE;
      return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& e : interfaces_) {
      if (IsEqualIID(e.iid, iid)) {  // another thread made it first
        made->Destroy();
        AddRef();
        return e.proxy->Interface();
      }
    }
    interfaces_.push_back({iid, made});
    AddRef();
    return made->Interface();
  }

  // IClientSecurity
  HRESULT QueryBlanket(IUnknown* proxy, DWORD* authnService, DWORD* authzService, OLECHAR** serverPrincipal,
                       DWORD* authnLevel, DWORD* impLevel, void** authInfo, DWORD* capabilities) override {
    if (!Owns(proxy)) return E_INVALIDARG;
    if (authnService) *authnService = RPC_C_AUTHN_WINNT;
    if (authzService) *authzService = RPC_C_AUTHZ_NONE;
    if (serverPrincipal) *serverPrincipal = nullptr;
    if (authnLevel) *authnLevel = level_.load();
    if (impLevel) *impLevel = imp_.load();
    if (authInfo) *authInfo = nullptr;
    if (capabilities) *capabilities = EOAC_NONE;
    return S_OK;
  }
  HRESULT SetBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD authnLevel, DWORD impLevel, void*,
                     DWORD) override {
    if (!Owns(proxy)) return E_INVALIDARG;
    if (authnLevel == RPC_C_AUTHN_LEVEL_DEFAULT) authnLevel = RPC_C_AUTHN_LEVEL_CONNECT;
    if (impLevel == RPC_C_IMP_LEVEL_DEFAULT) impLevel = RPC_C_IMP_LEVEL_IDENTIFY;
    if (authnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY || impLevel > RPC_C_IMP_LEVEL_DELEGATE) return E_INVALIDARG;
    level_ = authnLevel;
    imp_ = impLevel;
    return S_OK;
  }
  HRESULT CopyProxy(IUnknown* proxy, IUnknown** copy) override {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    IID iid = IID_IUnknown;
    if (!Owns(proxy, &iid)) return E_INVALIDARG;
    auto* twin = new Proxy(remote_, level_.load(), imp_.load());
    HRESULT hr = S_OK;
    *copy = twin->InterfaceFor(iid, true, &hr);
    twin->Release();
    return *copy ? S_OK : hr;
  }

  // IRpcChannel
  HRESULT Invoke(REFIID iid, ULONG method, RpcValues* in, RpcValues* out, HRESULT* result) override {
    return InvokeRemote(remote_, iid, method, level_.load(), in, out, result);
  }
  void Fault() override {
    if (Loop* loop = Loop::Get()) {
      RemoteRef remote = remote_;
      loop->Run([&] { remote->connection->Fault("a reply of another form than its method gives"); });
    }
  }

 private:
  struct Entry {
    IID iid;
    IRpcInterfaceProxy* proxy;
  };

  ~Proxy() {
    for (auto& e : interfaces_) e.proxy->Destroy();
  }

  // True for this proxy or one of its interfaces; *iid says which.
  bool Owns(IUnknown* p, IID* iid = nullptr) {
    if (p == Identity()) return true;
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& e : interfaces_) {
      if (e.proxy->Interface() == p) {
        if (iid) *iid = e.iid;
        return true;
      }
    }
    return false;
  }

  std::atomic<ULONG> refs_{1};
  const RemoteRef remote_;
  std::atomic<DWORD> level_;
  std::atomic<DWORD> imp_;
  std::mutex lock_;
  std::vector<Entry> interfaces_;
};

std::mutex g_factoryLock;
std::vector<std::pair<IID, IRpcProxyStubFactory*>>& Factories() {
  static auto* factories = new std::vector<std::pair<IID, IRpcProxyStubFactory*>>;  // held until the end
  return *factories;
}

}  // namespace

IUnknown* NewProxy(RemoteRef remote, REFIID knownIid, HRESULT* hr) {
  auto* proxy = new Proxy(std::move(remote), RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IDENTIFY);
  IUnknown* p = proxy->InterfaceFor(knownIid, true, hr);
  proxy->Release();
  return p;
}

RemoteRef RemoteOf(IUnknown* object) {
  void* p = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_IRpcProxyIdentity, &p)) || !p) return nullptr;
  auto* proxy = static_cast<Proxy*>(static_cast<IClientSecurity*>(static_cast<IUnknown*>(p)));
  RemoteRef remote = proxy->Remote();
  proxy->Release();
  return remote;
}

IRpcProxyStubFactory* FactoryFor(REFIID iid) {
  {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    for (auto& [known, factory] : Factories()) {
      if (IsEqualIID(known, iid)) {
        factory->AddRef();
        return factory;
      }
    }
  }
  CLSID module{};
  if (FAILED(CoGetPSClsid(iid, &module))) return nullptr;
  IRpcProxyStubFactory* factory = nullptr;
  if (FAILED(CoGetClassObject(module, CLSCTX_INPROC_SERVER, nullptr, IID_IRpcProxyStubFactory,
                              reinterpret_cast<void**>(&factory))) ||
      !factory)
    return nullptr;
  std::lock_guard<std::mutex> guard(g_factoryLock);
  factory->AddRef();  // the table's: the module stays loaded
  Factories().push_back({iid, factory});
  return factory;
}

}  // namespace rpc

void RpcUseProxyStubFactory(REFIID iid, IRpcProxyStubFactory* factory) {
  if (!factory) return;
  factory->AddRef();
  std::lock_guard<std::mutex> guard(rpc::g_factoryLock);
  rpc::Factories().insert(rpc::Factories().begin(), {iid, factory});
}

// ---- Registration of proxy/stub modules ------------------------------------------------------

namespace {

std::u16string Braced(REFGUID guid) {
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

std::u16string Widen(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out.push_back(char16_t(static_cast<unsigned char>(*p)));
  return out;
}

LONG SetDefault(const std::u16string& path, const std::u16string& value, const char16_t* name = nullptr) {
  HKEY key = nullptr;
  LONG result =
      RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return result;
}

LONG DeleteTree(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (result != ERROR_SUCCESS) return result;
  for (;;) {
    WCHAR name[256];
    DWORD size = 256;
    result = RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) break;
    if (DeleteTree(key, std::u16string(name, size)) != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  return RegDeleteKeyW(root, path.c_str());
}

}  // namespace

HRESULT RpcRegisterProxyStubModule(const void* address, REFCLSID clsid, const RpcInterfaceEntry* entries,
                                   size_t count) {
  // The module's file, as an absolute path however it was loaded.
  HMODULE handle = nullptr;
  char loaded[4096];
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &handle))
    return E_UNEXPECTED;
  const DWORD length = GetModuleFileNameA(handle, loaded, sizeof loaded);
  if (length == 0 || length >= sizeof loaded) return E_UNEXPECTED;
  char* absolute = realpath(loaded, nullptr);
  if (!absolute) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  std::u16string module;
  const bool converted = Utf8ToUtf16(absolute, &module);
  std::free(absolute);
  if (!converted) return E_UNEXPECTED;
  const std::u16string id = Braced(clsid);
  const std::u16string classKey = u"CLSID\\" + id;
  LONG result = SetDefault(classKey, u"Proxy/stub factory");
  if (result == ERROR_SUCCESS) result = SetDefault(classKey + u"\\InprocServer32", module);
  if (result == ERROR_SUCCESS) result = SetDefault(classKey + u"\\InprocServer32", u"Both", u"ThreadingModel");
  for (size_t i = 0; i < count && result == ERROR_SUCCESS; ++i) {
    const std::u16string key = u"Interface\\" + Braced(*entries[i].iid);
    result = SetDefault(key, Widen(entries[i].name));
    if (result == ERROR_SUCCESS) result = SetDefault(key + u"\\ProxyStubClsid32", id);
    if (result == ERROR_SUCCESS) result = SetDefault(key + u"\\NumMethods", Widen(std::to_string(entries[i].methods).c_str()));
  }
  return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(result));
}

HRESULT RpcUnregisterProxyStubModule(REFCLSID clsid, const RpcInterfaceEntry* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    CLSID registered{};
    if (SUCCEEDED(CoGetPSClsid(*entries[i].iid, &registered)) && IsEqualCLSID(registered, clsid))
      DeleteTree(HKEY_CLASSES_ROOT, u"Interface\\" + Braced(*entries[i].iid));
  }
  DeleteTree(HKEY_CLASSES_ROOT, u"CLSID\\" + Braced(clsid));
  return S_OK;
}
