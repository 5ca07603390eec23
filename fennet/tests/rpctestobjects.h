// The objects the call layer's tests call across processes.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "fennet/tests/rpctest.h"
#include "platform/com/comptr.h"
#include "storage/com/objectbase.h"

// The published class object is an echo object as well, so that a call can
// reach a method on the object activation gives without a second call.
class CRpcTestEcho final : public IRpcTestEcho, public IClassFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRpcTestEcho, IClassFactory>(this, riid); }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL) override { return S_OK; }

  HRESULT Numbers(BYTE a, SHORT b, LONG c, LONGLONG d, float e, BYTE* ra, SHORT* rb, LONG* rc, LONGLONG* rd,
                  float* re) override;
  HRESULT EchoGuid(REFGUID value, GUID* echoed) override;
  HRESULT EchoText(BSTR text, BSTR* echoed, BOOL* wasNull) override;
  HRESULT EchoBytes(const BYTE* data, ULONG size, ULONG* sum) override;
  HRESULT FillBytes(BYTE* buffer, ULONG size, ULONG fill, ULONG* filled) override;
  HRESULT EchoObject(IUnknown* object, IUnknown** echoed) override;
  HRESULT MakeObject(IRpcTestEcho** made) override;
  HRESULT IsMadeObject(IUnknown* object, BOOL* same) override;
  HRESULT CallBack(IRpcTestCallback* callback, LONG value, LONG* answer) override;
  HRESULT Touch() override;
  HRESULT Wait(ULONG milliseconds) override;
  HRESULT Private() override;
  HRESULT Caller(LONG* uid, BSTR* account, DWORD* level) override;
  HRESULT Nearby(void** raw) override;
  HRESULT CreateStream(REFIID riid, void** stream) override;

  // The longest Wait serves, process-wide (the fuzz target waits for nothing).
  static std::atomic<ULONG> waitLimit;

 private:
  static constexpr size_t kRemembered = 64;
  std::mutex lock_;
  std::vector<ComPtr<IUnknown>> made_;
};

// Answers value + 1.
class CRpcTestCallback final : public IRpcTestCallback, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRpcTestCallback>(this, riid); }
  HRESULT Answer(LONG value, LONG* answer) override {
    if (!answer) return E_POINTER;
    *answer = value + 1;
    calls++;
    return S_OK;
  }
  std::atomic<int> calls{0};
};
