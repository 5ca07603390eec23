// A loopback HTTP peer that plays a script: the n-th connection it accepts
// answers its requests with the n-th list of replies, one reply per request
// (a request ends with its empty line). It records every byte it receives.
// Built on the system's sockets; its interface needs none of their
// declarations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerReply {
  std::string bytes;
  bool closeAfter = false;  // end the connection once the bytes are sent
};

using PeerScript = std::vector<std::vector<PeerReply>>;

class ScriptedPeer {
 public:
  explicit ScriptedPeer(PeerScript script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t Port() const { return port_; }
  // The requests received so far, by connection.
  std::vector<std::vector<std::string>> Requests() const;
  int Connections() const;
  size_t BytesReceived() const;
  // Waits at most timeoutMs until `count` requests have arrived in all.
  bool WaitForRequests(size_t count, int timeoutMs) const;

 private:
  void Run();

  PeerScript script_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> requests_;
  size_t bytes_ = 0;
  std::thread thread_;
};

// A reply with a status line, the given header lines (each without CR LF)
// and a body.
std::string HttpReply(const std::string& statusLine, const std::vector<std::string>& headers,
                      const std::string& body = "");
