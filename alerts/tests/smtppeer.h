// The SMTP peer of the alert tests: smtp_peer.py on aiosmtpd, run with the
// system's own interpreter in a directory of the test's own, and stopped by
// its process id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class SmtpPeer {
 public:
  SmtpPeer() = default;
  ~SmtpPeer() { Stop(); }
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  // Starts the peer; `refused` addresses get 550 at RCPT TO; a silent peer
  // never greets. False when it did not start within a few seconds.
  bool Start(const std::string& directory, const std::vector<std::string>& refused = {}, bool silent = false);
  void Stop();
  uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>", the "Server" setting that reaches the peer.
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  // The files of the n-th message taken (from 1): "envelope", "data" or
  // "decoded"; empty when there is none.
  std::string Record(int n, const char* part) const;

 private:
  std::string directory_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};
