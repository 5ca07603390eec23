/*
 * Runs HTTP exchanges over one socket at a time and answers proxy and server challenges along the
 * way. SendRequest keeps the request as text in savedRequest_, reuses or replaces the socket and
 * sends. ReadResponse reads the head, answers a 407 or 401 by sending the saved text again with a
 * token, and works out how long the body is; the body reads then count remainingBody_ down. A
 * state table enforces this order, and a code left in lastError_ makes the next SendRequest start
 * afresh on a new connection. Building an NTLM token calls back into NtlmHandshake, which sends
 * the saved request itself.
 */
#include "libfiles/httpconnection.h"

#include <new>
#include <stdexcept>

#include "libfiles/httpcodes.h"
#include "libfiles/httpsettings.h"

namespace {

constexpr size_t kLongestLine = 8 * 1024;  // a status or header line, CR LF included
constexpr size_t kLongestHead = 64 * 1024;  // the status line and every header line
// Stands for a body that ends when the peer closes. As the largest DWORD it is never below
// bufferSize_, so ChooseConnection replaces the connection instead of trying to read such a body
// off.
constexpr DWORD kUnknownLength = 0xFFFFFFFFu;
constexpr DWORD kLargestPiece = 256 * 1024;  // the most one receive asks for
constexpr uint64_t kLongestChallengeBody = 64 * 1024;  // the body of an NTLM challenge
constexpr int kMostInterimAnswers = 4;  // 1xx answers passed over before a response

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The decimal number at text[at] up to the first non-digit; 0 when there
// is none or it is no port number.
WORD PortAt(const std::string& text, size_t at) {
  uint32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + uint32_t(text[at] - '0');
    // Checked at each digit, so value cannot overflow: "8080/x" gives 8080, "70000" gives 0 at its
    // fifth digit. The callers take 0 as no port and keep the one they have.
    if (value > 0xFFFF) return 0;
  }
  return WORD(value);
}

// The unsigned decimal number of a "Content-Length" value, leading blanks
// skipped; false when it has no digits or reaches `limit`.
bool DecimalLength(std::string_view text, uint64_t limit, uint64_t* value) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  *value = 0;
  bool digits = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    *value = *value * 10 + uint64_t(text[at] - '0');
    // The refused number stays in *value, by which ReadBodyLength tells a length that is too large
    // from a text without digits, which leaves 0. With a limit of 65537, "65536" passes and
    // "65537" does not.
    if (*value >= limit) return false;
    digits = true;
  }
  return digits;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Sets a flag for the life of the scope.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  // The flag goes to false, not back to its earlier value, so two scopes on one flag must not
  // nest. As a destructor it also runs when the scope is left by an exception.
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

CHttpConnection::CHttpConnection()
    : defaultBodyLimit_(HttpMaxMetaBytes()),
      bodyLimit_(defaultBodyLimit_),
      timeoutMs_(HttpTimeoutSeconds() * 1000u),
      minRate_(HttpMinRate()) {}
CHttpConnection::~CHttpConnection() = default;

// Answers false so that a failing step can be written as one return. SendRequestBody takes a code
// left here as the sign that the last exchange broke and has to be reset.
bool CHttpConnection::Fail(DWORD code) {
  lastError_ = code;
  return false;
}

bool CHttpConnection::FailFromSocket() {
  const DWORD error = socket_ ? socket_->GetError() : 0;
  // A failure always gets a code other than 0 here; with 0 the next SendRequest would not see that
  // it has to reset.
  return Fail(error != 0 ? error : DWORD(E_UNEXPECTED));
}

// Turns what a step throws into a failure code. Calls may nest, as when NtlmHandshake calls
// AddProxyAuthorization. SendConnect counts on getting an answer instead of an exception, since it
// has to swap its saved request back afterwards.
template <class F>
bool CHttpConnection::Guarded(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY);
  } catch (...) {
    return Fail(E_UNEXPECTED);
  }
}

// ---- Configuration ----

bool CHttpConnection::SetAccountText(CHttpCredentials& account, bool (CHttpCredentials::*setter)(const char*),
                                     const char* text) {
  return Guarded([&] { return (account.*setter)(text); });
}

bool CHttpConnection::SetUserName(const char* name) {
  return SetAccountText(serverCredentials_, &CHttpCredentials::SetUserName, name);
}
bool CHttpConnection::SetPassword(const char* password) {
  return SetAccountText(serverCredentials_, &CHttpCredentials::SetPassword, password);
}
bool CHttpConnection::SetDomain(const char* domain) {
  return SetAccountText(serverCredentials_, &CHttpCredentials::SetDomain, domain);
}
bool CHttpConnection::SetProxyUserName(const char* name) {
  return SetAccountText(proxyCredentials_, &CHttpCredentials::SetUserName, name);
}
bool CHttpConnection::SetProxyPassword(const char* password) {
  return SetAccountText(proxyCredentials_, &CHttpCredentials::SetPassword, password);
}
bool CHttpConnection::SetProxyDomain(const char* domain) {
  return SetAccountText(proxyCredentials_, &CHttpCredentials::SetDomain, domain);
}

bool CHttpConnection::SetServerAddress(const char* address) {
  return Guarded([&] {
    const std::string text(address ? address : "");
    // Compared before the new text is stored. A change only marks the connection; the open socket
    // stays until the next request is sent.
    if (text != serverAddress_) reconnect_ = true;
    serverAddress_ = text;
    return true;
  });
}

bool CHttpConnection::SetServerPort(WORD port) {
  if (port != serverPort_) reconnect_ = true;
  serverPort_ = port;
  return true;
}

bool CHttpConnection::SetRequestMethod(const char* method) {
  return Guarded([&] {
    method_.assign(method ? method : "");
    return true;
  });
}

bool CHttpConnection::SetHttpVersion(int major, int minor) {
  return Guarded([&] {
    version_ = std::to_string(major) + "." + std::to_string(minor);
    return true;
  });
}

bool CHttpConnection::SetRequestHeaders(const CHttpHeaderList& headers) {
  return Guarded([&] {
    requestHeaders_ = headers;
    return true;
  });
}

bool CHttpConnection::SetBufferSize(DWORD size) {
  bufferSize_ = size;
  return true;
}

bool CHttpConnection::SetTls(bool enabled, const char* verifyName, WORD tunnelPort) {
  return Guarded([&] {
    const std::string name(verifyName ? verifyName : "");
    // The name becomes part of the CONNECT line and its Host line, where a line break would start
    // a header of its own. It is refused before any field has changed.
    if (HoldsLineBreak(name)) return Fail(E_INVALIDARG);
    if (enabled != tls_ || name != verifyName_ || tunnelPort != tunnelPort_) reconnect_ = true;
    tls_ = enabled;
    verifyName_ = name;
    tunnelPort_ = tunnelPort;
    return true;
  });
}

bool CHttpConnection::SetProxyInUse(bool inUse) {
  if (inUse != proxyInUse_) reconnect_ = true;
  proxyInUse_ = inUse;
  return true;
}

bool CHttpConnection::SetSendServerCredentials(bool send) {
  sendServerCredentials_ = send;
  return true;
}

// ---- State machine ----

bool CHttpConnection::Allowed(Operation operation) {
  // Refusal codes by state (rows) and operation (columns); 0 allows.
  static constexpr HRESULT kRefusals[4][3] = {
      // SendRequest, ReadResponse, ReadBody
      {0, HTTP_E_STATE_RESPONSE_FIRST, HTTP_E_STATE_BODY_FIRST},           // Idle
      {HTTP_E_STATE_RESPONSE_UNREAD, 0, HTTP_E_STATE_HEADERS_UNREAD},      // RequestSent
      {0, HTTP_E_STATE_RESPONSE_AGAIN, 0},                                 // HeadersRead
      {0, HTTP_E_STATE_BODY_RUNNING, 0},                                   // ReadingBody
  };
  // The enumerators index the table directly, so they must keep the order of its rows and columns.
  // A refusal is recorded like any failure: sending while a response is unread fails once, and the
  // SendRequest after that finds the code, resets and opens a new connection.
  const HRESULT refusal = kRefusals[int(state_)][int(operation)];
  return refusal == 0 ? true : Fail(refusal);
}

void CHttpConnection::Advance(Operation operation) {
  switch (operation) {
    case Operation::Send: state_ = State::RequestSent; break;
    case Operation::Response: state_ = State::HeadersRead; break;
    case Operation::Body: state_ = State::ReadingBody; break;
  }
}

// The socket is left in place and only marked; ChooseConnection drops it at the next request, with
// whatever part of an unfinished answer is still on it. The accounts and the schemes learned from
// challenges are kept.
bool CHttpConnection::ResetConnection() {
  state_ = State::Idle;
  lastError_ = 0;
  reconnect_ = true;
  tunnelRefused_ = false;
  return true;
}

// ---- Exchange ----

bool CHttpConnection::SendRequest(const char* path) {
  return Guarded([&] { return SendRequestBody(path); });
}

void CHttpConnection::TakeServerFromRequest(const std::string& path) {
  const size_t scheme = path.find("http://");
  if (scheme != std::string::npos) {
    const size_t start = scheme + 7;
    const size_t end = path.find_first_of("/:", start);
    if (end == std::string::npos) return;
    serverAddress_ = path.substr(start, end - start);
    if (path[end] == ':') {
      if (const WORD port = PortAt(path, end + 1)) serverPort_ = port;
    }
    return;
  }
  std::string host;
  if (!requestHeaders_.Find("Host", host)) return;
  const size_t colon = host.find(':');
  serverAddress_ = host.substr(0, colon);
  if (colon != std::string::npos) {
    if (const WORD port = PortAt(host, colon + 1)) serverPort_ = port;
  }
}

bool CHttpConnection::ChooseConnection() {
  // After a status of 300 or more the connection is not reused, even if the response allowed it.
  if (reconnect_ || lastStatus_ >= 300) return ConnectSocket();
  if (remainingBody_ == 0) return true;
  // Unread bytes would be taken for the next status line, so they must go before the socket is
  // used again. With a bufferSize_ of 4096, 1000 bytes left are read off, while 5000 left cost a
  // new connection.
  if (remainingBody_ < bufferSize_) {
    // Read the rest of the last body off to keep the connection; if that
    // fails, a new connection serves as well.
    std::string discarded;
    DWORD count = 0;
    if (ReadBodyBody(discarded, &count, remainingBody_) && remainingBody_ == 0) return true;
    // The failed read has recorded its code; cleared, only the outcome of ConnectSocket counts.
    lastError_ = 0;
  }
  return ConnectSocket();
}

// The message is taken by reference so that the caller's own text is wiped, sent or not, as it may
// hold a token.
bool CHttpConnection::SendMessage(std::string& message) {
  const bool sent = socket_->Send(message.data(), DWORD(message.size()));
  WipeText(message);
  return sent ? true : FailFromSocket();
}

bool CHttpConnection::SendRequestBody(const char* path) {
  if (!path) return Fail(E_INVALIDARG);
  // Has to come before Allowed. A failure while a response was awaited leaves the state at
  // RequestSent, from which sending is refused; the reset takes it back to Idle.
  if (lastError_ != 0) ResetConnection();
  if (!Allowed(Operation::Send)) return false;
  const std::string target(path);
  // Text with a line break would end the line and start another.
  if (HoldsLineBreak(method_) || HoldsLineBreak(target) || requestHeaders_.HoldsLineBreaks()) {
    return Fail(E_INVALIDARG);
  }
  if (serverAddress_.empty()) TakeServerFromRequest(target);
  if (!ChooseConnection()) return false;
  if (!socket_) return Fail(HTTP_E_NO_SOCKET);

  std::string headers;
  requestHeaders_.Serialize(headers);
  // Kept without credentials and without the closing blank line, so that a challenge handler can
  // append new authorization lines and then end the head.
  savedRequest_ = JoinTexts({method_, " ", target, " HTTP/", version_, "\r\n", headers});
  if (tunnelRefused_) {
    // The proxy refused the tunnel: its answer is this request's response.
    Advance(Operation::Send);
    return true;
  }

  std::string proxyLine;
  // Only Basic goes out with the first send. An NTLM token comes from a handshake that needs the
  // peer's challenge, so it waits for a 407 or 401.
  if (!InTunnel() && proxyCredentials_.GetScheme() == HTTP_AUTH_BASIC && !AddProxyAuthorization(proxyLine)) {
    return false;
  }
  std::string serverLine;
  if (sendServerCredentials_ && serverCredentials_.GetScheme() == HTTP_AUTH_BASIC && !AddAuthorization(serverLine)) {
    WipeText(proxyLine);
    return false;
  }
  std::string message = JoinTexts({savedRequest_, proxyLine, serverLine, "\r\n"});
  WipeText(proxyLine);
  WipeText(serverLine);
  if (!SendMessage(message)) return false;
  Advance(Operation::Send);
  return true;
}

bool CHttpConnection::ReadResponse(WORD* status) {
  return Guarded([&] { return ReadResponseBody(status); });
}

bool CHttpConnection::ReadResponseBody(WORD* status) {
  if (!status) return Fail(E_INVALIDARG);
  if (!Allowed(Operation::Response)) return false;
  if (tunnelRefused_) {
    *status = WORD(lastStatus_);
  } else {
    if (!ReadHeaders(status)) return false;
    // A 407 from inside a tunnel comes from the server, which is never given
    // the proxy account.
    if (*status == 407 && proxyInUse_ && !InTunnel() && !HandleProxyChallenge(status)) return false;
    // Tested after the proxy's challenge, whose answer has replaced *status, so one call can go
    // through 407, 401 and 200. Each kind of challenge is answered once; a further refusal reaches
    // the caller as the status.
    if (*status == 401 && sendServerCredentials_ && !HandleServerChallenge(status)) return false;
  }
  if (!ReadBodyLength()) return false;
  // Worked out anew for each response, which is also what clears the mark after a reconnect. A
  // socket whose tunnel was refused leads no further than the proxy, so it is not kept.
  reconnect_ = tunnelRefused_ || !IsKeepAlive();
  Advance(Operation::Response);
  return true;
}

bool CHttpConnection::ReadBodyLength() {
  remainingBody_ = kUnknownLength;
  // Only an identity body can be read as it arrives.
  bool coded = false;
  responseHeaders_.ForEach([&](const std::string& name, const std::string& value) {
    if (CompareNoCase(name, "Transfer-Encoding") == 0 && CompareNoCase(Trimmed(value), "identity") != 0) coded = true;
  });
  // A chunked body, for one, carries its chunk sizes among the content, and ReceiveBody would hand
  // them to the caller as data.
  if (coded) return Fail(HTTP_E_BAD_RESPONSE);

  // Every "Content-Length", and every length of a list in one, must say
  // the same: a body framed two ways is refused, not read by either.
  bool found = false, differ = false, tooLong = false;
  bool firstHasDigits = false;
  uint64_t first = 0;
  responseHeaders_.ForEach([&](const std::string& name, const std::string& value) {
    if (CompareNoCase(name, "Content-Length") != 0) return;
    // The bound includes value.size() so that an empty value, and the empty element after a last
    // comma, are looked at too. "5, 5" counts as one length of 5; "5, 6" differs, and so does "5,"
    // because its second element has no digits.
    for (size_t start = 0; start <= value.size();) {
      const size_t comma = value.find(',', start);
      const std::string_view element =
          std::string_view(value).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      uint64_t length = 0;
      const bool digits = DecimalLength(element, kUnknownLength, &length);
      // DecimalLength leaves the number it refused in length. 4294967295 is refused as well, since
      // it is the value of kUnknownLength.
      if (!digits && length >= kUnknownLength) tooLong = true;
      if (!found) {
        found = true;
        firstHasDigits = digits;
        first = length;
      } else if (digits != firstHasDigits || (digits && length != first)) {
        differ = true;
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  });
  if (tooLong || differ) return Fail(HTTP_E_BAD_RESPONSE);
  if (found && firstHasDigits) remainingBody_ = DWORD(first);
  // These statuses have no body whatever length their headers state, so this comes after the
  // length is taken over. Waiting for such a body would last until the deadline.
  if (lastStatus_ == 204 || lastStatus_ == 304) remainingBody_ = 0;
  // Each response starts again with the default bound, so LimitBody takes effect only when called
  // after ReadResponse.
  bodyLimit_ = defaultBodyLimit_;
  bodyTaken_ = 0;
  headAt_ = std::chrono::steady_clock::now();
  ArmBodyDeadline();
  return true;
}

void CHttpConnection::ArmBodyDeadline() {
  if (!socket_) return;
  // For a body of known length this sum stays the same while the body is read, and the time counts
  // from headAt_, so arming again from LimitBody does not stretch the deadline. Without a length,
  // the bound stands in for the size.
  const uint64_t size = remainingBody_ != kUnknownLength ? bodyTaken_ + remainingBody_ : bodyLimit_;
  // The time the size takes at the floor rate, in milliseconds; ten years
  // at most, which is no bound a peer can hold a transfer to.
  constexpr uint64_t kLongest = uint64_t(10) * 365 * 24 * 3600 * 1000;
  const uint64_t rate = minRate_ ? minRate_ : 1;
  const uint64_t whole = size / rate;
  // Whole seconds and the remainder are scaled apart, as size * 1000 could overflow for a very
  // large bound. 2500 bytes at 1000 a second give 2000 + 500 milliseconds, to which the timeout is
  // added.
  const uint64_t transfer = whole >= kLongest / 1000 ? kLongest : whole * 1000 + (size % rate) * 1000 / rate;
  socket_->SetReceiveDeadline(headAt_ + std::chrono::milliseconds(timeoutMs_ + transfer));
}

bool CHttpConnection::LimitBody(uint64_t maxBytes) {
  bodyLimit_ = maxBytes;
  // Bytes already taken count too: with 200 taken and 900 to come, a bound of 1000 fails at once,
  // before more is read. The unread rest makes the connection useless for another request, hence
  // the mark.
  if (bodyTaken_ > bodyLimit_ || (remainingBody_ != kUnknownLength && bodyTaken_ + remainingBody_ > bodyLimit_)) {
    reconnect_ = true;
    return Fail(HTTP_E_TOO_LONG);
  }
  ArmBodyDeadline();
  return true;
}

// Version 1.1 keeps the connection unless told otherwise, any other version only when told to.
// "Connection: Close" settles it at once; after that a "Proxy-Connection" of either value
// outweighs what was found so far.
bool CHttpConnection::IsKeepAlive() const {
  bool keep = responseVersion_ == "1.1";
  std::string value;
  if (responseHeaders_.Find("Connection", value)) {
    if (CompareNoCase(value, "Keep-Alive") == 0) {
      keep = true;
    } else if (CompareNoCase(value, "Close") == 0) {
      return false;
    }
  }
  if (responseHeaders_.Find("Proxy-Connection", value)) {
    if (CompareNoCase(value, "Keep-Alive") == 0) return true;
    if (CompareNoCase(value, "Close") == 0) return false;
  }
  return keep;
}

bool CHttpConnection::ReadHeaders(WORD* status) {
  // One deadline covers every head read below, so neither slow lines nor interim answers extend
  // it.
  if (socket_) socket_->SetReceiveDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_));
  // An interim answer (1xx) is passed over for the one that follows, a few
  // times at most: a peer that sends nothing else is refused.
  for (int interim = 0;; ++interim) {
    if (!ReadHead(status)) return false;
    if (*status < 100 || *status >= 200) return true;
    // Four interim answers are passed over, with interim at 0 to 3; a fifth fails.
    if (interim >= kMostInterimAnswers) return Fail(HTTP_E_BAD_RESPONSE);
  }
}

bool CHttpConnection::ReadHead(WORD* status) {
  if (!socket_) return Fail(HTTP_E_NO_SOCKET);
  responseVersion_.clear();
  reasonPhrase_.clear();
  responseHeaders_.Clear();
  *status = 0;

  std::string line;
  if (!ReceiveLine(line, kLongestLine)) return false;
  // This cannot wrap, as a line is 8 KiB at most. Nor can the subtraction in the loop below, where
  // each line is limited to what is left.
  size_t headLeft = kLongestHead - line.size();

  // "HTTP/" version, blanks, the status code, blanks, the reason phrase.
  const std::string_view text(line.data(), line.size() - 2);
  // Passes over the length of "HTTP/"; a shorter line leaves the version empty and is refused
  // below. "HTTP/1.1 404 Not Found" gives "1.1", 404 and "Not Found".
  size_t at = text.size() < 5 ? text.size() : 5;
  const size_t versionStart = at;
  while (at < text.size() && !IsBlank(text[at])) ++at;
  responseVersion_.assign(text.substr(versionStart, at - versionStart));
  while (at < text.size() && IsBlank(text[at])) ++at;
  uint32_t code = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    code = code * 10 + uint32_t(text[at] - '0');
    if (code > 0xFFFF) return Fail(HTTP_E_BAD_RESPONSE);
  }
  while (at < text.size() && IsBlank(text[at])) ++at;
  const std::string_view reason = text.substr(at);
  reasonPhrase_.assign(reason.substr(0, reason.find('\r')));
  if (responseVersion_.empty() || code == 0) return Fail(HTTP_E_BAD_RESPONSE);
  *status = WORD(code);
  // Kept beyond this call: ReadBodyLength, ChooseConnection and the report of a refused tunnel all
  // go by it.
  lastStatus_ = code;

  for (;;) {
    if (!ReceiveLine(line, headLeft < kLongestLine ? headLeft : kLongestLine)) return false;
    headLeft -= line.size();
    if (line == "\r\n") return true;
    const std::string_view header(line.data(), line.size() - 2);
    const size_t colon = header.find(':');
    // A line without a colon is kept as a name with an empty value.
    const std::string_view name = header.substr(0, colon == std::string_view::npos ? header.find('\r') : colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
      value = header.substr(colon + 1);
      while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
      value = value.substr(0, value.find('\r'));
    }
    responseHeaders_.Add(std::string(name), std::string(value));
  }
}

bool CHttpConnection::ReceiveLine(std::string& line, size_t limit) {
  if (!socket_) return Fail(E_UNEXPECTED);
  line.clear();
  // The shortest line is CR LF, so two bytes can be asked for at first. After that it is one at a
  // time, since a larger receive could take bytes of the body, and nothing here could hand them
  // on.
  char piece[2];
  int got = socket_->Receive(piece, 2);
  for (;;) {
    if (got == SOCKET_ERROR) return FailFromSocket();
    if (got == 0) return Fail(HTTP_E_CLOSED);
    line.append(piece, size_t(got));
    if (line.size() > limit) return Fail(HTTP_E_BAD_RESPONSE);
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') return true;
    // A line may fill the limit only by ending there: at 8192 bytes the last two must be CR LF.
    if (line.size() == limit) return Fail(HTTP_E_BAD_RESPONSE);
    got = socket_->Receive(piece, 1);
  }
}

bool CHttpConnection::ReadBody(std::string& out, DWORD* count, DWORD max) {
  return Guarded([&] { return ReadBodyBody(out, count, max); });
}

bool CHttpConnection::ReadBodyTo(char* buffer, DWORD max, DWORD* count) {
  if (!buffer && max != 0) return Fail(E_INVALIDARG);
  return Guarded([&] { return ReceiveBody(buffer, max, count); });
}

bool CHttpConnection::ReadBodyBody(std::string& out, DWORD* count, DWORD max) {
  if (!count) return Fail(E_INVALIDARG);
  if (!Allowed(Operation::Body)) return false;
  out.clear();
  *count = 0;
  // The text grows as the bytes arrive, a piece at a time.
  for (;;) {
    const DWORD piece = max - *count < kLargestPiece ? max - *count : kLargestPiece;
    out.resize(size_t(*count) + piece);
    DWORD got = 0;
    const bool received = ReceiveBody(out.data() + *count, piece, &got);
    // Cut back to what arrived before the result is looked at, so that after a failed receive too
    // the text holds just the bytes counted.
    out.resize(size_t(*count) + got);
    *count += got;
    if (!received) return false;
    // ReceiveBody fills the piece unless the body ends, so a short piece means there is no more to
    // read.
    if (got < piece || *count == max) return true;
  }
}

bool CHttpConnection::ReceiveBody(char* buffer, DWORD max, DWORD* count) {
  if (!count) return Fail(E_INVALIDARG);
  if (!Allowed(Operation::Body)) return false;
  *count = 0;
  if (!socket_) return Fail(HTTP_E_NO_SOCKET);
  // An empty or finished body is a success with a count of 0, and the state does not advance.
  if (remainingBody_ == 0) return true;
  const bool sized = remainingBody_ != kUnknownLength;
  if (sized && bodyTaken_ + remainingBody_ > bodyLimit_) {
    reconnect_ = true;
    return Fail(HTTP_E_TOO_LONG);
  }
  DWORD limit = sized && remainingBody_ < max ? remainingBody_ : max;
  // A body of no given length is read one byte past its bound at most,
  // which shows it is longer.
  if (!sized && bodyLimit_ - bodyTaken_ < uint64_t(limit)) limit = DWORD(bodyLimit_ - bodyTaken_ + 1);
  bool ended = false;
  while (*count < limit) {
    const DWORD piece = limit - *count < kLargestPiece ? limit - *count : kLargestPiece;
    const int got = socket_->Receive(buffer + *count, int(piece));
    if (got == SOCKET_ERROR) {
      reconnect_ = true;
      return FailFromSocket();
    }
    *count += DWORD(got);
    // The peer has closed. That is the regular end of a body without a length and an error for one
    // with a length.
    if (got == 0) {
      ended = true;
      break;
    }
  }
  if (ended && remainingBody_ != kUnknownLength) {
    // The server closed before the whole body arrived: the body is cut.
    reconnect_ = true;
    return Fail(HTTP_E_CLOSED);
  }
  bodyTaken_ += *count;
  // With a bound of 10 and 4 bytes taken, the loop above asks for at most 7. Up to six are
  // accepted; a seventh brings bodyTaken_ to 11 and fails here, with *count at 0 so that none of
  // this piece is reported.
  if (bodyTaken_ > bodyLimit_) {
    *count = 0;
    reconnect_ = true;
    return Fail(HTTP_E_TOO_LONG);
  }
  if (remainingBody_ != kUnknownLength) remainingBody_ -= *count;
  Advance(Operation::Body);
  return true;
}

bool CHttpConnection::GetReasonPhrase(char* buffer, DWORD size) {
  if (!buffer) return Fail(E_INVALIDARG);
  // Returns before size - 1 could wrap. With a size of 8, "Not Found" is cut to "Not Fou" and a
  // NUL.
  if (size == 0) return true;
  const size_t n = reasonPhrase_.size() < size - 1 ? reasonPhrase_.size() : size - 1;
  reasonPhrase_.copy(buffer, n);
  buffer[n] = '\0';
  return true;
}

bool CHttpConnection::GetResponseHeaders(CHttpHeaderList& out) {
  return Guarded([&] {
    out = responseHeaders_;
    return true;
  });
}

// ---- TCP connections and the tunnel ----

bool CHttpConnection::ConnectSocket() {
  socket_.reset();
  tunnelRefused_ = false;
  socket_.reset(new (std::nothrow) CHttpSocket(serverAddress_.c_str(), serverPort_));
  if (!socket_) return Fail(E_OUTOFMEMORY);
  if (const DWORD error = socket_->GetError()) return Fail(error);
  if (!tls_) return true;
  if (InTunnel()) {
    if (!OpenTunnel()) return false;
    if (tunnelRefused_) return true;
  }
  return socket_->StartTls(verifyName_) ? true : FailFromSocket();
}

bool CHttpConnection::SendConnect(WORD* status) {
  const std::string target = verifyName_ + ":" + std::to_string(tunnelPort_);
  std::string agent;
  const bool hasAgent = requestHeaders_.Find("User-Agent", agent);
  if (HoldsLineBreak(agent)) return Fail(E_INVALIDARG);
  // The CONNECT stands as the saved request while the proxy's token is
  // built, so that an NTLM handshake runs on it as on any request.
  std::string request = JoinTexts({"CONNECT ", target, " HTTP/1.0\r\nHost: ", target,
                                   "\r\nProxy-Connection: Keep-Alive\r\n", hasAgent ? "User-Agent: " : "", agent,
                                   hasAgent ? "\r\n" : ""});
  std::string proxyLine;
  savedRequest_.swap(request);
  const bool built = AddProxyAuthorization(proxyLine);
  // Done whether or not the token was built, since HandleServerChallenge sends the caller's
  // request from savedRequest_ once the tunnel is open. The local text now holds the CONNECT with
  // any lines a handshake added to it.
  savedRequest_.swap(request);
  if (!built) return false;
  std::string message = JoinTexts({request, proxyLine, "\r\n"});
  WipeText(proxyLine);
  if (!SendMessage(message)) return false;
  return ReadHeaders(status);
}

bool CHttpConnection::OpenTunnel() {
  WORD status = 0;
  if (!SendConnect(&status)) return false;
  if (status == 407) {
    // Answered as for a request: a new connection, the scheme the
    // challenge names, the CONNECT again with the proxy's line.
    socket_.reset(new (std::nothrow) CHttpSocket(serverAddress_.c_str(), serverPort_));
    if (!socket_) return Fail(E_OUTOFMEMORY);
    if (const DWORD error = socket_->GetError()) return Fail(error);
    // The headers are still those of the 407, because a new socket does not touch them; the
    // SendConnect below replaces them.
    const DWORD scheme = responseHeaders_.SelectAuthScheme("Proxy-Authenticate");
    proxyCredentials_.SetScheme(scheme);
    if (scheme == HTTP_AUTH_UNSUPPORTED) return Fail(HTTP_E_PROXY_SCHEME);
    if (!SendConnect(&status)) return false;
  }
  // A second 407 is not answered again but counts as a refusal, like a 403 or 502.
  tunnelRefused_ = status != 200;
  return true;
}

// ---- Challenges ----

bool CHttpConnection::HandleProxyChallenge(WORD* status) {
  return Guarded([&] {
    if (!ConnectSocket()) return false;
    if (!socket_) return Fail(HTTP_E_NO_SOCKET);
    // Can be read after connecting, because this path is taken only outside a tunnel, where
    // ConnectSocket reads no answer that would replace the headers of the 407.
    const DWORD scheme = responseHeaders_.SelectAuthScheme("Proxy-Authenticate");
    proxyCredentials_.SetScheme(scheme);
    if (scheme == HTTP_AUTH_UNSUPPORTED) return Fail(HTTP_E_PROXY_SCHEME);
    std::string proxyLine;
    if (!AddProxyAuthorization(proxyLine)) return false;
    std::string message = JoinTexts({savedRequest_, proxyLine, "\r\n"});
    WipeText(proxyLine);
    if (!SendMessage(message)) return false;
    return ReadHeaders(status);
  });
}

bool CHttpConnection::HandleServerChallenge(WORD* status) {
  return Guarded([&] {
    // The challenge is taken before connecting, since a tunnel's CONNECT
    // answer replaces the response headers; an unusable one fails before a
    // connection is opened for nothing.
    const DWORD scheme = responseHeaders_.SelectAuthScheme("WWW-Authenticate");
    serverCredentials_.SetScheme(scheme);
    if (scheme == HTTP_AUTH_UNSUPPORTED) return Fail(HTTP_E_SERVER_SCHEME);
    if (!ConnectSocket()) return false;
    if (!socket_) return Fail(HTTP_E_NO_SOCKET);
    if (tunnelRefused_) {
      *status = WORD(lastStatus_);
      return true;
    }
    std::string serverLine;
    if (!AddAuthorization(serverLine)) return false;
    std::string proxyLine;
    // With NTLM on both sides, the handshake for serverLine has already run the proxy's own and
    // sent its line along with the server's first token. Building another here would start a new
    // proxy handshake in between, so the line is left out.
    const bool bothNtlm =
        serverCredentials_.GetScheme() == HTTP_AUTH_NTLM && proxyCredentials_.GetScheme() == HTTP_AUTH_NTLM;
    if (!bothNtlm && !InTunnel() && !AddProxyAuthorization(proxyLine)) {
      WipeText(serverLine);
      return false;
    }
    std::string message = JoinTexts({savedRequest_, serverLine, proxyLine, "\r\n"});
    WipeText(serverLine);
    WipeText(proxyLine);
    if (!SendMessage(message)) return false;
    return ReadHeaders(status);
  });
}

namespace {

// "Header: scheme token" CR LF, in a buffer of its own size.
bool AuthorizationLine(const char* header, const CHttpCredentials& account, const std::string& token,
                       std::string& line) {
  std::string scheme;
  if (!account.GetSchemeName(scheme)) return false;
  line = JoinTexts({header, scheme, " ", token, "\r\n"});
  return true;
}

}  // namespace

bool CHttpConnection::AddProxyAuthorization(std::string& line) {
  return Guarded([&] {
    WipeText(line);
    // Without a proxy the proxy account is never built or sent.
    if (!proxyInUse_) return true;
    const DWORD scheme = proxyCredentials_.GetScheme();
    if (scheme == HTTP_AUTH_UNSUPPORTED) return Fail(HTTP_E_PROXY_SCHEME);
    if (scheme == HTTP_AUTH_NONE) return true;
    std::string token;
    bool built = false;
    {
      // Tells NtlmHandshake, called back from BuildAuthorization, to use the proxy's header names
      // and expect a 407. It also keeps that handshake from asking for a proxy line itself, which
      // would recurse without end.
      FlagScope running(proxyAuthRunning_);
      built = proxyCredentials_.BuildAuthorization(this, token);
    }
    if (!built) {
      WipeText(token);
      return Fail(HTTP_E_PROXY_TOKEN);
    }
    const bool made = AuthorizationLine("Proxy-Authorization: ", proxyCredentials_, token, line);
    WipeText(token);
    return made ? true : Fail(HTTP_E_PROXY_TOKEN);
  });
}

bool CHttpConnection::AddAuthorization(std::string& line) {
  return Guarded([&] {
    WipeText(line);
    const DWORD scheme = serverCredentials_.GetScheme();
    // No scheme is a failure here, as this is called to obtain a line. AddProxyAuthorization takes
    // it as success with an empty line, so it can be called when the proxy asks for nothing.
    if (scheme == HTTP_AUTH_NONE) return Fail(HTTP_E_SERVER_SCHEME);
    if (scheme == HTTP_AUTH_UNSUPPORTED) return false;
    std::string token;
    if (!serverCredentials_.BuildAuthorization(this, token)) {
      WipeText(token);
      return Fail(HTTP_E_SERVER_TOKEN);
    }
    const bool made = AuthorizationLine("Authorization: ", serverCredentials_, token, line);
    WipeText(token);
    return made ? true : Fail(HTTP_E_SERVER_TOKEN);
  });
}

// ---- The NTLM handshake ----

namespace {

// The lines an NTLM handshake needs in the saved request, added where they
// are missing. "Proxy-Connection" alone is no "Connection" line: that one is
// looked for at the start of a line.
void ExtendForNtlm(std::string& request) {
  // The lines go into the saved request itself, so the final send carries them too. NTLM
  // authenticates the TCP connection, which therefore has to stay open between its messages.
  if (FindNoCase(request, "\nConnection") == std::string::npos) request += "Connection: Keep-Alive\r\n";
  if (FindNoCase(request, "Proxy-Connection") == std::string::npos) request += "Proxy-Connection: Keep-Alive\r\n";
  if (FindNoCase(request, "Content-Length") == std::string::npos) request += "Content-Length: 0\r\n";
}

}  // namespace

// The last message must follow on the same connection, so the challenge's body has to be read to
// its last byte first. That takes a stated length: without one, or with more than 65536 bytes, the
// handshake fails with the caller's code.
bool CHttpConnection::ReadOffChallengeBody(DWORD failure) {
  std::string value;
  uint64_t length = 0;
  if (!responseHeaders_.Find("Content-Length", value) ||
      !DecimalLength(value, kLongestChallengeBody + 1, &length)) {
    return Fail(failure);
  }
  std::string body(size_t(length), '\0');
  for (size_t got = 0; got < body.size();) {
    const int piece = socket_->Receive(body.data() + got, int(body.size() - got));
    if (piece == SOCKET_ERROR) return FailFromSocket();
    if (piece == 0) return Fail(HTTP_E_CLOSED);
    got += size_t(piece);
  }
  return true;
}

// Covers the first two of the three NTLM messages: it sends the saved request with the first token
// and brings back the challenge. The answer to it travels in the line that the caller of
// AddAuthorization or AddProxyAuthorization sends next, on this same socket.
bool CHttpConnection::NtlmHandshake(const std::string& firstToken, std::string& challenge) {
  return Guarded([&] {
    WipeText(challenge);
    if (!socket_) return Fail(HTTP_E_NO_SOCKET);
    ExtendForNtlm(savedRequest_);
    const bool proxy = proxyAuthRunning_;
    const DWORD failure = DWORD(proxy ? HTTP_E_PROXY_TOKEN : HTTP_E_SERVER_TOKEN);
    // The proxy's line, which may run a handshake of its own first; inside a
    // tunnel the server never sees it.
    std::string proxyLine;
    if (!proxy && !InTunnel() && !AddProxyAuthorization(proxyLine)) return false;
    const char* header = proxy ? "Proxy-Authorization: NTLM " : "Authorization: NTLM ";
    // The first line end closes the token's line and the second the head; proxyLine, when not
    // empty, brings its own.
    std::string message = JoinTexts({savedRequest_, proxyLine, header, firstToken, "\r\n\r\n"});
    WipeText(proxyLine);
    if (!SendMessage(message)) return false;
    WORD status = 0;
    if (!ReadHeaders(&status)) return false;
    if (!ReadOffChallengeBody(failure)) return false;
    if (status != (proxy ? 407 : 401)) return Fail(failure);
    if (!responseHeaders_.GetSchemeToken(proxy ? "Proxy-Authenticate" : "WWW-Authenticate", "NTLM", challenge) ||
        challenge.empty()) {
      return Fail(failure);
    }
    return true;
  });
}
