/*
 * Holds the multi-threaded compressor to the exact bytes the one-thread compressor writes. Stream
 * drives either coder through the same Put, Get and Finish calls and Drain empties it, so a
 * difference in the bytes can come only from the coders. Inputs come from a table of named cases,
 * many of them sized around the block limit, and the parameterized test picks its case by index.
 * The other tests look at which blocks go to workers, flushes before Finish, the output limit and
 * a Put without data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "storage/compress/bzip2coder.h"
#include "storage/tests/bzip2_helpers.h"

namespace {

using Bytes = std::vector<BYTE>;
// Taken from the coder itself, so the inputs built from it still meet the block boundary if the
// limit changes.
constexpr size_t kLimit = CBzip2ParallelCompressor::kBlockLimit;

// Calls Get until it hands over zero bytes. got is reset on each turn, so a Get that fails without
// setting it also ends the loop, after the failure is recorded.
Bytes Drain(IStreamCoder* coder) {
  Bytes out;
  Bytes piece(65536);
  for (;;) {
    ULONG got = 0;
    EXPECT_EQ(coder->Get(piece.data(), ULONG(piece.size()), &got), S_OK);
    if (got == 0) break;
    out.insert(out.end(), piece.begin(), piece.begin() + got);
  }
  return out;
}

// The calls of a stream: Put pieces of putSize, a Get (a flush) after each
// offset of flushes, Finish, then the whole output.
Bytes Stream(IStreamCoder* coder, const Bytes& data, size_t putSize, const std::vector<size_t>& flushes = {}) {
  Bytes out;
  size_t at = 0;
  std::vector<size_t> stops = flushes;
  // The data's end is the last stop, so the bytes after the last flush are put as well. Offsets
  // must ascend; a repeated one puts nothing and only drains again.
  stops.push_back(data.size());
  for (const size_t stop : stops) {
    while (at < stop) {
      const size_t n = std::min(putSize, stop - at);
      EXPECT_EQ(coder->Put(data.data() + at, ULONG(n)), S_OK);
      at += n;
    }
    // At the full size the loop ends without a Get, so Finish directly follows the last Put.
    if (stop == data.size()) break;
    const Bytes flushed = Drain(coder);
    out.insert(out.end(), flushed.begin(), flushed.end());
  }
  coder->Finish();
  const Bytes rest = Drain(coder);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes OneThread(const Bytes& data, size_t putSize, const std::vector<size_t>& flushes = {}) {
  auto coder = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
  return Stream(coder.Get(), data, putSize, flushes);
}

// Text-like bytes with runs of every length the run-length stage treats
// apart (1 to 3, 4 to 255, longer than 255).
Bytes Mixed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    const uint32_t kind = rng() % 10;
    // Kind 0, about one draw in ten, gives a run of 1 to 700 bytes with a value from 0 to 39.
    // Kinds 1 and 2 give runs of 1 to 4 and the rest single bytes, with values from 60 to 99.
    // Neighbouring draws can pick the same value and join into a longer run.
    const BYTE b = BYTE(rng() % 40 + (kind == 0 ? 0 : 60));
    const size_t run = kind == 0 ? 1 + rng() % 700 : (kind < 3 ? 1 + rng() % 4 : 1);
    out.insert(out.end(), std::min(run, n - out.size()), b);
  }
  return out;
}

using bzip2test::Random;

// Varied bytes (no runs: each adds one to the block) with a run of `run`
// bytes starting `before` bytes ahead of the block limit.
Bytes RunAtTheLimit(size_t before, size_t run, size_t total) {
  std::mt19937 rng(uint32_t(before * 1000 + run));
  Bytes out(total);
  for (size_t i = 0; i < total; ++i) {
    out[i] = BYTE('a' + rng() % 20);
    // A byte equal to the one before it becomes 'a', or 'b' if it was 'a', so no run arises by
    // chance. The letters stop at 't', so the 'z' run keeps its exact length.
    if (i > 0 && out[i] == out[i - 1]) out[i] = out[i] == 'a' ? 'b' : 'a';
  }
  // With before 3 and run 5, 'z' fills kLimit - 3 up to kLimit + 2: three bytes ahead of the limit
  // and two past it. Both ends are clamped to total, so a short input is never overrun.
  const size_t start = std::min(total, kLimit - before);
  std::fill(out.begin() + std::ptrdiff_t(start), out.begin() + std::ptrdiff_t(std::min(total, start + run)), 'z');
  return out;
}

struct Case {
  std::string name;
  std::function<Bytes()> make;
  bool everyWay = true;  // with one and with several threads, in large and small puts
};

const std::vector<Case>& Cases() {
  // Built once, on first use, so the index range of the instantiation and the lookup in the test
  // see the same table. Entries hold functions, not data, and an input exists only while its test
  // runs.
  static const std::vector<Case> cases = [] {
    std::vector<Case> c;
    c.push_back({"Empty", [] { return Bytes(); }});
    c.push_back({"OneByte", [] { return Bytes{'x'}; }});
    c.push_back({"OneBlockOfText", [] { return Mixed(100000, 1); }});
    c.push_back({"MixedSeveralBlocks", [] { return Mixed(3 * kLimit + 12345, 2); }});
    c.push_back({"Incompressible", [] { return Random(2 * kLimit + 777, 3); }});
    c.push_back({"Zeros", [] { return Bytes(size_t(1) << 20, 0); }});
    c.push_back({"RunsOfSixSeveralBlocks", [] {
                   Bytes b;
                   for (int i = 0; b.size() < 2 * kLimit; ++i) b.insert(b.end(), 6, BYTE(i % 2 ? 'q' : i % 251));
                   return b;
                 }});
    c.push_back({"AllByteValuesRepeated", [] {
                   Bytes b;
                   // The run length shifts by one each round, so a value meets all lengths from 1
                   // to 5: value 3 has 4 bytes in round 0, 5 in round 1 and 1 in round 2.
                   for (int round = 0; round < 5000; ++round)
                     for (int v = 0; v < 256; ++v) b.insert(b.end(), size_t(1 + (v + round) % 5), BYTE(v));
                   return b;
                 }});
    for (const size_t size : {kLimit - 1, kLimit, kLimit + 1, 2 * kLimit, 2 * kLimit + 1})
      c.push_back({"VariedBytesOf" + std::to_string(size), [size] { return RunAtTheLimit(0, 0, size); }});
    for (const size_t before : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(6), size_t(300)})
      for (const size_t run : {size_t(2), size_t(3), size_t(4), size_t(5), size_t(255), size_t(256), size_t(1000)})
        c.push_back({"RunOf" + std::to_string(run) + "From" + std::to_string(before) + "BeforeTheLimit",
                     [before, run] { return RunAtTheLimit(before, run, kLimit + 5000); }, false});
    return c;
  }();
  return cases;
}

class Bzip2ParallelCase : public ::testing::TestWithParam<size_t> {};

TEST_P(Bzip2ParallelCase, WritesTheOneThreadCodersBytes) {
  const Case& c = Cases()[GetParam()];
  const Bytes data = c.make();
  // Always made with large puts, so the comparison also demands that the cutting into puts leaves
  // no trace in the output.
  const Bytes expected = OneThread(data, size_t(1) << 20);
  for (const unsigned threads : {1u, 4u}) {
    for (const size_t putSize : {size_t(1) << 20, size_t(7777)}) {
      // Cases without everyWay run once, with four threads and large puts.
      if (!c.everyWay && (threads == 1 || putSize == 7777)) continue;
      auto coder = ComPtr<CBzip2ParallelCompressor>::Adopt(new CBzip2ParallelCompressor(threads));
      ASSERT_EQ(coder->InitResult(), S_OK);
      EXPECT_EQ(Stream(coder.Get(), data, putSize), expected)
          << c.name << ", " << data.size() << " bytes, " << threads << " threads, puts of " << putSize;
    }
  }
}

// The case names become test names, so they must be unique and keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(Inputs, Bzip2ParallelCase, ::testing::Range(size_t(0), Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].name; });

TEST(Bzip2Parallel, SeveralBlocksGoToWorkersAndOneStaysHere) {
  auto coder = ComPtr<CBzip2ParallelCompressor>::Adopt(new CBzip2ParallelCompressor(4));
  const Bytes many = Random(4 * kLimit, 7);
  const Bytes packed = Stream(coder.Get(), many, 65536);
  // The last block is the one left when Finish comes.
  EXPECT_GE(coder->BlocksMade(), 3u);
  // Decoding gives a check that does not rest on the one-thread compressor.
  auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  ASSERT_EQ(d->Put(packed.data(), ULONG(packed.size())), S_OK);
  EXPECT_TRUE(d->Ended());
  EXPECT_EQ(Drain(d.Get()), many);

  // A Put after Finish starts a new stream; a small one is made here.
  const Bytes few = Mixed(5000, 8);
  EXPECT_EQ(Stream(coder.Get(), few, 1000), OneThread(few, 1000));
  EXPECT_EQ(coder->BlocksMade(), 0u);
}

TEST(Bzip2Parallel, AGetBeforeFinishFlushesAsTheOneThreadCoderDoes) {
  const Bytes data = Mixed(3 * kLimit, 9);
  // The offsets cover a flush before any data, flushes just short of and just past the block
  // limit, and two in a row with nothing put between them.
  const std::vector<std::vector<size_t>> flushes = {
      {0}, {1000}, {kLimit - 2, kLimit + 40}, {kLimit + 100, 2 * kLimit + 3, 2 * kLimit + 3}, {data.size()}};
  for (const auto& at : flushes) {
    auto coder = ComPtr<CBzip2ParallelCompressor>::Adopt(new CBzip2ParallelCompressor(3));
    EXPECT_EQ(Stream(coder.Get(), data, 10000, at), OneThread(data, 10000, at)) << "first flush at " << at[0];
  }
}

TEST(Bzip2Parallel, OutputPastTheLimitIsRefused) {
  auto coder = ComPtr<CBzip2ParallelCompressor>::Adopt(new CBzip2ParallelCompressor(2));
  coder->SetOutputLimit(100000);
  const Bytes data = Random(3 * kLimit, 11);
  // The Put itself succeeds; the refusal is reported by Get, even when no buffer is offered.
  ASSERT_EQ(coder->Put(data.data(), ULONG(data.size())), S_OK);
  coder->Finish();
  ULONG got = 0;
  EXPECT_EQ(coder->Get(nullptr, 0, &got), BZ_E_MEMORY);
  EXPECT_LE(coder->OutputSize(), 100000u);
}

TEST(Bzip2Parallel, RefusesAPutWithoutData) {
  auto coder = ComPtr<CBzip2ParallelCompressor>::Adopt(new CBzip2ParallelCompressor(2));
  EXPECT_EQ(coder->Put(nullptr, 5), E_INVALIDARG);
  EXPECT_EQ(coder->Put(nullptr, 0), S_OK);
}

}  // namespace
