// Digests one file with CMd5Digest and with md5sum and prints both digests
// with their throughput. Usage: md5bench FILE
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/testing/hex.h"
#include "storage/util/md5.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A single quote inside the text closes the quoted part, adds an escaped quote and opens a new
// part, so a'b becomes 'a'\''b' and the shell still reads one word.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "md5bench: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  const double megabytes = double(st.st_size) / (1024.0 * 1024.0);

  // Ours.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "md5bench: cannot open %s\n", path.c_str());
    return 1;
  }
  std::vector<BYTE> buffer(1 << 20);
  auto* digest = new CMd5Digest;
  // The clock covers reading as well as hashing, because the time taken for md5sum below includes
  // both, along with starting the shell and the process.
  const auto ourStart = Clock::now();
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) digest->Update(buffer.data(), ULONG(n));
  BYTE out[16];
  digest->Final(out, sizeof out, nullptr);
  const double ourSeconds = Seconds(ourStart);
  digest->Release();
  std::fclose(file);
  const std::string ours = testsupport::HexOf(out, 16);

  // The reference tool on the same file.
  const auto refStart = Clock::now();
  FILE* pipe = popen(("md5sum " + Quote(path)).c_str(), "r");
  char line[256] = {};
  const bool gotLine = pipe && std::fgets(line, sizeof line, pipe);
  // A pipe that never opened gets status -1, so the one check below catches a failed start,
  // missing output and a failing md5sum.
  const int status = pipe ? pclose(pipe) : -1;
  const double refSeconds = Seconds(refStart);
  if (!gotLine || status != 0) {
    std::fprintf(stderr, "md5bench: md5sum failed\n");
    return 1;
  }
  // md5sum prints the digest, a space and the file name; cutting at the first space or newline
  // leaves the digest alone for the comparison.
  const std::string reference(line, std::strcspn(line, " \n"));

  std::printf("%-12s %s  %8.1f MB/s\n", "CMd5Digest", ours.c_str(), megabytes / ourSeconds);
  std::printf("%-12s %s  %8.1f MB/s\n", "md5sum", reference.c_str(), megabytes / refSeconds);
  std::printf("%s\n", ours == reference ? "digests equal" : "DIGESTS DIFFER");
  // The exit status is 0 only for equal digests; 1 stands for a difference or a failed read, and 2
  // for wrong usage.
  return ours == reference ? 0 : 1;
}
