// What a proxy/stub module (the code generated from interfaces.ridl) and the
// call layer give each other. A module's DllGetClassObject answers its
// proxy/stub CLSID with an IRpcProxyStubFactory; the layer finds that
// module for an interface through HKCR\Interface\{IID}\ProxyStubClsid32.
#pragma once

#include <cstddef>

#include "platform/com/remote.h"
#include "platform/rpc/rpcvalue.h"

// The largest byte block or text (in bytes) one value carries, the
// deepest nesting of objects inside a by-value object, and the most
// interface pointers one [out] array carries.
size_t RpcMaxBlockBytes();
constexpr int kRpcMaxByValueNesting = 16;
constexpr ULONG kRpcMaxInterfaceArray = 128;

// The way a proxy's calls leave the process.
struct IRpcChannel {
  // Sends one call and waits for its reply: S_OK when the reply came
  // (*result the method's own HRESULT, *out its outputs), otherwise the
  // failure of the call itself (RPC_E_DISCONNECTED, RPC_E_TIMEOUT, ...).
  virtual HRESULT Invoke(REFIID iid, ULONG method, RpcValues* in, RpcValues* out, HRESULT* result) = 0;
  // Ends the connection: a reply did not match its method's description.
  virtual void Fault() = 0;

 protected:
  ~IRpcChannel() = default;
};

// One interface of a proxy. Its IUnknown entries go to the proxy's outer
// object, which owns it and destroys it once.
struct IRpcInterfaceProxy {
  // The interface pointer for the IID the proxy was made for.
  virtual IUnknown* Interface() = 0;
  virtual void Destroy() = 0;

 protected:
  ~IRpcInterfaceProxy() = default;
};

COM_INTERFACE(IRpcProxyStubFactory) : IUnknown {
  // E_NOINTERFACE for an interface the module does not carry.
  virtual HRESULT CreateProxy(REFIID iid, IUnknown* outer, IRpcChannel* channel, IRpcInterfaceProxy** proxy) = 0;
  // Runs one call on object (its identity): S_OK when the method ran or was
  // refused for a reason that leaves the connection sound (*result says
  // which: E_NOINTERFACE for an object without the interface,
  // REGDB_E_CLASSNOTREG for a by-value class the process lacks);
  // RPC_E_INVALIDMETHOD for a slot the interface does not serve across
  // processes; HR_RPC_X_BAD_STUB_DATA when the values do not match the
  // method's description, which ends the connection.
  virtual HRESULT Invoke(REFIID iid, IUnknown* object, ULONG method, RpcValues* in, RpcValues* out,
                         HRESULT* result) = 0;

 protected:
  ~IRpcProxyStubFactory() = default;
};
DECLARE_IID(IRpcProxyStubFactory, "{74653367-CDDD-4FAD-B791-4CDA01C2457B}");

// Reads a call's values in order against the method's description. A value
// of another kind, a missing one or one left over marks the reader bad;
// the readers then give zero values, and End() is false.
class RpcReader {
 public:
  explicit RpcReader(RpcValues* values) : values_(values) {}

  uint8_t N8();
  uint16_t N16();
  uint32_t N32();
  uint64_t N64();
  float F32();
  GUID Guid();
  // A new BSTR (null for the null BSTR); the caller frees it.
  BSTR Bstr();
  // A text's units; *isNull for a null one.
  std::u16string Text(bool* isNull);
  // A block's bytes, moved out; *isNull for a null block.
  std::vector<uint8_t> Bytes(bool* isNull);
  // The interface pointer for iid (null for none); its reference passes to
  // the caller. A value of another IID is bad.
  IUnknown* Interface(REFIID iid);
  // The next value as a by-value object (null when bad).
  RpcValue* ByValue();

  // True when every value was read, each of the kind asked.
  bool End() const { return !bad_ && next_ == values_->size(); }
  bool Bad() const { return bad_; }

 private:
  RpcValue* Next(RpcKind kind);
  RpcValues* values_;
  size_t next_ = 0;
  bool bad_ = false;
};

// One interface of a module, as its registration writes it.
struct RpcInterfaceEntry {
  const IID* iid;
  const char* name;
  ULONG methods;  // slots in its table, IUnknown's three included
};

// Writes HKCR\Interface\{IID} (the name, ProxyStubClsid32, NumMethods) for
// every entry and HKCR\CLSID\{clsid}\InprocServer32 for the module that
// holds address. 0 or an HRESULT.
HRESULT RpcRegisterProxyStubModule(const void* address, REFCLSID clsid, const RpcInterfaceEntry* entries, size_t count);
// Removes those keys again (an interface key only where it names clsid).
HRESULT RpcUnregisterProxyStubModule(REFCLSID clsid, const RpcInterfaceEntry* entries, size_t count);
