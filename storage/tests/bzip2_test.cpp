/*
 * Checks the bzip2 compressor and two decompressors: one that keeps its output until it is read,
 * and one that hands it on through windows the caller supplies. Data from Sample goes through Put,
 * Finish and Drain in deliberately uneven sizes, so the results cannot depend on how calls split
 * the stream. The keeping decompressor is tested first, also against the bzip2 command, and then
 * serves as the reference that the piece decoder must match in result, end state and output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/com/comptr.h"
#include "platform/testing/files.h"
#include "storage/compress/bzip2coder.h"
#include "storage/tests/bzip2_helpers.h"

namespace {

using Bytes = std::vector<BYTE>;

// Text-like data with some repetition, so both coders have work to do.
Bytes Sample(size_t n) {
  // The fixed seed makes each call give the same bytes, so a shorter sample is a prefix of a
  // longer one and failures repeat.
  std::mt19937 rng(5);
  const char* words[] = {"library ", "parent ", "package ", "deploy ", "\x01\x02", "index "};
  Bytes out;
  while (out.size() < n) {
    const char* w = words[rng() % 6];
    out.insert(out.end(), w, w + std::strlen(w));
    if (rng() % 7 == 0) out.push_back(BYTE(rng()));
  }
  // The last word can run past n, so the surplus is cut off.
  out.resize(n);
  return out;
}

// Drains a coder in chunks of the given size.
Bytes Drain(IStreamCoder* coder, ULONG chunk) {
  // The chunk must be above zero: for a size of 0, Get reports how much is waiting and copies
  // nothing, so the loop would take bytes that were never delivered.
  Bytes out;
  std::vector<BYTE> buffer(chunk);
  for (;;) {
    // Reset for each call, so a Get that fails without writing a count ends the loop.
    ULONG got = 0;
    EXPECT_EQ(coder->Get(buffer.data(), chunk, &got), S_OK);
    if (got == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
  }
  return out;
}

Bytes Compress(const Bytes& data, size_t putSize) {
  auto c = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
  EXPECT_EQ(c->InitResult(), S_OK);
  // The last slice is whatever remains: 300001 bytes in slices of 7777 end with one of 4475.
  // putSize must not be zero, or the loop would not advance.
  for (size_t at = 0; at < data.size(); at += putSize)
    EXPECT_EQ(c->Put(data.data() + at, ULONG(std::min(putSize, data.size() - at))), S_OK);
  // Finish has to come before the draining; without it Get flushes what it has but the stream gets
  // no end.
  c->Finish();
  return Drain(c.Get(), 4093);
}

TEST(Bzip2, RoundTripThroughOddSizedCalls) {
  const Bytes data = Sample(300001);
  for (size_t putSize : {size_t(1) << 20, size_t(7777), size_t(333)}) {
    const Bytes packed = Compress(data, putSize);
    ASSERT_GT(packed.size(), 10u);
    EXPECT_EQ(packed[0], 'B');
    auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
    for (size_t at = 0; at < packed.size(); at += 999)
      ASSERT_EQ(d->Put(packed.data() + at, ULONG(std::min<size_t>(999, packed.size() - at))), S_OK);
    EXPECT_EQ(Drain(d.Get(), 65537), data) << "put size " << putSize;
    // The end of the stream has been recognised, which the right output alone would not show.
    EXPECT_TRUE(d->Ended());
  }
}

TEST(Bzip2, GetBeforeFinishFlushesWhatWasPut) {
  auto c = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
  const Bytes first = Sample(5000), second = Sample(7000);
  ASSERT_EQ(c->Put(first.data(), ULONG(first.size())), S_OK);
  // No Finish has been called, so this Get must push out the block in progress. The compressor
  // then has to accept more input and go on with the same stream.
  Bytes packed = Drain(c.Get(), 1000);
  EXPECT_FALSE(packed.empty());
  ASSERT_EQ(c->Put(second.data(), ULONG(second.size())), S_OK);
  c->Finish();
  const Bytes rest = Drain(c.Get(), 1000);
  // The two drained parts form one stream only when joined in this order.
  packed.insert(packed.end(), rest.begin(), rest.end());
  auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  ASSERT_EQ(d->Put(packed.data(), ULONG(packed.size())), S_OK);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(Drain(d.Get(), 4096), both);
}

TEST(Bzip2, GetOfSizeZeroOnlyReports) {
  const Bytes data = Sample(10000);
  const Bytes packed = Compress(data, data.size());
  auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  ASSERT_EQ(d->Put(packed.data(), ULONG(packed.size())), S_OK);
  ULONG ready = 0;
  ASSERT_EQ(d->Get(nullptr, 0, &ready), S_OK);
  EXPECT_EQ(ready, data.size());
  // Asking twice gives the same figure, so the query consumes nothing and the drain below still
  // finds all the data.
  ASSERT_EQ(d->Get(nullptr, 0, &ready), S_OK);
  EXPECT_EQ(ready, data.size());
  EXPECT_EQ(Drain(d.Get(), 100), data);
}

TEST(Bzip2, DecompressorRefusals) {
  const Bytes packed = Compress(Sample(20000), 20000);
  struct Case {
    const char* name;
    Bytes input;
    HRESULT putResult;
    bool ended;
  } cases[] = {
      {"not bzip2 at all", Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}), BZ_E_MAGIC, false},
      {"a stream cut short", Bytes(packed.begin(), packed.end() - 20), S_OK, false},
      {"trailing bytes after the end", [&] {
         // The extra byte makes Put fail although the stream before it was complete, so Ended is
         // true beside a failure.
         Bytes b = packed;
         b.push_back(0);
         return b;
       }(), BZ_E_DATA, true},
      {"a second stream after the first", [&] {
         // The bzip2 command accepts streams joined end to end, but this decompressor takes
         // exactly one.
         Bytes b = packed;
         b.insert(b.end(), packed.begin(), packed.end());
         return b;
       }(), BZ_E_DATA, true},
      {"damaged block", [&] {
         Bytes b = packed;
         // Byte 40 lies past the stream header and the first block's signature and checksum, so
         // the damage falls inside the block.
         b[40] ^= 0x55;
         return b;
       }(), BZ_E_DATA, false},
  };
  for (const auto& c : cases) {
    auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
    EXPECT_EQ(d->Put(c.input.data(), ULONG(c.input.size())), c.putResult) << c.name;
    if (SUCCEEDED(c.putResult)) Drain(d.Get(), 4096);
    EXPECT_EQ(d->Ended(), c.ended) << c.name;
  }
  auto fresh = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  BYTE b[4];
  ULONG got = 7;
  EXPECT_EQ(fresh->Get(b, 4, &got), BZ_E_SEQUENCE);
  EXPECT_EQ(fresh->Put(nullptr, 0), S_OK);
}

TEST(Bzip2, OutputLimitStopsABomb) {
  // 100 MiB of zeros compress to a few hundred bytes.
  auto c = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
  const Bytes zeros(1 << 20, 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(c->Put(zeros.data(), ULONG(zeros.size())), S_OK);
  c->Finish();
  const Bytes packed = Drain(c.Get(), 65536);
  ASSERT_LT(packed.size(), 10000u);
  auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  d->SetOutputLimit(10 << 20);
  // The limit already stops Put, so the expansion happens while input is taken in and not when
  // output is read.
  EXPECT_EQ(d->Put(packed.data(), ULONG(packed.size())), BZ_E_MEMORY);
  // The limit is not exact: the output may pass it by up to 1024 bytes, which a caller sizing
  // memory has to allow for.
  EXPECT_LE(d->OutputSize(), (10u << 20) + 1024);
}

// The process id keeps test runs that share the temporary directory from using each other's files.
std::string TempPath(const char* name) {
  return (std::string(::testing::TempDir()) + "/bz-" + std::to_string(getpid()) + "-") + name;
}

void WriteFile(const std::string& path, const Bytes& b) {
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before a command reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(Bzip2, InteroperatesWithTheBzip2Tool) {
  const Bytes data = Sample(200000);
  const std::string ours = TempPath("ours.bz2"), theirs = TempPath("theirs");
  WriteFile(ours, Compress(data, 50000));
  ASSERT_EQ(std::system(("bzip2 -d -k -c " + ours + " > " + ours + ".out").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(ours + ".out"), data);

  WriteFile(theirs, data);
  // Option -4 selects blocks of 400000 bytes, so the decompressor must take the block size from
  // the stream.
  ASSERT_EQ(std::system(("bzip2 -4 -k -c " + theirs + " > " + theirs + ".bz2").c_str()), 0);
  const Bytes packed = testsupport::ReadFileBytes(theirs + ".bz2");
  auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  ASSERT_EQ(d->Put(packed.data(), ULONG(packed.size())), S_OK);
  EXPECT_EQ(Drain(d.Get(), 8192), data);
  for (const auto& p : {ours, ours + ".out", theirs, theirs + ".bz2"}) std::remove(p.c_str());
}


using bzip2test::WindowedOutput;

// What the keeping decompressor answers for the input put in pieces, with
// the Get loop of a reader that drains it.
struct Outcome {
  HRESULT hr = S_OK;
  bool ended = false;
  Bytes out;
};

Outcome Keeping(const Bytes& packed, ULONG piece, ULONGLONG limit) {
  auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  d->SetOutputLimit(limit);
  Outcome o;
  for (size_t at = 0; at < packed.size() && SUCCEEDED(o.hr); at += piece)
    o.hr = d->Put(packed.data() + at, ULONG(std::min<size_t>(piece, packed.size() - at)));
  ULONGLONG before = 0;
  // Each Get lets the decoder go on with input it already has. The loop also ends when the output
  // stops growing, or a stream cut short would keep it running for ever.
  do {
    if (FAILED(o.hr)) break;
    before = d->OutputSize();
    ULONG ready = 0;
    o.hr = d->Get(nullptr, 0, &ready);
  } while (!d->Ended() && d->OutputSize() > before);
  o.ended = d->Ended();
  // The output is kept only on success, so after a failure the two decoders are compared by result
  // and end state, not by how much each had delivered.
  if (SUCCEEDED(o.hr)) o.out = Drain(d.Get(), 65536);
  return o;
}

Outcome Pieces(const Bytes& packed, ULONG piece, ULONGLONG limit, ULONG window) {
  CBzip2PieceDecoder d;
  EXPECT_EQ(d.InitResult(), S_OK);
  d.SetOutputLimit(limit);
  WindowedOutput output(window);
  Outcome o;
  for (size_t at = 0; at < packed.size() && SUCCEEDED(o.hr); at += piece)
    o.hr = d.Put(packed.data() + at, ULONG(std::min<size_t>(piece, packed.size() - at)), &output);
  ULONGLONG before = 0;
  do {
    if (FAILED(o.hr)) break;
    before = d.OutputSize();
    o.hr = d.Get(&output);
  } while (!d.Ended() && d.OutputSize() > before);
  o.ended = d.Ended();
  if (SUCCEEDED(o.hr)) o.out = output.out;
  // Checked for failed runs too: the size counts exactly the bytes that reached the output, even
  // when a limit or damage stopped the decoding.
  EXPECT_EQ(d.OutputSize(), output.out.size());
  return o;
}

TEST(Bzip2, ThePieceDecoderAnswersAsTheKeepingOne) {
  // Runs of one byte expand far beyond their compressed size.
  Bytes data = Sample(300000);
  data.insert(data.end(), 200000, 'x');
  const Bytes tail = Sample(90000);
  data.insert(data.end(), tail.begin(), tail.end());
  auto c = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
  ASSERT_EQ(c->Put(data.data(), ULONG(data.size())), S_OK);
  c->Finish();
  const Bytes packed = Drain(c.Get(), 65536);
  Bytes followed = packed;
  followed.push_back(0);
  // Losing ten bytes takes away the stream's closing checksum, so the end cannot be recognised.
  const Bytes cut(packed.begin(), packed.end() - 10);
  Bytes damaged = packed;
  damaged[damaged.size() / 2] ^= 0x10;
  const ULONGLONG size = data.size();
  struct Case {
    const char* name;
    const Bytes* input;
    ULONGLONG limit;
  } cases[] = {
      {"whole", &packed, 1ull << 30},
      {"followed by a byte", &followed, 1ull << 30},
      {"cut short", &cut, 1ull << 30},
      {"damaged", &damaged, 1ull << 30},
      {"a limit far below", &packed, 100000},
      {"a limit just below", &packed, size - 1},
      {"a limit of the size", &packed, size},
      {"a limit 600 above", &packed, size + 600},
      {"a limit 1100 above", &packed, size + 1100},
  };
  for (const auto& c : cases) {
    for (ULONG piece : {65535u, 1000u}) {
      // The reference is made once per piece size, and none of the window sizes may change the
      // answer.
      const Outcome expected = Keeping(*c.input, piece, c.limit);
      for (ULONG window : {97u, 777u, 262144u}) {
        SCOPED_TRACE(std::string(c.name) + ", piece " + std::to_string(piece) + ", window " + std::to_string(window));
        const Outcome got = Pieces(*c.input, piece, c.limit, window);
        EXPECT_EQ(got.hr, expected.hr);
        EXPECT_EQ(got.ended, expected.ended);
        EXPECT_TRUE(got.out == expected.out);
      }
    }
  }
  // Compares with the original data as well, since two decoders that agree could still both be
  // wrong.
  EXPECT_EQ(Keeping(packed, 65535, 1ull << 30).out, data);
}

TEST(Bzip2, ThePieceDecodersRefusals) {
  CBzip2PieceDecoder d;
  WindowedOutput output(4096);
  EXPECT_EQ(d.Get(&output), BZ_E_SEQUENCE);  // nothing put yet
  const BYTE junk[] = {'n', 'o', 't', ' ', 'b', 'z'};
  EXPECT_EQ(d.Put(junk, sizeof junk, &output), BZ_E_MAGIC);
  // The argument check still answers after the decoder has failed on its input.
  EXPECT_EQ(d.Put(nullptr, 4, &output), E_INVALIDARG);
  // A window that cannot be had stops the decoding with its failure.
  auto c = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
  const Bytes data = Sample(50000);
  ASSERT_EQ(c->Put(data.data(), ULONG(data.size())), S_OK);
  c->Finish();
  const Bytes packed = Drain(c.Get(), 65536);
  CBzip2PieceDecoder e;
  // Windows 0 to 2 are granted with 1000 bytes each and the fourth request fails, so exactly 3000
  // bytes arrive before E_ABORT comes back unchanged.
  WindowedOutput failing(1000, 3);
  EXPECT_EQ(e.Put(packed.data(), ULONG(packed.size()), &failing), E_ABORT);
  EXPECT_EQ(failing.out.size(), 3000u);
}

}  // namespace
