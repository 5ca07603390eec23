/*
 * Builds typed reads and writes on raw byte streams, and adds a memory stream, adapters over byte
 * readers and writers, and chained holders that stop at the first failure. An object is stored as
 * its class id and body, or as a marker and a node tree; ReadObject picks the path from the first
 * 16 bytes. Plain strings in node trees are tried first by a shortcut that keeps the bytes it
 * takes, so that a replay stream can hand them to the node reader. Nesting depth is counted per
 * thread, across streams.
 */
#include "storage/streams/streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/storable.h"
#include "storage/strings/nativestring.h"
#include "storage/strings/stringholders.h"

namespace {

// Bounds how much is allocated ahead of the bytes themselves, so a large stored count costs memory
// only as its data arrives.
constexpr ULONG kReadStep = 64 * 1024;
// The unused room Reserve puts up with before it swaps the block for a smaller one.
constexpr ULONGLONG kMemBuffSlack = 16384;
// Shared by all streams of the thread, so a read that goes on through another stream, such as the
// replay stream, still adds to the same depth.
thread_local int t_readNesting = 0;
thread_local bool t_storedStringShortcut = true;

// Bytes known to be left in stream, or ~0 when it cannot tell.
ULONGLONG KnownRemaining(IinStream* stream) {
  IinStreamExtent* extent = nullptr;
  if (FAILED(stream->QueryInterface(IID_IinStreamExtent, reinterpret_cast<void**>(&extent)))) return ~0ull;
  ULONGLONG left = ~0ull;
  // A success other than S_OK also means unknown: the replay stream answers S_FALSE when its inner
  // stream cannot tell.
  if (extent->GetRemaining(&left) != S_OK) left = ~0ull;
  extent->Release();
  return left;
}

// A stream that first gives back bytes already taken from another stream,
// then reads on from it: a stored form read ahead is read again from its
// start.
class CReplayInStream final : public CInStreamBase, public CObjectBase {
 public:
  // The prefix is copied because the caller's bytes lie in PlainStringReader's per-thread buffer,
  // which the next string read on this thread clears while this stream may still be in use.
  CReplayInStream(IinStream* inner, const BYTE* bytes, size_t count) : inner_(inner), prefix_(bytes, bytes + count) {}

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IinStream)) return static_cast<IinStream*>(this);
    if (IsEqualIID(riid, IID_IinStreamExtent)) return static_cast<IinStreamExtent*>(this);
    return nullptr;
  }

  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (count == 0) return S_OK;
    if (!buffer) return E_INVALIDARG;
    // With 10 prefix bytes left and 16 asked for, 10 come from the prefix and the other 6 from the
    // inner stream, in a single call.
    const ULONG served = ULONG(std::min<size_t>(count, prefix_.size() - at_));
    if (served) std::memcpy(buffer, prefix_.data() + at_, served);
    at_ += served;
    if (served == count) {
      if (read) *read = count;
      return S_OK;
    }
    ULONG got = 0;
    const HRESULT hr = inner_->Read(buffer + served, count - served, &got);
    // Prefix bytes are counted even when the inner read fails, since they have been consumed.
    if (read) *read = served + got;
    return hr;
  }

  HRESULT GetRemaining(ULONGLONG* left) override {
    if (!left) return E_INVALIDARG;
    const ULONGLONG inner = KnownRemaining(inner_);
    // Without the inner stream's count the total is unknown, and *left is not set.
    if (inner == ~0ull) return S_FALSE;
    *left = inner + (prefix_.size() - at_);
    return S_OK;
  }

 private:
  IinStream* inner_;  // not counted: the caller's stream outlives the read
  std::vector<BYTE> prefix_;
  size_t at_ = 0;
};

// Reads the node tree that follows a node-tree marker when it is the plain
// stored form of a string data or a native string: the root holds the class
// id words under keys -5 to -2 and the string data's numbers under keys 1-6
// and its text as a blob under key 7 or 8 (a native string: the string data
// under key 1), no other child, no other value.  The reads are the node
// reader's own, in the same pieces, so that at the first byte that departs
// from that form the bytes taken so far can be read again by the node reader
// from their start.
class PlainStringReader {
 public:
  // Clears the buffer shared by the thread's readers, so what an earlier reader took must be used
  // or copied before another is constructed.
  explicit PlainStringReader(IinStream* stream) : stream_(stream) { bytes_.clear(); }

  enum Outcome { kRead, kFailed, kOther };
  // kRead: the string is in *ppv (or hr says why not, as the node path
  // would); kFailed: a read failed with hr; kOther: not the plain form, the
  // bytes taken are in Taken().
  Outcome Read(REFIID riid, void** ppv, HRESULT* hr) {
    const BYTE* at = nullptr;
    if (!Take(16, &at)) return Stopped(hr);
    if (GuidFromBytes(at) != CLSID_CHSNode) return kOther;
    // The root: no value; the string data's six numbers and its text, or
    // (a native string) the string data under key 1; then the class id.
    Node root;
    if (!ReadNode(&root)) return Stopped(hr);
    // 11 children are six numbers, one text and four class id words; 5 are the string data node
    // and the same four words. The nested string data node has 7: the numbers and the text.
    if (root.tag != HSV_EMPTY || (root.count != 11 && root.count != 5)) return kOther;
    const bool native = root.count == 5;
    if (native) {
      Node data;
      if (!ReadNode(&data)) return Stopped(hr);
      if (data.key != 1 || data.tag != HSV_EMPTY || data.count != 7) return kOther;
    }
    DWORD numbers[6];
    for (DWORD key = 1; key <= 6; ++key) {
      Node number;
      if (!ReadNode(&number)) return Stopped(hr);
      if (number.key != key || number.tag != HSV_U32 || number.count != 0) return kOther;
      numbers[key - 1] = number.number;
    }
    Node text;
    if (!ReadNode(&text)) return Stopped(hr);
    if ((text.key != 7 && text.key != 8) || text.tag != HSV_BLOB || text.count != 0) return kOther;
    BYTE classId[16];
    for (int i = 0; i < 4; ++i) {
      Node word;
      if (!ReadNode(&word)) return Stopped(hr);
      // Keys -5 to -2 in stored (unsigned) order: the class id's words 3 to 0.
      if (word.key != DWORD(-5 + i) || word.tag != HSV_U32 || word.count != 0) return kOther;
      // Each word is laid down low byte first. Key -5 (i = 0) fills bytes 12 to 15 and key -2 (i =
      // 3) fills bytes 0 to 3, which restores the order GuidFromBytes takes.
      for (int b = 0; b < 4; ++b) classId[4 * (3 - i) + b] = BYTE(word.number >> (8 * b));
    }
    const CLSID clsid = GuidFromBytes(classId);
    // The shape and the class must agree: the flat form belongs to the string data class alone and
    // the nested form to the other string classes. When both sides of the comparison are equal,
    // they contradict each other.
    if (native == IsEqualGUID(clsid, CLSID_CZarnStringData) || !IsStoredStringClass(clsid)) return kOther;
    // The pointer into the buffer is made only now, after the last Take, because an earlier one
    // could be left dangling when the buffer grows.
    const StoredStringText stored{true, bytes_.data() + text.blobAt, text.blobLength};
    const StoredStringText none{};
    *hr = CreateStoredString(clsid, numbers, text.key == 7 ? stored : none, text.key == 8 ? stored : none, riid, ppv);
    // S_FALSE from the string maker hands the case to the node reader, which starts again from the
    // taken bytes; other results are final.
    return *hr == S_FALSE ? kOther : kRead;
  }

  const std::vector<BYTE>& Taken() const { return bytes_; }

 private:
  struct Node {
    DWORD key = 0, count = 0, number = 0;
    LONG tag = HSV_EMPTY;
    // An offset rather than a pointer, since nodes read later may move the buffer.
    size_t blobAt = 0;
    ULONG blobLength = 0;
  };

  // Tells the two reasons for a false from Take or ReadNode apart: a recorded failure ends the
  // whole read, while a short read or an unexpected byte only ends the shortcut.
  Outcome Stopped(HRESULT* hr) {
    if (FAILED(failed_)) {
      *hr = failed_;
      return kFailed;
    }
    return kOther;
  }

  // false when the read failed (failed_ says how), came short, or the
  // bytes depart from the plain form.
  bool Take(ULONG count, const BYTE** at) {
    const size_t start = bytes_.size();
    try {
      bytes_.resize(start + count);
    } catch (const std::bad_alloc&) {
      failed_ = E_OUTOFMEMORY;  // as the node reader answers it
      return false;
    }
    ULONG got = 0;
    const HRESULT hr = stream_->Read(bytes_.data() + start, count, &got);
    // Trimmed to what really arrived, so that Taken holds exactly the bytes gone from the stream;
    // a leftover zero byte would be replayed as data.
    bytes_.resize(start + std::min(got, count));
    if (FAILED(hr)) {
      failed_ = hr;
      return false;
    }
    // A short read is not recorded as a failure: the node reader meets the same end after the
    // replay and gives its own answer.
    if (got != count) return false;
    *at = bytes_.data() + start;
    return true;
  }

  // Joins size bytes, lowest first: 34 12 (hex) gives 0x1234. A size of 0 gives 0, which is how an
  // omitted field reads.
  static DWORD Number(const BYTE* bytes, int size) {
    DWORD value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
  }

  // One node without its children, read as CHSNode::Load and
  // HSNodeValue::ReadAfterHeader read it.
  bool ReadNode(Node* node) {
    const BYTE* at = nullptr;
    if (!Take(1, &at)) return false;
    const BYTE header = *at;
    // The low three bits give the byte length of the key and the next three that of the child
    // count. A header of 0x09 means one byte for each; lengths over 4 or either of the top two
    // bits end the shortcut.
    const int keyClass = header & 7, countClass = (header >> 3) & 7;
    if ((header & 0xC0) || keyClass > 4 || countClass > 4) return false;
    // One byte more than the key, for the value header behind it. With a key length of 0 that
    // header is the only byte read.
    if (!Take(ULONG(keyClass) + 1, &at)) return false;
    node->key = Number(at, keyClass);
    // Taken out before the next Take, which may move the buffer and invalidate the pointer.
    const BYTE valueHeader = at[keyClass];
    const int tagClass = (valueHeader >> 3) & 7, lengthClass = valueHeader & 7;
    if ((valueHeader & 0xC0) || tagClass > 4 || lengthClass > 4) return false;
    DWORD tag = 0, length = 0;
    if (tagClass + lengthClass) {
      if (!Take(ULONG(tagClass + lengthClass), &at)) return false;
      tag = Number(at, tagClass);
      length = Number(at + tagClass, lengthClass);
    }
    node->tag = LONG(tag);
    if (tag == HSV_U32) {
      if (length != 4 || !Take(4, &at)) return false;
      node->number = Number(at, 4);
    } else if (tag == HSV_BLOB) {
      // Read in one piece only where the node reader reads it so.
      if (length > 64 * 1024 || length > KnownRemaining(stream_)) return false;
      if (length && !Take(length, &at)) return false;
      node->blobAt = bytes_.size() - length;
      node->blobLength = length;
    } else if (tag != HSV_EMPTY || length != 0) {
      return false;
    }
    // The child count comes after the value; with no bytes for it, count keeps its initial 0.
    if (countClass) {
      if (!Take(ULONG(countClass), &at)) return false;
      node->count = Number(at, countClass);
    }
    return true;
  }

  IinStream* stream_;
  HRESULT failed_ = S_OK;
  // Kept from one string to the next: its room is reused.
  static thread_local std::vector<BYTE> bytes_;
};

thread_local std::vector<BYTE> PlainStringReader::bytes_;

}  // namespace

// Acts on the calling thread only; ReadObject looks at the setting each time it meets a marker.
void SetStoredStringShortcut(bool on) { t_storedStringShortcut = on; }
bool StoredStringShortcut() { return t_storedStringShortcut; }

// The count goes up even when the limit is passed, because the destructor lowers it in either
// case; callers test TooDeep and return.
ReadNestingGuard::ReadNestingGuard() : tooDeep_(++t_readNesting > kMaxReadNesting) {}
ReadNestingGuard::~ReadNestingGuard() { --t_readNesting; }

// Fills out with count bytes or fails. After a failure out may hold part of the data and zeroed
// bytes, so it must not be used.
HRESULT ReadExactly(IinStream* stream, ULONGLONG count, std::vector<BYTE>* out) {
  out->clear();
  // Refuses an impossible count before allocating. When the stream cannot tell its length, the
  // count passes this test and the stepwise growth below limits the cost.
  if (count > KnownRemaining(stream)) return HS_E_DAMAGED;
  while (out->size() < count) {
    // A count of 150000 is read as 65536, 65536 and 18928 bytes.
    const ULONG step = static_cast<ULONG>(std::min<ULONGLONG>(kReadStep, count - out->size()));
    const size_t at = out->size();
    out->resize(at + step);
    ULONG got = 0;
    HRESULT hr = stream->Read(out->data() + at, step, &got);
    if (FAILED(hr)) return hr;
    // Running out of data is a success code for Read, so the byte count has to be compared as
    // well.
    if (got != step) return HS_E_DAMAGED;
  }
  return S_OK;
}

// Moves forward by reading into a scratch buffer and dropping the bytes: 10000 bytes go as 4096,
// 4096 and 1808.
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

// On purpose, a typed value cut short fails with 0x80040503 (damaged data)
// rather than passing on the raw read's end-of-data success (0x00040202)
// with a value read only in part.
HRESULT CInStreamBase::ReadValue(void* value, ULONG size) {
  if (!value) return E_INVALIDARG;
  // Room for the largest value read this way, a GUID; size must not exceed 16. Reading here first
  // leaves the caller's value untouched when the read fails or comes short.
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

// Reads a 32-bit length in bytes, then the text, then adds the terminator, which is not stored.
// capacityBytes must cover both: three 16-bit units are stored with length 6 and need 8 bytes.
HRESULT CInStreamBase::ReadStringBody(void* buffer, ULONG capacityBytes, ULONG unit) {
  if (!buffer) return E_INVALIDARG;
  DWORD count = 0;
  HRESULT hr = ReadU32(&count);
  if (FAILED(hr)) return hr;
  if (count % unit != 0) return HS_E_DAMAGED;
  // Added in 64 bits so that a length near the 32-bit limit cannot wrap and pass. On this failure
  // the length is already consumed and the text is not, so a second call would take text for a
  // length.
  if (ULONGLONG(count) + unit > capacityBytes) return HS_E_BUFFER_TOO_SMALL;
  auto* bytes = static_cast<BYTE*>(buffer);
  if (count) {
    ULONG got = 0;
    hr = Read(bytes, count, &got);
    if (FAILED(hr)) return hr;
    if (got != count) return HS_E_DAMAGED;
  }
  // One zero unit, one or two bytes wide, also for empty text.
  std::memset(bytes + count, 0, unit);
  return hr;
}

HRESULT CInStreamBase::ReadString08(char* buffer, ULONG capacity) { return ReadStringBody(buffer, capacity, 1); }

HRESULT CInStreamBase::ReadString16(WCHAR* buffer, ULONG capacity) {
  // The capacity counts units, and doubling it could wrap: 0x80000000 would become 0. Larger
  // values are held at the highest even byte count.
  return ReadStringBody(buffer, capacity > 0x7FFFFFFFu ? 0xFFFFFFFEu : capacity * 2, 2);
}

HRESULT CInStreamBase::ReadObject(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // Counts this level until the function returns, including the loads it starts, so stored data
  // that nests without end fails instead of exhausting the stack.
  ReadNestingGuard nesting;
  if (nesting.TooDeep()) return HS_E_DAMAGED;
  GUID id;
  HRESULT hr = ReadGUID(&id);
  if (FAILED(hr)) return hr;
  // An unset id stands for a null object: a success with *ppv left null, which callers must check
  // for.
  if (IsEqualGUID(id, UNSET_GUID)) return HS_S_NULL_OBJECT;
  if (IsEqualGUID(id, NODE_TREE_MARKER)) {
    // The node reader goes four levels deeper than this; short of that
    // limit a plain string is made straight from its stored bytes.
    if (!t_storedStringShortcut || t_readNesting + 4 > kMaxReadNesting) return ReadMarkedTree(riid, ppv);
    // Takes bytes from this stream, which cannot be put back; whatever it does not recognise has
    // to be replayed.
    PlainStringReader plain(this);
    switch (plain.Read(riid, ppv, &hr)) {
      case PlainStringReader::kRead:
      case PlainStringReader::kFailed:
        return hr;
      case PlainStringReader::kOther:
        break;
    }
    // With no bytes taken the stream has not moved, and the node reader can use it directly.
    if (plain.Taken().empty()) return ReadMarkedTree(riid, ppv);
    auto* replay = new (std::nothrow) CReplayInStream(this, plain.Taken().data(), plain.Taken().size());
    if (!replay) return E_OUTOFMEMORY;
    // The marker is already consumed, so reading resumes at the node behind it: first the kept
    // bytes, then the rest from this stream.
    hr = replay->ReadMarkedTree(riid, ppv);
    replay->Release();
    return hr;
  }
  // Stored data names only classes of this module's own registry.
  IStreamableFactory* factory = nullptr;
  hr = GetLocalClassObject(id, IID_IStreamableFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // The factory loads the body from this same stream, which now stands just after the class id.
  hr = factory->CreateFromStream(this, riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CInStreamBase::ReadMarkedTree(REFIID riid, void** ppv) {
  IRHSNode* node = nullptr;
  // The node is itself an object in the stream, so it uses up a further nesting level.
  HRESULT hr = ReadObject(IID_IRHSNode, reinterpret_cast<void**>(&node));
  if (FAILED(hr)) return hr;
  if (!node) return HS_E_DAMAGED;  // a marker must be followed by a node
  hr = CreateObjectFromNode(node, riid, ppv);
  node->Release();
  return hr;
}

// Loads data into an object that already exists, so no class id for it is read. It is the
// counterpart of WriteObjectData, and both choose between stream body and node by the same
// IStreamable query.
HRESULT CInStreamBase::ReadInto(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  IStreamable* streamable = nullptr;
  HRESULT hr = object->QueryInterface(IID_IStreamable, reinterpret_cast<void**>(&streamable));
  if (SUCCEEDED(hr)) {
    hr = streamable->Load(this);
    streamable->Release();
    return hr;
  }
  // Only a missing interface leads to the node path; another failure says nothing about how the
  // data was stored.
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

// Null text is written like empty text, as a length of 0, so the two cannot be told apart when
// read back.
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
  // The stored length is in bytes, and this limit keeps units * 2 within 32 bits.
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
    // A distinct success code, the same one ReadObject gives when it meets the unset id.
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
  // Asked for only to make sure the object can be stored in a node before one is created; the
  // calls below take the object itself.
  storable->Release();
  IWHSNode* node = nullptr;
  hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, reinterpret_cast<void**>(&node));
  if (FAILED(hr)) return hr;
  hr = SaveObjectToNode(node, object);
  // Written only once the tree is complete, so an object that fails to save leaves no marker in
  // the stream.
  if (SUCCEEDED(hr)) hr = WriteGUID(&NODE_TREE_MARKER);
  // The node goes out as an object with its own class id, which ReadMarkedTree expects behind the
  // marker.
  if (SUCCEEDED(hr)) hr = WriteObject(node);
  node->Release();
  return hr;
}

// Writes the contents without the object's class id or a marker, so the reader must already have
// an object of the right class and use ReadInto.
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
  // Unlike WriteObject, this uses the save that pairs with LoadStorableFromNode in ReadInto.
  hr = SaveStorableToNode(node, object);
  if (SUCCEEDED(hr)) hr = WriteObject(node);
  node->Release();
  return hr;
}

// CMemBuff.

REGISTER_STORABLE_CLASS(CMemBuff, CLSID_CMemBuff);

CMemBuff::~CMemBuff() { std::free(block_); }

void* CMemBuff::FindInterface(REFIID riid) {
  // Several bases lead to IUnknown, and COM identity needs the same pointer for each such query,
  // so it is fixed to the IinStream one.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IinStream)) return static_cast<IinStream*>(this);
  if (IsEqualIID(riid, IID_IoutStream)) return static_cast<IoutStream*>(this);
  if (IsEqualIID(riid, IID_IStreamable) || IsEqualIID(riid, IID_IMemBuff)) return static_cast<IMemBuff*>(this);
  if (IsEqualIID(riid, IID_IinStreamExtent)) return static_cast<IinStreamExtent*>(this);
  return nullptr;
}

// Makes the block hold at least size bytes, and also shrinks one with too much spare room. With
// keep false the old contents are lost whenever the block is replaced.
bool CMemBuff::Reserve(ULONGLONG size, bool keep) {
  if (size <= capacity_ && capacity_ - size <= kMemBuffSlack) return true;
  // Rounds up to a multiple of 512 that is always above size: 0 gives 512, and 512 gives 1024.
  const ULONGLONG wanted = ((size >> 9) + 1) << 9;
  if (wanted > 0xFFFFFFFFull) return false;
  auto* fresh = static_cast<BYTE*>(std::malloc(size_t(wanted)));
  // The old block is still in place here, so a failed allocation loses no data.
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
    // A short read stays at the end, so the next one gives 0 bytes and end of data. A read that
    // exactly reaches the end goes back to 0 instead, and GetRemaining then reports the full
    // length again.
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
  // Data goes after length_ whatever the read position is, so writing does not disturb a read in
  // progress. The 64-bit sum cannot wrap, and Reserve refuses what does not fit in 32 bits.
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
  // The old contents are given up even if the count could not be read. length_ is set again only
  // after the last byte, so a failed load leaves an empty buffer.
  length_ = position_ = 0;
  if (FAILED(hr)) return hr;
  if (n > KnownRemaining(stream)) return HS_E_DAMAGED;
  if (n == 0) return Reserve(0, false) ? S_OK : E_OUTOFMEMORY;
  // The block grows as the bytes arrive, never to the stored count up front.
  ULONGLONG have = 0;
  while (have < n) {
    // For 200000 bytes and no block yet, the capacities are 66048, 132608 and 200192: each request
    // is doubled, capped at the count and rounded up by Reserve. Before the first byte there is
    // nothing to keep.
    if (have == capacity_ && !Reserve(std::min<ULONGLONG>(n, std::max<ULONGLONG>(have * 2, kReadStep)), have != 0))
      return E_OUTOFMEMORY;
    // Limited by both the free room and the bytes still due, so a block left from earlier use is
    // filled before it grows.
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
  // Stores the whole contents, wherever the read position stands.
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
  // A block of up to 16384 bytes is kept for reuse; a larger one is replaced by one of 512 bytes.
  return Reserve(0, false) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateMemBuff(REFIID riid, void** ppv) { return CreateRegisteredInstance(CLSID_CMemBuff, riid, ppv); }

// The adapters over byte readers and writers.

CByteReaderInStream::CByteReaderInStream(IUnknown* source, HRESULT* hr) {
  // QueryInterface gives the reference that the destructor releases. Whatever the failure, the
  // caller sees E_INVALIDARG, and the object stays usable only as far as Read answering
  // E_UNEXPECTED.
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
  // formatId_ serves as one more id for the same IinStream pointer, unless it is all zero.
  if (!IsEqualGUID(formatId_, zero) && IsEqualIID(riid, formatId_)) return static_cast<IinStream*>(this);
  return nullptr;
}

HRESULT CByteReaderInStream::Read(BYTE* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (!reader_) return E_UNEXPECTED;
  HRESULT hr = reader_->Read(buffer, count, read);
  // Byte readers and streams use different success codes for running out of data, and callers of a
  // stream look for this one.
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
  // The byte writer reports no count, so a success is taken to mean that all the bytes were
  // written; after a failure *written stays 0.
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

// Runs one step of a chain. Once hr_ holds a failure, later steps are skipped and their outputs
// stay untouched, so one check at the end of the chain is enough.
template <typename F>
IinStreamPtr& IinStreamPtr::Call(F&& f) {
  if (FAILED(hr_)) return *this;
  // Success codes do not stop the chain: after an end-of-data result the next step still runs and
  // replaces hr_. A holder without a stream fails at its first step.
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
IinStreamPtr& IinStreamPtr::ReadMBCSString(CMBCSString* text) {
  return Call([&](IinStream* s) -> HRESULT {
    if (!text) return E_INVALIDARG;
    IUnknown* object = nullptr;
    // The text is stored as a string object, not as plain bytes. A null object also counts as
    // success and is passed on to StoredMBCSText.
    const HRESULT hr = s->ReadObject(IID_IUnknown, reinterpret_cast<void**>(&object));
    return FAILED(hr) ? hr : StoredMBCSText(object, text);
  });
}
IinStreamPtr& IinStreamPtr::ReadANSIString(CANSIString* text) {
  return Call([&](IinStream* s) -> HRESULT {
    if (!text) return E_INVALIDARG;
    // A fixed limit: text that does not fit with its terminator makes ReadString08 fail, and *text
    // then keeps its old value.
    char buffer[kStoredANSITextBuffer];
    const HRESULT hr = s->ReadString08(buffer, sizeof buffer);
    if (SUCCEEDED(hr)) *text = CANSIString(buffer);
    return hr;
  });
}

IoutStreamPtr::IoutStreamPtr(IoutStream* stream) : stream_(stream) {
  if (stream_) stream_->AddRef();
}

IoutStreamPtr::~IoutStreamPtr() {
  if (stream_) stream_->Release();
}

template <typename F>
IoutStreamPtr& IoutStreamPtr::Call(F&& f) {
  // The same rule as for reading: nothing more is written after the first failure, so the stream
  // ends with what the earlier steps wrote.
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
IoutStreamPtr& IoutStreamPtr::WriteMBCSString(const CMBCSString& t) {
  return Call([&](IoutStream* s) {
    // Wraps the text in a native string object and writes that, the form ReadMBCSString reads
    // back. If the wrapper cannot be made, nothing is written.
    IRNativeString08Ptr native(t);
    return FAILED(native.Result()) ? native.Result() : s->WriteObject(native.Get());
  });
}
IoutStreamPtr& IoutStreamPtr::WriteANSIString(const CANSIString& t) {
  return Call([&](IoutStream* s) { return s->WriteString08(t.GetBuffer()); });
}

// The class-id forms of the storable contract.

HRESULT SaveNodeWithClassId(IHSStorable* object, IWHSNode* node, const CLSID& clsid) {
  // The id is set before the object saves its own values; if that fails, Save is not called.
  HRESULT hr = WriteNodeClassId(node, &clsid);
  return FAILED(hr) ? hr : object->Save(node);
}

HRESULT SaveClearedNodeWithClassId(IHSStorable* object, IWHSNode* node, const CLSID& clsid) {
  if (!node) return E_INVALIDARG;
  // Must come before the class id is written, because the id is itself kept in child nodes and
  // would be removed too.
  HRESULT hr = node->RemoveAllChildren();
  return FAILED(hr) ? hr : SaveNodeWithClassId(object, node, clsid);
}

HRESULT SaveStreamWithClassId(IStreamable* object, IoutStream* stream, const CLSID& clsid) {
  if (!stream) return E_INVALIDARG;
  // The id goes before the body, since ReadObject needs it to find the factory that reads the
  // rest.
  HRESULT hr = stream->WriteGUID(&clsid);
  return FAILED(hr) ? hr : object->Save(stream);
}
