#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/referencebzip2.h"
#include "storage/compress/bzip2coder.h"
#include "storage/tests/bzip2_helpers.h"

namespace {

using Bytes = std::vector<BYTE>;

using bzip2test::Random;
using bzip2test::WindowedOutput;

Bytes Compress(const Bytes& data, int level) {
  Bytes packed;
  EXPECT_TRUE(referencetest::Bzip2Compress(data, level, &packed));
  return packed;
}

// What the one-thread decoder makes of a stream put whole: its answer and
// the output it handed on before it.
struct Sequential {
  HRESULT hr = S_OK;
  Bytes out;
};

Sequential OneThread(const Bytes& packed, ULONGLONG limit = 1ull << 30) {
  CBzip2PieceDecoder d;
  d.SetOutputLimit(limit);
  WindowedOutput output(4096);
  Sequential s;
  s.hr = packed.empty() ? BZ_E_DATA : d.Put(packed.data(), ULONG(packed.size()), &output);
  ULONGLONG before = 0;
  while (SUCCEEDED(s.hr) && !d.Ended()) {
    before = d.OutputSize();
    s.hr = d.Get(&output);
    if (d.OutputSize() == before) break;
  }
  if (SUCCEEDED(s.hr) && !d.Ended()) s.hr = BZ_E_DATA;
  s.out = output.out;
  return s;
}

// Text-like bytes with runs of many lengths, some longer than a block.
Bytes Mixed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"library ", "parent ", "package ", "deploy ", "\x01\x02", "index "};
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    const uint32_t kind = rng() % 500;
    if (kind == 0) {
      out.insert(out.end(), std::min<size_t>(1 + rng() % 600, n - out.size()), BYTE(rng()));
    } else {
      const char* w = words[kind % 6];
      out.insert(out.end(), w, w + std::min(std::strlen(w), n - out.size()));
    }
  }
  return out;
}

size_t BlockCount(const Bytes& packed) {
  return CBzip2BlockDecoder::FindBlockMagics(packed.data(), packed.size()).size();
}

TEST(Bzip2Blocks, FindsTheMagicAtEveryBitOffset) {
  const uint64_t magic = 0x314159265359ull;
  for (unsigned shift = 0; shift < 8; ++shift) {
    SCOPED_TRACE(shift);
    // 0xFF bytes, the magic from bit 24 + shift on, then 0xFF again.
    Bytes data(16, 0xFF);
    const uint64_t at = 24 + shift;
    for (unsigned i = 0; i < 48; ++i) {
      const uint64_t bit = at + i;
      const BYTE mask = BYTE(0x80u >> (bit & 7));
      if ((magic >> (47 - i)) & 1u) {
        data[size_t(bit >> 3)] |= mask;
      } else {
        data[size_t(bit >> 3)] &= BYTE(~mask);
      }
    }
    EXPECT_EQ(CBzip2BlockDecoder::FindBlockMagics(data.data(), data.size()), std::vector<uint64_t>{at});
    // Cut one bit short of the end, it is not there.
    const size_t whole = size_t((at + 48 + 7) / 8);
    EXPECT_EQ(CBzip2BlockDecoder::FindBlockMagics(data.data(), whole).size(), 1u);
    EXPECT_TRUE(CBzip2BlockDecoder::FindBlockMagics(data.data(), whole - 1).empty());
  }
  const Bytes packed = Compress(Mixed(250000, 1), 1);
  const std::vector<uint64_t> starts = CBzip2BlockDecoder::FindBlockMagics(packed.data(), packed.size());
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0], 32u);  // right after "BZh1"
}

struct Input {
  std::string name;
  Bytes data;
  int level;
  bool severalBlocks = true;
  bool expandsFar = false;  // blocks beyond eight times their size: left to the one-thread decoder
};

TEST(Bzip2Blocks, DecodesAsTheOneThreadDecoder) {
  std::vector<Input> inputs;
  inputs.push_back({"empty", Bytes(), 4, false});
  inputs.push_back({"one byte", Bytes{'x'}, 4, false});
  inputs.push_back({"one block", Mixed(150000, 2), 4, false});
  for (int level = 1; level <= 9; ++level)
    inputs.push_back({"several blocks", Mixed(size_t(level) * 100000 * 5 / 2 + 777, uint32_t(level)), level});
  inputs.push_back({"incompressible", Random(350000, 3), 1});
  inputs.push_back({"incompressible", Random(1000000, 4), 4});
  // Runs of one byte that cross the blocks' ends, and blocks that expand far.
  inputs.push_back({"zeros", Bytes(size_t(10) << 20, 0), 1, true, true});
  Bytes runs = Mixed(120000, 5);
  runs.insert(runs.end(), 500000, 'r');
  const Bytes more = Mixed(200000, 6);
  runs.insert(runs.end(), more.begin(), more.end());
  inputs.push_back({"runs across the blocks' ends", runs, 1});
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name + ", level " + std::to_string(input.level));
    const Bytes packed = Compress(input.data, input.level);
    const Sequential expected = OneThread(packed);
    ASSERT_EQ(expected.hr, S_OK);
    ASSERT_TRUE(expected.out == input.data);
    const size_t blocks = BlockCount(packed);
    EXPECT_EQ(blocks >= 2, input.severalBlocks);
    for (ULONG window : {97u, 65536u}) {
      CBzip2BlockDecoder decoder(3);
      WindowedOutput output(window);
      const HRESULT hr = decoder.Decode(packed.data(), packed.size(), &output);
      if (input.expandsFar) {
        // The first block went on as the one-thread decoder made it.
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(decoder.Handed(), output.out.size());
        EXPECT_GT(output.out.size(), 0u);
        EXPECT_TRUE(std::equal(output.out.begin(), output.out.end(), expected.out.begin()));
      } else if (blocks >= 2) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_TRUE(output.out == expected.out);
        EXPECT_EQ(decoder.Handed(), expected.out.size());
        EXPECT_EQ(decoder.BlocksHanded(), blocks - 1);  // all but the first from workers
      } else {
        // One block or none: the one-thread decoder's work, nothing handed on.
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(decoder.Handed(), 0u);
        EXPECT_TRUE(output.out.empty());
      }
    }
  }
}

TEST(Bzip2Blocks, LeavesAnyDoubtToTheOneThreadDecoder) {
  const Bytes data = Mixed(5 * 100000 + 64321, 7);
  const Bytes packed = Compress(data, 1);
  const std::vector<uint64_t> starts = CBzip2BlockDecoder::FindBlockMagics(packed.data(), packed.size());
  ASSERT_EQ(starts.size(), 6u);  // blocks of 100 000 bytes, the run-length stage taking a few
  auto flipped = [&](uint64_t bit) {
    Bytes b = packed;
    b[size_t(bit >> 3)] ^= BYTE(0x80u >> (bit & 7));
    return b;
  };
  Bytes followed = packed;
  followed.push_back(0);
  Bytes twoStreams = packed;
  const Bytes second = Compress(Mixed(300000, 8), 1);
  twoStreams.insert(twoStreams.end(), second.begin(), second.end());
  Bytes emptyAfter = packed;
  const Bytes empty = Compress(Bytes(), 1);
  emptyAfter.insert(emptyAfter.end(), empty.begin(), empty.end());
  struct Case {
    std::string name;
    Bytes input;
    size_t blocksHanded;
    std::vector<uint64_t> falseStarts;
    ULONGLONG limit = 1ull << 30;
  };
  const std::vector<Case> cases = {
      {"the first block damaged", flipped(starts[0] + 2000), 0, {}},
      {"a block's checksum damaged", flipped(starts[3] + 60), 2, {}},
      {"a later block damaged", flipped(starts[4] + 5000), 3, {}},
      {"the stream's checksum damaged", flipped(packed.size() * 8 - 20), 5, {}},
      {"cut short", Bytes(packed.begin(), packed.end() - 7), 0, {}},
      {"cut inside the last block", Bytes(packed.begin(), packed.begin() + std::ptrdiff_t(starts[5] / 8 + 100)), 0,
       {}},
      {"followed by a byte", followed, 0, {}},
      {"followed by a second stream", twoStreams, 4, {}},
      {"followed by an empty stream", emptyAfter, 4, {}},
      {"a false block start in the first block", packed, 0, {starts[0] + 3333}},
      {"a false block start in a later block", packed, 1, {starts[2] + 777}},
      {"a false block start in the last block", packed, 4, {starts[5] + 999}},
      {"an output limit below twice the output", packed, 4, {}, data.size() * 2 - 1},
      {"an output limit below the output", packed, 0, {}, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sequential expected = OneThread(c.input, c.limit);
    CBzip2BlockDecoder decoder(4);
    decoder.SetOutputLimit(c.limit);
    for (const uint64_t bit : c.falseStarts) decoder.AddFalseStart(bit);
    WindowedOutput output(1000);
    EXPECT_EQ(decoder.Decode(c.input.data(), c.input.size(), &output), S_FALSE);
    // What went on is what the one-thread decoder makes first.
    EXPECT_EQ(decoder.Handed(), output.out.size());
    // The blocks of workers handed on before the doubt.
    EXPECT_EQ(decoder.BlocksHanded(), c.blocksHanded);
    ASSERT_LE(output.out.size(), expected.out.size());
    EXPECT_TRUE(std::equal(output.out.begin(), output.out.end(), expected.out.begin()));
  }
  // The cases the one-thread decoder refuses are refused there.
  EXPECT_EQ(OneThread(flipped(starts[4] + 5000)).hr, BZ_E_DATA);
  EXPECT_EQ(OneThread(followed).hr, BZ_E_DATA);
  EXPECT_EQ(OneThread(packed, 300000).hr, BZ_E_MEMORY);
  // A false start that is in fact the stream's own leaves it decoded here.
  CBzip2BlockDecoder same(2);
  same.AddFalseStart(starts[3]);
  WindowedOutput output(4096);
  EXPECT_EQ(same.Decode(packed.data(), packed.size(), &output), S_OK);
  EXPECT_TRUE(output.out == data);
}

TEST(Bzip2Blocks, AWindowThatCannotBeHadStopsTheDecoding) {
  const Bytes data = Mixed(350000, 9);
  const Bytes packed = Compress(data, 1);
  for (int failAfter : {1, 40, 200}) {  // in the first block, and in one from a worker
    SCOPED_TRACE(failAfter);
    CBzip2BlockDecoder decoder(2);
    WindowedOutput output(1000, failAfter);
    EXPECT_EQ(decoder.Decode(packed.data(), packed.size(), &output), E_ABORT);
    EXPECT_TRUE(std::equal(output.out.begin(), output.out.end(), data.begin()));
  }
  CBzip2BlockDecoder decoder;
  EXPECT_EQ(decoder.Decode(packed.data(), packed.size(), nullptr), E_INVALIDARG);
  const BYTE junk[] = "not a bzip2 stream at all, only text";
  WindowedOutput output(4096);
  EXPECT_EQ(decoder.Decode(junk, sizeof junk, &output), S_FALSE);
  EXPECT_EQ(decoder.Handed(), 0u);
}

}  // namespace
