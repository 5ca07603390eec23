// A package deployment library for the tests, compiled into several
// variants by these switches:
//   DEPLOYLIB_OLD / DEPLOYLIB_NEW  the deployment interface its object offers
//                                  (neither: the factory creates nothing)
//   DEPLOYLIB_NO_CLSID             no DllGetCLSID: the class is the default one
//   DEPLOYLIB_FLAGS_SET, _CLEAR    bits PreDeployment sets (by default the two
//                                  that call the other two) and clears
//   DEPLOYLIB_PRE_RESULT           what PreDeployment answers
//   DEPLOYLIB_LOCK_RESULT, DEPLOYLIB_UPDATE_RESULT, DEPLOYLIB_UNLOCK_RESULT
//   DEPLOYLIB_STATUS_ENTRIES       records DllGetStatusEntry delivers
//   DEPLOYLIB_MARKER               a static constructor writes the file named by
//                                  DEPLOYLIB_MARKER_FILE
// Every call is appended as a line to the file named by DEPLOYLIB_LOG.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/cid/deployment.h"
#include "index/deployfile.h"
#include "storage/strings/stringdata.h"

#ifndef DEPLOYLIB_FLAGS_SET
#define DEPLOYLIB_FLAGS_SET (DEPLOY_INTERMEDIATE | DEPLOY_POST)
#endif
#ifndef DEPLOYLIB_FLAGS_CLEAR
#define DEPLOYLIB_FLAGS_CLEAR 0
#endif
#ifndef DEPLOYLIB_PRE_RESULT
#define DEPLOYLIB_PRE_RESULT S_OK
#endif
#ifndef DEPLOYLIB_LOCK_RESULT
#define DEPLOYLIB_LOCK_RESULT S_OK
#endif
#ifndef DEPLOYLIB_UPDATE_RESULT
#define DEPLOYLIB_UPDATE_RESULT S_OK
#endif
#ifndef DEPLOYLIB_UNLOCK_RESULT
#define DEPLOYLIB_UNLOCK_RESULT S_OK
#endif
#ifndef DEPLOYLIB_STATUS_ENTRIES
#define DEPLOYLIB_STATUS_ENTRIES 0
#endif

#define DEPLOYLIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The class the library's DllGetCLSID names.
constexpr CLSID kOwnClass = MakeGuid("{D0E9C1A2-5B3F-4C6D-8E7F-9A0B1C2D3E4F}");

void Log(const std::string& line) {
  const char* path = std::getenv("DEPLOYLIB_LOG");
  if (!path) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

[[maybe_unused]] std::string Text(IRStringData* data) {
  if (!data) return "(null)";
  char buffer[1024] = {};
  ULONG length = 0;
  if (FAILED(data->GetString08(buffer, sizeof buffer, &length))) return "(unreadable)";
  return buffer;
}

[[maybe_unused]] std::string Hex(DWORD value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", unsigned(value));
  return buffer;
}

class CTestDeployment final
#if defined(DEPLOYLIB_OLD)
    : public IDeployment
#elif defined(DEPLOYLIB_NEW)
    : public IDeployment2
#else
    : public IUnknown
#endif
{
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
#if defined(DEPLOYLIB_OLD)
    if (riid == IID_IDeployment) *ppv = static_cast<IDeployment*>(this);
#elif defined(DEPLOYLIB_NEW)
    if (riid == IID_IDeployment2) *ppv = static_cast<IDeployment2*>(this);
#endif
    if (riid == IID_IUnknown) *ppv = static_cast<IUnknown*>(this);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      Log("Release");
      delete this;
    }
    return left;
  }

#if defined(DEPLOYLIB_OLD)
  HRESULT PreDeployment(IRHSNode* settings, IRStringData* cidPath, IDistribution*, DWORD* flags) override {
    Log("PreDeployment " + Hex(*flags) + " " + Text(cidPath) + (settings ? " settings" : ""));
    *flags = (*flags | DEPLOYLIB_FLAGS_SET) & ~DWORD(DEPLOYLIB_FLAGS_CLEAR);
    return static_cast<HRESULT>(DEPLOYLIB_PRE_RESULT);
  }
  HRESULT IntermediateDeployment(IRHSNode*, IRStringData*, IDistribution*, IDeployFileArray* files,
                                 DWORD* flags) override {
    ULONG count = 0;
    if (files) files->GetCount(&count);
    Log("IntermediateDeployment " + Hex(*flags) + " " + std::to_string(count));
    return S_OK;
  }
  HRESULT PostDeployment(IRHSNode*, IRStringData*, IDistribution*, DWORD* flags) override {
    Log("PostDeployment " + Hex(*flags));
    return S_OK;
  }
#elif defined(DEPLOYLIB_NEW)
  HRESULT Initialise(IPackage* package, IWVFS* libraryVfs, IRStringData* cidPath, WORD integrity) override {
    Log("Initialise " + std::to_string(integrity) + " " + Text(cidPath) + (package ? " package" : "") +
        (libraryVfs ? " vfs" : ""));
    return S_OK;
  }
  HRESULT LockCid() override {
    Log("LockCid");
    return static_cast<HRESULT>(DEPLOYLIB_LOCK_RESULT);
  }
  HRESULT UpdateCid() override {
    Log("UpdateCid");
    return static_cast<HRESULT>(DEPLOYLIB_UPDATE_RESULT);
  }
  HRESULT UnlockCid() override {
    Log("UnlockCid");
    return static_cast<HRESULT>(DEPLOYLIB_UNLOCK_RESULT);
  }
#endif

 private:
  ~CTestDeployment() = default;
  ULONG references_ = 1;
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
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new CTestDeployment;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    Log(std::string("CreateInstance ") +
        (riid == IID_IDeployment2  ? "IDeployment2"
         : riid == IID_IDeployment ? "IDeployment"
                                   : "other") +
        (SUCCEEDED(hr) ? " yes" : " no"));
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

CFactory g_factory;

#ifdef DEPLOYLIB_MARKER
struct Marker {
  Marker() {
    const char* path = std::getenv("DEPLOYLIB_MARKER_FILE");
    if (!path) return;
    if (FILE* file = std::fopen(path, "w")) {
      std::fputs("loaded\n", file);
      std::fclose(file);
    }
  }
} g_marker;
#endif

}  // namespace

#ifndef DEPLOYLIB_NO_CLSID
DEPLOYLIB_EXPORT HRESULT DllGetCLSID(CLSID* clsid) {
  Log("DllGetCLSID");
  *clsid = kOwnClass;
  return S_OK;
}
#endif

DEPLOYLIB_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
#ifdef DEPLOYLIB_NO_CLSID
  const bool ours = clsid == CLSID_DefaultDeployment;
#else
  const bool ours = clsid == kOwnClass;
#endif
  Log(std::string("DllGetClassObject ") + (ours ? "ours" : "other"));
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!ours) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

// Record n of the variant: warnings 0x80000d70 + n with the insert "status n".
DEPLOYLIB_EXPORT BOOL DllGetStatusEntry(DeploymentStatusEntry* entry, BOOL first) {
  static int next = 0;
  if (first) next = 0;
  Log(std::string("DllGetStatusEntry ") + (first ? "first" : "next"));
  if (next >= DEPLOYLIB_STATUS_ENTRIES) return FALSE;
  ++next;
  for (BSTR& text : entry->inserts) {
    SysFreeString(text);
    text = nullptr;
  }
  entry->hr = MakeHr(0x00040D00u + unsigned(next));
  entry->type = 2;
  entry->messageId = 0x80000D70u + unsigned(next);
  const std::u16string insert = u"status " + std::u16string(1, char16_t(u'0' + next));
  entry->inserts[0] = SysAllocString(insert.c_str());
  return TRUE;
}
