#include "tests/fuzz/fuzzsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "index/registrations.h"
#include "mobrey/registrations.h"
#include "storage/com/registrations.h"

namespace fuzz {

namespace {

std::string g_root;

void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}

// Waits for the socket to become readable, at most `ms` milliseconds.
bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

constexpr int kPatienceMs = 5000;

void ServeOne(int listener, std::vector<uint8_t> bytes) {
  if (!WaitReadable(listener, kPatienceMs)) return;
  const int peer = accept(listener, nullptr, nullptr);
  if (peer < 0) return;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  shutdown(peer, SHUT_WR);
  char sink[4096];
  while (WaitReadable(peer, kPatienceMs) && recv(peer, sink, sizeof sink, 0) > 0) {
  }
  close(peer);
}

}  // namespace

const std::string& ScratchRoot() {
  if (g_root.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    g_root = pattern;
    setenv("TARNHOLD_ROOT", g_root.c_str(), 1);
    std::atexit(RemoveRoot);
  }
  return g_root;
}

int ReadRegistrations() {
  ScratchRoot();
  [[maybe_unused]] static const int classes =
      ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations();
  return 0;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchRoot() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  return path;
}

LoopbackPeer::LoopbackPeer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) std::abort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  port_ = ntohs(address.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
  Finish();
  close(listener_);
}

void LoopbackPeer::Serve(const uint8_t* data, size_t size) {
  Finish();
  thread_ = std::thread(ServeOne, listener_, std::vector<uint8_t>(data, data + size));
}

void LoopbackPeer::Finish() {
  if (thread_.joinable()) thread_.join();
}

LoopbackPeer& Peer() {
  ScratchRoot();
  static LoopbackPeer* peer = new LoopbackPeer;  // kept to the end: a target's last input may still use it
  return *peer;
}

}  // namespace fuzz
