/*
 * Opens files below a root URL with HTTP GET requests and hands them out as readable file objects.
 * The constructor splits the root and settles which address to connect to, and Connect must make
 * the connection before a file is opened. OpenRead first asks the read-ahead for the body;
 * otherwise OpenBody sends the request and follows redirections. A file from OpenBody holds no
 * bytes and reads them off the one connection of its CHttpVFS, while a file read ahead owns its
 * body. Failures go to the library's error stack, and a failed OpenBody also sets the last error.
 */
#include "libfiles/httpvfs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <utility>

#include "libfiles/httpcodes.h"
#include "libfiles/httpheaders.h"
#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "platform/types/lasterror.h"

namespace {

constexpr DWORD kConnectionDropped = 0x8004048Bu;
constexpr DWORD kTimedOut = 10060;
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorUnexpectedNetError = 59;

HRESULT Record(HRESULT hr, DWORD event, const char* insert1 = nullptr, const char* insert2 = nullptr) {
  return LibraryErrorStack().Push(hr, event, 1, insert1, insert2);
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareNoCase(std::string_view(text).substr(0, prefix.size()), prefix) == 0;
}

WORD DefaultPort(bool tls) { return tls ? 443 : 80; }

// "domain\user" split at the first backslash; a present domain wins.
void SplitAccount(const char* name, const char* domainField, std::string* user, std::string* domain) {
  const std::string text = name ? name : "";
  const size_t slash = text.find('\\');
  if (slash == std::string::npos) {
    *user = text;
    domain->clear();
  } else {
    *domain = text.substr(0, slash);
    *user = text.substr(slash + 1);
  }
  // Only a null field keeps the domain from the name: "LAB\reader" gives LAB and reader, and an
  // empty field that is not null then clears LAB.
  if (domainField) *domain = domainField;
}

// The host without brackets of an IPv6 literal: what the socket connects to.
std::string AddressOf(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

bool ParseHttpUrl(const std::string& url, HttpUrlParts* parts) {
  size_t start;
  if (StartsWithNoCase(url, "http://")) {
    parts->tls = false;
    start = 7;
  } else if (StartsWithNoCase(url, "https://")) {
    parts->tls = true;
    start = 8;
  } else {
    return false;
  }
  const size_t slash = url.find('/', start);
  parts->hostPart = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  parts->path = slash == std::string::npos ? std::string() : url.substr(slash);
  // The port follows the last ":" outside an IPv6 literal's brackets.
  const size_t bracket = parts->hostPart.rfind(']');
  // Starting at the bracket skips the colons inside it: in "[::1]:8080" the search begins at 4 and
  // finds 5. Without a colon the whole host part is the host.
  const size_t colon = parts->hostPart.find(':', bracket == std::string::npos ? 0 : bracket);
  parts->host = parts->hostPart.substr(0, colon);
  parts->port = 0;
  if (colon != std::string::npos) {
    const std::string digits = parts->hostPart.substr(colon + 1);
    // At most five digits keep the sum well within a DWORD; 99999 gets this far and fails the
    // range check. A colon with no digits leaves port 0.
    if (digits.size() > 5) return false;
    DWORD value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + DWORD(c - '0');
    }
    if (value > 65535) return false;
    parts->port = WORD(value);
  }
  return true;
}

// Turns down characters that could change the meaning of the address or of the Host header it is
// copied into, such as "@", "?", spaces and line ends.
bool IsPlainHostPart(const std::string& hostPart) {
  if (hostPart.empty()) return false;
  for (char c : hostPart) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' || c == ']' ||
                       c == ':';
    if (!plain || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string EscapeUrl(const std::string& text) {
  static const char kSpecial[] = " <>\"#%{}|\\^~[]`";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The percent sign is among the specials, so the text is taken as not yet escaped: "a b%"
    // becomes "a%20b%25", while "/" and "?" pass as they are. The unsigned byte keeps characters
    // from 0x80 up from giving kHex a negative index.
    if (byte <= 0x1F || byte >= 0x7F || std::strchr(kSpecial, c) != nullptr) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The header lines of every request of an open.
CHttpHeaderList RequestHeaders(const std::string& userAgent, const HttpUrlParts& parts, bool plainThroughProxy) {
  CHttpHeaderList headers;
  headers.Add("User-Agent", userAgent);
  headers.Add("Accept", "*/*");
  headers.Add("Pragma", "no-cache");
  headers.Add("Host", parts.hostPart);
  headers.Add(plainThroughProxy ? "Proxy-Connection" : "Connection", "Keep-Alive");
  return headers;
}

// A file whose whole body was read ahead: read as CHttpFile reads the
// same body off the connection; its MD5 is known when the read-ahead took
// it.
class CHttpBodyFile final : public IRVFSFile, public IRVFSContentDigest, public CObjectBase {
 public:
  CHttpBodyFile(std::string body, const BYTE* md5, bool digested) : body_(std::move(body)), digested_(digested) {
    std::memcpy(md5_, md5, sizeof md5_);
  }

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRVFSFile, IRVFSContentDigest>(this, riid); }

  HRESULT GetContentMd5(BYTE* md5) override {
    if (!md5) return E_INVALIDARG;
    if (!digested_) return S_FALSE;
    std::memcpy(md5, md5_, sizeof md5_);
    return S_OK;
  }

  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer) return E_INVALIDARG;
    // at_ never passes the end, so the difference cannot wrap. A 100-byte body read 64 at a time
    // gives 64 with S_OK, then 36 with HTTPVFS_S_SHORT_READ, and 0 from then on.
    const ULONG got = ULONG(std::min<size_t>(count, body_.size() - at_));
    if (got) std::memcpy(buffer, body_.data() + at_, got);
    at_ += got;
    if (read) *read = got;
    return got < count ? HTTPVFS_S_SHORT_READ : S_OK;
  }
  HRESULT Close() override { return S_OK; }

 private:
  std::string body_;
  size_t at_ = 0;
  BYTE md5_[16] = {};
  bool digested_;
};

}  // namespace

void PushConnectionError(const CHttpConnection& connection) {
  const DWORD error = connection.GetLastError();
  // An error with the top bit set is cut to its low 12 bits and moved up to 0x40000000: 0x8004048B
  // becomes event 0x4000048B. Another, such as 10060, is its own event number.
  const DWORD event = (error & 0x80000000u) ? (error & 0xFFFu) + 0x40000000u : error;
  LibraryErrorStack().Push(HRESULT(error), event, 1);
}

CHttpVFS::CHttpVFS(HRESULT* result, const char* url, const SiteConnectionParams* params) {
  HRESULT dummy;
  if (!result) result = &dummy;
  *result = E_INVALIDARG;
  if (!url || !*url) {
    Record(E_INVALIDARG, EV_HTTP_NO_ADDRESS);
    return;
  }
  rootUrl_ = url;
  // One closing slash goes, so that a locator text that begins with a slash does not make two in a
  // row.
  if (rootUrl_.back() == '/') rootUrl_.pop_back();
  if (!ParseHttpUrl(rootUrl_, &root_)) {
    Record(E_INVALIDARG, EV_HTTP_NO_ADDRESS);
    return;
  }
  const WORD urlPort = root_.port != 0 ? root_.port : DefaultPort(root_.tls);
  if (params) {
    SplitAccount(params->userName, params->domain, &userName_, &domain_);
    password_ = params->password ? params->password : "";
    SplitAccount(params->proxyUserName, params->proxyDomain, &proxyUserName_, &proxyDomain_);
    proxyPassword_ = params->proxyPassword ? params->proxyPassword : "";
    if (params->options == SITE_OPTION_PROXY) {
      useProxy_ = true;
      connectHost_ = params->proxyServer ? params->proxyServer : "";
      connectPort_ = WORD(params->proxyPort & 0xFFFF);
    } else {
      connectHost_ = AddressOf(root_.host);
      const WORD recordPort = WORD(params->port & 0xFFFF);
      connectPort_ = root_.port != 0 ? root_.port : (recordPort != 0 ? recordPort : DefaultPort(root_.tls));
    }
    if (params->userAgent) userAgent_ = params->userAgent;
  } else {
    connectHost_ = AddressOf(root_.host);
    connectPort_ = urlPort;
  }
  *result = S_OK;
}

CHttpVFS::~CHttpVFS() = default;

HRESULT CHttpVFS::Connect() {
  readAhead_.reset();
  connection_.reset();
  std::unique_ptr<CHttpConnection> c(new (std::nothrow) CHttpConnection());
  if (!c) return E_OUTOFMEMORY;
  // The place of a step in this list also gives its event. The braces run the steps in the order
  // written, and a failure at index 9, the server port, records EV_HTTP_SET_USER_NAME + 9; a step
  // put in between would shift the events of those after it.
  const bool steps[] = {
      c->SetUserName(userName_.c_str()),
      c->SetPassword(password_.c_str()),
      c->SetDomain(domain_.c_str()),
      c->SetProxyUserName(proxyUserName_.c_str()),
      c->SetProxyPassword(proxyPassword_.c_str()),
      c->SetProxyDomain(proxyDomain_.c_str()),
      c->SetRequestMethod("GET"),
      c->SetHttpVersion(1, 0),
      c->SetServerAddress(connectHost_.c_str()),
      c->SetServerPort(connectPort_),
  };
  for (DWORD i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    if (!steps[i]) return Record(HTTPVFS_E_CONNECT, EV_HTTP_SET_USER_NAME + i);
  c->SetBufferSize(10240);
  connection_ = std::move(c);
  restoreServer_ = false;
  return S_OK;
}

HRESULT CHttpVFS::Disconnect() {
  readAhead_.reset();
  // A CHttpFile still open finds no connection afterwards and reads as ended, with 0 bytes and
  // HTTPVFS_S_SHORT_READ.
  connection_.reset();
  return S_OK;
}

HRESULT CHttpVFS::OpenDirectory(REFIID, IUnknown*, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CHttpVFS::GetNativePath(IUnknown*, REFIID, IUnknown** result) {
  if (result) *result = nullptr;
  return E_NOTIMPL;
}

bool CHttpVFS::FormOf(const std::string& url, PassForm* form) const {
  HttpUrlParts parts;
  if (!ParseHttpUrl(url, &parts)) return false;
  const std::string path = parts.path.empty() ? "/" : parts.path;
  form->tls = parts.tls;
  form->host = parts.hostPart;
  // Through a proxy, plain requests name the whole URL; a TLS request runs
  // in a tunnel and takes the direct form.
  form->path = useProxy_ && !parts.tls ? EscapeUrl(url) : EscapeUrl(path);
  form->connectHost = useProxy_ ? connectHost_ : AddressOf(parts.host);
  form->connectPort = useProxy_ ? connectPort_ : (parts.port != 0 ? parts.port : DefaultPort(parts.tls));
  // The root's own host goes to the address settled in the constructor, which may hold a port from
  // params that the URL does not show.
  if (!useProxy_ && parts.tls == root_.tls && CompareNoCase(parts.hostPart, root_.hostPart) == 0) {
    form->connectHost = connectHost_;
    form->connectPort = connectPort_;
  }
  return true;
}

HRESULT CHttpVFS::SendWithRetry(const std::string& path) {
  if (connection_->SendRequest(path.c_str())) return S_OK;
  // Comparing the low word matches 10060 both bare and inside an HRESULT such as 0x8007274C. Only
  // a timeout is sent again, and only once; the error recorded is that of the last attempt.
  if ((connection_->GetLastError() & 0xFFFFu) == kTimedOut && connection_->SendRequest(path.c_str())) return S_OK;
  PushConnectionError(*connection_);
  return Record(HTTPVFS_E_CONNECT, EV_HTTP_CANNOT_CONNECT);
}

HRESULT CHttpVFS::ConfigurePass(const HttpUrlParts& parts, bool* sameOrigin) {
  const WORD port = parts.port != 0 ? parts.port : DefaultPort(parts.tls);
  const WORD rootPort = root_.port != 0 ? root_.port : DefaultPort(root_.tls);
  *sameOrigin = parts.tls == root_.tls && port == rootPort && CompareNoCase(parts.host, root_.host) == 0;
  const std::string verify = AddressOf(parts.host);
  const bool ok = connection_->SetTls(parts.tls, verify.c_str(), port) && connection_->SetProxyInUse(useProxy_) &&
                  connection_->SetSendServerCredentials(*sameOrigin && !userName_.empty());
  if (!ok) {
    PushConnectionError(*connection_);
    return Record(HTTPVFS_E_CONNECT, EV_HTTP_CANNOT_CONNECT);
  }
  return S_OK;
}

// S_FALSE says that no read-ahead runs, which is no failure: OpenRead then opens each file itself.
// The texts should come in the order they will be opened, since taking one gives up those listed
// before it.
HRESULT CHttpVFS::ReadAhead(const std::vector<std::string>& texts) {
  readAhead_.reset();
  // Through a proxy or with an account, every open is the caller's.
  if (texts.empty() || !connection_ || useProxy_ || !userName_.empty()) return S_FALSE;
  std::vector<ReadAheadRequest> requests;
  requests.reserve(texts.size());
  for (const std::string& text : texts) {
    // The first pass of an open of the text, as OpenBody sends it.
    HttpUrlParts parts;
    // A text that does not parse is left out; Take then does not find it, and OpenBody records the
    // error when it is opened.
    if (!ParseHttpUrl(rootUrl_ + text, &parts)) continue;
    ReadAheadRequest request;
    request.text = text;
    request.path = EscapeUrl(parts.path.empty() ? std::string("/") : parts.path);
    request.headers = RequestHeaders(userAgent_, parts, false);
    request.tls = parts.tls;
    request.verifyName = AddressOf(parts.host);
    request.tlsPort = parts.port != 0 ? parts.port : DefaultPort(parts.tls);
    requests.push_back(std::move(request));
  }
  if (requests.empty()) return S_FALSE;
  ReadAheadPeer peer;
  peer.address = connectHost_;
  peer.port = connectPort_;
  std::unique_ptr<CHttpReadAhead> made(new (std::nothrow) CHttpReadAhead(std::move(peer), std::move(requests)));
  if (!made || !made->Start()) return S_FALSE;
  readAhead_ = std::move(made);
  return S_OK;
}

HRESULT CHttpVFS::OpenRead(REFIID, IUnknown* locator, REFIID riid, void** out) {
  if (out) *out = nullptr;
  if (readAhead_ && connection_ && out) {
    std::string text, body;
    BYTE md5[16] = {};
    bool digested = false;
    // Once Take has given the body, the connection is not used for this file. A locator whose text
    // cannot be had, or a file that was not read ahead, falls through to OpenBody.
    if (SUCCEEDED(LocatorTextOf(locator, &text)) && readAhead_->Take(text, &body, md5, &digested)) {
      auto* file = new (std::nothrow) CHttpBodyFile(std::move(body), md5, digested);
      if (!file) return E_OUTOFMEMORY;
      const HRESULT hr = file->QueryInterface(riid, out);
      file->Release();
      return hr;
    }
  }
  DWORD status = 0;
  const HRESULT hr = OpenBody(locator, riid, out, &status);
  // Set last, so that the recording done before it cannot overwrite it. 404 and 410 report a
  // missing file; anything else, a status still 0 for want of an answer included, gives 59.
  if (FAILED(hr)) SetLastError(status == 404 || status == 410 ? kErrorFileNotFound : kErrorUnexpectedNetError);
  return hr;
}

HRESULT CHttpVFS::OpenBody(IUnknown* locator, REFIID riid, void** out, DWORD* finalStatus) {
  if (!connection_) return Record(HTTPVFS_E_NOT_CONNECTED, EV_VFS_NOT_CONNECTED);
  // An earlier open was redirected and left the connection pointed at another server; the root's
  // address goes back before this request.
  if (restoreServer_) {
    connection_->SetServerAddress(connectHost_.c_str());
    connection_->SetServerPort(connectPort_);
    restoreServer_ = false;
  }
  std::string text;
  HRESULT hr = LocatorTextOf(locator, &text);
  if (FAILED(hr)) return Record(hr, EV_HTTP_LOCATOR);

  std::string url = rootUrl_ + text;
  HttpUrlParts parts;
  if (!ParseHttpUrl(url, &parts)) return Record(HTTPVFS_E_CANNOT_OPEN, EV_VFS_CANNOT_OPEN, url.c_str(), "");
  std::string lastRedirection;
  for (int pass = 0;; ++pass) {
    const CHttpHeaderList headers = RequestHeaders(userAgent_, parts, useProxy_ && !parts.tls);
    bool sameOrigin = false;
    hr = ConfigurePass(parts, &sameOrigin);
    if (FAILED(hr)) return hr;
    if (!connection_->SetRequestHeaders(headers)) return Record(HTTPVFS_E_CONNECT, EV_HTTP_SET_HEADER);
    const std::string path =
        useProxy_ && !parts.tls ? EscapeUrl(url) : EscapeUrl(parts.path.empty() ? std::string("/") : parts.path);

    hr = SendWithRetry(path);
    if (FAILED(hr)) return hr;
    WORD status = 0;
    bool read = connection_->ReadResponse(&status);
    // Just this error sends the request once more, which a GET allows; a second failure, of
    // whatever kind, ends the open.
    if (!read && connection_->GetLastError() == kConnectionDropped) {
      hr = SendWithRetry(path);
      if (FAILED(hr)) return hr;
      read = connection_->ReadResponse(&status);
    }
    if (!read) {
      PushConnectionError(*connection_);
      return Record(HTTPVFS_E_CANNOT_OPEN, EV_VFS_CANNOT_OPEN, path.c_str(), "");
    }
    *finalStatus = status;

    if (status < 300) {
      // The file gets its owner and no bytes: the body is still on this connection and has to be
      // read before another open puts the connection to use.
      auto* file = new (std::nothrow) CHttpFile(this);
      if (!file) return E_OUTOFMEMORY;
      hr = out ? file->QueryInterface(riid, out) : S_OK;
      file->Release();
      return hr;
    }

    char reason[80] = {};
    if (!connection_->GetReasonPhrase(reason, sizeof(reason))) reason[0] = '\0';
    const std::string statusText = "HTTP status code: " + std::to_string(status) + " (" + reason + ")";
    // A server never chooses the proxy: 305 is a failure like any other.
    if (status >= 400 || status == 305) {
      switch (status) {
        case 401: return Record(HTTPVFS_E_SERVER_AUTH, EV_HTTP_SERVER_AUTHENTICATION, statusText.c_str());
        case 403: return Record(HTTPVFS_E_FORBIDDEN, EV_HTTP_REFUSED, statusText.c_str());
        case 407: return Record(HTTPVFS_E_PROXY_AUTH, EV_HTTP_PROXY_AUTHENTICATION, statusText.c_str());
        default: return Record(HTTPVFS_E_CANNOT_OPEN, EV_VFS_CANNOT_OPEN, url.c_str(), statusText.c_str());
      }
    }
    // Checked before a redirection is followed: were the limit 5, passes 0 to 4 could redirect and
    // pass 5 would fail if it did. This also ends a circle of redirections.
    if (pass >= kHttpMaxRedirections)
      return Record(HTTPVFS_E_CANNOT_OPEN, EV_VFS_CANNOT_OPEN, url.c_str(), statusText.c_str());

    std::string location;
    CHttpHeaderList response;
    connection_->GetResponseHeaders(response);
    // Every status from 300 to 399 but 305 can get here, so a 304 without a Location fails at this
    // point.
    if (!response.Find("Location", location)) return Record(HTTPVFS_E_NO_LOCATION, EV_HTTP_NO_REDIRECTION);
    // A relative Location such as "/b" counts as a bad one, since ParseHttpUrl wants a scheme.
    HttpUrlParts next;
    // An absolute address with a plain host; TLS is never left for plain
    // text.
    if (!ParseHttpUrl(location, &next) || !IsPlainHostPart(next.hostPart) || (parts.tls && !next.tls))
      return Record(HTTPVFS_E_BAD_LOCATION, EV_HTTP_BAD_REDIRECTION, location.c_str());
    url = location;
    parts = next;
    // Through a proxy the connection stays with the proxy and only the request changes. Otherwise
    // it is pointed at the new host, and restoreServer_ has the next open point it back.
    if (!useProxy_) {
      const std::string address = AddressOf(parts.host);
      connection_->SetServerAddress(address.c_str());
      connection_->SetServerPort(parts.port != 0 ? parts.port : DefaultPort(parts.tls));
      restoreServer_ = true;
    }
  }
}

HRESULT CHttpFile::Read(BYTE* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (!buffer) return E_INVALIDARG;
  CHttpConnection* connection = owner_->Connection();
  if (!connection) return HTTPVFS_S_SHORT_READ;
  DWORD got = 0;
  if (!connection->ReadBodyTo(reinterpret_cast<char*>(buffer), count, &got)) {
    PushConnectionError(*connection);
    // A body longer than its file may be says so in the answer too.
    const bool tooLong = connection->GetLastError() == DWORD(HTTP_E_TOO_LONG);
    return Record(tooLong ? HTTP_E_TOO_LONG : HTTPVFS_E_READ, EV_HTTP_CANNOT_READ);
  }
  if (got > count) got = count;
  if (read) *read = got;
  // A read that gets exactly count bytes is S_OK even when they are the last; the end shows in a
  // later, shorter read.
  return got < count ? HTTPVFS_S_SHORT_READ : S_OK;
}

HRESULT CHttpFile::LimitSize(ULONGLONG maxBytes) {
  CHttpConnection* connection = owner_->Connection();
  // With no connection there is nothing to limit, as Read then gives no bytes. When LimitBody
  // refuses, the caller learns it here, before reading.
  if (!connection) return S_OK;
  if (connection->LimitBody(maxBytes)) return S_OK;
  PushConnectionError(*connection);
  return Record(HTTP_E_TOO_LONG, EV_HTTP_CANNOT_READ);
}
