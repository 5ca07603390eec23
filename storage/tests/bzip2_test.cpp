#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/com/comptr.h"
#include "storage/bzip2coder.h"

namespace {

using Bytes = std::vector<BYTE>;

// Text-like data with some repetition, so both coders have work to do.
Bytes Sample(size_t n) {
  std::mt19937 rng(5);
  const char* words[] = {"library ", "parent ", "package ", "deploy ", "\x01\x02", "index "};
  Bytes out;
  while (out.size() < n) {
    const char* w = words[rng() % 6];
    out.insert(out.end(), w, w + std::strlen(w));
    if (rng() % 7 == 0) out.push_back(BYTE(rng()));
  }
  out.resize(n);
  return out;
}

// Drains a coder in chunks of the given size.
Bytes Drain(IStreamCoder* coder, ULONG chunk) {
  Bytes out;
  std::vector<BYTE> buffer(chunk);
  for (;;) {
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
  for (size_t at = 0; at < data.size(); at += putSize)
    EXPECT_EQ(c->Put(data.data() + at, ULONG(std::min(putSize, data.size() - at))), S_OK);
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
    EXPECT_TRUE(d->Ended());
  }
}

TEST(Bzip2, GetBeforeFinishFlushesWhatWasPut) {
  auto c = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
  const Bytes first = Sample(5000), second = Sample(7000);
  ASSERT_EQ(c->Put(first.data(), ULONG(first.size())), S_OK);
  Bytes packed = Drain(c.Get(), 1000);
  EXPECT_FALSE(packed.empty());
  ASSERT_EQ(c->Put(second.data(), ULONG(second.size())), S_OK);
  c->Finish();
  const Bytes rest = Drain(c.Get(), 1000);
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
         Bytes b = packed;
         b.push_back(0);
         return b;
       }(), BZ_E_DATA, true},
      {"a second stream after the first", [&] {
         Bytes b = packed;
         b.insert(b.end(), packed.begin(), packed.end());
         return b;
       }(), BZ_E_DATA, true},
      {"damaged block", [&] {
         Bytes b = packed;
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
  EXPECT_EQ(d->Put(packed.data(), ULONG(packed.size())), BZ_E_MEMORY);
  EXPECT_LE(d->OutputSize(), (10u << 20) + 1024);
}

std::string TempPath(const char* name) {
  return (std::string(::testing::TempDir()) + "/bz-" + std::to_string(getpid()) + "-") + name;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(Bzip2, InteroperatesWithTheBzip2Tool) {
  const Bytes data = Sample(200000);
  const std::string ours = TempPath("ours.bz2"), theirs = TempPath("theirs");
  WriteFile(ours, Compress(data, 50000));
  ASSERT_EQ(std::system(("bzip2 -d -k -c " + ours + " > " + ours + ".out").c_str()), 0);
  EXPECT_EQ(ReadFile(ours + ".out"), data);

  WriteFile(theirs, data);
  ASSERT_EQ(std::system(("bzip2 -4 -k -c " + theirs + " > " + theirs + ".bz2").c_str()), 0);
  const Bytes packed = ReadFile(theirs + ".bz2");
  auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  ASSERT_EQ(d->Put(packed.data(), ULONG(packed.size())), S_OK);
  EXPECT_EQ(Drain(d.Get(), 8192), data);
  for (const auto& p : {ours, ours + ".out", theirs, theirs + ".bz2"}) std::remove(p.c_str());
}

}  // namespace
