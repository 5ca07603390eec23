// The HTTP/1.x client connection: one web server, or one proxy that
// forwards to it, over one TCP connection at a time, in clear or with TLS.
//
// Each request is SendRequest, ReadResponse, then any number of ReadBody.
// Every operation returns true, or false after storing one code in the last
// error: a code of httpcodes.h, a Windows Sockets error number (10060 when a
// peer stays silent past the "HttpTimeout" bound), E_INVALIDARG,
// E_OUTOFMEMORY or E_UNEXPECTED. No exception leaves the connection.
//
// Besides the bound of each wait ("HttpTimeout"), every exchange has a
// deadline: each status line with its headers (interim answers included)
// must arrive within "HttpTimeout" of the start of its read, and the body
// within "HttpTimeout" plus its size at the floor rate "HttpMinRate" of
// the time its head was read; its size is its "Content-Length", else its
// bound (see LimitBody). Passing a deadline fails with WSAETIMEDOUT.
//
// A status line or header line may be at most 8 KiB long and a whole head
// 64 KiB; a longer one, a "Transfer-Encoding" other than identity, a
// "Content-Length" of 0xFFFFFFFF or more, or lengths that differ (in two
// "Content-Length" lines or in a list in one) refuse the response with
// HTTP_E_BAD_RESPONSE; equal lengths count as one. A body that ends before its "Content-Length" fails
// with HTTP_E_CLOSED.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "libfiles/httpauth.h"
#include "libfiles/httpheaders.h"
#include "libfiles/httpsocket.h"
#include "platform/types/hresult.h"

class CHttpConnection {
 public:
  CHttpConnection();
  virtual ~CHttpConnection();
  CHttpConnection(const CHttpConnection&) = delete;
  CHttpConnection& operator=(const CHttpConnection&) = delete;

  // The accounts; a null text counts as empty.
  bool SetUserName(const char* name);
  bool SetPassword(const char* password);
  bool SetDomain(const char* domain);
  bool SetProxyUserName(const char* name);
  bool SetProxyPassword(const char* password);
  bool SetProxyDomain(const char* domain);
  // The peer to connect to: the web server, or the proxy. A different value
  // makes the next request open a new TCP connection.
  bool SetServerAddress(const char* address);
  bool SetServerPort(WORD port);
  bool SetRequestMethod(const char* method);
  bool SetHttpVersion(int major, int minor);
  bool SetRequestHeaders(const CHttpHeaderList& headers);
  // The largest unread body that is read off to keep the TCP connection.
  bool SetBufferSize(DWORD size);

  // Settings the file system gives for each pass. TLS: the session is
  // verified for `verifyName`; with a proxy in use it runs in a tunnel to
  // verifyName:tunnelPort. Proxy in use: a 407 is answered with the proxy
  // account (otherwise it is final and the proxy account is never sent).
  // Send server credentials: the server account goes out and a 401 is
  // answered (otherwise a 401 is final). All off at construction.
  bool SetTls(bool enabled, const char* verifyName, WORD tunnelPort);
  bool SetProxyInUse(bool inUse);
  bool SetSendServerCredentials(bool send);

  DWORD GetLastError() const { return lastError_; }

  // `path` is an absolute path, or a whole URL when a proxy is in use. A
  // CR, LF or NUL in the method, the path or a header fails with
  // E_INVALIDARG before anything is sent.
  bool SendRequest(const char* path);
  // The status line and the headers; 401 and 407 are answered before it
  // returns, and *status is the final status.
  bool ReadResponse(WORD* status);
  // The most bytes the body of the response just read may have: the file
  // it is read for holds that many at most. A longer "Content-Length"
  // fails the call, and a body longer than that fails its reads, with
  // HTTP_E_TOO_LONG. Until it is called the bound is the
  // "HttpMaxMetaBytes" setting.
  bool LimitBody(uint64_t maxBytes);
  // Up to `max` further body bytes; fewer means the body is complete.
  bool ReadBody(std::string& out, DWORD* count, DWORD max);
  // The same into the caller's buffer of `max` bytes.
  bool ReadBodyTo(char* buffer, DWORD max, DWORD* count);
  bool GetReasonPhrase(char* buffer, DWORD size);
  bool GetResponseHeaders(CHttpHeaderList& out);
  // Back to the start: no request, no error, a new TCP connection next.
  bool ResetConnection();

  // The answers to challenges, called from ReadResponse.
  bool HandleProxyChallenge(WORD* status);
  bool HandleServerChallenge(WORD* status);
  // "Proxy-Authorization: scheme token" CR LF; empty for no scheme or when
  // no proxy is in use.
  bool AddProxyAuthorization(std::string& line);
  // "Authorization: scheme token" CR LF.
  bool AddAuthorization(std::string& line);
  // Sends the NTLM Negotiate token on the current TCP connection with the
  // saved request, which gains keep-alive lines and "Content-Length: 0"
  // where it lacks them, and gives the peer's Challenge token. The
  // Negotiate goes in "Proxy-Authorization" while the proxy token is built,
  // else in "Authorization" after the proxy line. The answer must be a 407
  // (proxy) or 401 (server) with an NTLM token and a "Content-Length" of at
  // most 64 KiB, whose body is read off.
  bool NtlmHandshake(const std::string& firstToken, std::string& challenge);

  // What the authentication works with. The status line and headers of
  // the response; up to four interim answers (1xx) before it are passed
  // over, and a fifth refuses it (HTTP_E_BAD_RESPONSE).
  bool ReadHeaders(WORD* status);
  bool ConnectSocket();
  CHttpSocket* GetSocket() const { return socket_.get(); }
  // The last request line and header lines, without authorization lines
  // and without the closing empty line.
  const std::string& GetSavedRequest() const { return savedRequest_; }
  const CHttpHeaderList& ResponseHeaders() const { return responseHeaders_; }
  bool IsProxyAuthenticationRunning() const { return proxyAuthRunning_; }

 private:
  enum class State { Idle, RequestSent, HeadersRead, ReadingBody };
  enum class Operation { Send, Response, Body };

  bool Fail(DWORD code);
  bool Fail(HRESULT code) { return Fail(DWORD(code)); }
  // The socket's error, or E_UNEXPECTED when it has none to give.
  bool FailFromSocket();
  template <class F>
  bool Guarded(F&& body);
  bool SetAccountText(CHttpCredentials& account, bool (CHttpCredentials::*setter)(const char*), const char* text);
  bool Allowed(Operation operation);
  void Advance(Operation operation);

  bool SendRequestBody(const char* path);
  bool ReadResponseBody(WORD* status);
  bool ReadBodyBody(std::string& out, DWORD* count, DWORD max);
  bool ReceiveBody(char* buffer, DWORD max, DWORD* count);
  // The deadline of the current body on the socket, from its head's time.
  void ArmBodyDeadline();
  void TakeServerFromRequest(const std::string& path);
  bool ChooseConnection();
  bool ReceiveLine(std::string& line, size_t limit);
  // One status line and its headers, interim or not.
  bool ReadHead(WORD* status);
  bool SendMessage(std::string& message);
  bool IsKeepAlive() const;
  bool ReadBodyLength();
  bool ReadOffChallengeBody(DWORD failure);
  bool OpenTunnel();
  bool SendConnect(WORD* status);
  bool InTunnel() const { return tls_ && proxyInUse_; }

  std::unique_ptr<CHttpSocket> socket_;
  CHttpCredentials serverCredentials_;
  CHttpCredentials proxyCredentials_;
  std::string serverAddress_;
  WORD serverPort_ = 80;
  std::string method_ = "GET";
  std::string version_ = "1.0";
  CHttpHeaderList requestHeaders_;
  std::string responseVersion_;
  std::string reasonPhrase_;
  CHttpHeaderList responseHeaders_;
  std::string savedRequest_;
  DWORD lastStatus_ = 0;
  DWORD remainingBody_ = 0xFFFFFFFFu;
  // The bound of the current body, and the bytes of it handed out so far.
  uint64_t defaultBodyLimit_;
  uint64_t bodyLimit_;
  uint64_t bodyTaken_ = 0;
  // The settings of the deadlines, and when the current head was read.
  DWORD timeoutMs_;
  DWORD minRate_;
  std::chrono::steady_clock::time_point headAt_;
  bool reconnect_ = true;
  bool proxyAuthRunning_ = false;
  DWORD lastError_ = 0;
  State state_ = State::Idle;
  DWORD bufferSize_ = 0;

  bool tls_ = false;
  std::string verifyName_;
  WORD tunnelPort_ = 443;
  bool proxyInUse_ = false;
  bool sendServerCredentials_ = false;
  // The proxy refused the tunnel: its answer stands as the response.
  bool tunnelRefused_ = false;
};
