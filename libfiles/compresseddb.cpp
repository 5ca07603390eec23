#include "libfiles/compresseddb.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "libfiles/liberrors.h"
#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "storage/streams/membytes.h"
#include "storage/streams/streams.h"
#include "storage/util/workahead.h"

namespace {

constexpr ULONG kInputPiece = 0xFFFF;     // the source is read in pieces of this size
constexpr ULONG kPendingSize = 64 * 1024;  // small writes are gathered up to this size
constexpr ULONGLONG kDefaultLimitMiB = 1024;

HRESULT Record(HRESULT hr, DWORD event, const char* insert = nullptr) {
  return LibraryErrorStack().Push(hr, event, 1, insert);
}

// Both adapters take the same two interfaces the same way.
template <typename File>
HRESULT TakeBoth(IUnknown* file, REFIID fileIid, IUnknown* coder, File** fileOut, IStreamCoder** coderOut) {
  File* f = nullptr;
  IStreamCoder* c = nullptr;
  if (file) file->QueryInterface(fileIid, reinterpret_cast<void**>(&f));
  if (coder) coder->QueryInterface(IID_IStreamCoder, reinterpret_cast<void**>(&c));
  if (!f || !c) {
    if (f) f->Release();
    if (c) c->Release();
    return E_INVALIDARG;
  }
  *fileOut = f;
  *coderOut = c;
  return S_OK;
}

// The pieces handed between the two threads of a database read or write.
constexpr ULONG kChunkSize = 256 * 1024;
constexpr int kChunkCount = 4;
constexpr ULONG kWindowStep = 32 * 1024;  // the decoder's output between looks at the reader
// The largest source kept whole for the block decoder.
constexpr size_t kGatherLimit = size_t(256) << 20;
// The block decoder's workers: together they decode faster than the tree is
// parsed; more would only take the parse's share of the machine.
constexpr unsigned kDecodeThreads = 3;

struct Chunk {
  std::unique_ptr<BYTE[]> bytes;
  ULONG length = 0;
};

// Chunks of bytes passed from one thread to the other: filled ones in
// order, empty ones back. Nothing is allocated once the chunks are, so the
// passing never fails.
class ChunkRing {
 public:
  // false when out of memory.
  bool Allocate() {
    for (auto& chunk : chunks_) {
      chunk.bytes.reset(new (std::nothrow) BYTE[kChunkSize]);
      if (!chunk.bytes) return false;
    }
    for (int i = 0; i < kChunkCount; ++i) GiveEmpty(i);
    return true;
  }
  Chunk& operator[](int index) { return chunks_[index]; }
  // Under the lock.
  bool HasFull() const { return fullCount_ > 0; }
  bool HasEmpty() const { return emptyCount_ > 0; }
  int TakeFull() {
    const int index = full_[fullFirst_];
    fullFirst_ = (fullFirst_ + 1) % kChunkCount;
    --fullCount_;
    return index;
  }
  int TakeEmpty() {
    const int index = empty_[--emptyCount_];
    chunks_[index].length = 0;
    return index;
  }
  void GiveFull(int index) { full_[(fullFirst_ + fullCount_++) % kChunkCount] = index; }
  void GiveEmpty(int index) { empty_[emptyCount_++] = index; }
  void EmptyAll() {
    while (HasFull()) GiveEmpty(TakeFull());
  }

 private:
  Chunk chunks_[kChunkCount];
  int full_[kChunkCount] = {};  // a queue from fullFirst_
  int fullFirst_ = 0, fullCount_ = 0;
  int empty_[kChunkCount] = {};  // a stack
  int emptyCount_ = 0;
};

// The decompressed content of a database file as an object stream. A second
// thread decodes while the reading thread parses; the reading thread alone
// reads the source, in the same pieces and order as CBufferedInFile, each
// piece when the decoder asks for it. The decoder keeps the source's pieces
// and decodes the stream's blocks on several threads (CBzip2BlockDecoder).
// The decoder's result is known only once Finish has waited for its end.
//
// Not a CWorkAhead: the decoding thread is no worker of jobs handed to it.
// It asks the reading thread for each piece of the source as it needs one
// and passes chunks of output back while that thread parses, a two-way
// exchange in which either side may wait for the other.
class CDecodingInStream final : public CInStreamBase, public CObjectBase, private IBzip2Output {
 public:
  explicit CDecodingInStream(IRVFSFile* source) : source_(source) { source_->AddRef(); }
  ~CDecodingInStream() override {
    Stop();
    source_->Release();
  }

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IinStream)) return static_cast<IinStream*>(this);
    if (IsEqualIID(riid, IID_IinStreamExtent)) return static_cast<IinStreamExtent*>(this);
    static constexpr GUID zero{};
    if (!IsEqualGUID(formatId_, zero) && IsEqualIID(riid, formatId_)) return static_cast<IinStream*>(this);
    return nullptr;
  }
  void SetFormatId(const GUID& id) { formatId_ = id; }

  // The decoder's failure to start.
  HRESULT Prepare() {
    HRESULT hr = decoder_.InitResult();
    if (FAILED(hr)) return hr;
    input_.reset(new (std::nothrow) BYTE[kInputPiece]);
    if (!input_ || !ring_.Allocate()) return BZ_E_MEMORY;
    limit_ = DatabaseSizeLimit();
    decoder_.SetOutputLimit(limit_);
    return S_OK;
  }
  // S_FALSE when no thread could be made: the caller reads in one thread.
  HRESULT Start() {
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (...) {
      return S_FALSE;
    }
    return S_OK;
  }

  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override {
    // Most reads are a few bytes from the chunk at hand.
    if (count - 1 < ULONG(end_ - at_) && buffer && !wanted_.load(std::memory_order_relaxed)) {
      std::memcpy(buffer, at_, count);
      at_ += count;
      if (read) *read = count;
      return S_OK;
    }
    return ReadOnward(buffer, count, read);
  }
  // The typed values the same way, without a second call.
  HRESULT ReadU08(BYTE* value) override { return Take(value, 1) ? S_OK : CInStreamBase::ReadU08(value); }
  HRESULT ReadU16(WORD* value) override { return Take(value, 2) ? S_OK : CInStreamBase::ReadU16(value); }
  HRESULT ReadU32(DWORD* value) override { return Take(value, 4) ? S_OK : CInStreamBase::ReadU32(value); }
  HRESULT ReadS32(LONG* value) override { return Take(value, 4) ? S_OK : CInStreamBase::ReadS32(value); }
  HRESULT ReadGUID(GUID* value) override {
    if (!value || ULONG(end_ - at_) < 16 || wanted_.load(std::memory_order_relaxed))
      return CInStreamBase::ReadGUID(value);
    *value = GuidFromBytes(at_);
    at_ += 16;
    return S_OK;
  }

  // Waits for the decoder to end, serving its input and dropping what is
  // left of its output; answers the decoding's result.
  HRESULT Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    draining_ = true;
    if (reading_ >= 0) ring_.GiveEmpty(reading_);
    reading_ = -1;
    at_ = end_ = nullptr;
    for (;;) {
      ring_.EmptyAll();
      changed_.notify_all();
      if (done_) break;
      if (ServeInput(lock)) continue;
      changed_.wait(lock);
    }
    lock.unlock();
    worker_.join();
    return result_;
  }

 private:
  // Stops a decoder still running, as on an exception in the parse.
  void Stop() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  // A value of size bytes from the chunk at hand (stored little-endian, as
  // the host keeps it); false when it is not all there.
  bool Take(void* value, ULONG size) {
    if (!value || ULONG(end_ - at_) < size || wanted_.load(std::memory_order_relaxed)) return false;
    std::memcpy(value, at_, size);
    at_ += size;
    return true;
  }

  [[gnu::noinline]] HRESULT ReadOnward(BYTE* buffer, ULONG count, ULONG* read) {
    if (read) *read = 0;
    if (count == 0) return S_OK;
    if (!buffer) return E_INVALIDARG;
    // The decoder waits for its next piece only as long as a parse step.
    if (wanted_.load(std::memory_order_relaxed)) {
      std::unique_lock<std::mutex> lock(mutex_);
      ServeInput(lock);
    }
    ULONG done = 0;
    while (done < count) {
      const ULONG n = std::min(count - done, ULONG(end_ - at_));
      if (n) std::memcpy(buffer + done, at_, n);
      at_ += n;
      done += n;
      if (done == count) break;
      const HRESULT hr = NextChunk();
      if (hr != S_OK) {
        if (read) *read = done;
        return FAILED(hr) ? hr : HS_S_END_OF_DATA;
      }
    }
    if (read) *read = done;
    return S_OK;
  }

  // The reading thread's side: the next full chunk.
  HRESULT NextChunk() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (reading_ >= 0) {
      ring_.GiveEmpty(reading_);
      reading_ = -1;
      at_ = end_ = nullptr;
      changed_.notify_all();
    }
    for (;;) {
      // Nothing is handed out once the decoder has failed.
      if (done_ && FAILED(result_)) return result_;
      if (ServeInput(lock)) continue;
      if (ring_.HasFull()) {
        reading_ = ring_.TakeFull();
        at_ = ring_[reading_].bytes.get();
        end_ = at_ + ring_[reading_].length;
        return S_OK;
      }
      if (done_) return S_FALSE;
      starving_.store(true, std::memory_order_relaxed);
      changed_.wait(lock);
      starving_.store(false, std::memory_order_relaxed);
    }
  }

  // Reads the piece the decoder asks for, if it asks; true when it did.
  bool ServeInput(std::unique_lock<std::mutex>& lock) {
    if (input_state_ != kWanted) return false;
    wanted_.store(false, std::memory_order_relaxed);
    lock.unlock();
    ULONG got = 0;
    const HRESULT hr = source_->Read(input_.get(), kInputPiece, &got);
    lock.lock();
    inputResult_ = hr;
    inputGot_ = got;
    input_state_ = kGiven;
    changed_.notify_all();
    return true;
  }

  // The decoder's side: the next piece of the source, false when stopped.
  bool NextInput(HRESULT* hr, ULONG* got) {
    std::unique_lock<std::mutex> lock(mutex_);
    PassOn();
    input_state_ = kWanted;
    wanted_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
    changed_.wait(lock, [this] { return input_state_ == kGiven || cancelled_; });
    if (cancelled_) return false;
    input_state_ = kIdle;
    *hr = inputResult_;
    *got = inputGot_;
    return true;
  }

  // Under the lock: the chunk being filled goes to the reader.
  void PassOn() {
    if (filling_ < 0) return;
    if (ring_[filling_].length > 0 && !draining_) {
      ring_.GiveFull(filling_);
    } else {
      ring_.GiveEmpty(filling_);
    }
    filling_ = -1;
    changed_.notify_all();
  }

  HRESULT Window(BYTE** at, ULONG* size) override {
    skipping_ = skip_ > 0;
    if (skipping_) {
      // Output already handed on by the block decoder is made again: dropped.
      if (!scratch_) scratch_.reset(new (std::nothrow) BYTE[kWindowStep]);
      if (!scratch_) return BZ_E_MEMORY;
      *at = scratch_.get();
      *size = ULONG(std::min<ULONGLONG>(skip_, kWindowStep));
      return S_OK;
    }
    if (filling_ >= 0) {
      // A chunk goes to the reader when full, or sooner when the reader waits
      // for it, so that the parse does not wait for a chunk's worth.
      Chunk& chunk = ring_[filling_];
      const bool pass =
          chunk.length == kChunkSize || (chunk.length > 0 && starving_.load(std::memory_order_relaxed));
      if (!pass) {
        *at = chunk.bytes.get() + chunk.length;
        *size = std::min(kChunkSize - chunk.length, kWindowStep);
        return S_OK;
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    PassOn();
    changed_.wait(lock, [this] { return ring_.HasEmpty() || cancelled_; });
    if (cancelled_) return E_ABORT;
    filling_ = ring_.TakeEmpty();
    *at = ring_[filling_].bytes.get();
    *size = kChunkSize;
    return S_OK;
  }

  void Produced(ULONG n) override {
    if (skipping_) {
      skip_ -= n;
    } else {
      ring_[filling_].length += n;
    }
  }

  enum class Gathered { kEnded, kMore, kCancelled };

  // The source in the pieces CBufferedInFile reads, kept whole for the block
  // decoder: kEnded when the reading ended (at the source's end or with a
  // failure of its own in *ending), kMore when the rest is still to be read.
  Gathered Gather(std::vector<BYTE>* all, std::vector<ULONG>* pieces, HRESULT* ending) {
    for (;;) {
      HRESULT hr = S_OK;
      ULONG got = 0;
      if (!NextInput(&hr, &got)) return Gathered::kCancelled;
      if (FAILED(hr) || got > kInputPiece) {
        *ending = FAILED(hr) ? hr : E_UNEXPECTED;
        return Gathered::kEnded;
      }
      if (got > 0) {
        bool counted = false;
        try {
          pieces->push_back(got);
          counted = true;
          all->insert(all->end(), input_.get(), input_.get() + got);
        } catch (const std::bad_alloc&) {
          // Decoded in one thread from here: the piece at hand still counts.
          if (counted) pieces->pop_back();
          pendingPiece_ = got;
          pendingLast_ = hr == VFS_S_SHORT_READ;
          return Gathered::kMore;
        }
      }
      if (hr == VFS_S_SHORT_READ || got == 0) return Gathered::kEnded;
      // Not a stream's start, or a source larger than is kept: one thread.
      const bool start = all->size() < 4 || std::memcmp(all->data(), "BZh", 3) == 0;
      if (!start || all->size() >= kGatherLimit) return Gathered::kMore;
    }
  }

  // What CBufferedInFile's first read does with the whole source. A whole
  // stream is decoded by the block decoder; what it leaves in doubt is
  // decoded again in one thread from the same pieces, the output already
  // handed on dropped, so the answer is always the one-thread decoder's.
  HRESULT Decode() {
    std::vector<BYTE> all;
    std::vector<ULONG> pieces;
    HRESULT ending = S_OK;
    const Gathered gathered = Gather(&all, &pieces, &ending);
    if (gathered == Gathered::kCancelled) return E_ABORT;
    const bool whole = gathered == Gathered::kEnded;
    if (whole && SUCCEEDED(ending) && !all.empty()) {
      CBzip2BlockDecoder blocks(kDecodeThreads);
      blocks.SetOutputLimit(limit_);
      const HRESULT hr = blocks.Decode(all.data(), all.size(), this);
      if (hr == S_OK) return S_OK;
      if (FAILED(hr)) return hr;
      skip_ = blocks.Handed();
    }
    bool anyInput = false;
    size_t at = 0;
    for (const ULONG length : pieces) {
      const HRESULT put = decoder_.Put(all.data() + at, length, this);
      if (FAILED(put)) return put;
      at += length;
      anyInput = true;
    }
    std::vector<BYTE>().swap(all);
    if (FAILED(ending)) return ending;
    if (pendingPiece_ > 0) {
      const HRESULT put = decoder_.Put(input_.get(), pendingPiece_, this);
      if (FAILED(put)) return put;
      anyInput = true;
    }
    for (bool more = !whole && !pendingLast_; more;) {
      HRESULT hr = S_OK;
      ULONG got = 0;
      if (!NextInput(&hr, &got)) return E_ABORT;
      if (FAILED(hr)) return hr;
      if (got > kInputPiece) return E_UNEXPECTED;
      if (got > 0) {
        const HRESULT put = decoder_.Put(input_.get(), got, this);
        if (FAILED(put)) return put;
        anyInput = true;
      }
      more = !(hr == VFS_S_SHORT_READ || got == 0);
    }
    if (!anyInput) return BZ_E_DATA;
    ULONGLONG before = 0;
    do {
      before = decoder_.OutputSize();
      const HRESULT hr = decoder_.Get(this);
      if (FAILED(hr)) return hr;
    } while (!decoder_.Ended() && decoder_.OutputSize() > before);
    return decoder_.Ended() ? S_OK : BZ_E_DATA;
  }

  void Run() {
    const HRESULT hr = Decode();
    std::lock_guard<std::mutex> guard(mutex_);
    PassOn();
    result_ = hr;
    done_ = true;
    changed_.notify_all();
  }

  enum InputState { kIdle, kWanted, kGiven };

  IRVFSFile* source_;
  GUID formatId_{};
  CBzip2PieceDecoder decoder_;
  std::unique_ptr<BYTE[]> input_;
  ChunkRing ring_;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under the lock.
  InputState input_state_ = kIdle;
  std::atomic<bool> wanted_{false};    // input_state_ is kWanted, read without the lock
  std::atomic<bool> starving_{false};  // the reader waits for a chunk
  HRESULT inputResult_ = S_OK;
  ULONG inputGot_ = 0;
  bool done_ = false, draining_ = false, cancelled_ = false;
  HRESULT result_ = S_OK;
  // The reader's own.
  int reading_ = -1;
  const BYTE* at_ = nullptr;  // what is left of the chunk being read
  const BYTE* end_ = nullptr;
  // The decoder's own.
  int filling_ = -1;
  ULONGLONG limit_ = 0;
  ULONGLONG skip_ = 0;  // output to drop
  bool skipping_ = false;
  std::unique_ptr<BYTE[]> scratch_;
  ULONG pendingPiece_ = 0;  // a piece read but not kept
  bool pendingLast_ = false;  // and the source's last
};

// The object stream of a database being written: a second thread compresses
// the chunks the writing thread fills, in their order. The compressed stream
// is kept until Close, which writes it to the target in the pieces
// CBufferedOutFile uses, from the writing thread.
class CCompressingOutStream final : public COutStreamBase, public CObjectBase {
 public:
  CCompressingOutStream(IWVFSFile* target, IStreamCoder* compressor) : target_(target), coder_(compressor) {
    target_->AddRef();
    coder_->AddRef();
  }
  ~CCompressingOutStream() override {
    if (ahead_ && !closed_) Close();
    ahead_.reset();
    target_->Release();
    coder_->Release();
  }

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IoutStream)) return static_cast<IoutStream*>(this);
    static constexpr GUID zero{};
    if (!IsEqualGUID(formatId_, zero) && IsEqualIID(riid, formatId_)) return static_cast<IoutStream*>(this);
    return nullptr;
  }
  void SetFormatId(const GUID& id) { formatId_ = id; }

  // S_FALSE when no thread could be made: the caller writes in one thread.
  HRESULT Start() {
    if (!ring_.Allocate()) return BZ_E_MEMORY;
    auto* ahead = new (std::nothrow) CWorkAhead<int>(1, kChunkCount, [this]() -> CWorkAhead<int>::Worker {
      return [this](int& chunk) { Compress(chunk); };
    });
    if (!ahead) return S_FALSE;
    ahead_.reset(ahead);
    if (!ahead_->Start()) {
      ahead_.reset();
      return S_FALSE;
    }
    return S_OK;
  }

  HRESULT Write(const BYTE* data, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    if (closed_) return VFS_E_CLOSED;
    if (count == 0) return S_OK;
    if (!data) return E_INVALIDARG;
    ULONG done = 0;
    while (done < count) {
      if (filling_ < 0) {
        const HRESULT hr = NextEmpty();
        if (FAILED(hr)) return hr;
      }
      Chunk& chunk = ring_[filling_];
      const ULONG n = std::min(count - done, kChunkSize - chunk.length);
      std::memcpy(chunk.bytes.get() + chunk.length, data + done, n);
      chunk.length += n;
      done += n;
      if (chunk.length == kChunkSize) PassOn();
    }
    if (written) *written = count;
    return S_OK;
  }

  // Ends the stream, writes its compressed bytes and closes the target.
  HRESULT Close() {
    if (closed_) return S_OK;
    closed_ = true;
    if (filling_ >= 0) PassOn();
    while (queued_ > 0) TakeChunk();
    if (ahead_) ahead_->Stop();
    HRESULT hr = result_.load();
    if (SUCCEEDED(hr)) {
      // The end of the stream is compressed here.
      hr = coder_->Finish();
      ULONG ready = 0;
      if (SUCCEEDED(hr)) hr = coder_->Get(nullptr, 0, &ready);
    }
    // The compressed stream, with its tail, in pieces.
    BYTE* piece = ring_[0].bytes.get();
    while (SUCCEEDED(hr)) {
      ULONG got = 0;
      hr = coder_->Get(piece, kPendingSize, &got);
      if (FAILED(hr) || got == 0) break;
      hr = target_->Write(piece, got);
    }
    const HRESULT closed = target_->Close();
    return FAILED(hr) ? hr : closed;
  }

 private:
  // A chunk for the writer: an empty one, else the oldest the thread took
  // once it is compressed. Nothing is handed out once a compression failed.
  HRESULT NextEmpty() {
    if (SUCCEEDED(result_.load()) && !ring_.HasEmpty()) TakeChunk();
    const HRESULT hr = result_.load();
    if (FAILED(hr)) return hr;
    filling_ = ring_.TakeEmpty();
    return S_OK;
  }
  // The chunk being filled goes to the thread; an empty one is given back.
  void PassOn() {
    if (ring_[filling_].length > 0) {
      ahead_->Queue(filling_);  // room: at most the ring's other chunks are queued
      ++queued_;
    } else {
      ring_.GiveEmpty(filling_);
    }
    filling_ = -1;
  }
  // The oldest chunk queued, once compressed (here, when no thread is left
  // to do it).
  void TakeChunk() {
    int chunk = -1;
    if (!ahead_->Take(&chunk)) Compress(chunk);
    --queued_;
    ring_.GiveEmpty(chunk);
  }
  // Compresses a chunk, unless one before it failed: the first failure is
  // the stream's.
  void Compress(int chunk) {
    if (FAILED(result_.load())) return;
    const HRESULT put = coder_->Put(ring_[chunk].bytes.get(), ring_[chunk].length);
    if (FAILED(put)) result_.store(put);
  }

  IWVFSFile* target_;
  IStreamCoder* coder_;
  GUID formatId_{};
  ChunkRing ring_;
  std::atomic<HRESULT> result_{S_OK};
  // The writer's own.
  int filling_ = -1;
  int queued_ = 0;  // chunks with the thread and not taken back
  bool closed_ = false;
  std::unique_ptr<CWorkAhead<int>> ahead_;
};

}  // namespace

ULONGLONG DatabaseSizeLimit() {
  ULONGLONG mib = kDefaultLimitMiB;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key, u"DatabaseSizeLimit", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value && value != 0) {
      mib = value;
    }
    RegCloseKey(key);
  }
  return mib << 20;
}

// The input adapter.

CBufferedInFile::~CBufferedInFile() {
  if (attached_) source_->Close();
  if (source_) source_->Release();
  if (coder_) coder_->Release();
}

HRESULT CBufferedInFile::Attach(REFIID, IUnknown* source, REFIID, IUnknown* coder) {
  if (attached_) return VFS_E_ALREADY_ATTACHED;
  HRESULT hr = TakeBoth<IRVFSFile>(source, IID_IRVFSFile, coder, &source_, &coder_);
  if (FAILED(hr)) return hr;
  attached_ = true;
  moreInput_ = true;
  failure_ = S_OK;
  // A parent's file may be a bomb: the decompressor holds no more than
  // the setting allows.
  bzip2_ = dynamic_cast<CBzip2Coder*>(coder_);
  if (bzip2_) bzip2_->SetOutputLimit(DatabaseSizeLimit());
  return S_OK;
}

HRESULT CBufferedInFile::TakeSource() {
  if (!input_) {
    input_.reset(new (std::nothrow) BYTE[kInputPiece]);
    if (!input_) return E_OUTOFMEMORY;
  }
  bool anyInput = false;
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = source_->Read(input_.get(), kInputPiece, &got);
    if (FAILED(hr)) return hr;
    if (got > kInputPiece) return E_UNEXPECTED;
    if (got > 0) {
      // Bytes after the end of the stream are refused by the coder.
      const HRESULT put = coder_->Put(input_.get(), got);
      if (FAILED(put)) return put;
      anyInput = true;
    }
    if (hr == VFS_S_SHORT_READ || got == 0) break;
  }
  if (bzip2_) {
    if (!anyInput) return BZ_E_DATA;  // not even the start of a stream
    // Let the coder deliver what it still holds; a stream whose end it never
    // met was cut short.
    ULONGLONG before = 0;
    do {
      before = bzip2_->OutputSize();
      ULONG ready = 0;
      const HRESULT hr = coder_->Get(nullptr, 0, &ready);
      if (FAILED(hr)) return hr;
    } while (!bzip2_->Ended() && bzip2_->OutputSize() > before);
    if (!bzip2_->Ended()) return BZ_E_DATA;
  }
  moreInput_ = false;
  return coder_->Finish();
}

HRESULT CBufferedInFile::Read(BYTE* buffer, ULONG size, ULONG* read) {
  if (read) *read = 0;
  if (!attached_) return VFS_E_NOT_ATTACHED;
  if (size == 0) return S_OK;
  if (!buffer) return E_INVALIDARG;
  if (FAILED(failure_)) return failure_;
  if (moreInput_) {
    // The whole source at once: nothing is handed out from a stream that
    // turns out damaged, cut short or too large.
    const HRESULT hr = TakeSource();
    if (FAILED(hr)) return failure_ = hr;
  }
  // The decoded data stays in the coder, which hands it out from memory.
  ULONG got = 0;
  const HRESULT hr = coder_->Get(buffer, size, &got);
  if (FAILED(hr)) return failure_ = hr;
  if (read) *read = got;
  return got == size ? S_OK : VFS_S_SHORT_READ;
}

HRESULT CBufferedInFile::Close() {
  if (!attached_) return VFS_E_NOT_ATTACHED;
  return source_->Close();
}

// The output adapter.

CBufferedOutFile::~CBufferedOutFile() {
  if (attached_ && !closed_) Close();
  if (target_) target_->Release();
  if (coder_) coder_->Release();
}

HRESULT CBufferedOutFile::Attach(REFIID, IUnknown* target, REFIID, IUnknown* coder) {
  if (attached_) return VFS_E_ALREADY_ATTACHED;
  HRESULT hr = TakeBoth<IWVFSFile>(target, IID_IWVFSFile, coder, &target_, &coder_);
  if (FAILED(hr)) return hr;
  attached_ = true;
  return S_OK;
}

HRESULT CBufferedOutFile::PutPending() {
  if (pendingSize_ == 0) return S_OK;
  const ULONG n = pendingSize_;
  pendingSize_ = 0;
  return coder_->Put(pending_.get(), n);
}

HRESULT CBufferedOutFile::Write(const BYTE* data, ULONG size) {
  if (!attached_) return VFS_E_NOT_ATTACHED;
  if (closed_) return VFS_E_CLOSED;
  if (size == 0) return S_OK;
  if (!data) return E_INVALIDARG;
  if (!pending_) {
    pending_.reset(new (std::nothrow) BYTE[kPendingSize]);
    if (!pending_) return BZ_E_MEMORY;
  }
  // The object stream writes a few bytes at a time: they reach the coder in
  // larger pieces.
  if (size <= kPendingSize - pendingSize_) {
    std::memcpy(pending_.get() + pendingSize_, data, size);
    pendingSize_ += size;
    return S_OK;
  }
  HRESULT hr = PutPending();
  if (FAILED(hr)) return hr;
  if (size < kPendingSize) {
    std::memcpy(pending_.get(), data, size);
    pendingSize_ = size;
    return S_OK;
  }
  return coder_->Put(data, size);
}

HRESULT CBufferedOutFile::Close() {
  if (!attached_) return VFS_E_NOT_ATTACHED;
  if (closed_) return S_OK;
  closed_ = true;
  HRESULT hr = S_OK;
  if (!pending_) {
    pending_.reset(new (std::nothrow) BYTE[kPendingSize]);
    if (!pending_) hr = BZ_E_MEMORY;
  }
  if (SUCCEEDED(hr)) hr = PutPending();
  if (SUCCEEDED(hr)) hr = coder_->Finish();
  // The compressed stream, with its tail, in pieces.
  while (SUCCEEDED(hr)) {
    ULONG got = 0;
    hr = coder_->Get(pending_.get(), kPendingSize, &got);
    if (FAILED(hr) || got == 0) break;
    hr = target_->Write(pending_.get(), got);
  }
  const HRESULT closed = target_->Close();
  return FAILED(hr) ? hr : closed;
}

// The file.

namespace {

// The version word and the root object, then the stream's end.
template <typename Stream, typename Close>
HRESULT WriteContent(Stream* stream, const GUID* formatId, DWORD word, IUnknown* root, Close&& close) {
  if (formatId) stream->SetFormatId(*formatId);
  auto* typed = static_cast<IoutStream*>(stream);
  HRESULT hr = typed->WriteU16(word);
  if (SUCCEEDED(hr)) hr = typed->WriteObject(root);
  const HRESULT closed = close();
  return FAILED(hr) ? hr : closed;
}

}  // namespace

HRESULT WriteCompressedDatabase(DatabaseVersionRecord* version, REFIID, IUnknown* file, REFIID, IUnknown* root) {
  return ComGuard([&]() -> HRESULT {
    ComPtr<IWVFSFile> target;
    if (!file || FAILED(file->QueryInterface(IID_IWVFSFile, target.PutVoid()))) return E_INVALIDARG;
    auto compressor = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
    HRESULT hr = compressor->InitResult();
    if (FAILED(hr)) return hr;
    hr = target->Write(reinterpret_cast<const BYTE*>(kDatabaseFileHeader), kDatabaseFileHeaderSize);
    if (FAILED(hr)) return hr;
    DWORD word = 2;
    const GUID* formatId = nullptr;
    if (version && version->set) {
      word = version->writeVersion == 1 ? 1 : 2;
      formatId = word == 1 ? &DATABASE_FORMAT_V1 : &DATABASE_FORMAT_V2;
      version->version = version->writeVersion;
    }
    // The tree is serialised while a second thread cuts it into blocks,
    // which workers compress.
    auto parallel = ComPtr<CBzip2ParallelCompressor>::Adopt(new CBzip2ParallelCompressor);
    hr = parallel->InitResult();
    if (FAILED(hr)) return hr;
    auto piped = ComPtr<CCompressingOutStream>::Adopt(
        new CCompressingOutStream(target.Get(), static_cast<IStreamCoder*>(parallel.Get())));
    hr = piped->Start();
    if (FAILED(hr)) return hr;
    if (hr == S_OK) return WriteContent(piped.Get(), formatId, word, root, [&] { return piped->Close(); });
    piped.Reset();
    parallel.Reset();
    auto out = ComPtr<CBufferedOutFile>::Adopt(new CBufferedOutFile);
    hr = out->Attach(IID_IWVFSFile, target.Get(), IID_IStreamCoder, static_cast<IStreamCoder*>(compressor.Get()));
    if (FAILED(hr)) return hr;
    auto stream =
        ComPtr<CByteWriterOutStream>::Adopt(new CByteWriterOutStream(static_cast<IWVFSFile*>(out.Get()), &hr));
    if (FAILED(hr)) return hr;
    return WriteContent(stream.Get(), formatId, word, root, [&] { return out->Close(); });
  });
}

namespace {

// What the parse of a database's content found, before the decoder's end
// is known.
struct ParsedDatabase {
  HRESULT versionRead = S_OK;
  WORD word = 0;
  HRESULT object = S_OK;
};

template <typename Stream>
ParsedDatabase ParseDatabase(Stream* stream, REFIID riid, void** root) {
  ParsedDatabase parsed;
  auto* typed = static_cast<IinStream*>(stream);
  parsed.versionRead = typed->ReadU16(&parsed.word);
  if (FAILED(parsed.versionRead) || (parsed.word != 1 && parsed.word != 2)) return parsed;
  stream->SetFormatId(parsed.word == 1 ? DATABASE_FORMAT_V1 : DATABASE_FORMAT_V2);
  parsed.object = typed->ReadObject(riid, root);
  return parsed;
}

// The records and the answer of a read whose stream decoded whole.
HRESULT ParsedResult(const ParsedDatabase& parsed, DatabaseVersionRecord* version) {
  // A stream that is damaged, cut short, followed by more or too large.
  if (FAILED(parsed.versionRead)) return Record(parsed.versionRead, EV_DB_NOT_IDENTIFIED);
  if (parsed.word != 1 && parsed.word != 2) {
    char text[8];
    std::snprintf(text, sizeof text, "%u", unsigned(parsed.word));
    return Record(E_UNEXPECTED, EV_DB_UNEXPECTED_VERSION, text);
  }
  if (version) *version = DatabaseVersionRecord{parsed.word, parsed.word, 1};
  return FAILED(parsed.object) ? Record(parsed.object, EV_DB_NOT_IDENTIFIED) : parsed.object;
}

}  // namespace

HRESULT ReadCompressedDatabase(DatabaseVersionRecord* version, REFIID, IUnknown* file, REFIID riid, void** root) {
  if (!root) return E_INVALIDARG;
  *root = nullptr;
  const HRESULT result = ComGuard([&]() -> HRESULT {
    ComPtr<IRVFSFile> source;
    if (!file || FAILED(file->QueryInterface(IID_IRVFSFile, source.PutVoid()))) return E_INVALIDARG;
    auto piped = ComPtr<CDecodingInStream>::Adopt(new CDecodingInStream(source.Get()));
    HRESULT hr = piped->Prepare();
    if (FAILED(hr)) return hr;
    BYTE header[kDatabaseFileHeaderSize];
    ULONG got = 0;
    hr = source->Read(header, kDatabaseFileHeaderSize, &got);
    if (FAILED(hr)) return hr;
    if (got != kDatabaseFileHeaderSize || std::memcmp(header, kDatabaseFileHeader, kDatabaseFileHeaderSize) != 0)
      return Record(VFS_E_UNKNOWN_CONTENT, EV_DB_NOT_IDENTIFIED);
    if (piped->Start() == S_OK) {
      // The tree is parsed while the stream decodes; a failure of the
      // decoding outweighs whatever the parse of its output found.
      const ParsedDatabase parsed = ParseDatabase(piped.Get(), riid, root);
      hr = piped->Finish();
      if (FAILED(hr)) return Record(hr, EV_DB_NOT_IDENTIFIED);
      return ParsedResult(parsed, version);
    }
    piped.Reset();
    auto decompressor = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
    hr = decompressor->InitResult();
    if (FAILED(hr)) return hr;
    auto in = ComPtr<CBufferedInFile>::Adopt(new CBufferedInFile);
    hr = in->Attach(IID_IRVFSFile, source.Get(), IID_IStreamCoder, static_cast<IStreamCoder*>(decompressor.Get()));
    if (FAILED(hr)) return hr;
    auto stream = ComPtr<CByteReaderInStream>::Adopt(new CByteReaderInStream(static_cast<IRVFSFile*>(in.Get()), &hr));
    if (FAILED(hr)) return hr;
    return ParsedResult(ParseDatabase(stream.Get(), riid, root), version);
  });
  if (FAILED(result) && *root) {
    static_cast<IUnknown*>(*root)->Release();
    *root = nullptr;
  }
  return result;
}

HRESULT ReadCompressedDatabaseBytes(DatabaseVersionRecord* version, const BYTE* data, ULONG size, REFIID riid,
                                    void** root) {
  if (!data && size) return E_INVALIDARG;
  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data, size));
  return ReadCompressedDatabase(version, IID_IRVFSFile, static_cast<IRVFSFile*>(reader.Get()), riid, root);
}
