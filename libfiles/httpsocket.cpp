#include "libfiles/httpsocket.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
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
    if (result == 0) std::atexit(CleanupAtExit);
  });
  return result;
}

// TLS runs over the socket layer's send and receive, so it has the same
// bounds, the same error numbers and no SIGPIPE.
using Transport = CHttpSocket::Transport;

// One receive that waits no longer than the deadline allows, nor than the
// socket's own bound; past the deadline it fails at once.
int ReceiveBounded(Transport* t, char* data, int length) {
  DWORD wait = t->waitMs;
  if (t->bounded) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(t->deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      WSASetLastError(WSAETIMEDOUT);
      return SOCKET_ERROR;
    }
    if (uint64_t(left) < wait) wait = DWORD(left);
  }
  if (wait != t->setMs && wait != 0 &&
      setsockopt(t->handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait) == 0)
    t->setMs = wait;
  return recv(t->handle, data, length, 0);
}

// One send or receive through the socket layer: 1 with the bytes moved, or
// 0 with the failure or the end of the connection noted in the transport.
template <class Call>
int Transfer(BIO* bio, size_t length, size_t* moved, Call call) {
  auto* t = static_cast<Transport*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const int n = call(t->handle, int(length > INT_MAX ? INT_MAX : length));
  if (n == SOCKET_ERROR) {
    t->error = WSAGetLastError();
    return 0;
  }
  if (n == 0) {
    t->ended = true;
    return 0;
  }
  *moved = size_t(n);
  return 1;
}

int TransportWrite(BIO* bio, const char* data, size_t length, size_t* written) {
  return Transfer(bio, length, written, [&](SOCKET s, int n) { return send(s, data, n, 0); });
}

int TransportRead(BIO* bio, char* data, size_t length, size_t* received) {
  auto* t = static_cast<Transport*>(BIO_get_data(bio));
  return Transfer(bio, length, received, [&](SOCKET, int n) { return ReceiveBounded(t, data, n); });
}

long TransportControl(BIO* bio, int command, long, void*) {
  auto* t = static_cast<Transport*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return t && t->ended ? 1 : 0;
    default: return 0;
  }
}

BIO_METHOD* TransportMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "http client socket");
    if (m) {
      BIO_meth_set_write_ex(m, TransportWrite);
      BIO_meth_set_read_ex(m, TransportRead);
      BIO_meth_set_ctrl(m, TransportControl);
    }
    return m;
  }();
  return method;
}

HRESULT VerifyFailure(long result) {
  switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return SEC_E_WRONG_PRINCIPAL;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return SEC_E_CERT_EXPIRED;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
      return SEC_E_UNTRUSTED_ROOT;
    default:
      return SEC_E_ILLEGAL_MESSAGE;
  }
}

struct CtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A client context: TLS 1.2 or later, peer verification against the
// configured trust store.
std::unique_ptr<SSL_CTX, CtxFree> ClientContext() {
  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return ctx;
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  std::string caFile;
  if (ReadHttpsCAFile(&caFile)) {
    // A file that cannot be read leaves the store empty: nothing is trusted.
    if (!caFile.empty()) SSL_CTX_load_verify_file(ctx.get(), caFile.c_str());
  } else {
    SSL_CTX_set_default_verify_paths(ctx.get());
  }
  ERR_clear_error();
  return ctx;
}

}  // namespace

CHttpSocket::CHttpSocket(const char* host, WORD port) {
  error_ = DWORD(StartSocketsOnce());
  handle_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  transport_.handle = handle_;
  if (handle_ != INVALID_SOCKET) {
    int size = sizeof transport_.waitMs;
    if (getsockopt(handle_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&transport_.waitMs), &size) != 0)
      transport_.waitMs = 0;
    transport_.setMs = transport_.waitMs;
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
  if (ssl_) {
    if (error_ == 0) SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ERR_clear_error();
  }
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
    DWORD pending = 0;
    int size = sizeof pending;
    if (getsockopt(handle_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) == 0) error_ = pending;
  }
  return error_;
}

void CHttpSocket::FailNextSends(int count, DWORD error) {
  g_sendFailureError = error;
  g_sendFailures = count > 0 ? count : 0;
}

int CHttpSocket::PendingSendFailures() { return g_sendFailures.load(); }

bool CHttpSocket::Send(const char* data, DWORD length) {
  if (length > DWORD(INT_MAX)) return Fail(WSAEMSGSIZE);
  if (TakeSendFailure()) return Fail(g_sendFailureError.load());
  if (!ssl_) return send(handle_, data, int(length), 0) != SOCKET_ERROR;
  size_t written = 0;
  transport_.error = 0;
  if (SSL_write_ex(ssl_, data, length, &written) == 1 && written == length) return true;
  ERR_clear_error();
  return Fail(transport_.error != 0 ? DWORD(transport_.error) : DWORD(SEC_E_ILLEGAL_MESSAGE));
}

void CHttpSocket::SetReceiveDeadline(std::chrono::steady_clock::time_point deadline) {
  transport_.bounded = true;
  transport_.deadline = deadline;
}

int CHttpSocket::ReceiveRaw(char* buffer, int length) {
  if (!ssl_) return ReceiveBounded(&transport_, buffer, length);
  size_t got = 0;
  transport_.error = 0;
  const int result = SSL_read_ex(ssl_, buffer, size_t(length), &got);
  if (result == 1) return int(got);
  const int reason = SSL_get_error(ssl_, result);
  const unsigned long detail = ERR_peek_last_error();
  ERR_clear_error();
  if (reason == SSL_ERROR_ZERO_RETURN) return 0;  // the peer ended the session properly
  if (transport_.error != 0) {
    Fail(DWORD(transport_.error));
  } else if (transport_.ended || ERR_GET_REASON(detail) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    // A close without the end of the session may cut data short.
    Fail(WSAECONNRESET);
  } else {
    Fail(DWORD(SEC_E_ILLEGAL_MESSAGE));
  }
  return SOCKET_ERROR;
}

int CHttpSocket::Receive(char* buffer, int length) {
  if (length <= 0) return 0;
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
  if (verifyName.empty() || verifyName.find('\0') != std::string::npos) return Fail(DWORD(SEC_E_WRONG_PRINCIPAL));
  auto ctx = ClientContext();
  BIO_METHOD* method = TransportMethod();
  if (!ctx || !method) return Fail(DWORD(SEC_E_ILLEGAL_MESSAGE));
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  BIO* bio = BIO_new(method);
  if (!ssl || !bio) {
    BIO_free(bio);
    ERR_clear_error();
    return Fail(DWORD(SEC_E_ILLEGAL_MESSAGE));
  }
  BIO_set_data(bio, &transport_);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl.get(), bio, bio);

  // An IP address is checked against the certificate's addresses; a name
  // goes out as SNI and is checked against its names.
  if (ASN1_OCTET_STRING* ip = a2i_IPADDRESS(verifyName.c_str())) {
    const int set = X509_VERIFY_PARAM_set1_ip(SSL_get0_param(ssl.get()), ip->data, size_t(ip->length));
    ASN1_OCTET_STRING_free(ip);
    if (set != 1) return Fail(DWORD(SEC_E_ILLEGAL_MESSAGE));
  } else {
    SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set_tlsext_host_name(ssl.get(), verifyName.c_str()) != 1 || SSL_set1_host(ssl.get(), verifyName.c_str()) != 1) {
      ERR_clear_error();
      return Fail(DWORD(SEC_E_ILLEGAL_MESSAGE));
    }
  }
  ERR_clear_error();

  transport_.error = 0;
  if (SSL_connect(ssl.get()) != 1) {
    DWORD error = DWORD(SEC_E_ILLEGAL_MESSAGE);
    if (transport_.error != 0) {
      error = DWORD(transport_.error);
    } else if (const long verified = SSL_get_verify_result(ssl.get()); verified != X509_V_OK) {
      error = DWORD(VerifyFailure(verified));
    }
    ERR_clear_error();
    return Fail(error);
  }
  ssl_ = ssl.release();
  return true;
}
