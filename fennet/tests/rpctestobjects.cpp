/*
 * Implements the echo object the test server publishes; the same class also acts as its factory,
 * with CreateInstance making a fresh object for each request. Most methods check their output
 * pointers before writing and hand results straight back, so they keep no state between calls. The
 * exceptions are MakeObject and IsMadeObject, which share the list made_ under lock_, and Wait,
 * which reads a limit common to all objects. Private and Caller depend on the security context of
 * the call in progress.
 */
#include "fennet/tests/rpctestobjects.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/com/remote.h"
#include "platform/root/root.h"
#include "storage/streams/streams.h"

// One day, 86,400,000 ms. It is atomic because Wait may read it on one thread while another
// changes it.
std::atomic<ULONG> CRpcTestEcho::waitLimit{24u * 3600 * 1000};

HRESULT CRpcTestEcho::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = new CRpcTestEcho;
  // QueryInterface takes the caller's reference, then Release drops the one from creation. If riid
  // is not supported, that Release destroys the object.
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

HRESULT CRpcTestEcho::Numbers(BYTE a, SHORT b, LONG c, LONGLONG d, float e, BYTE* ra, SHORT* rb, LONG* rc,
                              LONGLONG* rd, float* re) {
  // The integer sums are done unsigned so the largest value wraps without signed overflow: c =
  // 0x7FFFFFFF yields 0x80000000, the lowest LONG.
  if (!ra || !rb || !rc || !rd || !re) return E_POINTER;
  *ra = BYTE(a + 1);
  *rb = SHORT(uint16_t(b) + 1);
  *rc = LONG(uint32_t(c) + 1);
  *rd = LONGLONG(uint64_t(d) + 1);
  *re = e + 1;
  return S_OK;
}

HRESULT CRpcTestEcho::EchoGuid(REFGUID value, GUID* echoed) {
  if (!echoed) return E_POINTER;
  *echoed = value;
  return S_OK;
}

// wasNull lets a caller tell a null BSTR from an empty one. Copying by length keeps embedded zero
// characters.
HRESULT CRpcTestEcho::EchoText(BSTR text, BSTR* echoed, BOOL* wasNull) {
  if (!echoed || !wasNull) return E_POINTER;
  *wasNull = text == nullptr;
  *echoed = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
  return S_OK;
}

HRESULT CRpcTestEcho::EchoBytes(const BYTE* data, ULONG size, ULONG* sum) {
  if (!sum || (!data && size)) return E_POINTER;
  ULONG total = 0;
  for (ULONG i = 0; i < size; ++i) total += data[i];
  *sum = total;
  return S_OK;
}

HRESULT CRpcTestEcho::FillBytes(BYTE* buffer, ULONG size, ULONG fill, ULONG* filled) {
  if (!filled || (!buffer && size)) return E_POINTER;
  // With size 4 and fill 10, four bytes are written and filled is 4.
  const ULONG n = fill < size ? fill : size;
  for (ULONG i = 0; i < n; ++i) buffer[i] = BYTE(i);
  *filled = n;
  return S_OK;
}

HRESULT CRpcTestEcho::EchoObject(IUnknown* object, IUnknown** echoed) {
  if (!echoed) return E_POINTER;
  *echoed = object;
  // The output carries its own reference, which the caller must release.
  if (object) object->AddRef();
  return S_OK;
}

HRESULT CRpcTestEcho::MakeObject(IRpcTestEcho** made) {
  if (!made) return E_POINTER;
  auto* object = new CRpcTestEcho;
  *made = object;
  std::lock_guard<std::mutex> guard(lock_);
  // The last few are remembered: a caller that makes many holds them itself.
  if (made_.size() == kRemembered) made_.erase(made_.begin());
  // IsMadeObject compares this pointer with the one QueryInterface returns for IUnknown, so the
  // cast must go through the same base.
  made_.push_back(ComPtr<IUnknown>(static_cast<IRpcTestEcho*>(object)));
  return S_OK;
}

HRESULT CRpcTestEcho::IsMadeObject(IUnknown* object, BOOL* same) {
  if (!same) return E_POINTER;
  *same = FALSE;
  if (!object) return S_OK;
  // COM guarantees a stable pointer only for IUnknown, so other interface pointers cannot be
  // compared directly.
  ComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IID_IUnknown, identity.PutVoid()))) return S_OK;
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& m : made_) {
    if (m.Get() == identity.Get()) *same = TRUE;
  }
  return S_OK;
}

HRESULT CRpcTestEcho::CallBack(IRpcTestCallback* callback, LONG value, LONG* answer) {
  if (!callback || !answer) return E_POINTER;
  return callback->Answer(value, answer);
}

HRESULT CRpcTestEcho::Touch() {
  FILE* f = std::fopen(ComputerDataPath("touched").c_str(), "w");
  if (!f) return E_FAIL;
  std::fputs("touched\n", f);
  std::fclose(f);
  return S_OK;
}

HRESULT CRpcTestEcho::Wait(ULONG milliseconds) {
  // Read once, so the comparison and the sleep use the same limit.
  const ULONG limit = waitLimit.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds < limit ? milliseconds : limit));
  return S_OK;
}

HRESULT CRpcTestEcho::Private() {
  ComPtr<IServerSecurity> context;
  // Without a call context the answer is a denial, not a pass.
  if (FAILED(CoGetCallContext(IID_IServerSecurity, context.PutVoid()))) return E_ACCESSDENIED;
  DWORD level = 0;
  if (FAILED(context->QueryBlanket(nullptr, nullptr, nullptr, &level, nullptr, nullptr, nullptr))) return E_ACCESSDENIED;
  return level >= RPC_C_AUTHN_LEVEL_PKT_PRIVACY ? S_OK : E_ACCESSDENIED;
}

// account is cleared first, so it is null on a later failure; uid and level are then left
// unwritten.
HRESULT CRpcTestEcho::Caller(LONG* uid, BSTR* account, DWORD* level) {
  if (!uid || !account || !level) return E_POINTER;
  *account = nullptr;
  ComPtr<IServerSecurity> context;
  HRESULT hr = CoGetCallContext(IID_IServerSecurity, context.PutVoid());
  if (FAILED(hr)) return hr;
  COM_CALLER caller;
  hr = context->GetCaller(&caller);
  if (FAILED(hr)) return hr;
  *uid = caller.uid;
  const std::u16string principal = caller.computer + u"\\" + caller.account;
  *account = SysAllocStringLen(principal.data(), UINT(principal.size()));
  *level = caller.authnLevel;
  return S_OK;
}

HRESULT CRpcTestEcho::Nearby(void** raw) {
  if (!raw) return E_POINTER;
  *raw = this;
  return S_OK;
}

HRESULT CRpcTestEcho::CreateStream(REFIID riid, void** stream) { return CreateMemBuff(riid, stream); }
