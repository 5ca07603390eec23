// The NTLM peer for tests: peers/ntlm_peer.py, the gss-ntlmssp acceptor
// behind a small HTTP server, run by Debian's own interpreter on a free
// loopback port with a users file of the test's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libfiles/tests/peers.h"

class NtlmPeer {
 public:
  // One line of the peer's log: the connection's number (from 1), the
  // status answered, the NTLM message types of the "Proxy-Authorization"
  // and "Authorization" lines (0 when absent) and the request line.
  struct Entry {
    int connection = 0;
    int status = 0;
    int proxyMessage = 0;
    int serverMessage = 0;
    std::string request;
  };

  // Starts the peer in `mode` ("server", "proxy" or "both") in dir, with
  // the accounts given as "DOMAIN:user:password" lines (UTF-8).
  bool Start(const std::string& dir, const std::string& mode, const std::vector<std::string>& accounts);
  uint16_t Port() const { return port_; }
  // The log; waits at most timeoutMs until it has `lines` entries.
  std::vector<Entry> Log(size_t lines, int timeoutMs = 3000) const;
  // What the peer wrote to its standard output and error.
  std::string Output() const;
  void Stop() { process_.Stop(); }

 private:
  std::string dir_;
  uint16_t port_ = 0;
  PeerProcess process_;
};
