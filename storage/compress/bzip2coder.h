// Push/pull block coders over the platform's bzip2 layer: Put input, Get output, Finish
// ends the stream. All output of a stream stays in the coder until Reset.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/bzip2/bzip2.h"
#include "platform/com/unknwn.h"
#include "storage/com/objectbase.h"

COM_INTERFACE(IStreamCoder) : IUnknown {
  virtual HRESULT Reset() = 0;
  virtual HRESULT Put(const BYTE* data, ULONG length) = 0;
  // Copies up to size bytes of output; size 0 only reports what is ready.
  virtual HRESULT Get(BYTE* buffer, ULONG size, ULONG* got) = 0;
  virtual HRESULT Finish() = 0;

 protected:
  ~IStreamCoder() = default;
};
DECLARE_IID(IStreamCoder, "{66483682-C89E-11D3-88C6-00105A6FEF18}");

constexpr HRESULT BZ_E_PARAM = MakeHr(0x80040901u);     // bad parameters, or out of order
constexpr HRESULT BZ_E_MEMORY = MakeHr(0x80040902u);    // no memory, or the output limit reached
constexpr HRESULT BZ_E_SEQUENCE = MakeHr(0x80040903u);  // out of sequence, or nothing was put
constexpr HRESULT BZ_E_DATA = MakeHr(0x80040904u);      // damaged data, or bytes after the stream's end
constexpr HRESULT BZ_E_MAGIC = MakeHr(0x80040905u);     // not a bzip2 stream

// The compressors' block size, in 100 000 bytes.
constexpr int kBzip2BlockSize100k = 4;

// What the two coders share: the library stream record, the output buffer
// and the state.
class CBzip2Coder : public IStreamCoder, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IStreamCoder>(this, riid); }

  HRESULT Finish() override;

  // True once the whole output of the stream is in the buffer.
  bool Ended() const { return ended_; }
  // The largest output the coder will hold (1 GiB unless set); more
  // answers 0x80040902.
  void SetOutputLimit(ULONGLONG bytes) { limit_ = bytes; }
  ULONGLONG OutputSize() const { return used_; }

 protected:
  enum State { kFresh = 0, kPutting = 1, kGetting = 2, kFinished = 3 };
  ~CBzip2Coder() override;

  // A new, empty output buffer.
  HRESULT RenewBuffer();
  // Room for the library's next output: at least 1024 bytes free, growing by
  // at least step; points the stream's output at the free part.
  HRESULT MakeRoom(ULONGLONG step);
  // Takes the library's output count after a call.
  void TakeOutput();
  HRESULT CopyOut(BYTE* buffer, ULONG size, ULONG* got);

  Bzip2Stream stream_{};
  BYTE* buffer_ = nullptr;
  ULONGLONG capacity_ = 0, used_ = 0, read_ = 0;
  State state_ = kFresh;
  bool ended_ = false;
  bool open_ = false;  // the library stream is initialised
  ULONGLONG limit_ = 1ull << 30;
};

class CBzip2Compressor final : public CBzip2Coder {
 public:
  CBzip2Compressor();
  ~CBzip2Compressor() override;
  HRESULT Reset() override;
  HRESULT Put(const BYTE* data, ULONG length) override;
  HRESULT Get(BYTE* buffer, ULONG size, ULONG* got) override;

  // The result of the construction's Reset.
  HRESULT InitResult() const { return init_; }

 private:
  void End();
  HRESULT init_;
};

// The compressor's stream, made on several threads: the same bytes as
// CBzip2Compressor writes for the same calls. The input is cut into blocks
// where the one-thread coder cuts them (its run-length stage reaching the
// block limit, a Get before Finish), each block is compressed on a worker
// as a stream of its own, and the blocks' bits are joined into one stream
// with the combined checksum. Input that fits one block is compressed as
// the one-thread coder does, on the calling thread.
class CBzip2ParallelCompressor final : public CBzip2Coder {
 public:
  // threads 0: as many as the machine has, at most kMaxThreads.
  explicit CBzip2ParallelCompressor(unsigned threads = 0);
  ~CBzip2ParallelCompressor() override;
  HRESULT Reset() override;
  HRESULT Put(const BYTE* data, ULONG length) override;
  HRESULT Get(BYTE* buffer, ULONG size, ULONG* got) override;

  HRESULT InitResult() const { return init_; }
  // Blocks compressed on workers so far in this stream, for the tests.
  size_t BlocksMade() const { return made_; }

  static constexpr unsigned kMaxThreads = 8;
  // The run-length stage's limit for one block.
  static constexpr uint32_t kBlockLimit = 100000u * kBzip2BlockSize100k - 19u;

 private:
  struct Block;
  // Ends the block being filled and hands it to a worker.
  HRESULT Cut();
  // Compresses the blocks handed out, joins them to the output and, when
  // finishing, ends the stream.
  HRESULT Drain(bool finishing);
  HRESULT Append(const BYTE* data, size_t size);
  HRESULT AppendBits(const BYTE* data, uint64_t firstBit, uint64_t endBit);
  HRESULT AppendWord(uint64_t value, unsigned bits);
  void Work();
  void Stop();

  HRESULT init_ = S_OK;
  unsigned threads_;
  // The run-length stage as the library runs it: the pending byte (256 for
  // none), its run and the block's length so far.
  unsigned runByte_ = 256, runLength_ = 0;
  uint32_t blockLength_ = 0;
  std::vector<BYTE> filling_;
  std::vector<std::unique_ptr<Block>> blocks_;  // handed out, not yet joined
  size_t made_ = 0;
  // The joined stream: the header is written, the bits not yet a byte.
  bool headed_ = false;
  uint64_t pendingBits_ = 0;
  unsigned pendingCount_ = 0;
  uint32_t combinedCrc_ = 0;
  // The workers.
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block*> queue_;
  bool stopping_ = false;
};

// Where a CBzip2PieceDecoder puts its output: windows handed out one after
// the other, each filled (in part) before the next is asked for.
class IBzip2Output {
 public:
  // A window of at least one byte; a failure stops the decoding with it.
  virtual HRESULT Window(BYTE** at, ULONG* size) = 0;
  // The first n bytes of the last window now hold output.
  virtual void Produced(ULONG n) = 0;

 protected:
  ~IBzip2Output() = default;
};

// The decompressor with its output handed on as it is made instead of kept.
// Put and Get answer what CBzip2Decompressor's Put and Get(nullptr, 0) answer
// for the same input: the output limit applies where that coder's buffer
// would have had to grow past it, so a stream is refused at the same point.
class CBzip2PieceDecoder {
 public:
  CBzip2PieceDecoder();
  ~CBzip2PieceDecoder();
  CBzip2PieceDecoder(const CBzip2PieceDecoder&) = delete;
  CBzip2PieceDecoder& operator=(const CBzip2PieceDecoder&) = delete;

  HRESULT InitResult() const { return init_; }
  void SetOutputLimit(ULONGLONG bytes) { limit_ = bytes; }
  HRESULT Put(const BYTE* data, ULONG length, IBzip2Output* out);
  HRESULT Get(IBzip2Output* out);
  bool Ended() const { return ended_; }
  ULONGLONG OutputSize() const { return used_; }

 private:
  // The growth rule of the coders' buffer, counted only.
  HRESULT MakeRoom(ULONGLONG step);
  // One library call of the keeping coder, spread over output windows; the
  // library's result, or kWindowFailed with *failure set.
  int Decode(IBzip2Output* out, HRESULT* failure);
  void End();

  static constexpr int kWindowFailed = -1000;
  Bzip2Stream stream_{};
  ULONGLONG capacity_ = 0, used_ = 0, room_ = 0;
  ULONGLONG limit_ = 1ull << 30;
  bool open_ = false, ended_ = false, fresh_ = true;
  HRESULT init_;
};

// The decoder of a stream held whole in memory, its blocks decoded on
// several threads. The blocks are found by their 48-bit magic at any bit
// offset; each is decoded as a stream of its own (with its checksum as the
// stream's) on a worker and must end exactly where the next begins. The
// first block is decoded here by a CBzip2PieceDecoder over the stream's own
// bytes up to where the second begins, so its output is handed on as it is
// made. The blocks' checksums must give the stream's. Whatever is left in
// doubt is left to the one-thread decoder. A few blocks ahead of the one
// handed on are decoded, each held whole until its turn.
class CBzip2BlockDecoder {
 public:
  // The workers; 0: as many as the machine has, at most kMaxThreads.
  explicit CBzip2BlockDecoder(unsigned threads = 0);
  CBzip2BlockDecoder(const CBzip2BlockDecoder&) = delete;
  CBzip2BlockDecoder& operator=(const CBzip2BlockDecoder&) = delete;

  // The output limit of the one-thread decoder: the blocks decode here only
  // while their output stays below half of it.
  void SetOutputLimit(ULONGLONG bytes) { limit_ = bytes; }
  // S_OK: the whole stream was decoded and checked, its output handed to out
  // in order. S_FALSE: the stream is left to the one-thread decoder (one
  // block only, anything odd, damaged or near the limit); the first Handed()
  // bytes went to out, and they are the first bytes that decoder makes of
  // this stream. A failure of out's window is answered as it is.
  HRESULT Decode(const BYTE* data, size_t size, IBzip2Output* out);
  ULONGLONG Handed() const { return handed_; }
  // Blocks decoded on workers and handed on in the last Decode, for the tests.
  size_t BlocksHanded() const { return blocksHanded_; }
  // For the tests: a bit at which a block is also taken to begin.
  void AddFalseStart(uint64_t bit) { falseStarts_.push_back(bit); }

  // The bit offsets at which the block magic stands, in order.
  static std::vector<uint64_t> FindBlockMagics(const BYTE* data, size_t size);

  static constexpr unsigned kMaxThreads = 8;
  // The output of a block decoded here, at most, in block sizes.
  static constexpr unsigned kBlockExpansion = 8;

 private:
  unsigned threads_;
  ULONGLONG limit_ = 1ull << 30;
  ULONGLONG handed_ = 0;
  size_t blocksHanded_ = 0;
  std::vector<uint64_t> falseStarts_;
};

class CBzip2Decompressor final : public CBzip2Coder {
 public:
  CBzip2Decompressor();
  ~CBzip2Decompressor() override;
  HRESULT Reset() override;
  HRESULT Put(const BYTE* data, ULONG length) override;
  HRESULT Get(BYTE* buffer, ULONG size, ULONG* got) override;

  HRESULT InitResult() const { return init_; }

 private:
  void End();
  HRESULT init_;
};
