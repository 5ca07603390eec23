// The object of the host daemon's test servers, in the program and in the
// in-process server alike.
#pragma once

#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/com/remote.h"
#include "platform/host/tests/hosttest.h"

namespace hosttest {

// Counts the TestObject instances alive in this process. The static of an inline function is one
// object across all translation units, so whoever includes this sees the same count; the class
// object below is not counted.
inline std::atomic<long>& LiveObjects() {
  static std::atomic<long> live{0};
  return live;
}

// What both the object and the class object answer.
inline HRESULT Identify(LONG* pid, LONG* uid, BSTR* caller, DWORD* transport) {
  // The pointers are checked together before the first write, so E_POINTER leaves the outputs as
  // they were.
  if (!pid || !uid || !caller || !transport) return E_POINTER;
  *pid = LONG(getpid());
  *uid = LONG(geteuid());
  *caller = nullptr;
  *transport = 0;
  // Outside a call there may be no context to get: the answer is then still S_OK, with a null
  // caller and transport 0.
  IServerSecurity* context = nullptr;
  if (SUCCEEDED(CoGetCallContext(IID_IServerSecurity, reinterpret_cast<void**>(&context)))) {
    COM_CALLER c;
    if (SUCCEEDED(context->GetCaller(&c))) {
      const std::u16string who = c.computer + u"\\" + c.account;
      *caller = SysAllocStringLen(who.data(), UINT(who.size()));
      *transport = c.transport;
    }
    context->Release();
  }
  return S_OK;
}

// Echo(41) gives 42, so an answer can be told from an argument that merely came back.
inline HRESULT Answer(LONG value, LONG* echoed) {
  if (!echoed) return E_POINTER;
  *echoed = value + 1;
  return S_OK;
}

class TestObject final : public CountedObject<IHostTestObject> {
 public:
  TestObject() { ++LiveObjects(); }
  HRESULT Who(LONG* pid, LONG* uid, BSTR* caller, DWORD* transport) override {
    return Identify(pid, uid, caller, transport);
  }
  HRESULT Echo(LONG value, LONG* echoed) override { return Answer(value, echoed); }

 private:
  ~TestObject() override { --LiveObjects(); }
};

// The class object; it answers IHostTestObject too, for a caller that
// speaks to it directly.
class TestFactory final : public IClassFactory, public IHostTestObject {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both bases carry an IUnknown; answering it through the IClassFactory one each time keeps the
    // object's COM identity a single pointer.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
    } else if (IsEqualIID(riid, IID_IHostTestObject)) {
      *ppv = static_cast<IHostTestObject*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT Who(LONG* pid, LONG* uid, BSTR* caller, DWORD* transport) override {
    return Identify(pid, uid, caller, transport);
  }
  HRESULT Echo(LONG value, LONG* echoed) override { return Answer(value, echoed); }
  // Fixed counts: references do not govern this object's life, so whoever owns it must keep it
  // until the last caller is done.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new TestObject;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // Gives up the creator's own hold. After a successful QueryInterface the caller's reference
    // remains; after a refused riid nothing keeps the object.
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace hosttest
