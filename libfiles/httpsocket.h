// One TCP connection of the HTTP client, optionally with TLS inside it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/net/tls.h"
#include "platform/net/winsock.h"

class CHttpSocket {
 public:
  // Starts Windows Sockets for the process with the first socket, resolves
  // the host and connects; the outcome is read with GetError. An empty host
  // makes no connection attempt.
  CHttpSocket(const char* host, WORD port);
  ~CHttpSocket();
  CHttpSocket(const CHttpSocket&) = delete;
  CHttpSocket& operator=(const CHttpSocket&) = delete;

  // All of the bytes, in clear or through TLS; false on failure (GetError).
  bool Send(const char* data, DWORD length);
  // 1 to length bytes, 0 when the peer has ended the connection, or
  // SOCKET_ERROR (GetError). Small reads are served from a read-ahead
  // buffer, large ones go straight to the caller's memory.
  int Receive(char* buffer, int length);
  // A deadline for what is received from now on, in clear or through TLS:
  // each wait on the peer ends by then, and once it has passed a receive
  // fails at once with WSAETIMEDOUT. The bound of each single wait (the
  // "HttpTimeout" setting) stays as it is.
  void SetReceiveDeadline(std::chrono::steady_clock::time_point deadline);
  // The sticky error; else the thread's socket error; else the socket's
  // pending error. The first non-zero one found stays. 0: no error.
  DWORD GetError();
  bool IsValid() const { return handle_ != INVALID_SOCKET; }

  // For tests: the next `count` sends of any socket fail with `error`
  // before a byte goes out. While the count is 0 (as it starts) sends are
  // not affected.
  static void FailNextSends(int count, DWORD error);
  // How many of those failures are still to come.
  static int PendingSendFailures();

  // A TLS 1.2 or later session on this connection for `verifyName` (a host
  // name, sent as SNI, or an IP address), verified against the trust store:
  // the PEM file of the "HttpsCAFile" setting, else the system's. Failures
  // become the sticky error: SEC_E_UNTRUSTED_ROOT, SEC_E_WRONG_PRINCIPAL,
  // SEC_E_CERT_EXPIRED, SEC_E_ILLEGAL_MESSAGE, or the socket's own error.
  bool StartTls(const std::string& verifyName);
  bool IsTls() const { return tls_ != nullptr; }

  // The receive deadline of a connection, the socket's own bound of one
  // wait and the bound set on it now (milliseconds).
  struct ReceiveBound {
    SOCKET handle = INVALID_SOCKET;
    bool bounded = false;
    std::chrono::steady_clock::time_point deadline;
    DWORD waitMs = 0;
    DWORD setMs = 0;
  };

 private:
  int ReceiveRaw(char* buffer, int length);
  bool Fail(DWORD error);

  SOCKET handle_ = INVALID_SOCKET;
  DWORD error_ = 0;
  TlsSession* tls_ = nullptr;
  ReceiveBound bound_;
  std::unique_ptr<char[]> ahead_;
  int aheadStart_ = 0;
  int aheadEnd_ = 0;
};
