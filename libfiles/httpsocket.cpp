/*
 * Opens a TCP connection, puts a TLS session on it when asked, and sends and receives over either.
 * Receiving goes through ReceiveBounded in both cases, which weighs the socket's own wait against
 * the deadline kept in bound_; Receive adds a read-ahead buffer for small reads. The first failure
 * found stays in error_ until the socket goes. The constructor returns nothing of its outcome, so
 * GetError comes before the first send.
 */
#include "libfiles/httpsocket.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "libfiles/httpcodes.h"
#include "libfiles/httpsettings.h"

namespace {

constexpr int kReadAhead = 16384;

// The sends that tests make fail, and the error they fail with.
std::atomic<int> g_sendFailures{0};
std::atomic<DWORD> g_sendFailureError{0};

bool TakeSendFailure() {
  // A failed exchange loads the current count into n and tries again, so two threads never take
  // the same failure and the count stops at 0.
  for (int n = g_sendFailures.load(); n > 0;)
    if (g_sendFailures.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

// Windows Sockets is started by the first socket of the process and cleaned
// up when the process ends.
std::once_flag g_startOnce;

void CleanupAtExit() { WSACleanup(); }

// The result of the start-up for the socket that made it; later sockets
// skip it (0).
int StartSocketsOnce() {
  int result = 0;
  std::call_once(g_startOnce, [&] {
    WSADATA data;
    result = WSAStartup(MAKEWORD(1, 1), &data);
    if (result == 0) {
      // Bound to this module, as the class registry's clean-up is.
      static const struct CleanupAtUnload {
        ~CleanupAtUnload() { CleanupAtExit(); }
      } cleanupAtUnload;
    }
  });
  return result;
}

// One receive that waits no longer than the deadline allows, nor than the
// socket's own bound; past the deadline it fails at once. TLS records come
// in through it as well.
int ReceiveBounded(void* context, char* data, int length) {
  auto* t = static_cast<CHttpSocket::ReceiveBound*>(context);
  DWORD wait = t->waitMs;
  if (t->bounded) {
    // Rounded up, so that 0.3 ms left still counts as 1 ms; rounded down it would be 0 and taken
    // for a deadline already past.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(t->deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      WSASetLastError(WSAETIMEDOUT);
      return SOCKET_ERROR;
    }
    if (uint64_t(left) < wait) wait = DWORD(left);
  }
  // The option is set only when the wait differs from the one last set: with 30000 ms of its own
  // and 1200 ms left, the socket gets 1200. A 0 is kept out, since SO_RCVTIMEO takes it as no
  // limit.
  if (wait != t->setMs && wait != 0 &&
      setsockopt(t->handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait) == 0)
    t->setMs = wait;
  return recv(t->handle, data, length, 0);
}

}  // namespace

CHttpSocket::CHttpSocket(const char* host, WORD port) {
  error_ = DWORD(StartSocketsOnce());
  handle_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  bound_.handle = handle_;
  if (handle_ != INVALID_SOCKET) {
    int size = sizeof bound_.waitMs;
    if (getsockopt(handle_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&bound_.waitMs), &size) != 0)
      bound_.waitMs = 0;
    bound_.setMs = bound_.waitMs;
  }
  if (handle_ == INVALID_SOCKET || !host || !*host) return;
  hostent* entry = gethostbyname(host);
  if (!entry) {
    error_ = DWORD(WSAGetLastError());
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  std::memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
  // The outcome is asked for through GetError.
  connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

CHttpSocket::~CHttpSocket() {
  // The session goes before the handle it runs on and before bound_, whose address it was given.
  TlsClose(tls_, error_ == 0);
  if (handle_ != INVALID_SOCKET) closesocket(handle_);
}

bool CHttpSocket::Fail(DWORD error) {
  if (error_ == 0) error_ = error;
  WSASetLastError(int(error));
  return false;
}

DWORD CHttpSocket::GetError() {
  if (error_ != 0) return error_;
  error_ = DWORD(WSAGetLastError());
  if (error_ == 0 && handle_ != INVALID_SOCKET) {
    // Reading SO_ERROR clears it, so the value is kept in error_.
    DWORD pending = 0;
    int size = sizeof pending;
    if (getsockopt(handle_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) == 0) error_ = pending;
  }
  return error_;
}

void CHttpSocket::FailNextSends(int count, DWORD error) {
  // Stored before the count, so that a send that takes a failure finds its error already there.
  g_sendFailureError = error;
  g_sendFailures = count > 0 ? count : 0;
}

int CHttpSocket::PendingSendFailures() { return g_sendFailures.load(); }

bool CHttpSocket::Send(const char* data, DWORD length) {
  if (length > DWORD(INT_MAX)) return Fail(WSAEMSGSIZE);
  if (TakeSendFailure()) return Fail(g_sendFailureError.load());
  if (!tls_) return send(handle_, data, int(length), 0) != SOCKET_ERROR;
  const DWORD error = TlsSend(tls_, data, length);
  return error == 0 || Fail(error);
}

void CHttpSocket::SetReceiveDeadline(std::chrono::steady_clock::time_point deadline) {
  bound_.bounded = true;
  bound_.deadline = deadline;
}

int CHttpSocket::ReceiveRaw(char* buffer, int length) {
  if (!tls_) return ReceiveBounded(&bound_, buffer, length);
  DWORD error = 0;
  const int got = TlsReceive(tls_, buffer, length, &error);
  if (got == SOCKET_ERROR) Fail(error);
  return got;
}

int CHttpSocket::Receive(char* buffer, int length) {
  if (length <= 0) return 0;
  // Buffered bytes go out first, even to a large read, which keeps the order. A 10-byte read that
  // brings in 300 bytes returns 10 and leaves 290; a 20000-byte read after it returns just those
  // 290.
  if (aheadStart_ == aheadEnd_) {
    if (length >= kReadAhead) return ReceiveRaw(buffer, length);
    if (!ahead_) ahead_.reset(new char[kReadAhead]);
    const int got = ReceiveRaw(ahead_.get(), kReadAhead);
    if (got <= 0) return got;
    aheadStart_ = 0;
    aheadEnd_ = got;
  }
  const int n = length < aheadEnd_ - aheadStart_ ? length : aheadEnd_ - aheadStart_;
  std::memcpy(buffer, ahead_.get() + aheadStart_, size_t(n));
  aheadStart_ += n;
  return n;
}

bool CHttpSocket::StartTls(const std::string& verifyName) {
  if (handle_ == INVALID_SOCKET) return Fail(GetError() != 0 ? GetError() : DWORD(WSAENOTSOCK));
  std::string caFile;
  const bool own = ReadHttpsCAFile(&caFile);
  TlsSession* session = nullptr;
  // When the setting is there, caFile goes in even if empty, so that it is not mistaken for a
  // missing setting.
  const DWORD error = TlsConnect(handle_, verifyName, own ? &caFile : nullptr, &session);
  if (error != 0) return Fail(error);
  tls_ = session;
  TlsSetReceive(tls_, ReceiveBounded, &bound_);
  return true;
}
