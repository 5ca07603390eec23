// Downloads from one local nginx with our HTTP client, through the web
// parent, and with curl, and prints the rates side by side: a 1 GiB file
// written to a file and read to nothing, and 1,000 files of 20 KB over one
// kept-alive connection. The connection reads 1 MiB pieces of the body; the
// web parent's files are read in the 64 KiB pieces of the library's copy.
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
#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "libfiles/tests/peers.h"
#include "libfiles/webparent.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLargeSize = size_t(1) << 30;
constexpr int kSmallFiles = 1000;
constexpr size_t kSmallSize = 20 * 1000;
constexpr DWORD kPiece = 1 << 20;
constexpr ULONG kCopyPiece = 64 * 1024;  // the buffer of the library's file copy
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

// The same downloads through a web parent on the server's root URL.
struct ParentClient {
  explicit ParentClient(uint16_t port) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    HRESULT hr = E_FAIL;
    *parent.Put() = new CWebParent(&hr, url.c_str(), nullptr);
    if (SUCCEEDED(hr)) hr = parent->Connect();
    if (FAILED(hr)) std::fprintf(stderr, "the web parent for %s failed: 0x%08X\n", url.c_str(), unsigned(hr));
    connected = SUCCEEDED(hr);
  }

  // The body of the file at path, to fd (or nowhere when fd < 0); the
  // bytes, or 0.
  size_t Download(const std::string& path, int fd) {
    if (!connected) return 0;
    ComPtr<IUnknown> locator;
    ComPtr<IRVFSFile> file;
    HRESULT hr = CreateLocator(path.c_str(), locator.Put());
    if (SUCCEEDED(hr)) hr = parent->OpenRead(IID_IUnknown, locator.Get(), IID_IRVFSFile, file.PutVoid());
    if (FAILED(hr)) {
      std::fprintf(stderr, "open of %s failed: 0x%08X\n", path.c_str(), unsigned(hr));
      return 0;
    }
    size_t total = 0;
    do {
      ULONG got = 0;
      hr = file->Read(piece.data(), kCopyPiece, &got);
      if (FAILED(hr)) {
        std::fprintf(stderr, "read of %s failed: 0x%08X\n", path.c_str(), unsigned(hr));
        return 0;
      }
      if (fd >= 0 && ::write(fd, piece.data(), got) != ssize_t(got)) return 0;
      total += got;
    } while (hr == S_OK);
    file->Close();
    return total;
  }

  ComPtr<CWebParent> parent;
  bool connected = false;
  std::vector<BYTE> piece = std::vector<BYTE>(kCopyPiece);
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

// The three downloads with one kind of client, each the best of its
// rounds (seconds; -1 when one failed).
struct Timings {
  double file = -1, null = -1, small = -1;
  bool verified = false;  // the copy written to a file matched the served file
};

template <class C>
Timings Measure(uint16_t port, const std::string& copy, const std::string& served) {
  Timings t;
  t.file = Best([&] {
    C client(port);
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const size_t got = client.Download("/large.bin", fd);
    const bool closed = ::close(fd) == 0;
    if (!t.verified) t.verified = SameFiles(copy, served);
    return got == kLargeSize && closed;
  });
  std::filesystem::remove(copy);
  t.null = Best([&] {
    C client(port);
    return client.Download("/large.bin", -1) == kLargeSize;
  });
  // The small files, one connection for all.
  t.small = Best([&] {
    C client(port);
    for (int i = 0; i < kSmallFiles; ++i) {
      char path[32];
      std::snprintf(path, sizeof path, "/small/%04d.bin", i);
      if (client.Download(path, -1) != kSmallSize) return false;
    }
    return true;
  });
  return t;
}

void Row(const char* what, double ours, double parent, double theirs, const char* unit) {
  std::printf("%-31s connection %8.1f   web parent %8.1f   curl %8.1f %-5s   connection/curl %.2f   parent/curl %.2f\n",
              what, ours, parent, theirs, unit, theirs > 0 ? ours / theirs : 0.0, theirs > 0 ? parent / theirs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  LibraryErrorStack().AttachThread();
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

  const Timings ours = Measure<Client>(nginx.Port(), ourCopy, dir + "/www/large.bin");
  const Timings parent = Measure<ParentClient>(nginx.Port(), ourCopy, dir + "/www/large.bin");

  // curl: the large file to a file and to nothing, the small files in one run.
  const double curlFile =
      Best([&] { return RunProgram({"curl", "-s", "-f", "-o", curlCopy, base + "/large.bin"}) == 0; });
  std::filesystem::remove(curlCopy);
  const double curlNull =
      Best([&] { return RunProgram({"curl", "-s", "-f", "-o", "/dev/null", base + "/large.bin"}) == 0; });
  std::vector<std::string> curlSmall{"curl", "-s", "-f"};
  for (int i = 0; i < kSmallFiles; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "/small/%04d.bin", i);
    curlSmall.insert(curlSmall.end(), {"-o", "/dev/null", base + path});
  }
  const double curlSmallTime = Best([&] { return RunProgram(curlSmall) == 0; });
  nginx.Stop();

  if (ours.file < 0 || ours.null < 0 || ours.small < 0 || parent.file < 0 || parent.null < 0 || parent.small < 0 ||
      curlFile < 0 || curlNull < 0 || curlSmallTime < 0) {
    std::fprintf(stderr, "a download failed\n");
    return 1;
  }
  std::printf("best of %d rounds; the connection's copy %s the served file, the web parent's %s it\n", kRounds,
              ours.verified ? "matches" : "DOES NOT MATCH", parent.verified ? "matches" : "DOES NOT MATCH");
  Row("1 GiB file to a file", MBps(kLargeSize, ours.file), MBps(kLargeSize, parent.file), MBps(kLargeSize, curlFile),
      "MB/s");
  Row("1 GiB file to nothing", MBps(kLargeSize, ours.null), MBps(kLargeSize, parent.null), MBps(kLargeSize, curlNull),
      "MB/s");
  const size_t smallBytes = kSmallFiles * kSmallSize;
  Row("1,000 x 20 KB, one connection", kSmallFiles / ours.small, kSmallFiles / parent.small,
      kSmallFiles / curlSmallTime, "req/s");
  Row("1,000 x 20 KB, one connection", MBps(smallBytes, ours.small), MBps(smallBytes, parent.small),
      MBps(smallBytes, curlSmallTime), "MB/s");
  const bool within = MBps(kLargeSize, ours.file) >= 0.9 * MBps(kLargeSize, curlFile);
  std::printf("large file to a file within 10%% of curl: %s\n", within ? "yes" : "no");
  return ours.verified && parent.verified ? 0 : 1;
}
