// TLS 1.2 or later, the client's side, over a connected socket of this
// layer: the session's records go out and come in through send and recv, so
// they keep the socket's bounds and error numbers and never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <string>

#include "platform/net/tlserror.h"
#include "platform/net/winsock.h"

struct TlsSession;

// Opens a session on the socket for verifyName: a host name, sent as SNI
// and checked against the certificate's names (no partial wildcards), or an
// IP address, checked against its addresses. The chain must end in the
// trust store: the system's for a null trustFile, none at all for an empty
// one, else the PEM file it names (one that cannot be read trusts nothing).
// 0 with *session, or the failure as a DWORD: SEC_E_UNTRUSTED_ROOT,
// SEC_E_WRONG_PRINCIPAL (also for an empty name or one holding a NUL),
// SEC_E_CERT_EXPIRED, SEC_E_ILLEGAL_MESSAGE or the socket's own error.
DWORD TlsConnect(SOCKET socket, const std::string& verifyName, const std::string* trustFile, TlsSession** session);
// All of the bytes: 0 or the failure (the socket's error, else
// SEC_E_ILLEGAL_MESSAGE).
DWORD TlsSend(TlsSession* session, const char* data, size_t length);
// 1 to length bytes, 0 when the peer has ended the session properly, or
// SOCKET_ERROR with *error: the socket's error, WSAECONNRESET when the
// connection closed without the session's end (data may be cut short), else
// SEC_E_ILLEGAL_MESSAGE.
int TlsReceive(TlsSession* session, char* buffer, int length, DWORD* error);
// From now on the session's records come in through `receive`(context,
// buffer, length), which answers as recv does, in place of the socket's own
// recv: the caller's receive with bounds of its own.
using TlsReceiveCall = int (*)(void* context, char* buffer, int length);
void TlsSetReceive(TlsSession* session, TlsReceiveCall receive, void* context);
// Frees the session, telling the peer it ends when `notify`; the socket
// stays open. Null does nothing.
void TlsClose(TlsSession* session, bool notify);
