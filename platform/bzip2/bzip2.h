// Block-sorting compression in the bzip2 format, the stored form of the
// compressed databases: a stream record whose input and output the caller
// points at its buffers, and the calls that move bytes through it, with the
// results and actions of the format's reference library.
#pragma once

#include <cstdint>

// The results.
constexpr int kBzip2Ok = 0;
constexpr int kBzip2RunOk = 1;
constexpr int kBzip2FlushOk = 2;
constexpr int kBzip2FinishOk = 3;
constexpr int kBzip2StreamEnd = 4;
constexpr int kBzip2SequenceError = -1;
constexpr int kBzip2ParamError = -2;
constexpr int kBzip2MemError = -3;
constexpr int kBzip2DataError = -4;
constexpr int kBzip2DataErrorMagic = -5;
constexpr int kBzip2OutbuffFull = -8;

// What a compression call does with the input it is given.
enum class Bzip2Action : int { Run = 0, Flush = 1, Finish = 2 };

// One stream. Before each call the caller sets the input and the room for
// output; after it they tell what is left of either. The library's own
// state is the layer's, made by an Init and freed by the matching End.
struct Bzip2Stream {
  const char* nextIn = nullptr;
  unsigned availIn = 0;
  char* nextOut = nullptr;
  unsigned availOut = 0;
  uint64_t totalOut = 0;  // bytes of output since the Init
  void* state = nullptr;  // null while the stream is not open
};

// Opens a stream for compression: blocks of blockSize100k * 100 000 bytes
// (1 to 9), workFactor 0 to 250 (0 is the library's default of 30).
int Bzip2CompressInit(Bzip2Stream* stream, int blockSize100k, int workFactor);
// kBzip2RunOk, kBzip2FlushOk or kBzip2FinishOk while output is still to
// come for Flush or Finish, kBzip2StreamEnd once Finish has all of it out;
// a negative result on failure.
int Bzip2Compress(Bzip2Stream* stream, Bzip2Action action);
int Bzip2CompressEnd(Bzip2Stream* stream);
// Opens a stream for decompression.
int Bzip2DecompressInit(Bzip2Stream* stream);
// kBzip2Ok while the stream goes on, kBzip2StreamEnd at its end (input
// after it is left in nextIn); kBzip2DataErrorMagic for what is no bzip2
// stream, kBzip2DataError for a damaged one.
int Bzip2Decompress(Bzip2Stream* stream);
int Bzip2DecompressEnd(Bzip2Stream* stream);

// The whole of source as one stream into dest, of *destLength bytes:
// kBzip2Ok with *destLength the stream's length, kBzip2OutbuffFull when it
// does not fit.
int Bzip2CompressBuffer(char* dest, unsigned* destLength, const char* source, unsigned sourceLength,
                        int blockSize100k, int workFactor);
