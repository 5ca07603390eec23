#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bzip2/bzip2.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Every byte value, runs long enough for the run-length stage, and text.
std::string Sample() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  s += std::string(1000, 'a');
  for (int i = 0; i < 2000; ++i) s += "line " + std::to_string(i * 7919 % 1013) + "\n";
  return s;
}

Bytes OneShot(const std::string& input, int blockSize) {
  Bytes out(input.size() + input.size() / 100 + 601);
  unsigned size = unsigned(out.size());
  EXPECT_EQ(Bzip2CompressBuffer(reinterpret_cast<char*>(out.data()), &size, input.data(), unsigned(input.size()),
                                blockSize, 30),
            kBzip2Ok);
  out.resize(size);
  return out;
}

// The stream's compression, output room given `window` bytes at a time.
Bytes Streamed(const std::string& input, int blockSize, unsigned window) {
  Bzip2Stream s;
  EXPECT_EQ(Bzip2CompressInit(&s, blockSize, 30), kBzip2Ok);
  Bytes out;
  std::vector<char> room(window);
  s.nextIn = input.data();
  s.availIn = unsigned(input.size());
  for (Bzip2Action action : {Bzip2Action::Run, Bzip2Action::Finish}) {
    // Running without input makes no progress, which the library refuses.
    if (action == Bzip2Action::Run && s.availIn == 0) continue;
    for (;;) {
      s.nextOut = room.data();
      s.availOut = window;
      const int result = Bzip2Compress(&s, action);
      EXPECT_GE(result, 0);
      out.insert(out.end(), room.data(), room.data() + (window - s.availOut));
      if (result < 0 || result == kBzip2StreamEnd || (action == Bzip2Action::Run && s.availIn == 0)) break;
    }
  }
  EXPECT_EQ(s.totalOut, out.size());
  EXPECT_EQ(Bzip2CompressEnd(&s), kBzip2Ok);
  EXPECT_EQ(s.state, nullptr);
  return out;
}

// The decompressed bytes and the last result, input given whole.
int Decompressed(const Bytes& stream, unsigned window, std::string* out, unsigned* left = nullptr) {
  Bzip2Stream s;
  EXPECT_EQ(Bzip2DecompressInit(&s), kBzip2Ok);
  s.nextIn = reinterpret_cast<const char*>(stream.data());
  s.availIn = unsigned(stream.size());
  std::vector<char> room(window);
  int result = kBzip2Ok;
  while (result == kBzip2Ok) {
    s.nextOut = room.data();
    s.availOut = window;
    result = Bzip2Decompress(&s);
    out->append(room.data(), window - s.availOut);
    if (result == kBzip2Ok && s.availIn == 0 && s.availOut > 0) break;  // cut short
  }
  if (left) *left = s.availIn;
  EXPECT_EQ(Bzip2DecompressEnd(&s), kBzip2Ok);
  return result;
}

TEST(Bzip2Layer, AnEmptyStreamIsTheHeaderAndTheEndMark) {
  // "BZh4", the end magic, a zero checksum, no padding needed.
  const Bytes expected = {0x42, 0x5A, 0x68, 0x34, 0x17, 0x72, 0x45, 0x38, 0x50, 0x90, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Streamed("", 4, 64), expected);
  std::string out = "x";
  out.clear();
  EXPECT_EQ(Decompressed(expected, 16, &out), kBzip2StreamEnd);
  EXPECT_EQ(out, "");
}

TEST(Bzip2Layer, TheStreamGivesTheOneShotBytesAndComesBack) {
  const std::string input = Sample();
  for (const int blockSize : {1, 4, 9}) {
    const Bytes whole = OneShot(input, blockSize);
    ASSERT_GT(whole.size(), 14u);
    EXPECT_EQ(whole[3], '0' + blockSize);
    for (const unsigned window : {1u, 7u, 4096u, 1u << 20}) {
      EXPECT_EQ(Streamed(input, blockSize, window), whole) << blockSize << " " << window;
      std::string back;
      EXPECT_EQ(Decompressed(whole, window, &back), kBzip2StreamEnd) << window;
      EXPECT_EQ(back, input) << window;
    }
  }
}

TEST(Bzip2Layer, FailuresAnswerTheFormatsResults) {
  const std::string input = Sample();
  Bytes stream = OneShot(input, 4);
  std::string out;

  Bytes notBzip2 = stream;
  notBzip2[0] = 'C';
  EXPECT_EQ(Decompressed(notBzip2, 4096, &out), kBzip2DataErrorMagic);

  Bytes damaged = stream;
  damaged[damaged.size() / 2] ^= 0x55;
  out.clear();
  EXPECT_EQ(Decompressed(damaged, 4096, &out), kBzip2DataError);

  Bytes trailing = stream;
  trailing.push_back('!');
  unsigned left = 0;
  out.clear();
  EXPECT_EQ(Decompressed(trailing, 4096, &out, &left), kBzip2StreamEnd);
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(out, input);

  unsigned tiny = 8;
  char small[8];
  EXPECT_EQ(Bzip2CompressBuffer(small, &tiny, input.data(), unsigned(input.size()), 4, 30), kBzip2OutbuffFull);

  Bzip2Stream s;
  EXPECT_EQ(Bzip2CompressInit(&s, 0, 30), kBzip2ParamError);
  EXPECT_EQ(Bzip2CompressInit(&s, 10, 30), kBzip2ParamError);
  EXPECT_EQ(s.state, nullptr);
  EXPECT_EQ(Bzip2Compress(&s, Bzip2Action::Run), kBzip2ParamError);
  EXPECT_EQ(Bzip2Decompress(&s), kBzip2ParamError);
  EXPECT_EQ(Bzip2CompressEnd(&s), kBzip2ParamError);
  EXPECT_EQ(Bzip2DecompressEnd(nullptr), kBzip2ParamError);
  ASSERT_EQ(Bzip2CompressInit(&s, 4, 30), kBzip2Ok);
  EXPECT_EQ(Bzip2CompressInit(&s, 4, 30), kBzip2ParamError);  // already open
  // Run after Finish is out of sequence.
  char room[256];
  s.nextOut = room;
  s.availOut = sizeof room;
  EXPECT_EQ(Bzip2Compress(&s, Bzip2Action::Finish), kBzip2StreamEnd);
  EXPECT_EQ(Bzip2Compress(&s, Bzip2Action::Run), kBzip2SequenceError);
  EXPECT_EQ(Bzip2CompressEnd(&s), kBzip2Ok);
}

}  // namespace
