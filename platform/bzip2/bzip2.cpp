#include "platform/bzip2/bzip2.h"

#include <bzlib.h>

#include <new>

static_assert(kBzip2Ok == BZ_OK && kBzip2RunOk == BZ_RUN_OK && kBzip2FlushOk == BZ_FLUSH_OK &&
              kBzip2FinishOk == BZ_FINISH_OK && kBzip2StreamEnd == BZ_STREAM_END);
static_assert(kBzip2SequenceError == BZ_SEQUENCE_ERROR && kBzip2ParamError == BZ_PARAM_ERROR &&
              kBzip2MemError == BZ_MEM_ERROR && kBzip2DataError == BZ_DATA_ERROR &&
              kBzip2DataErrorMagic == BZ_DATA_ERROR_MAGIC && kBzip2OutbuffFull == BZ_OUTBUFF_FULL);
static_assert(int(Bzip2Action::Run) == BZ_RUN && int(Bzip2Action::Flush) == BZ_FLUSH &&
              int(Bzip2Action::Finish) == BZ_FINISH);

// A library built without its own error handler calls this on an internal
// inconsistency; the failing call's result is answered instead.
extern "C" void bz_internal_error(int) {}

namespace {

bz_stream* Record(Bzip2Stream* stream) { return stream ? static_cast<bz_stream*>(stream->state) : nullptr; }

// The caller's buffers into the library's record, around one call.
void Give(const Bzip2Stream& stream, bz_stream* record) {
  record->next_in = const_cast<char*>(stream.nextIn);
  record->avail_in = stream.availIn;
  record->next_out = stream.nextOut;
  record->avail_out = stream.availOut;
}

void Take(const bz_stream& record, Bzip2Stream* stream) {
  stream->nextIn = record.next_in;
  stream->availIn = record.avail_in;
  stream->nextOut = record.next_out;
  stream->availOut = record.avail_out;
  stream->totalOut = (uint64_t(record.total_out_hi32) << 32) | record.total_out_lo32;
}

template <typename Init>
int Open(Bzip2Stream* stream, Init init) {
  if (!stream || stream->state) return kBzip2ParamError;
  auto* record = new (std::nothrow) bz_stream{};
  if (!record) return kBzip2MemError;
  const int result = init(record);
  if (result != BZ_OK) {
    delete record;
    return result;
  }
  stream->state = record;
  Take(*record, stream);
  return result;
}

template <typename Call>
int Run(Bzip2Stream* stream, Call call) {
  bz_stream* record = Record(stream);
  if (!record) return kBzip2ParamError;
  Give(*stream, record);
  const int result = call(record);
  Take(*record, stream);
  return result;
}

template <typename End>
int Close(Bzip2Stream* stream, End end) {
  bz_stream* record = Record(stream);
  if (!record) return kBzip2ParamError;
  const int result = end(record);
  delete record;
  stream->state = nullptr;
  return result;
}

}  // namespace

int Bzip2CompressInit(Bzip2Stream* stream, int blockSize100k, int workFactor) {
  return Open(stream, [&](bz_stream* r) { return BZ2_bzCompressInit(r, blockSize100k, 0, workFactor); });
}

int Bzip2Compress(Bzip2Stream* stream, Bzip2Action action) {
  return Run(stream, [&](bz_stream* r) { return BZ2_bzCompress(r, int(action)); });
}

int Bzip2CompressEnd(Bzip2Stream* stream) { return Close(stream, BZ2_bzCompressEnd); }

int Bzip2DecompressInit(Bzip2Stream* stream) {
  return Open(stream, [](bz_stream* r) { return BZ2_bzDecompressInit(r, 0, 0); });
}

int Bzip2Decompress(Bzip2Stream* stream) { return Run(stream, BZ2_bzDecompress); }

int Bzip2DecompressEnd(Bzip2Stream* stream) { return Close(stream, BZ2_bzDecompressEnd); }

int Bzip2CompressBuffer(char* dest, unsigned* destLength, const char* source, unsigned sourceLength,
                        int blockSize100k, int workFactor) {
  return BZ2_bzBuffToBuffCompress(dest, destLength, const_cast<char*>(source), sourceLength, blockSize100k, 0,
                                  workFactor);
}
