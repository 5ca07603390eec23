// Downloads from one local nginx with our HTTP client and with curl, and
// prints the rates side by side: a 1 GiB file written to a file and read to
// nothing, and 1,000 files of 20 KB over one kept-alive connection.
// Usage: http_download [DIR]   (the data is made in DIR, a new temporary
// directory unless given, and removed at the end)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "libfiles/httpconnection.h"
#include "libfiles/tests/peers.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLargeSize = size_t(1) << 30;
constexpr int kSmallFiles = 1000;
constexpr size_t kSmallSize = 20 * 1000;
constexpr DWORD kPiece = 1 << 20;
constexpr int kRounds = 3;  // the best of these counts

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
double MBps(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

bool WriteData(const std::string& path, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> block(size_t(1) << 18);  // 1 MiB
  for (auto& w : block) w = rng();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t written = 0;
  for (uint32_t n = 0; written < size; ++n) {
    block[0] = n;  // no two blocks alike
    const size_t piece = std::min(size - written, block.size() * sizeof(uint32_t));
    if (::write(fd, block.data(), piece) != ssize_t(piece)) break;
    written += piece;
  }
  return ::close(fd) == 0 && written == size;
}

bool SameFiles(const std::string& a, const std::string& b) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> x(kPiece), y(kPiece);
  while (same) {
    const size_t na = std::fread(x.data(), 1, x.size(), fa);
    const size_t nb = std::fread(y.data(), 1, y.size(), fb);
    same = na == nb && std::memcmp(x.data(), y.data(), na) == 0;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

struct Client {
  explicit Client(uint16_t port) {
    connection.SetServerAddress("127.0.0.1");
    connection.SetServerPort(port);
    connection.SetBufferSize(10240);
    CHttpHeaderList headers;
    headers.Add("User-Agent", "HTTPVFS/2.0");
    headers.Add("Accept", "*/*");
    headers.Add("Pragma", "no-cache");
    headers.Add("Host", "127.0.0.1:" + std::to_string(port));
    headers.Add("Connection", "Keep-Alive");
    connection.SetRequestHeaders(headers);
  }

  // The body of path, to fd (or nowhere when fd < 0); the bytes, or 0.
  size_t Download(const std::string& path, int fd) {
    WORD status = 0;
    if (!connection.SendRequest(path.c_str()) || !connection.ReadResponse(&status) || status != 200) {
      std::fprintf(stderr, "GET %s failed: status %u, error 0x%08X\n", path.c_str(), unsigned(status),
                   unsigned(connection.GetLastError()));
      return 0;
    }
    size_t total = 0;
    DWORD count = 0;
    do {
      if (!connection.ReadBody(piece, &count, kPiece)) {
        std::fprintf(stderr, "body of %s failed: 0x%08X\n", path.c_str(), unsigned(connection.GetLastError()));
        return 0;
      }
      if (fd >= 0 && ::write(fd, piece.data(), count) != ssize_t(count)) return 0;
      total += count;
    } while (count == kPiece);
    return total;
  }

  CHttpConnection connection;
  std::string piece;
};

// Seconds of the best round of `run`, which answers false on failure.
template <class F>
double Best(F&& run) {
  double best = 0;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    if (!run()) return -1;
    const double s = Seconds(start);
    if (best == 0 || s < best) best = s;
  }
  return best;
}

void Row(const char* what, double ours, double theirs, const char* unit) {
  std::printf("%-34s ours %9.1f %s   curl %9.1f %s   ours/curl %.2f\n", what, ours, unit, theirs, unit,
              theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  TestDir own;
  const std::string dir = argc > 1 ? argv[1] : own.Path();
  const std::string root = dir + "/root";
  std::filesystem::create_directories(root);
  setenv("TARNHOLD_ROOT", root.c_str(), 1);  // the settings of a fresh computer
  std::filesystem::create_directories(dir + "/www/small");
  std::printf("writing the data in %s ...\n", dir.c_str());
  if (!WriteData(dir + "/www/large.bin", kLargeSize, 1)) return 1;
  for (int i = 0; i < kSmallFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/www/small/%04d.bin", i);
    if (!WriteData(dir + name, kSmallSize, uint32_t(100 + i))) return 1;
  }

  NginxPeer nginx;
  const char* server =
      "server {\n"
      "  listen 127.0.0.1:{PORT};\n"
      "  root {DIR}/www;\n"
      "  access_log off;\n"
      "  sendfile on;\n"
      "  keepalive_requests 100000;\n"
      "}\n";
  if (!nginx.Start(dir, server)) {
    std::fprintf(stderr, "nginx did not start:\n%s\n", nginx.ErrorLog().c_str());
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.Port());
  const std::string ourCopy = dir + "/ours.bin";
  const std::string curlCopy = dir + "/curl.bin";

  // The large file, to a file.
  bool verified = false;
  const double oursFile = Best([&] {
    Client client(nginx.Port());
    const int fd = ::open(ourCopy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const size_t got = client.Download("/large.bin", fd);
    const bool closed = ::close(fd) == 0;
    if (!verified) verified = SameFiles(ourCopy, dir + "/www/large.bin");
    return got == kLargeSize && closed;
  });
  const double curlFile =
      Best([&] { return RunProgram({"curl", "-s", "-f", "-o", curlCopy, base + "/large.bin"}) == 0; });
  std::filesystem::remove(ourCopy);
  std::filesystem::remove(curlCopy);

  // The large file, to nothing.
  const double oursNull = Best([&] {
    Client client(nginx.Port());
    return client.Download("/large.bin", -1) == kLargeSize;
  });
  const double curlNull =
      Best([&] { return RunProgram({"curl", "-s", "-f", "-o", "/dev/null", base + "/large.bin"}) == 0; });

  // The small files, one connection for all.
  const double oursSmall = Best([&] {
    Client client(nginx.Port());
    for (int i = 0; i < kSmallFiles; ++i) {
      char path[32];
      std::snprintf(path, sizeof path, "/small/%04d.bin", i);
      if (client.Download(path, -1) != kSmallSize) return false;
    }
    return true;
  });
  std::vector<std::string> curlSmall{"curl", "-s", "-f"};
  for (int i = 0; i < kSmallFiles; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "/small/%04d.bin", i);
    curlSmall.insert(curlSmall.end(), {"-o", "/dev/null", base + path});
  }
  const double curlSmallTime = Best([&] { return RunProgram(curlSmall) == 0; });
  nginx.Stop();

  if (oursFile < 0 || curlFile < 0 || oursNull < 0 || curlNull < 0 || oursSmall < 0 || curlSmallTime < 0) {
    std::fprintf(stderr, "a download failed\n");
    return 1;
  }
  std::printf("best of %d rounds; the copy %s the served file\n", kRounds, verified ? "matches" : "DOES NOT MATCH");
  Row("1 GiB file to a file", MBps(kLargeSize, oursFile), MBps(kLargeSize, curlFile), "MB/s");
  Row("1 GiB file to nothing", MBps(kLargeSize, oursNull), MBps(kLargeSize, curlNull), "MB/s");
  const size_t smallBytes = kSmallFiles * kSmallSize;
  Row("1,000 x 20 KB, one connection", kSmallFiles / oursSmall, kSmallFiles / curlSmallTime, "req/s");
  Row("1,000 x 20 KB, one connection", MBps(smallBytes, oursSmall), MBps(smallBytes, curlSmallTime), "MB/s");
  const bool within = MBps(kLargeSize, oursFile) >= 0.9 * MBps(kLargeSize, curlFile);
  std::printf("large file to a file within 10%% of curl: %s\n", within ? "yes" : "no");
  return verified ? 0 : 1;
}
