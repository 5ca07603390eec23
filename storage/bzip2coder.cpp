/*
 * Compresses and decompresses bzip2 data through libbzip2 in a push-and-pull style: Put feeds
 * input, Get hands output back. The compressor and decompressor gather output in a growing heap
 * buffer, where used_ marks the end of what was produced and read_ the end of what was copied out.
 * MakeRoom must run before each library call and TakeOutput after it, since the first aims the
 * stream at free space and the second updates used_. The piece decoder writes straight into
 * windows its caller supplies and keeps only the size accounting. Finish marks a stream complete,
 * after which the next Put starts a new one.
 */
#include "storage/bzip2coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr ULONGLONG kInitialBuffer = 65536;
constexpr ULONGLONG kMinimumRoom = 1024;

HRESULT MapInitResult(int result) {
  switch (result) {
    case BZ_OK: return S_OK;
    case BZ_MEM_ERROR: return BZ_E_MEMORY;
    default: return BZ_E_PARAM;
  }
}

HRESULT MapResult(int result) {
  switch (result) {
    case BZ_PARAM_ERROR: return BZ_E_PARAM;
    case BZ_MEM_ERROR: return BZ_E_MEMORY;
    case BZ_SEQUENCE_ERROR: return BZ_E_SEQUENCE;
    case BZ_DATA_ERROR: return BZ_E_DATA;
    case BZ_DATA_ERROR_MAGIC: return BZ_E_MAGIC;
    // Positive library codes report progress, such as BZ_RUN_OK or BZ_STREAM_END, so they count as
    // success; negative codes not listed above become E_UNEXPECTED.
    default: return result < 0 ? E_UNEXPECTED : S_OK;
  }
}

// The checks and the input of a decompressor's Put: S_FALSE when there is
// nothing to decode.
HRESULT TakeDecompressInput(bz_stream* stream, const BYTE* data, ULONG length, bool done) {
  // Length is tested first, so an empty Put succeeds even with a null pointer or after the stream
  // has ended.
  if (length == 0) return S_FALSE;
  if (!data) return E_INVALIDARG;
  // Input after the end of the stream: trailing bytes or a second stream.
  if (done) return BZ_E_DATA;
  stream->next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  stream->avail_in = length;
  return S_OK;
}

// The library splits its 64-bit total into two halves: high 1 and low 5 give 4294967301.
ULONGLONG TotalOut(const bz_stream& s) { return (ULONGLONG(s.total_out_hi32) << 32) | s.total_out_lo32; }

}  // namespace

// libbzip2 built without its own error handler calls this on an internal
// inconsistency; the coders report the failing call's result instead.
extern "C" void bz_internal_error(int) {}

CBzip2Coder::~CBzip2Coder() { std::free(buffer_); }

// Does no compression itself. Clearing ended_ makes the compressor's next Get run BZ_FINISH, even
// if an earlier Get already flushed; the next Put resets the coder and drops output not yet read.
HRESULT CBzip2Coder::Finish() {
  state_ = kFinished;
  ended_ = false;
  return S_OK;
}

HRESULT CBzip2Coder::RenewBuffer() {
  std::free(buffer_);
  buffer_ = static_cast<BYTE*>(std::malloc(kInitialBuffer));
  capacity_ = buffer_ ? kInitialBuffer : 0;
  // Both offsets return to zero together with the stream's own output total, which TakeOutput
  // relies on.
  used_ = read_ = 0;
  return buffer_ ? S_OK : BZ_E_MEMORY;
}

// Grows the buffer once 1024 bytes or fewer remain. With capacity 65536 and a small step, that
// happens at used_ 64512 and gives 131072. Capacity is capped at limit_ + 1024, and reaching the
// limit is reported as BZ_E_MEMORY.
HRESULT CBzip2Coder::MakeRoom(ULONGLONG step) {
  if (used_ + kMinimumRoom >= capacity_) {
    // Doubling, at least by the step, keeps a large image linear to build.
    ULONGLONG grown = std::max(capacity_ + std::max(step, kInitialBuffer), capacity_ * 2);
    grown = std::min(grown, limit_ + kMinimumRoom);
    if (grown <= used_ + kMinimumRoom || used_ >= limit_) return BZ_E_MEMORY;
    // The result goes to a separate pointer because a failed realloc leaves the old block valid,
    // and buffer_ must still own it.
    auto* bigger = static_cast<BYTE*>(std::realloc(buffer_, size_t(grown)));
    if (!bigger) return BZ_E_MEMORY;
    buffer_ = bigger;
    capacity_ = grown;
  }
  // avail_out is a 32-bit field, so larger free space is offered in parts. The pointer is set anew
  // each time because realloc may have moved the buffer.
  const ULONGLONG room = std::min<ULONGLONG>(capacity_ - used_, 0xFFFFFFFFu);
  stream_.next_out = reinterpret_cast<char*>(buffer_ + used_);
  stream_.avail_out = static_cast<unsigned>(room);
  return S_OK;
}

void CBzip2Coder::TakeOutput() { used_ = TotalOut(stream_); }

// A size of 0 only reports how many bytes are waiting and consumes nothing. Otherwise a short copy
// is a success: with 300 bytes ready and size 100, got is 100 and the next call starts at the
// 101st byte.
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
  // open_ pairs each successful init with one end call, so End can be repeated by Reset, Get and
  // the destructor.
  if (open_) BZ2_bzCompressEnd(&stream_);
  open_ = false;
}

HRESULT CBzip2Compressor::Reset() {
  End();
  state_ = kFresh;
  ended_ = false;
  HRESULT hr = RenewBuffer();
  if (FAILED(hr)) return hr;
  stream_ = bz_stream{};
  // Block size 4 means blocks of 400,000 bytes; verbosity is 0 and the work factor 30. The zeroed
  // stream makes the library use its default allocator.
  hr = MapInitResult(BZ2_bzCompressInit(&stream_, 4, 0, 30));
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
  stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  stream_.avail_in = length;
  // One call may stop with input left because the output space is full, so the loop makes room and
  // continues. The library may also hold input back, so a successful Put need not produce output
  // yet.
  while (stream_.avail_in > 0) {
    HRESULT hr = MakeRoom(length / 10);
    if (FAILED(hr)) return hr;
    const int result = BZ2_bzCompress(&stream_, BZ_RUN);
    TakeOutput();
    if (result < 0) return MapResult(result);
  }
  return S_OK;
}

// Before Finish this flushes, so the bytes so far can be decoded while the stream stays open;
// after Finish it writes the end of the stream. Once ended_ is set, further calls just copy what
// is left in the buffer.
HRESULT CBzip2Compressor::Get(BYTE* buffer, ULONG size, ULONG* got) {
  if (got) *got = 0;
  if (!ended_ && open_) {
    const bool finishing = state_ == kFinished;
    if (!finishing) state_ = kGetting;
    const int action = finishing ? BZ_FINISH : BZ_FLUSH;
    // The library answers BZ_FLUSH_OK or BZ_FINISH_OK while output is still pending, so the loop
    // runs until the code that marks completion.
    const int wanted = finishing ? BZ_STREAM_END : BZ_RUN_OK;
    stream_.avail_in = 0;
    for (;;) {
      HRESULT hr = MakeRoom(size / 10);
      if (FAILED(hr)) return hr;
      const int result = BZ2_bzCompress(&stream_, action);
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
  if (open_) BZ2_bzDecompressEnd(&stream_);
  open_ = false;
}

HRESULT CBzip2Decompressor::Reset() {
  End();
  state_ = kFresh;
  ended_ = false;
  HRESULT hr = RenewBuffer();
  if (FAILED(hr)) return hr;
  stream_ = bz_stream{};
  // The zeros select no verbosity and the faster decoding method, which uses more memory.
  hr = MapInitResult(BZ2_bzDecompressInit(&stream_, 0, 0));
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
  while (stream_.avail_in > 0) {
    HRESULT hr = MakeRoom(length);
    if (FAILED(hr)) return hr;
    const int result = BZ2_bzDecompress(&stream_);
    TakeOutput();
    if (result < 0) return MapResult(result);
    if (result == BZ_STREAM_END) {
      ended_ = true;
      End();
      // Bytes behind the end of the stream make the call fail, yet the output decoded before them
      // stays in the buffer for Get.
      return stream_.avail_in > 0 ? BZ_E_DATA : S_OK;
    }
  }
  return S_OK;
}

HRESULT CBzip2Decompressor::Get(BYTE* buffer, ULONG size, ULONG* got) {
  if (got) *got = 0;
  if (state_ == kFresh) return BZ_E_SEQUENCE;
  if (state_ == kPutting) state_ = kGetting;
  if (!ended_ && open_) {
    // With no input, the library can still deliver output for data it has already taken in. Only
    // one decoding call is made per Get.
    stream_.avail_in = 0;
    HRESULT hr = MakeRoom(size);
    if (FAILED(hr)) return hr;
    const int result = BZ2_bzDecompress(&stream_);
    TakeOutput();
    if (result == BZ_STREAM_END) {
      ended_ = true;
      // Lets the next Put begin a new stream. A stream that ended inside Put instead refuses more
      // data until Finish is called.
      state_ = kFinished;
      End();
    } else if (result != BZ_OK) {
      return MapResult(result) == S_OK ? E_UNEXPECTED : MapResult(result);
    }
  }
  return CopyOut(buffer, size, got);
}

// The decoder that hands its output on.

CBzip2PieceDecoder::CBzip2PieceDecoder() {
  // No buffer exists here; capacity_ is just a number that lets MakeRoom apply the same growth
  // steps and limit as the buffering coders.
  capacity_ = kInitialBuffer;
  init_ = MapInitResult(BZ2_bzDecompressInit(&stream_, 0, 0));
  open_ = SUCCEEDED(init_);
}

CBzip2PieceDecoder::~CBzip2PieceDecoder() { End(); }

void CBzip2PieceDecoder::End() {
  if (open_) BZ2_bzDecompressEnd(&stream_);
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

// Decodes into one window after another until the library stops or room_ is spent. With room_
// 65536 and windows of 4096 bytes, that is up to 16 rounds. kWindowFailed tells the caller to
// return *failure rather than map a library code.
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
    stream_.next_out = reinterpret_cast<char*>(at);
    stream_.avail_out = give;
    const int result = BZ2_bzDecompress(&stream_);
    const ULONG produced = give - stream_.avail_out;
    // Reported before the result is examined, so bytes written ahead of an error or the stream's
    // end are still counted.
    out->Produced(produced);
    used_ += produced;
    room_ -= produced;
    // The keeping coder's call ends where its buffer would be full, or
    // where the library stops with room left.
    if (result != BZ_OK || stream_.avail_out > 0 || room_ == 0) return result;
  }
}

HRESULT CBzip2PieceDecoder::Put(const BYTE* data, ULONG length, IBzip2Output* out) {
  fresh_ = false;
  if (!out) return E_INVALIDARG;
  const HRESULT taken = TakeDecompressInput(&stream_, data, length, ended_ || !open_);
  if (taken != S_OK) return FAILED(taken) ? taken : S_OK;
  while (stream_.avail_in > 0) {
    HRESULT hr = MakeRoom(length);
    if (FAILED(hr)) return hr;
    const int result = Decode(out, &hr);
    if (result == kWindowFailed) return hr;
    if (result < 0) return MapResult(result);
    if (result == BZ_STREAM_END) {
      const bool more = stream_.avail_in > 0;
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
    stream_.avail_in = 0;
    // A step of 0 still grows by at least kInitialBuffer when room is short.
    HRESULT hr = MakeRoom(0);
    if (FAILED(hr)) return hr;
    const int result = Decode(out, &hr);
    if (result == kWindowFailed) return hr;
    if (result == BZ_STREAM_END) {
      ended_ = true;
      End();
    } else if (result != BZ_OK) {
      return MapResult(result) == S_OK ? E_UNEXPECTED : MapResult(result);
    }
  }
  return S_OK;
}
