// The interfaces of the call layer's tests, served by rpc_test_server.
#pragma once

#include "platform/com/com.h"

COM_INTERFACE(IRpcTestCallback) : IUnknown {
  virtual HRESULT Answer(LONG value, LONG* answer) = 0;

 protected:
  ~IRpcTestCallback() = default;
};
DECLARE_IID(IRpcTestCallback, "{45711810-D39A-4972-A924-B6943525E64A}");

COM_INTERFACE(IRpcTestEcho) : IUnknown {
  // Each output is its input plus one.
  virtual HRESULT Numbers(BYTE a, SHORT b, LONG c, LONGLONG d, float e, BYTE* ra, SHORT* rb, LONG* rc, LONGLONG* rd,
                          float* re) = 0;
  virtual HRESULT EchoGuid(REFGUID value, GUID* echoed) = 0;
  virtual HRESULT EchoText(BSTR text, BSTR* echoed, BOOL* wasNull) = 0;
  // The sum of the bytes that came.
  virtual HRESULT EchoBytes(const BYTE* data, ULONG size, ULONG* sum) = 0;
  // The first min(size, fill) bytes of the buffer, each its index & 0xFF.
  virtual HRESULT FillBytes(BYTE* buffer, ULONG size, ULONG fill, ULONG* filled) = 0;
  virtual HRESULT EchoObject(IUnknown* object, IUnknown** echoed) = 0;
  // A new object that this one remembers.
  virtual HRESULT MakeObject(IRpcTestEcho** made) = 0;
  virtual HRESULT IsMadeObject(IUnknown* object, BOOL* same) = 0;
  // callback->Answer(value) during the call.
  virtual HRESULT CallBack(IRpcTestCallback* callback, LONG value, LONG* answer) = 0;
  // Writes the file "touched" in the server's data root.
  virtual HRESULT Touch() = 0;
  virtual HRESULT Wait(ULONG milliseconds) = 0;
  // S_OK only at packet privacy, else E_ACCESSDENIED.
  virtual HRESULT Private() = 0;
  virtual HRESULT Caller(LONG* uid, BSTR* account, DWORD* level) = 0;
  // Never crosses.
  virtual HRESULT Nearby(void** raw) = 0;
  // A new, empty memory stream of the server.
  virtual HRESULT CreateStream(REFIID riid, void** stream) = 0;

 protected:
  ~IRpcTestEcho() = default;
};
DECLARE_IID(IRpcTestEcho, "{012D494C-9CB4-45E1-9795-3BFB4EEDFDC3}");

// The class the test server publishes.
inline constexpr CLSID CLSID_RpcTestEcho = MakeGuid("{79FDDF3B-8828-45B6-BA4E-0AB1F7889D0D}");
