#include "libfiles/tests/hostilepeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/net/tests/loopback.h"

namespace {

// Reads up to the end of the first request head; false when the peer left.
bool ReadHead(int fd) {
  std::string head;
  char byte = 0;
  while (head.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    if (got <= 0) return false;
    head += byte;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return true;
  }
  return false;
}

}  // namespace

HostilePeer::HostilePeer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
  listener_ = loopback::Listen(16, &port_);
  if (listener_ >= 0) thread_ = std::thread([this] { Run(); });
}

HostilePeer::~HostilePeer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  std::vector<std::thread> served;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    served.swap(served_);
  }
  for (std::thread& t : served) t.join();
  loopback::Close(listener_);
}

void HostilePeer::Run() {
  while (!stopping_) {
    const int fd = loopback::Accept(listener_, 50);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    served_.emplace_back([this, fd] {
      if (ReadHead(fd)) behaviour_(fd);
      loopback::Close(fd);
    });
  }
}

bool HostilePeer::Send(int fd, const std::string& bytes) {
  if (!loopback::WriteAll(fd, bytes)) return false;
  sent_ += bytes.size();
  return true;
}

bool HostilePeer::Drip(int fd, const std::string& bytes, int intervalMs) {
  for (const char c : bytes) {
    if (!Send(fd, std::string(1, c))) return false;
    // The peer may leave meanwhile: a close is seen as readable.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, intervalMs) > 0) {
      char ignored;
      if (::recv(fd, &ignored, 1, MSG_DONTWAIT) == 0) return false;
    }
  }
  return true;
}

bool HostilePeer::SendEndlessly(int fd, const std::string& piece, uint64_t cap) {
  for (uint64_t sent = 0; sent < cap; sent += piece.size())
    if (!Send(fd, piece)) return false;
  return true;
}
