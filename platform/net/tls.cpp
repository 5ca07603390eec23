/*
 * Runs the client side of TLS with OpenSSL, while the encrypted records travel through the socket
 * layer's send and recv. TlsConnect ties an SSL object to a custom BIO whose data pointer is the
 * TlsSession, and hands the session out only after the handshake has succeeded. The BIO callbacks
 * note a socket error or the end of the connection in that session. The public calls look there
 * first when OpenSSL reports a failure, so the caller gets the socket's own number where there is
 * one. OpenSSL's error queue belongs to the thread and is emptied after failures, so that old
 * entries don't colour the next result.
 */
#include "platform/net/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>
#include <new>

// What a session needs of its transport.
struct TlsSession {
  // Borrowed from the caller: closing the session leaves this socket open.
  SOCKET handle = INVALID_SOCKET;
  int error = 0;       // the error of the last failing send or receive
  bool ended = false;  // the peer has closed the connection
  // Set once the handshake has succeeded, and from then on owned by the session. It also owns the
  // BIO.
  SSL* ssl = nullptr;
  TlsReceiveCall receive = nullptr;  // else the socket's own recv
  void* receiveContext = nullptr;
};

namespace {

// One send or receive through the socket layer: 1 with the bytes moved, or
// 0 with the failure or the end of the connection noted in the session.
template <class Call>
int Transfer(BIO* bio, size_t length, size_t* moved, Call call) {
  auto* t = static_cast<TlsSession*>(BIO_get_data(bio));
  // Without a retry flag OpenSSL takes a failed transfer as final. A receive that timed out thus
  // ends the call instead of asking for another try.
  BIO_clear_retry_flags(bio);
  // A length above INT_MAX would not fit the int parameter. Moving fewer bytes than asked is
  // allowed, since *moved tells OpenSSL how many went.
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
  auto* t = static_cast<TlsSession*>(BIO_get_data(bio));
  return Transfer(bio, length, received, [&](SOCKET s, int n) {
    // A replacement receive must leave its error where WSAGetLastError finds it, because Transfer
    // reads the number from there.
    return t->receive ? t->receive(t->receiveContext, data, n) : recv(s, data, n, 0);
  });
}

// OpenSSL flushes the BIO during the handshake and takes 0 as a failure, so the flush must answer
// 1 although nothing is buffered here. The session pointer is null until TlsConnect has set it.
long TransportControl(BIO* bio, int command, long, void*) {
  auto* t = static_cast<TlsSession*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return t && t->ended ? 1 : 0;
    default: return 0;
  }
}

BIO_METHOD* TransportMethod() {
  // Built on first use and shared by all sessions for the life of the process. The language makes
  // this initialisation run once even when several threads connect together.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket layer");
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

// A client context: TLS 1.2 or later, peer verification against the store.
std::unique_ptr<SSL_CTX, CtxFree> ClientContext(const std::string* trustFile) {
  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return ctx;
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // With SSL_VERIFY_PEER a client's handshake fails when the chain or the name doesn't verify, so
  // SSL_connect succeeds only for a verified peer.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (trustFile) {
    // A file that cannot be read leaves the store empty: nothing is trusted.
    if (!trustFile->empty()) SSL_CTX_load_verify_file(ctx.get(), trustFile->c_str());
  } else {
    SSL_CTX_set_default_verify_paths(ctx.get());
  }
  // A trust file that failed to load leaves entries in the error queue, which must not be taken
  // for errors of the handshake.
  ERR_clear_error();
  return ctx;
}

}  // namespace

DWORD TlsConnect(SOCKET socket, const std::string& verifyName, const std::string* trustFile, TlsSession** session) {
  *session = nullptr;
  // The OpenSSL calls below take C strings and would stop at a NUL, checking only "local" of a
  // name such as "local\0host".
  if (verifyName.empty() || verifyName.find('\0') != std::string::npos) return DWORD(SEC_E_WRONG_PRINCIPAL);
  auto ctx = ClientContext(trustFile);
  BIO_METHOD* method = TransportMethod();
  // Declared before ssl so that it is destroyed after it on an early return: the BIO inside ssl
  // points to this object.
  std::unique_ptr<TlsSession> made(new (std::nothrow) TlsSession);
  if (!ctx || !method || !made) return DWORD(SEC_E_ILLEGAL_MESSAGE);
  made->handle = socket;
  // SSL_new takes its own reference to the context, so ctx may go at the end of this function.
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  BIO* bio = BIO_new(method);
  if (!ssl || !bio) {
    // Until SSL_set_bio the BIO has no owner and must be freed by hand. BIO_free accepts null.
    BIO_free(bio);
    ERR_clear_error();
    return DWORD(SEC_E_ILLEGAL_MESSAGE);
  }
  BIO_set_data(bio, made.get());
  // OpenSSL refuses to read or write through a BIO that isn't marked as initialised.
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl.get(), bio, bio);

  // An IP address is checked against the certificate's addresses; a name
  // goes out as SNI and is checked against its names.
  if (ASN1_OCTET_STRING* ip = a2i_IPADDRESS(verifyName.c_str())) {
    const int set = X509_VERIFY_PARAM_set1_ip(SSL_get0_param(ssl.get()), ip->data, size_t(ip->length));
    ASN1_OCTET_STRING_free(ip);
    if (set != 1) return DWORD(SEC_E_ILLEGAL_MESSAGE);
  } else {
    // A certificate name such as "w*.example.com" then matches nothing, while "*.example.com"
    // still works.
    SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set_tlsext_host_name(ssl.get(), verifyName.c_str()) != 1 ||
        SSL_set1_host(ssl.get(), verifyName.c_str()) != 1) {
      ERR_clear_error();
      return DWORD(SEC_E_ILLEGAL_MESSAGE);
    }
  }
  ERR_clear_error();

  if (SSL_connect(ssl.get()) != 1) {
    DWORD error = DWORD(SEC_E_ILLEGAL_MESSAGE);
    // The socket's error comes first, because a handshake cut off by a timeout says nothing about
    // the certificate. The verification result is next, and the general error remains for the
    // rest.
    if (made->error != 0) {
      error = DWORD(made->error);
    } else if (const long verified = SSL_get_verify_result(ssl.get()); verified != X509_V_OK) {
      error = DWORD(VerifyFailure(verified));
    }
    ERR_clear_error();
    return error;
  }
  // Both releases only pass on ownership; the session doesn't move, so the BIO's pointer to it
  // stays valid.
  made->ssl = ssl.release();
  *session = made.release();
  return 0;
}

DWORD TlsSend(TlsSession* session, const char* data, size_t length) {
  size_t written = 0;
  // Cleared first, so that a failure inside OpenSSL isn't reported with the number of an earlier
  // socket error.
  session->error = 0;
  if (SSL_write_ex(session->ssl, data, length, &written) == 1 && written == length) return 0;
  ERR_clear_error();
  return session->error != 0 ? DWORD(session->error) : DWORD(SEC_E_ILLEGAL_MESSAGE);
}

int TlsReceive(TlsSession* session, char* buffer, int length, DWORD* error) {
  size_t got = 0;
  session->error = 0;
  const int result = SSL_read_ex(session->ssl, buffer, size_t(length), &got);
  if (result == 1) return int(got);
  // SSL_get_error looks at the error queue as well as the result, so it and the peek must both
  // come before the queue is cleared.
  const int reason = SSL_get_error(session->ssl, result);
  const unsigned long detail = ERR_peek_last_error();
  ERR_clear_error();
  if (reason == SSL_ERROR_ZERO_RETURN) return 0;  // the peer ended the session properly
  if (session->error != 0) {
    *error = DWORD(session->error);
  } else if (session->ended || ERR_GET_REASON(detail) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    // A close without the end of the session may cut data short.
    *error = WSAECONNRESET;
  } else {
    *error = DWORD(SEC_E_ILLEGAL_MESSAGE);
  }
  return SOCKET_ERROR;
}

// The order matters: SSL_shutdown needs the live connection to send its closing alert, and it
// doesn't wait here for the peer's answer. SSL_free then releases the BIO, which still points to
// the session, so the session is deleted last.
void TlsClose(TlsSession* session, bool notify) {
  if (!session) return;
  if (notify) SSL_shutdown(session->ssl);
  SSL_free(session->ssl);
  ERR_clear_error();
  delete session;
}

// Takes effect with the next read of the transport. A null receive goes back to the socket's recv;
// the context is kept as a bare pointer and must stay valid while it is in use.
void TlsSetReceive(TlsSession* session, TlsReceiveCall receive, void* context) {
  if (!session) return;
  session->receive = receive;
  session->receiveContext = context;
}
