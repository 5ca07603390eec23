// Status codes of the HTTP client: its own range of 0x800404xx codes, the
// token builders' failure and the TLS failures in the form of the Windows
// security package.
#pragma once

#include "platform/net/tlserror.h"
#include "platform/types/hresult.h"

constexpr HRESULT HTTP_E_NO_SOCKET = MakeHr(0x80040480u);            // "The socket is not initialised."
constexpr HRESULT HTTP_E_PROXY_SCHEME = MakeHr(0x80040481u);         // proxy asked for an unsupported method
constexpr HRESULT HTTP_E_PROXY_TOKEN = MakeHr(0x80040482u);          // no proxy token could be built
constexpr HRESULT HTTP_E_SERVER_SCHEME = MakeHr(0x80040483u);        // server asked for an unsupported method
constexpr HRESULT HTTP_E_SERVER_TOKEN = MakeHr(0x80040484u);         // no server token could be built
constexpr HRESULT HTTP_E_BAD_RESPONSE = MakeHr(0x80040485u);         // "Invalid status line in the server response."
constexpr HRESULT HTTP_E_CLOSED = MakeHr(0x8004048Bu);               // "The remote server closed the connection."
constexpr HRESULT HTTP_E_STATE_RESPONSE_FIRST = MakeHr(0x8004048Cu);  // response read before any request
constexpr HRESULT HTTP_E_STATE_BODY_FIRST = MakeHr(0x8004048Du);      // body read before any request
constexpr HRESULT HTTP_E_STATE_RESPONSE_UNREAD = MakeHr(0x8004048Eu);  // request sent while a response is unread
constexpr HRESULT HTTP_E_STATE_HEADERS_UNREAD = MakeHr(0x8004048Fu);   // body read before the response headers
constexpr HRESULT HTTP_E_STATE_RESPONSE_AGAIN = MakeHr(0x80040490u);   // second response without a new request
constexpr HRESULT HTTP_E_STATE_BODY_RUNNING = MakeHr(0x80040491u);     // response read while a body is being read
constexpr HRESULT HTTP_E_TOO_LONG = MakeHr(0x80040492u);  // the body is longer than the file it is read for may be

// A token builder that cannot be made or cannot build.
constexpr HRESULT AUTH_E_GENERATOR = MakeHr(0x80000000u);

