#include "storage/streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "storage/classreg.h"
#include "storage/nodehelpers.h"
#include "storage/storable.h"

namespace {

constexpr ULONG kReadStep = 64 * 1024;
constexpr ULONGLONG kMemBuffSlack = 16384;
thread_local int t_readNesting = 0;

// Bytes known to be left in stream, or ~0 when it cannot tell.
ULONGLONG KnownRemaining(IinStream* stream) {
  IinStreamExtent* extent = nullptr;
  if (FAILED(stream->QueryInterface(IID_IinStreamExtent, reinterpret_cast<void**>(&extent)))) return ~0ull;
  ULONGLONG left = ~0ull;
  if (extent->GetRemaining(&left) != S_OK) left = ~0ull;
  extent->Release();
  return left;
}

}  // namespace

ReadNestingGuard::ReadNestingGuard() : tooDeep_(++t_readNesting > kMaxReadNesting) {}
ReadNestingGuard::~ReadNestingGuard() { --t_readNesting; }

HRESULT ReadExactly(IinStream* stream, ULONGLONG count, std::vector<BYTE>* out) {
  out->clear();
  if (count > KnownRemaining(stream)) return HS_E_DAMAGED;
  while (out->size() < count) {
    const ULONG step = static_cast<ULONG>(std::min<ULONGLONG>(kReadStep, count - out->size()));
    const size_t at = out->size();
    out->resize(at + step);
    ULONG got = 0;
    HRESULT hr = stream->Read(out->data() + at, step, &got);
    if (FAILED(hr)) return hr;
    if (got != step) return HS_E_DAMAGED;
  }
  return S_OK;
}

HRESULT SkipExactly(IinStream* stream, ULONGLONG count) {
  if (count > KnownRemaining(stream)) return HS_E_DAMAGED;
  BYTE scratch[4096];
  while (count > 0) {
    const ULONG step = static_cast<ULONG>(std::min<ULONGLONG>(sizeof scratch, count));
    ULONG got = 0;
    HRESULT hr = stream->Read(scratch, step, &got);
    if (FAILED(hr)) return hr;
    if (got != step) return HS_E_DAMAGED;
    count -= step;
  }
  return S_OK;
}

// Reading.

HRESULT CInStreamBase::ReadValue(void* value, ULONG size) {
  if (!value) return E_INVALIDARG;
  BYTE bytes[16];
  ULONG got = 0;
  HRESULT hr = Read(bytes, size, &got);
  if (FAILED(hr)) return hr;
  if (got != size) return HS_E_DAMAGED;
  std::memcpy(value, bytes, size);  // little-endian host: the stored order
  return hr;
}

HRESULT CInStreamBase::ReadU08(BYTE* value) { return ReadValue(value, 1); }
HRESULT CInStreamBase::ReadU16(WORD* value) { return ReadValue(value, 2); }
HRESULT CInStreamBase::ReadU32(DWORD* value) { return ReadValue(value, 4); }
HRESULT CInStreamBase::ReadS08(char* value) { return ReadValue(value, 1); }
HRESULT CInStreamBase::ReadS16(SHORT* value) { return ReadValue(value, 2); }
HRESULT CInStreamBase::ReadS32(LONG* value) { return ReadValue(value, 4); }

HRESULT CInStreamBase::ReadGUID(GUID* value) {
  if (!value) return E_INVALIDARG;
  BYTE bytes[16];
  HRESULT hr = ReadValue(bytes, 16);
  if (SUCCEEDED(hr)) *value = GuidFromBytes(bytes);
  return hr;
}

HRESULT CInStreamBase::ReadStringBody(void* buffer, ULONG capacityBytes, ULONG unit) {
  if (!buffer) return E_INVALIDARG;
  DWORD count = 0;
  HRESULT hr = ReadU32(&count);
  if (FAILED(hr)) return hr;
  if (count % unit != 0) return HS_E_DAMAGED;
  if (ULONGLONG(count) + unit > capacityBytes) return HS_E_BUFFER_TOO_SMALL;
  auto* bytes = static_cast<BYTE*>(buffer);
  if (count) {
    ULONG got = 0;
    hr = Read(bytes, count, &got);
    if (FAILED(hr)) return hr;
    if (got != count) return HS_E_DAMAGED;
  }
  std::memset(bytes + count, 0, unit);
  return hr;
}

HRESULT CInStreamBase::ReadString08(char* buffer, ULONG capacity) { return ReadStringBody(buffer, capacity, 1); }

HRESULT CInStreamBase::ReadString16(WCHAR* buffer, ULONG capacity) {
  return ReadStringBody(buffer, capacity > 0x7FFFFFFFu ? 0xFFFFFFFEu : capacity * 2, 2);
}

HRESULT CInStreamBase::ReadObject(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ReadNestingGuard nesting;
  if (nesting.TooDeep()) return HS_E_DAMAGED;
  GUID id;
  HRESULT hr = ReadGUID(&id);
  if (FAILED(hr)) return hr;
  if (IsEqualGUID(id, UNSET_GUID)) return HS_S_NULL_OBJECT;
  if (IsEqualGUID(id, NODE_TREE_MARKER)) {
    IRHSNode* node = nullptr;
    hr = ReadObject(IID_IRHSNode, reinterpret_cast<void**>(&node));
    if (FAILED(hr)) return hr;
    if (!node) return HS_E_DAMAGED;  // a marker must be followed by a node
    hr = CreateObjectFromNode(node, riid, ppv);
    node->Release();
    return hr;
  }
  // Stored data names only classes of this module's own registry.
  IStreamableFactory* factory = nullptr;
  hr = GetLocalClassObject(id, IID_IStreamableFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateFromStream(this, riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CInStreamBase::ReadInto(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  IStreamable* streamable = nullptr;
  HRESULT hr = object->QueryInterface(IID_IStreamable, reinterpret_cast<void**>(&streamable));
  if (SUCCEEDED(hr)) {
    hr = streamable->Load(this);
    streamable->Release();
    return hr;
  }
  if (hr != E_NOINTERFACE) return hr;
  IRHSNode* node = nullptr;
  hr = ReadObject(IID_IRHSNode, reinterpret_cast<void**>(&node));
  if (FAILED(hr)) return hr;
  if (!node) return HS_E_DAMAGED;
  hr = LoadStorableFromNode(node, object);
  node->Release();
  return hr;
}

// Writing.

HRESULT COutStreamBase::WriteLittleEndian(DWORD value, ULONG size) {
  BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  return Write(bytes, size, nullptr);
}

HRESULT COutStreamBase::WriteU08(DWORD value) { return WriteLittleEndian(value, 1); }
HRESULT COutStreamBase::WriteU16(DWORD value) { return WriteLittleEndian(value, 2); }
HRESULT COutStreamBase::WriteU32(DWORD value) { return WriteLittleEndian(value, 4); }
HRESULT COutStreamBase::WriteS08(LONG value) { return WriteLittleEndian(DWORD(value), 1); }
HRESULT COutStreamBase::WriteS16(LONG value) { return WriteLittleEndian(DWORD(value), 2); }
HRESULT COutStreamBase::WriteS32(LONG value) { return WriteLittleEndian(DWORD(value), 4); }

HRESULT COutStreamBase::WriteString08(const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  if (n > 0xFFFFFFFFu) return E_INVALIDARG;
  HRESULT hr = WriteU32(DWORD(n));
  if (SUCCEEDED(hr) && n) hr = Write(reinterpret_cast<const BYTE*>(text), ULONG(n), nullptr);
  return hr;
}

HRESULT COutStreamBase::WriteString16(const WCHAR* text) {
  size_t units = 0;
  if (text)
    while (text[units]) ++units;
  if (units > 0x7FFFFFFFu) return E_INVALIDARG;
  HRESULT hr = WriteU32(DWORD(units * 2));
  if (SUCCEEDED(hr) && units) hr = Write(reinterpret_cast<const BYTE*>(text), ULONG(units * 2), nullptr);
  return hr;
}

HRESULT COutStreamBase::WriteGUID(const GUID* value) {
  if (!value) return E_INVALIDARG;
  const auto bytes = GuidToBytes(*value);
  return Write(bytes.data(), 16, nullptr);
}

HRESULT COutStreamBase::WriteObject(IUnknown* object) {
  if (!object) {
    HRESULT hr = WriteGUID(&UNSET_GUID);
    return FAILED(hr) ? hr : HS_S_NULL_OBJECT;
  }
  IStreamable* streamable = nullptr;
  HRESULT hr = object->QueryInterface(IID_IStreamable, reinterpret_cast<void**>(&streamable));
  if (SUCCEEDED(hr)) {
    hr = streamable->SaveWithClassId(this);
    streamable->Release();
    return hr;
  }
  if (hr != E_NOINTERFACE) return hr;
  IHSStorable* storable = nullptr;
  hr = object->QueryInterface(IID_IHSStorable, reinterpret_cast<void**>(&storable));
  if (FAILED(hr)) return hr;
  storable->Release();
  IWHSNode* node = nullptr;
  hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, reinterpret_cast<void**>(&node));
  if (FAILED(hr)) return hr;
  hr = SaveObjectToNode(node, object);
  if (SUCCEEDED(hr)) hr = WriteGUID(&NODE_TREE_MARKER);
  if (SUCCEEDED(hr)) hr = WriteObject(node);
  node->Release();
  return hr;
}

HRESULT COutStreamBase::WriteObjectData(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  IStreamable* streamable = nullptr;
  HRESULT hr = object->QueryInterface(IID_IStreamable, reinterpret_cast<void**>(&streamable));
  if (SUCCEEDED(hr)) {
    hr = streamable->Save(this);
    streamable->Release();
    return hr;
  }
  if (hr != E_NOINTERFACE) return hr;
  IWHSNode* node = nullptr;
  hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, reinterpret_cast<void**>(&node));
  if (FAILED(hr)) return hr;
  hr = SaveStorableToNode(node, object);
  if (SUCCEEDED(hr)) hr = WriteObject(node);
  node->Release();
  return hr;
}

// CMemBuff.

REGISTER_STORABLE_CLASS(CMemBuff, CLSID_CMemBuff);

CMemBuff::~CMemBuff() { std::free(block_); }

void* CMemBuff::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IinStream)) return static_cast<IinStream*>(this);
  if (IsEqualIID(riid, IID_IoutStream)) return static_cast<IoutStream*>(this);
  if (IsEqualIID(riid, IID_IStreamable) || IsEqualIID(riid, IID_IMemBuff)) return static_cast<IMemBuff*>(this);
  if (IsEqualIID(riid, IID_IinStreamExtent)) return static_cast<IinStreamExtent*>(this);
  return nullptr;
}

bool CMemBuff::Reserve(ULONGLONG size, bool keep) {
  if (size <= capacity_ && capacity_ - size <= kMemBuffSlack) return true;
  const ULONGLONG wanted = ((size >> 9) + 1) << 9;
  if (wanted > 0xFFFFFFFFull) return false;
  auto* fresh = static_cast<BYTE*>(std::malloc(size_t(wanted)));
  if (!fresh) return false;
  if (keep && block_) std::memcpy(fresh, block_, std::min<ULONGLONG>(capacity_, wanted));
  std::free(block_);
  block_ = fresh;
  capacity_ = ULONG(wanted);
  return true;
}

HRESULT CMemBuff::Read(BYTE* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (count == 0) return S_OK;
  if (!buffer) return E_INVALIDARG;
  const ULONG left = length_ - position_;
  if (count > left) {
    if (left) std::memcpy(buffer, block_ + position_, left);
    position_ = length_;
    if (read) *read = left;
    return HS_S_END_OF_DATA;
  }
  std::memcpy(buffer, block_ + position_, count);
  position_ += count;
  if (read) *read = count;
  if (position_ == length_) position_ = 0;  // read to the end: start over
  return S_OK;
}

HRESULT CMemBuff::Write(const BYTE* data, ULONG count, ULONG* written) {
  if (written) *written = 0;
  if (count == 0) return S_OK;
  if (!data) return E_INVALIDARG;
  const ULONGLONG needed = ULONGLONG(length_) + count;
  // Appending doubles the block, so filling a buffer stays linear.
  if (needed > capacity_ && !Reserve(std::max<ULONGLONG>(needed, ULONGLONG(capacity_) * 2), true))
    return E_OUTOFMEMORY;
  std::memcpy(block_ + length_, data, count);
  length_ += count;
  if (written) *written = count;
  return S_OK;
}

HRESULT CMemBuff::GetRemaining(ULONGLONG* left) {
  if (!left) return E_INVALIDARG;
  *left = length_ - position_;
  return S_OK;
}

HRESULT CMemBuff::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  DWORD n = 0;
  HRESULT hr = stream->ReadU32(&n);
  length_ = position_ = 0;
  if (FAILED(hr)) return hr;
  if (n > KnownRemaining(stream)) return HS_E_DAMAGED;
  if (n == 0) return Reserve(0, false) ? S_OK : E_OUTOFMEMORY;
  // The block grows as the bytes arrive, never to the stored count up front.
  ULONGLONG have = 0;
  while (have < n) {
    if (have == capacity_ && !Reserve(std::min<ULONGLONG>(n, std::max<ULONGLONG>(have * 2, kReadStep)), have != 0))
      return E_OUTOFMEMORY;
    const ULONG step = ULONG(std::min<ULONGLONG>(capacity_ - have, n - have));
    ULONG got = 0;
    hr = stream->Read(block_ + have, step, &got);
    if (FAILED(hr)) return hr;
    if (got != step) return HS_E_DAMAGED;
    have += step;
  }
  length_ = n;
  return S_OK;
}

HRESULT CMemBuff::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  HRESULT hr = stream->WriteU32(length_);
  if (SUCCEEDED(hr) && length_) hr = stream->Write(block_, length_, nullptr);
  return hr;
}

HRESULT CMemBuff::SaveWithClassId(IoutStream* stream) { return SaveStreamWithClassId(this, stream, CLSID_CMemBuff); }

HRESULT CMemBuff::Rewind() {
  position_ = 0;
  return S_OK;
}

HRESULT CMemBuff::Clear() {
  length_ = position_ = 0;
  return Reserve(0, false) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateMemBuff(REFIID riid, void** ppv) { return CreateRegisteredInstance(CLSID_CMemBuff, riid, ppv); }

// The adapters over byte readers and writers.

CByteReaderInStream::CByteReaderInStream(IUnknown* source, HRESULT* hr) {
  HRESULT result = source ? source->QueryInterface(IID_IByteReader, reinterpret_cast<void**>(&reader_)) : E_INVALIDARG;
  if (FAILED(result)) {
    reader_ = nullptr;
    result = E_INVALIDARG;
  }
  if (hr) *hr = result;
}

CByteReaderInStream::~CByteReaderInStream() {
  if (reader_) reader_->Release();
}

void* CByteReaderInStream::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IinStream)) return static_cast<IinStream*>(this);
  if (IsEqualIID(riid, IID_IinStreamExtent)) return static_cast<IinStreamExtent*>(this);
  static constexpr GUID zero{};
  if (!IsEqualGUID(formatId_, zero) && IsEqualIID(riid, formatId_)) return static_cast<IinStream*>(this);
  return nullptr;
}

HRESULT CByteReaderInStream::Read(BYTE* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (!reader_) return E_UNEXPECTED;
  HRESULT hr = reader_->Read(buffer, count, read);
  return hr == HS_S_SHORT_READ ? HS_S_END_OF_DATA : hr;
}

CByteWriterOutStream::CByteWriterOutStream(IUnknown* sink, HRESULT* hr) {
  HRESULT result = sink ? sink->QueryInterface(IID_IByteWriter, reinterpret_cast<void**>(&writer_)) : E_INVALIDARG;
  if (FAILED(result)) {
    writer_ = nullptr;
    result = E_INVALIDARG;
  }
  if (hr) *hr = result;
}

CByteWriterOutStream::~CByteWriterOutStream() {
  if (writer_) writer_->Release();
}

void* CByteWriterOutStream::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IoutStream)) return static_cast<IoutStream*>(this);
  static constexpr GUID zero{};
  if (!IsEqualGUID(formatId_, zero) && IsEqualIID(riid, formatId_)) return static_cast<IoutStream*>(this);
  return nullptr;
}

HRESULT CByteWriterOutStream::Write(const BYTE* data, ULONG count, ULONG* written) {
  if (written) *written = 0;
  if (!writer_) return E_UNEXPECTED;
  HRESULT hr = writer_->Write(data, count);
  if (SUCCEEDED(hr) && written) *written = count;
  return hr;
}

// The chained holders.

IinStreamPtr::IinStreamPtr(IinStream* stream) : stream_(stream) {
  if (stream_) stream_->AddRef();
}

IinStreamPtr::~IinStreamPtr() {
  if (stream_) stream_->Release();
}

template <typename F>
IinStreamPtr& IinStreamPtr::Call(F&& f) {
  if (FAILED(hr_)) return *this;
  hr_ = stream_ ? f(stream_) : HS_E_ABSENT;
  return *this;
}

IinStreamPtr& IinStreamPtr::Read(BYTE* b, ULONG n, ULONG* r) { return Call([&](IinStream* s) { return s->Read(b, n, r); }); }
IinStreamPtr& IinStreamPtr::ReadU08(BYTE* v) { return Call([&](IinStream* s) { return s->ReadU08(v); }); }
IinStreamPtr& IinStreamPtr::ReadU16(WORD* v) { return Call([&](IinStream* s) { return s->ReadU16(v); }); }
IinStreamPtr& IinStreamPtr::ReadU32(DWORD* v) { return Call([&](IinStream* s) { return s->ReadU32(v); }); }
IinStreamPtr& IinStreamPtr::ReadS08(char* v) { return Call([&](IinStream* s) { return s->ReadS08(v); }); }
IinStreamPtr& IinStreamPtr::ReadS16(SHORT* v) { return Call([&](IinStream* s) { return s->ReadS16(v); }); }
IinStreamPtr& IinStreamPtr::ReadS32(LONG* v) { return Call([&](IinStream* s) { return s->ReadS32(v); }); }
IinStreamPtr& IinStreamPtr::ReadString08(char* b, ULONG c) { return Call([&](IinStream* s) { return s->ReadString08(b, c); }); }
IinStreamPtr& IinStreamPtr::ReadString16(WCHAR* b, ULONG c) { return Call([&](IinStream* s) { return s->ReadString16(b, c); }); }
IinStreamPtr& IinStreamPtr::ReadGUID(GUID* v) { return Call([&](IinStream* s) { return s->ReadGUID(v); }); }
IinStreamPtr& IinStreamPtr::ReadObject(void** o) { return ReadObject(IID_IUnknown, o); }
IinStreamPtr& IinStreamPtr::ReadObject(REFIID riid, void** o) {
  return Call([&](IinStream* s) { return s->ReadObject(riid, o); });
}

IoutStreamPtr::IoutStreamPtr(IoutStream* stream) : stream_(stream) {
  if (stream_) stream_->AddRef();
}

IoutStreamPtr::~IoutStreamPtr() {
  if (stream_) stream_->Release();
}

template <typename F>
IoutStreamPtr& IoutStreamPtr::Call(F&& f) {
  if (FAILED(hr_)) return *this;
  hr_ = stream_ ? f(stream_) : HS_E_ABSENT;
  return *this;
}

IoutStreamPtr& IoutStreamPtr::Write(const BYTE* d, ULONG n, ULONG* w) { return Call([&](IoutStream* s) { return s->Write(d, n, w); }); }
IoutStreamPtr& IoutStreamPtr::WriteU08(DWORD v) { return Call([&](IoutStream* s) { return s->WriteU08(v); }); }
IoutStreamPtr& IoutStreamPtr::WriteU16(DWORD v) { return Call([&](IoutStream* s) { return s->WriteU16(v); }); }
IoutStreamPtr& IoutStreamPtr::WriteU32(DWORD v) { return Call([&](IoutStream* s) { return s->WriteU32(v); }); }
IoutStreamPtr& IoutStreamPtr::WriteS08(LONG v) { return Call([&](IoutStream* s) { return s->WriteS08(v); }); }
IoutStreamPtr& IoutStreamPtr::WriteS16(LONG v) { return Call([&](IoutStream* s) { return s->WriteS16(v); }); }
IoutStreamPtr& IoutStreamPtr::WriteS32(LONG v) { return Call([&](IoutStream* s) { return s->WriteS32(v); }); }
IoutStreamPtr& IoutStreamPtr::WriteGUID(const GUID& v) { return WriteGUID(&v); }
IoutStreamPtr& IoutStreamPtr::WriteGUID(const GUID* v) { return Call([&](IoutStream* s) { return s->WriteGUID(v); }); }
IoutStreamPtr& IoutStreamPtr::WriteString08(const char* t) { return Call([&](IoutStream* s) { return s->WriteString08(t); }); }
IoutStreamPtr& IoutStreamPtr::WriteString16(const WCHAR* t) { return Call([&](IoutStream* s) { return s->WriteString16(t); }); }
IoutStreamPtr& IoutStreamPtr::WriteObject(IUnknown* o) { return Call([&](IoutStream* s) { return s->WriteObject(o); }); }

// The class-id forms of the storable contract.

HRESULT SaveNodeWithClassId(IHSStorable* object, IWHSNode* node, const CLSID& clsid) {
  HRESULT hr = WriteNodeClassId(node, &clsid);
  return FAILED(hr) ? hr : object->Save(node);
}

HRESULT SaveStreamWithClassId(IStreamable* object, IoutStream* stream, const CLSID& clsid) {
  if (!stream) return E_INVALIDARG;
  HRESULT hr = stream->WriteGUID(&clsid);
  return FAILED(hr) ? hr : object->Save(stream);
}
