// Compresses and decompresses one mixed file with our coders and with the
// bzip2 tool (-4, the coders' block size), and prints MB/s side by side.
// Usage: bzip2bench DIR [MiB]   (the sample file is made in DIR, 64 MiB unless given)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/testing/files.h"
#include "storage/compress/bzip2coder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<BYTE>;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Text with repetition, interleaved with runs of random bytes: the mix a
// library holds (descriptions, indexes, packed files).
Bytes MixedSample(size_t bytes) {
  // The fixed seed makes each run compress the same bytes, so times and packed sizes can be
  // compared from run to run.
  std::mt19937 rng(42);
  const char* words[] = {"library ", "parent ", "package ", "central ", "installation ", "deploy ",
                         "schedule ", "<Message id=\"17\">", "update ", "checksum "};
  Bytes out;
  out.reserve(bytes);
  while (out.size() < bytes) {
    // One turn in four adds 256 random bytes, the others 32 words of 9.3 bytes on average, about
    // 298 bytes. Random data is thus near 64 of every 287 bytes, or 22%.
    if (rng() % 4 == 0) {
      for (int i = 0; i < 256 && out.size() < bytes; ++i) out.push_back(BYTE(rng()));
    } else {
      for (int i = 0; i < 32; ++i) {
        const std::string w = words[rng() % 10];
        out.insert(out.end(), w.begin(), w.end());
      }
    }
  }
  // The word branch does not check the size inside its loop, so it can run past the target by up
  // to 543 bytes (32 words of 17, less one). The cut makes the sample exactly as long as asked.
  out.resize(bytes);
  return out;
}

bool WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return bool(out);
}

Bytes Drain(IStreamCoder* coder) {
  Bytes out;
  ULONG ready = 0;
  coder->Get(nullptr, 0, &ready);
  std::vector<BYTE> chunk(1 << 20);
  for (;;) {
    ULONG got = 0;
    // A failed Get ends the loop just as the end of data does, and the caller gets what came
    // before it. main notices such a short result when it compares the unpacked bytes with the
    // sample.
    if (FAILED(coder->Get(chunk.data(), ULONG(chunk.size()), &got)) || got == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
  return out;
}

void Row(const char* who, double mib, double compress, double decompress, size_t packed) {
  // Both rates divide the uncompressed size by the time, for decompression too, so the two columns
  // share one scale.
  std::printf("%-12s compress %7.1f MB/s   decompress %7.1f MB/s   %10zu bytes packed\n", who, mib / compress,
              mib / decompress, packed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bzip2bench DIR [MiB]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
  const Bytes data = MixedSample(mib << 20);
  const std::string plain = dir + "/bzip2bench.dat";
  if (!WriteFile(plain, data)) {
    std::fprintf(stderr, "bzip2bench: cannot write %s\n", plain.c_str());
    return 1;
  }

  auto compressor = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
  auto start = Clock::now();
  // Feeds pieces of 1 MiB; the min shortens the last one when the size is no multiple of that.
  for (size_t at = 0; at < data.size(); at += 1 << 20)
    compressor->Put(data.data() + at, ULONG(std::min<size_t>(1 << 20, data.size() - at)));
  compressor->Finish();
  const Bytes packed = Drain(compressor.Get());
  // Taken after the drain, so the time covers feeding, finishing and collecting the output.
  const double ourCompress = Seconds(start);
  compressor.Reset();

  auto decompressor = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  // One MiB above the sample size: 64 MiB of data gives a limit of 65 MiB.
  decompressor->SetOutputLimit(ULONGLONG(mib + 1) << 20);
  start = Clock::now();
  for (size_t at = 0; at < packed.size(); at += 1 << 20)
    decompressor->Put(packed.data() + at, ULONG(std::min<size_t>(1 << 20, packed.size() - at)));
  const Bytes unpacked = Drain(decompressor.Get());
  const double ourDecompress = Seconds(start);
  // Has to be asked before Reset drops the decompressor.
  const bool ended = decompressor->Ended();
  decompressor.Reset();

  start = Clock::now();
  // This time includes starting the shell and the tool and their file access, while our coders
  // work from memory to memory.
  const int packRc = std::system(("bzip2 -4 -k -c '" + plain + "' > '" + plain + ".bz2'").c_str());
  const double theirCompress = Seconds(start);
  start = Clock::now();
  const int unpackRc = std::system(("bzip2 -d -c '" + plain + ".bz2' > '" + plain + ".out'").c_str());
  const double theirDecompress = Seconds(start);
  const size_t theirPacked = testsupport::ReadFileBytes(plain + ".bz2").size();
  // The files are read back after the timing and before the loop below deletes them.
  const bool theirsRoundTrip = testsupport::ReadFileBytes(plain + ".out") == data;
  for (const auto& p : {plain, plain + ".bz2", plain + ".out"}) std::remove(p.c_str());

  std::printf("%zu MiB of mixed data\n", mib);
  Row("our coders", double(mib), ourCompress, ourDecompress, packed.size());
  Row("bzip2 -4/-d", double(mib), theirCompress, theirDecompress, theirPacked);
  const bool ok = unpacked == data && ended && packRc == 0 && unpackRc == 0 && theirsRoundTrip;
  std::printf("%s\n", ok ? "both round trips exact" : "ROUND TRIP FAILED");
  return ok ? 0 : 1;
}
