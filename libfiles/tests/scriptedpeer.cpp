/*
 * Plays an HTTP server on loopback from a single thread, which polls a wake pipe, the listening
 * socket and the accepted connections. Bytes collect per connection until an empty line completes
 * a request, which is recorded and then answered with the next scripted reply. The thread alone
 * owns the connections; the records are shared with the test under mutex_. The destructor writes
 * to the pipe to end the loop.
 */
#include "libfiles/tests/scriptedpeer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>

#include "platform/net/tests/loopback.h"

namespace {

struct Connection {
  size_t index;        // into the script and the records
  size_t nextReply = 0;
  std::string pending;  // bytes of a request not yet complete
};

}  // namespace

// Adds no header itself: "HTTP/1.1 200 OK", {"Content-Length: 2"} and "ok" give "HTTP/1.1 200
// OK\r\nContent-Length: 2\r\n\r\nok". A body needs its length from the caller.
std::string HttpReply(const std::string& statusLine, const std::vector<std::string>& headers,
                      const std::string& body) {
  std::string out = statusLine + "\r\n";
  for (const std::string& h : headers) out += h + "\r\n";
  return out + "\r\n" + body;
}

ScriptedPeer::ScriptedPeer(PeerScript script) : script_(std::move(script)) {
  listener_ = loopback::Listen(16, &port_);
  if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
  // There is no thread when the constructor returned early.
  if (thread_.joinable()) {
    const char stop = 's';
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
  }
  // Closed only after the join, because Run polls these descriptors.
  loopback::Close(listener_);
  loopback::Close(wake_[0]);
  loopback::Close(wake_[1]);
}

void ScriptedPeer::Run() {
  std::map<int, Connection> open;
  for (;;) {
    // Positions 0 and 1 are fixed; the connections start at 2.
    std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& [fd, c] : open) watched.push_back({fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents) break;
    if (watched[1].revents & POLLIN) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The index is the accept order, and the empty record added next to it counts the
        // connection even if it never sends a request.
        open[fd] = Connection{requests_.size(), 0, {}};
        requests_.emplace_back();
      }
    }
    for (size_t i = 2; i < watched.size(); ++i) {
      if (!watched[i].revents) continue;
      const int fd = watched[i].fd;
      Connection& c = open[fd];
      char buffer[16384];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ::close(fd);
        open.erase(fd);
        continue;
      }
      c.pending.append(buffer, size_t(got));
      bool closed = false;
      // One read may hold several requests or part of one; the remainder stays in pending.
      for (size_t end; !closed && (end = c.pending.find("\r\n\r\n")) != std::string::npos;) {
        const std::string request = c.pending.substr(0, end + 4);
        c.pending.erase(0, end + 4);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_[c.index].push_back(request);
        }
        // Connections beyond the script, and requests beyond its replies, are recorded but get no
        // answer.
        const auto& replies = c.index < script_.size() ? script_[c.index] : std::vector<PeerReply>{};
        if (c.nextReply < replies.size()) {
          const PeerReply& reply = replies[c.nextReply++];
          loopback::WriteAll(fd, reply.bytes);
          if (reply.closeAfter) closed = true;
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ += size_t(got);
      }
      if (closed) {
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        open.erase(fd);
      }
    }
  }
  for (const auto& [fd, c] : open) ::close(fd);
}

std::vector<std::vector<std::string>> ScriptedPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int ScriptedPeer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(requests_.size());
}

size_t ScriptedPeer::BytesReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

bool ScriptedPeer::WaitForRequests(size_t count, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      size_t total = 0;
      for (const auto& r : requests_) total += r.size();
      if (total >= count) return true;
    }
    // Checked after the count, so a timeout of 0 still looks once. The lock is released before the
    // sleep so that Run can record.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
