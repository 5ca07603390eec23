/*
 * Turns a storable object into a class id plus a run of bytes, and makes it again from the two.
 * Saving writes the object into a memory buffer and cuts off the leading 16-byte id. Loading
 * checks the id against the registry, joins id and bytes again and reads them through a stream
 * that refuses ReadObject calls nested too deeply. A refusal is remembered, so it decides the
 * result even if an outer loader ignores it.
 */
#include "storage/streams/byvalue.h"

#include <cstring>
#include <new>

#include "storage/com/classreg.h"
#include "storage/streams/streams.h"

namespace {

// Reads a block it holds, and counts how deep the objects it reads nest.
class CNestingBoundStream final : public CInStreamBase, public CObjectBase {
 public:
  CNestingBoundStream(std::vector<BYTE> bytes, int maxNesting) : bytes_(std::move(bytes)), maxNesting_(maxNesting) {}

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IinStream, IinStreamExtent>(this, riid); }

  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (count == 0) return S_OK;
    if (!buffer) return E_INVALIDARG;
    const size_t left = bytes_.size() - position_;
    const size_t n = count > left ? left : count;
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = ULONG(n);
    return n < count ? HS_S_END_OF_DATA : S_OK;
  }

  HRESULT GetRemaining(ULONGLONG* left) override {
    if (!left) return E_INVALIDARG;
    *left = bytes_.size() - position_;
    return S_OK;
  }

  HRESULT ReadObject(REFIID riid, void** ppv) override {
    // With maxNesting 1 the outer object is read at depth 0, and a ReadObject made on this stream
    // while it loads finds depth 1 and is refused.
    if (depth_ >= maxNesting_) {
      if (ppv) *ppv = nullptr;
      tooDeep_ = true;
      return HS_E_DAMAGED;
    }
    ++depth_;
    const HRESULT hr = CInStreamBase::ReadObject(riid, ppv);
    --depth_;
    return hr;
  }

  bool TooDeep() const { return tooDeep_; }

 private:
  std::vector<BYTE> bytes_;
  size_t position_ = 0;
  const int maxNesting_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

HRESULT SaveObjectByValue(IUnknown* object, CLSID* clsid, std::vector<BYTE>* form) {
  if (!object || !clsid || !form) return E_INVALIDARG;
  auto* buffer = new (std::nothrow) CMemBuff;
  if (!buffer) return E_OUTOFMEMORY;
  HRESULT hr = buffer->WriteObject(object);
  // A shorter buffer has no whole id, and the assign below would start past its end.
  if (SUCCEEDED(hr) && buffer->Length() < sizeof(GUID)) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = buffer->ReadGUID(clsid);
  if (SUCCEEDED(hr)) form->assign(buffer->Data() + sizeof(GUID), buffer->Data() + buffer->Length());
  buffer->Release();
  return hr;
}

HRESULT LoadObjectByValue(REFCLSID clsid, const BYTE* form, size_t size, int maxNesting, REFIID riid, void** ppv) {
  if (!ppv || (!form && size)) return E_INVALIDARG;
  *ppv = nullptr;
  if (IsEqualGUID(clsid, UNSET_GUID)) return HS_E_DAMAGED;
  // The marker names no class, so there is no factory to look up.
  if (!IsEqualGUID(clsid, NODE_TREE_MARKER)) {
    // Known to this registry before a byte of the form is read.
    IStreamableFactory* factory = nullptr;
    const HRESULT known = GetLocalClassObject(clsid, IID_IStreamableFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(known)) return REGDB_E_CLASSNOTREG;
    factory->Release();
  }
  std::vector<BYTE> whole(sizeof(GUID) + size);
  auto* guidStream = new (std::nothrow) CMemBuff;
  if (!guidStream) return E_OUTOFMEMORY;
  HRESULT hr = guidStream->WriteGUID(&clsid);
  if (SUCCEEDED(hr)) std::memcpy(whole.data(), guidStream->Data(), sizeof(GUID));
  guidStream->Release();
  if (FAILED(hr)) return hr;
  if (size) std::memcpy(whole.data() + sizeof(GUID), form, size);
  auto* stream = new (std::nothrow) CNestingBoundStream(std::move(whole), maxNesting);
  if (!stream) return E_OUTOFMEMORY;
  hr = stream->ReadObject(riid, ppv);
  if (stream->TooDeep() && SUCCEEDED(hr)) hr = HS_E_DAMAGED;
  stream->Release();
  // A success turned into a failure above still holds an object, which must be released before the
  // pointer is cleared.
  if (FAILED(hr) && *ppv) {
    static_cast<IUnknown*>(*ppv)->Release();
    *ppv = nullptr;
  }
  // A null object counts as success in the stream code; here it means the form gave nothing.
  if (hr == HS_S_NULL_OBJECT) hr = HS_E_DAMAGED;
  return hr;
}
