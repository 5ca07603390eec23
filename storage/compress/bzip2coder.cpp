#include "storage/compress/bzip2coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr ULONGLONG kInitialBuffer = 65536;
constexpr ULONGLONG kMinimumRoom = 1024;

HRESULT MapInitResult(int result) {
  switch (result) {
    case kBzip2Ok: return S_OK;
    case kBzip2MemError: return BZ_E_MEMORY;
    default: return BZ_E_PARAM;
  }
}

HRESULT MapResult(int result) {
  switch (result) {
    case kBzip2ParamError: return BZ_E_PARAM;
    case kBzip2MemError: return BZ_E_MEMORY;
    case kBzip2SequenceError: return BZ_E_SEQUENCE;
    case kBzip2DataError: return BZ_E_DATA;
    case kBzip2DataErrorMagic: return BZ_E_MAGIC;
    default: return result < 0 ? E_UNEXPECTED : S_OK;
  }
}

// The checks and the input of a decompressor's Put: S_FALSE when there is
// nothing to decode.
HRESULT TakeDecompressInput(Bzip2Stream* stream, const BYTE* data, ULONG length, bool done) {
  if (length == 0) return S_FALSE;
  if (!data) return E_INVALIDARG;
  // Input after the end of the stream: trailing bytes or a second stream.
  if (done) return BZ_E_DATA;
  stream->nextIn = reinterpret_cast<const char*>(data);
  stream->availIn = length;
  return S_OK;
}

}  // namespace

CBzip2Coder::~CBzip2Coder() { std::free(buffer_); }

HRESULT CBzip2Coder::Finish() {
  state_ = kFinished;
  ended_ = false;
  return S_OK;
}

HRESULT CBzip2Coder::RenewBuffer() {
  std::free(buffer_);
  buffer_ = static_cast<BYTE*>(std::malloc(kInitialBuffer));
  capacity_ = buffer_ ? kInitialBuffer : 0;
  used_ = read_ = 0;
  return buffer_ ? S_OK : BZ_E_MEMORY;
}

HRESULT CBzip2Coder::MakeRoom(ULONGLONG step) {
  if (used_ + kMinimumRoom >= capacity_) {
    // Doubling, at least by the step, keeps a large image linear to build.
    ULONGLONG grown = std::max(capacity_ + std::max(step, kInitialBuffer), capacity_ * 2);
    grown = std::min(grown, limit_ + kMinimumRoom);
    if (grown <= used_ + kMinimumRoom || used_ >= limit_) return BZ_E_MEMORY;
    auto* bigger = static_cast<BYTE*>(std::realloc(buffer_, size_t(grown)));
    if (!bigger) return BZ_E_MEMORY;
    buffer_ = bigger;
    capacity_ = grown;
  }
  const ULONGLONG room = std::min<ULONGLONG>(capacity_ - used_, 0xFFFFFFFFu);
  stream_.nextOut = reinterpret_cast<char*>(buffer_ + used_);
  stream_.availOut = static_cast<unsigned>(room);
  return S_OK;
}

void CBzip2Coder::TakeOutput() { used_ = stream_.totalOut; }

HRESULT CBzip2Coder::CopyOut(BYTE* buffer, ULONG size, ULONG* got) {
  const ULONGLONG ready = used_ - read_;
  if (size == 0) {
    if (got) *got = ULONG(std::min<ULONGLONG>(ready, 0xFFFFFFFFu));
    return S_OK;
  }
  if (!buffer) return E_INVALIDARG;
  const ULONG n = ULONG(std::min<ULONGLONG>(ready, size));
  if (n) std::memcpy(buffer, buffer_ + read_, n);
  read_ += n;
  if (got) *got = n;
  return S_OK;
}

// The compressor.

CBzip2Compressor::CBzip2Compressor() { init_ = Reset(); }

CBzip2Compressor::~CBzip2Compressor() { End(); }

void CBzip2Compressor::End() {
  if (open_) Bzip2CompressEnd(&stream_);
  open_ = false;
}

HRESULT CBzip2Compressor::Reset() {
  End();
  state_ = kFresh;
  ended_ = false;
  HRESULT hr = RenewBuffer();
  if (FAILED(hr)) return hr;
  stream_ = Bzip2Stream{};
  hr = MapInitResult(Bzip2CompressInit(&stream_, kBzip2BlockSize100k, 30));
  open_ = SUCCEEDED(hr);
  return hr;
}

HRESULT CBzip2Compressor::Put(const BYTE* data, ULONG length) {
  if (state_ == kFinished) {
    HRESULT hr = Reset();
    if (FAILED(hr)) return hr;
  }
  state_ = kPutting;
  if (length == 0) return S_OK;
  if (!data) return E_INVALIDARG;
  if (!open_) return BZ_E_SEQUENCE;
  ended_ = false;  // new input: the next Get has output to produce
  stream_.nextIn = reinterpret_cast<const char*>(data);
  stream_.availIn = length;
  while (stream_.availIn > 0) {
    HRESULT hr = MakeRoom(length / 10);
    if (FAILED(hr)) return hr;
    const int result = Bzip2Compress(&stream_, Bzip2Action::Run);
    TakeOutput();
    if (result < 0) return MapResult(result);
  }
  return S_OK;
}

HRESULT CBzip2Compressor::Get(BYTE* buffer, ULONG size, ULONG* got) {
  if (got) *got = 0;
  if (!ended_ && open_) {
    const bool finishing = state_ == kFinished;
    if (!finishing) state_ = kGetting;
    const Bzip2Action action = finishing ? Bzip2Action::Finish : Bzip2Action::Flush;
    const int wanted = finishing ? kBzip2StreamEnd : kBzip2RunOk;
    stream_.availIn = 0;
    for (;;) {
      HRESULT hr = MakeRoom(size / 10);
      if (FAILED(hr)) return hr;
      const int result = Bzip2Compress(&stream_, action);
      TakeOutput();
      if (result < 0) return MapResult(result);
      if (result == wanted) break;
    }
    ended_ = true;
    if (finishing) End();
  }
  return CopyOut(buffer, size, got);
}

// The decompressor.

CBzip2Decompressor::CBzip2Decompressor() { init_ = Reset(); }

CBzip2Decompressor::~CBzip2Decompressor() { End(); }

void CBzip2Decompressor::End() {
  if (open_) Bzip2DecompressEnd(&stream_);
  open_ = false;
}

HRESULT CBzip2Decompressor::Reset() {
  End();
  state_ = kFresh;
  ended_ = false;
  HRESULT hr = RenewBuffer();
  if (FAILED(hr)) return hr;
  stream_ = Bzip2Stream{};
  hr = MapInitResult(Bzip2DecompressInit(&stream_));
  open_ = SUCCEEDED(hr);
  return hr;
}

HRESULT CBzip2Decompressor::Put(const BYTE* data, ULONG length) {
  if (state_ == kFinished) {
    HRESULT hr = Reset();
    if (FAILED(hr)) return hr;
  }
  state_ = kPutting;
  const HRESULT taken = TakeDecompressInput(&stream_, data, length, ended_ || !open_);
  if (taken != S_OK) return FAILED(taken) ? taken : S_OK;
  while (stream_.availIn > 0) {
    HRESULT hr = MakeRoom(length);
    if (FAILED(hr)) return hr;
    const int result = Bzip2Decompress(&stream_);
    TakeOutput();
    if (result < 0) return MapResult(result);
    if (result == kBzip2StreamEnd) {
      ended_ = true;
      End();
      return stream_.availIn > 0 ? BZ_E_DATA : S_OK;
    }
  }
  return S_OK;
}

HRESULT CBzip2Decompressor::Get(BYTE* buffer, ULONG size, ULONG* got) {
  if (got) *got = 0;
  if (state_ == kFresh) return BZ_E_SEQUENCE;
  if (state_ == kPutting) state_ = kGetting;
  if (!ended_ && open_) {
    stream_.availIn = 0;
    HRESULT hr = MakeRoom(size);
    if (FAILED(hr)) return hr;
    const int result = Bzip2Decompress(&stream_);
    TakeOutput();
    if (result == kBzip2StreamEnd) {
      ended_ = true;
      state_ = kFinished;
      End();
    } else if (result != kBzip2Ok) {
      return MapResult(result) == S_OK ? E_UNEXPECTED : MapResult(result);
    }
  }
  return CopyOut(buffer, size, got);
}

// The decoder that hands its output on.

CBzip2PieceDecoder::CBzip2PieceDecoder() {
  capacity_ = kInitialBuffer;
  init_ = MapInitResult(Bzip2DecompressInit(&stream_));
  open_ = SUCCEEDED(init_);
}

CBzip2PieceDecoder::~CBzip2PieceDecoder() { End(); }

void CBzip2PieceDecoder::End() {
  if (open_) Bzip2DecompressEnd(&stream_);
  open_ = false;
}

HRESULT CBzip2PieceDecoder::MakeRoom(ULONGLONG step) {
  if (used_ + kMinimumRoom >= capacity_) {
    ULONGLONG grown = std::max(capacity_ + std::max(step, kInitialBuffer), capacity_ * 2);
    grown = std::min(grown, limit_ + kMinimumRoom);
    if (grown <= used_ + kMinimumRoom || used_ >= limit_) return BZ_E_MEMORY;
    capacity_ = grown;
  }
  room_ = std::min<ULONGLONG>(capacity_ - used_, 0xFFFFFFFFu);
  return S_OK;
}

int CBzip2PieceDecoder::Decode(IBzip2Output* out, HRESULT* failure) {
  for (;;) {
    BYTE* at = nullptr;
    ULONG size = 0;
    const HRESULT hr = out->Window(&at, &size);
    if (FAILED(hr) || !at || size == 0) {
      *failure = FAILED(hr) ? hr : E_UNEXPECTED;
      return kWindowFailed;
    }
    const ULONG give = ULONG(std::min<ULONGLONG>(room_, size));
    stream_.nextOut = reinterpret_cast<char*>(at);
    stream_.availOut = give;
    const int result = Bzip2Decompress(&stream_);
    const ULONG produced = give - stream_.availOut;
    out->Produced(produced);
    used_ += produced;
    room_ -= produced;
    // The keeping coder's call ends where its buffer would be full, or
    // where the library stops with room left.
    if (result != kBzip2Ok || stream_.availOut > 0 || room_ == 0) return result;
  }
}

HRESULT CBzip2PieceDecoder::Put(const BYTE* data, ULONG length, IBzip2Output* out) {
  fresh_ = false;
  if (!out) return E_INVALIDARG;
  const HRESULT taken = TakeDecompressInput(&stream_, data, length, ended_ || !open_);
  if (taken != S_OK) return FAILED(taken) ? taken : S_OK;
  while (stream_.availIn > 0) {
    HRESULT hr = MakeRoom(length);
    if (FAILED(hr)) return hr;
    const int result = Decode(out, &hr);
    if (result == kWindowFailed) return hr;
    if (result < 0) return MapResult(result);
    if (result == kBzip2StreamEnd) {
      const bool more = stream_.availIn > 0;
      ended_ = true;
      End();
      return more ? BZ_E_DATA : S_OK;
    }
  }
  return S_OK;
}

HRESULT CBzip2PieceDecoder::Get(IBzip2Output* out) {
  if (fresh_) return BZ_E_SEQUENCE;
  if (!out) return E_INVALIDARG;
  if (!ended_ && open_) {
    stream_.availIn = 0;
    HRESULT hr = MakeRoom(0);
    if (FAILED(hr)) return hr;
    const int result = Decode(out, &hr);
    if (result == kWindowFailed) return hr;
    if (result == kBzip2StreamEnd) {
      ended_ = true;
      End();
    } else if (result != kBzip2Ok) {
      return MapResult(result) == S_OK ? E_UNEXPECTED : MapResult(result);
    }
  }
  return S_OK;
}

// The compressor on several threads.

namespace {

constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;
constexpr unsigned kStreamHeader = 4;  // "BZh" and the block size digit

// n (at most 57) bits of data from bit `at` on, the first bit highest; bits
// past the end read as zero.
uint64_t BitsOf(const BYTE* data, size_t size, uint64_t at, unsigned n) {
  uint64_t value = 0;
  for (unsigned i = 0; i < n; ++i) {
    const uint64_t bit = at + i;
    const size_t byte = size_t(bit >> 3);
    const unsigned b = byte < size ? (data[byte] >> (7 - (bit & 7))) & 1u : 0u;
    value = (value << 1) | b;
  }
  return value;
}

uint64_t BitsAt(const std::vector<BYTE>& data, uint64_t at, unsigned n) {
  return BitsOf(data.data(), data.size(), at, n);
}

}  // namespace

struct CBzip2ParallelCompressor::Block {
  std::vector<BYTE> input;
  std::vector<BYTE> stream;  // a stream of this block alone
  uint64_t endBit = 0;       // where the block's bits end in it
  uint32_t crc = 0;
  HRESULT result = S_OK;
  bool done = false;

  // Compresses the input as a stream of its own and finds its block's bits.
  void Compress() {
    if (SUCCEEDED(result = Stream())) result = FindBits();
  }

  // The input as a stream of its own.
  HRESULT Stream() {
    try {
      stream.resize(input.size() + input.size() / 100 + 601);
    } catch (const std::bad_alloc&) {
      return BZ_E_MEMORY;
    }
    unsigned size = unsigned(stream.size());
    char none = 0;  // the library wants input even when there is none
    const int made = Bzip2CompressBuffer(reinterpret_cast<char*>(stream.data()), &size,
                                         input.empty() ? &none : reinterpret_cast<const char*>(input.data()),
                                         unsigned(input.size()), kBzip2BlockSize100k, 30);
    std::vector<BYTE>().swap(input);
    if (made == kBzip2OutbuffFull) return BZ_E_MEMORY;
    if (made != kBzip2Ok) return MapResult(made) == S_OK ? E_UNEXPECTED : MapResult(made);
    stream.resize(size);
    return S_OK;
  }

  // Where the block's bits end and its checksum, in a stream of one block.
  HRESULT FindBits() {
    const uint64_t size = stream.size();
    // The header, the block (its magic and checksum first), the end magic
    // with the stream's checksum, then zero bits up to a byte.
    const uint64_t total = uint64_t(size) * 8;
    const uint64_t first = kStreamHeader * 8;
    if (total < first + 48 + 32 + 80 || BitsAt(stream, first, 48) != kBlockMagic) return E_UNEXPECTED;
    crc = uint32_t(BitsAt(stream, first + 48, 32));
    for (unsigned pad = 0; pad < 8; ++pad) {
      const uint64_t end = total - pad - 80;
      if (BitsAt(stream, end, 48) == kEndMagic && BitsAt(stream, end + 48, 32) == crc &&
          BitsAt(stream, total - pad, pad) == 0) {
        endBit = end;
        return S_OK;
      }
    }
    return E_UNEXPECTED;
  }
};

CBzip2ParallelCompressor::CBzip2ParallelCompressor(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
  threads_ = threads;
  init_ = Reset();
}

CBzip2ParallelCompressor::~CBzip2ParallelCompressor() { Stop(); }

void CBzip2ParallelCompressor::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

HRESULT CBzip2ParallelCompressor::Reset() {
  {
    // Blocks still with a worker are waited for.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      return std::all_of(blocks_.begin(), blocks_.end(), [](const std::unique_ptr<Block>& b) { return b->done; });
    });
  }
  blocks_.clear();
  filling_.clear();
  runByte_ = 256;
  runLength_ = 0;
  blockLength_ = 0;
  made_ = 0;
  headed_ = false;
  pendingBits_ = 0;
  pendingCount_ = 0;
  combinedCrc_ = 0;
  state_ = kFresh;
  ended_ = false;
  return RenewBuffer();
}

void CBzip2ParallelCompressor::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Block* block = queue_.front();
    queue_.pop_front();
    lock.unlock();
    block->Compress();
    lock.lock();
    block->done = true;
    changed_.notify_all();
  }
}

HRESULT CBzip2ParallelCompressor::Cut() {
  if (filling_.empty()) return S_OK;
  try {
    auto block = std::make_unique<Block>();
    block->input.swap(filling_);
    Block* handed = block.get();
    blocks_.push_back(std::move(block));
    ++made_;
    while (workers_.size() < threads_) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (...) {
        break;
      }
    }
    if (workers_.empty()) {
      // No thread to be had: compressed here.
      handed->Compress();
      handed->done = true;
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(handed);
    }
    changed_.notify_all();
    filling_.reserve(kBlockLimit + kBlockLimit / 8);
  } catch (const std::bad_alloc&) {
    return BZ_E_MEMORY;
  }
  return S_OK;
}

HRESULT CBzip2ParallelCompressor::Put(const BYTE* data, ULONG length) {
  if (state_ == kFinished) {
    const HRESULT hr = Reset();
    if (FAILED(hr)) return hr;
  }
  state_ = kPutting;
  if (length == 0) return S_OK;
  if (!data) return E_INVALIDARG;
  if (FAILED(init_)) return BZ_E_SEQUENCE;
  ended_ = false;
  try {
    if (filling_.capacity() == 0) filling_.reserve(std::min<size_t>(length, kBlockLimit) + 64);
    size_t from = 0;
    for (size_t i = 0; i < length; ++i) {
      const unsigned c = data[i];
      // The library's run-length stage: a byte other than the pending one
      // puts the pending run into the block (1, 2, 3 bytes, or 4 and a
      // count), as does a run of 255.
      if (c != runByte_ && runLength_ == 1) {
        ++blockLength_;
        runByte_ = c;
      } else if (c != runByte_ || runLength_ == 255) {
        if (runByte_ < 256) blockLength_ += runLength_ <= 3 ? runLength_ : 5;
        runByte_ = c;
        runLength_ = 1;
      } else {
        ++runLength_;
        continue;
      }
      if (blockLength_ >= kBlockLimit) {
        // The block is full: it ends before this byte, which begins the next.
        filling_.insert(filling_.end(), data + from, data + i);
        from = i;
        const HRESULT hr = Cut();
        if (FAILED(hr)) return hr;
        blockLength_ = 0;
      }
    }
    filling_.insert(filling_.end(), data + from, data + length);
  } catch (const std::bad_alloc&) {
    return BZ_E_MEMORY;
  }
  return S_OK;
}

HRESULT CBzip2ParallelCompressor::Append(const BYTE* data, size_t size) {
  if (size == 0) return S_OK;
  if (used_ + size > limit_) return BZ_E_MEMORY;
  if (used_ + size > capacity_) {
    const ULONGLONG grown = std::max<ULONGLONG>(used_ + size, capacity_ * 2);
    auto* bigger = static_cast<BYTE*>(std::realloc(buffer_, size_t(grown)));
    if (!bigger) return BZ_E_MEMORY;
    buffer_ = bigger;
    capacity_ = grown;
  }
  std::memcpy(buffer_ + used_, data, size);
  used_ += size;
  return S_OK;
}

HRESULT CBzip2ParallelCompressor::AppendWord(uint64_t value, unsigned bits) {
  pendingBits_ = (pendingBits_ << bits) | (value & ((uint64_t(1) << bits) - 1));
  pendingCount_ += bits;
  BYTE out[8];
  size_t n = 0;
  while (pendingCount_ >= 8) {
    pendingCount_ -= 8;
    out[n++] = BYTE(pendingBits_ >> pendingCount_);
  }
  pendingBits_ &= (uint64_t(1) << pendingCount_) - 1;
  return Append(out, n);
}

HRESULT CBzip2ParallelCompressor::AppendBits(const BYTE* data, uint64_t firstBit, uint64_t endBit) {
  // firstBit is on a byte boundary: whole bytes, shifted by what is pending.
  const size_t first = size_t(firstBit >> 3), whole = size_t(endBit >> 3);
  HRESULT hr = S_OK;
  if (pendingCount_ == 0) {
    hr = Append(data + first, whole - first);
  } else {
    std::vector<BYTE> shifted;
    try {
      shifted.resize(whole - first);
    } catch (const std::bad_alloc&) {
      return BZ_E_MEMORY;
    }
    const unsigned keep = pendingCount_, shift = 8 - keep;
    unsigned carry = unsigned(pendingBits_);
    for (size_t i = first; i < whole; ++i) {
      shifted[i - first] = BYTE((carry << shift) | (data[i] >> keep));
      carry = data[i] & ((1u << keep) - 1);
    }
    pendingBits_ = carry;
    hr = Append(shifted.data(), shifted.size());
  }
  const unsigned rest = unsigned(endBit & 7);
  if (SUCCEEDED(hr) && rest) hr = AppendWord(data[whole] >> (8 - rest), rest);
  return hr;
}

HRESULT CBzip2ParallelCompressor::Drain(bool finishing) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      return std::all_of(blocks_.begin(), blocks_.end(), [](const std::unique_ptr<Block>& b) { return b->done; });
    });
  }
  HRESULT hr = S_OK;
  if (!headed_) {
    const BYTE header[kStreamHeader] = {'B', 'Z', 'h', BYTE('0' + kBzip2BlockSize100k)};
    hr = Append(header, sizeof header);
    headed_ = SUCCEEDED(hr);
  }
  for (const auto& block : blocks_) {
    if (SUCCEEDED(hr)) hr = block->result;
    if (SUCCEEDED(hr)) hr = AppendBits(block->stream.data(), kStreamHeader * 8, block->endBit);
    combinedCrc_ = ((combinedCrc_ << 1) | (combinedCrc_ >> 31)) ^ block->crc;
  }
  blocks_.clear();
  if (SUCCEEDED(hr) && finishing) {
    hr = AppendWord(kEndMagic, 48);
    if (SUCCEEDED(hr)) hr = AppendWord(combinedCrc_, 32);
    if (SUCCEEDED(hr) && pendingCount_) hr = AppendWord(0, 8 - pendingCount_);
  }
  return hr;
}

HRESULT CBzip2ParallelCompressor::Get(BYTE* buffer, ULONG size, ULONG* got) {
  if (got) *got = 0;
  if (!ended_ && SUCCEEDED(init_)) {
    const bool finishing = state_ == kFinished;
    if (!finishing) state_ = kGetting;
    HRESULT hr = S_OK;
    if (finishing && !headed_ && blocks_.empty()) {
      // One block in all: the stream is that block's own.
      Block only;
      only.input.swap(filling_);
      hr = only.Stream();
      if (SUCCEEDED(hr)) hr = Append(only.stream.data(), only.stream.size());
    } else {
      // A Get before Finish ends the block as a flush does, and the
      // run-length stage starts again.
      hr = Cut();
      runByte_ = 256;
      runLength_ = 0;
      blockLength_ = 0;
      if (SUCCEEDED(hr)) hr = Drain(finishing);
    }
    if (FAILED(hr)) return hr;
    ended_ = true;
  }
  return CopyOut(buffer, size, got);
}

// The decoder of a stream's blocks on several threads.

namespace {

// Bits gathered into bytes, the first bit highest.
struct BitSink {
  std::vector<BYTE>* out;
  uint64_t pending = 0;
  unsigned count = 0;

  void Put(uint64_t value, unsigned bits) {
    for (unsigned i = bits; i > 0; --i) {
      pending = (pending << 1) | ((value >> (i - 1)) & 1u);
      if (++count == 8) {
        out->push_back(BYTE(pending));
        pending = 0;
        count = 0;
      }
    }
  }
  // The bits [first, end) of data; whole bytes at a time while nothing is pending.
  void Copy(const BYTE* data, uint64_t first, uint64_t end) {
    uint64_t bit = first;
    if (count == 0) {
      const unsigned shift = unsigned(bit & 7);
      for (; bit + 8 <= end; bit += 8) {
        const size_t i = size_t(bit >> 3);
        out->push_back(shift ? BYTE((data[i] << shift) | (data[i + 1] >> (8 - shift))) : data[i]);
      }
    }
    for (; bit < end; ++bit) Put((data[size_t(bit >> 3)] >> (7 - (bit & 7))) & 1u, 1);
  }
  void Pad() {
    if (count) Put(0, 8 - count);
  }
};

// One block, bits [first, end) of the stream, decoded as a stream of its own
// with the block's checksum as the stream's: S_OK only when it decodes
// whole and ends exactly at end. The output may not exceed cap.
HRESULT DecodeOneBlock(const BYTE* data, BYTE level, uint64_t first, uint64_t end, uint32_t crc, ULONGLONG cap,
                       std::vector<BYTE>* out) {
  std::vector<BYTE> stream;
  try {
    stream.reserve(size_t((end - first) / 8 + 16));
    stream = {'B', 'Z', 'h', level};
    BitSink sink{&stream};
    sink.Copy(data, first, end);
    sink.Put(kEndMagic, 48);
    sink.Put(crc, 32);
    sink.Pad();
    out->resize(size_t(std::min<ULONGLONG>(cap, ULONGLONG(level - '0') * 125000 + 4096)));
  } catch (const std::bad_alloc&) {
    return BZ_E_MEMORY;
  }
  Bzip2Stream s;
  if (Bzip2DecompressInit(&s) != kBzip2Ok) return BZ_E_MEMORY;
  s.nextIn = reinterpret_cast<const char*>(stream.data());
  s.availIn = unsigned(stream.size());
  size_t made = 0;
  HRESULT hr = S_OK;
  for (;;) {
    if (made == out->size()) {
      const size_t grown = size_t(std::min<ULONGLONG>(cap, ULONGLONG(out->size()) * 2));
      if (grown <= made) {
        hr = BZ_E_MEMORY;
        break;
      }
      try {
        out->resize(grown);
      } catch (const std::bad_alloc&) {
        hr = BZ_E_MEMORY;
        break;
      }
    }
    s.nextOut = reinterpret_cast<char*>(out->data() + made);
    s.availOut = unsigned(std::min<size_t>(out->size() - made, 0x40000000u));
    const unsigned room = s.availOut;
    const int result = Bzip2Decompress(&s);
    made += room - s.availOut;
    if (result == kBzip2StreamEnd) {
      if (s.availIn != 0) hr = BZ_E_DATA;
      break;
    }
    if (result != kBzip2Ok) {
      hr = MapResult(result) == S_OK ? E_UNEXPECTED : MapResult(result);
      break;
    }
    if (s.availOut > 0 && s.availIn == 0) {
      hr = BZ_E_DATA;  // the block did not end where the next begins
      break;
    }
  }
  Bzip2DecompressEnd(&s);
  out->resize(made);
  return hr;
}

// Output windows handed on to another output, counted, with the failure of
// a window kept.
class CountingOutput final : public IBzip2Output {
 public:
  explicit CountingOutput(IBzip2Output* inner) : inner_(inner) {}
  HRESULT Window(BYTE** at, ULONG* size) override {
    const HRESULT hr = inner_->Window(at, size);
    if (FAILED(hr) && SUCCEEDED(failure_)) failure_ = hr;
    return hr;
  }
  void Produced(ULONG n) override {
    inner_->Produced(n);
    count_ += n;
  }
  // The bytes of data, window by window.
  HRESULT Hand(const BYTE* data, size_t size) {
    while (size > 0) {
      BYTE* at = nullptr;
      ULONG room = 0;
      const HRESULT hr = Window(&at, &room);
      if (FAILED(hr)) return hr;
      if (!at || room == 0) return failure_ = E_UNEXPECTED;
      const ULONG n = ULONG(std::min<size_t>(room, size));
      std::memcpy(at, data, n);
      Produced(n);
      data += n;
      size -= n;
    }
    return S_OK;
  }
  HRESULT Failure() const { return failure_; }
  ULONGLONG Count() const { return count_; }

 private:
  IBzip2Output* inner_;
  HRESULT failure_ = S_OK;
  ULONGLONG count_ = 0;
};

}  // namespace

CBzip2BlockDecoder::CBzip2BlockDecoder(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
  threads_ = threads;
}

std::vector<uint64_t> CBzip2BlockDecoder::FindBlockMagics(const BYTE* data, size_t size) {
  // The magic at bit k of a byte fills the byte two on with the magic's
  // bits 16-k to 23-k: only bytes of those eight values are looked at.
  BYTE shifts[256] = {};
  for (unsigned k = 0; k < 8; ++k) shifts[(kBlockMagic >> (24 + k)) & 0xFF] |= BYTE(1u << k);
  std::vector<uint64_t> found;
  for (size_t p = 0; p + 6 <= size; ++p) {
    const unsigned candidates = shifts[data[p + 2]];
    if (!candidates) continue;
    uint64_t window = 0;
    for (size_t i = 0; i < 8; ++i) window = (window << 8) | (p + i < size ? data[p + i] : 0u);
    for (unsigned k = 0; k < 8; ++k) {
      if ((candidates >> k & 1u) && ((window >> (16 - k)) & 0xFFFFFFFFFFFFull) == kBlockMagic &&
          (uint64_t(p) * 8 + k + 48) <= uint64_t(size) * 8)
        found.push_back(uint64_t(p) * 8 + k);
    }
  }
  return found;
}

HRESULT CBzip2BlockDecoder::Decode(const BYTE* data, size_t size, IBzip2Output* out) {
  handed_ = 0;
  blocksHanded_ = 0;
  if (!out) return E_INVALIDARG;
  if (!data || size < kStreamHeader + 6 + 4 + 10 || data[0] != 'B' || data[1] != 'Z' || data[2] != 'h' ||
      data[3] < '1' || data[3] > '9')
    return S_FALSE;
  const BYTE level = data[3];
  // The end: the end magic and the checksum, then fewer than 8 bits to a byte.
  const uint64_t total = uint64_t(size) * 8;
  uint64_t endBit = 0;
  int ends = 0;
  for (unsigned pad = 0; pad < 8; ++pad) {
    if (BitsOf(data, size, total - pad - 80, 48) == kEndMagic) {
      endBit = total - pad - 80;
      ++ends;
    }
  }
  if (ends != 1) return S_FALSE;
  const uint32_t storedCrc = uint32_t(BitsOf(data, size, endBit + 48, 32));
  std::vector<uint64_t> starts;
  try {
    starts = FindBlockMagics(data, size);
    starts.insert(starts.end(), falseStarts_.begin(), falseStarts_.end());
  } catch (const std::bad_alloc&) {
    return S_FALSE;
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // The first block right after the header, each block longer than its
  // magic and checksum, the last one ending before the end magic.
  if (starts.size() < 2 || starts[0] != kStreamHeader * 8) return S_FALSE;
  const size_t n = starts.size();
  try {
    starts.push_back(endBit);
  } catch (const std::bad_alloc&) {
    return S_FALSE;
  }
  for (size_t k = 0; k < n; ++k)
    if (starts[k + 1] < starts[k] + 48 + 32 + 24) return S_FALSE;
  const ULONGLONG cap = limit_ / 2;
  // A block's output is held until it is handed on: one that expands more
  // than eightfold (long runs) is left to the one-thread decoder.
  const ULONGLONG blockCap = std::min<ULONGLONG>(cap, ULONGLONG(level - '0') * 100000 * kBlockExpansion);

  struct Job {
    std::vector<BYTE> out;
    HRESULT result = S_OK;
    bool done = false;
  };
  std::vector<Job> jobs;
  try {
    jobs.resize(n);
  } catch (const std::bad_alloc&) {
    return S_FALSE;
  }
  std::mutex mutex;
  std::condition_variable changed;
  // The first block is decoded here, the others on the workers.
  size_t next = 1, consumed = 1;
  bool stopping = false;
  const size_t ahead = threads_ + 2;  // blocks decoded before the one handed on
  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || (next < n && next < consumed + ahead); });
      if (stopping) return;
      const size_t k = next++;
      lock.unlock();
      const uint32_t crc = uint32_t(BitsOf(data, size, starts[k] + 48, 32));
      std::vector<BYTE> made;
      const HRESULT hr = DecodeOneBlock(data, level, starts[k], starts[k + 1], crc, blockCap, &made);
      lock.lock();
      jobs[k].out.swap(made);
      jobs[k].result = hr;
      jobs[k].done = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < std::min<size_t>(threads_, n - 1); ++i) {
    try {
      workers.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  auto stop = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers) worker.join();
  };
  if (workers.empty()) return S_FALSE;

  CountingOutput counted(out);
  HRESULT answer = S_OK;
  {
    // The first block from the stream's own bytes, up to the byte where the
    // second begins: its output goes on as it is made, and the decoder then
    // waits for the second block's input.
    CBzip2PieceDecoder first;
    first.SetOutputLimit(limit_);
    HRESULT hr = first.InitResult();
    if (SUCCEEDED(hr)) hr = first.Put(data, ULONG((starts[1] + 7) / 8), &counted);
    ULONGLONG before = 0;
    while (SUCCEEDED(hr) && !first.Ended()) {
      before = first.OutputSize();
      hr = first.Get(&counted);
      if (first.OutputSize() == before) break;
    }
    handed_ = counted.Count();
    // Its output comes only once all its bits were taken, its checksum
    // checked once the output ends: output, and a decoder waiting for more
    // input, mean the first block ended within the bytes given.
    if (FAILED(counted.Failure())) answer = counted.Failure();
    else if (FAILED(hr) || first.Ended() || handed_ == 0) answer = S_FALSE;
  }
  uint32_t combined = uint32_t(BitsOf(data, size, starts[0] + 48, 32));
  ULONGLONG handedTotal = handed_;
  if (answer == S_OK && handedTotal > cap) answer = S_FALSE;
  for (size_t k = 1; k < n && answer == S_OK; ++k) {
    std::vector<BYTE> made;
    HRESULT hr = S_OK;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return jobs[k].done; });
      made.swap(jobs[k].out);
      hr = jobs[k].result;
      consumed = k + 1;
    }
    changed.notify_all();
    handedTotal += made.size();
    if (FAILED(hr) || handedTotal > cap) {
      answer = S_FALSE;
      break;
    }
    combined = ((combined << 1) | (combined >> 31)) ^ uint32_t(BitsOf(data, size, starts[k] + 48, 32));
    hr = counted.Hand(made.data(), made.size());
    handed_ = counted.Count();
    if (FAILED(hr)) answer = hr;
    else ++blocksHanded_;
  }
  stop();
  if (answer == S_OK && combined != storedCrc) answer = S_FALSE;
  return answer;
}
