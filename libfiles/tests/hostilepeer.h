// A loopback web server that misbehaves on purpose: each connection it
// accepts has its request head read and is then handed to the test's
// behaviour, on a thread of its own. What the behaviours send, and when,
// is up to them: endless bodies, bytes dripped one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HostilePeer {
 public:
  // The behaviour gets the connection's descriptor; the connection is
  // closed when it returns.
  using Behaviour = std::function<void(int fd)>;
  explicit HostilePeer(Behaviour behaviour);
  // Stops accepting and waits for the behaviours (which end when their
  // peer leaves, or at their own limits).
  ~HostilePeer();
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  uint16_t Port() const { return port_; }
  int Connections() const { return connections_.load(); }
  // The bytes the behaviours sent in all.
  uint64_t BytesSent() const { return sent_.load(); }

  // Behaviours' tools, each true while the peer is still there.
  bool Send(int fd, const std::string& bytes);
  // The bytes one at a time, one every intervalMs.
  bool Drip(int fd, const std::string& bytes, int intervalMs);
  // `piece` again and again, until the peer leaves or `cap` bytes went out.
  bool SendEndlessly(int fd, const std::string& piece, uint64_t cap);

 private:
  void Run();

  Behaviour behaviour_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<uint64_t> sent_{0};
  std::mutex mutex_;
  std::vector<std::thread> served_;
  std::thread thread_;
};
