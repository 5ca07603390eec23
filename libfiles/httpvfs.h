// The file system of a website: opening a file sends a GET for the root URL
// followed by the locator, follows redirections and maps failure statuses
// to records; the file's Read delivers the response body. Read only: no
// writing, no directories, no native paths.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libfiles/httpconnection.h"
#include "libfiles/httpreadahead.h"
#include "storage/com/objectbase.h"
#include "storage/vfs.h"

// The connection parameters of a web parent. Texts may be null.
struct SiteConnectionParams {
  const char* userAgent;      // null: "HTTPVFS/2.0"
  const char* userName;       // "domain\user" is split at the first backslash
  const char* password;
  const char* domain;         // when not null, replaces the domain of the user name
  DWORD port;                 // low 16 bits: server port when the URL names none
  DWORD options;              // 1: through the proxy
  const char* proxyServer;
  const char* proxyUserName;
  const char* proxyPassword;
  const char* proxyDomain;
  DWORD proxyPort;            // low 16 bits
  const char* extraText;      // carried, not used
  DWORD extraNumber;          // carried, not used
};

constexpr DWORD SITE_OPTION_PROXY = 1;

constexpr HRESULT HTTPVFS_E_CANNOT_OPEN = MakeHr(0x80040403u);
constexpr HRESULT HTTPVFS_E_READ = MakeHr(0x80040405u);
constexpr HRESULT HTTPVFS_E_CONNECT = MakeHr(0x80040407u);
constexpr HRESULT HTTPVFS_E_NOT_CONNECTED = MakeHr(0x80040408u);
constexpr HRESULT HTTPVFS_E_SERVER_AUTH = MakeHr(0x80040414u);
constexpr HRESULT HTTPVFS_E_PROXY_AUTH = MakeHr(0x80040415u);
constexpr HRESULT HTTPVFS_E_FORBIDDEN = MakeHr(0x80040416u);
constexpr HRESULT HTTPVFS_E_BAD_LOCATION = MakeHr(0x80040417u);
constexpr HRESULT HTTPVFS_E_NO_LOCATION = MakeHr(0x80040418u);
constexpr HRESULT HTTPVFS_S_SHORT_READ = MakeHr(0x00040411u);

// The server or the proxy refused the request: it asks for an account, or
// forbids the file.
constexpr bool IsHttpRefusal(HRESULT hr) {
  return hr == HTTPVFS_E_SERVER_AUTH || hr == HTTPVFS_E_PROXY_AUTH || hr == HTTPVFS_E_FORBIDDEN;
}

constexpr DWORD EV_HTTP_CANNOT_READ = 0x40000405;
constexpr DWORD EV_HTTP_CANNOT_CONNECT = 0x40000407;
constexpr DWORD EV_HTTP_SERVER_AUTHENTICATION = 0x40000414;
constexpr DWORD EV_HTTP_PROXY_AUTHENTICATION = 0x40000415;
constexpr DWORD EV_HTTP_REFUSED = 0x40000416;
constexpr DWORD EV_HTTP_BAD_REDIRECTION = 0x40000417;
constexpr DWORD EV_HTTP_NO_REDIRECTION = 0x40000418;
constexpr DWORD EV_HTTP_NO_ADDRESS = 0x40000450;
constexpr DWORD EV_HTTP_SET_USER_NAME = 0x40000451;  // to 0x4000045a, one per Connect setting
constexpr DWORD EV_HTTP_LOCATOR = 0x4000045B;
constexpr DWORD EV_HTTP_SET_HEADER = 0x4000045C;
constexpr DWORD EV_HTTP_CREATE_FILE = 0x4000045D;

// At most this many redirections are followed in one open.
constexpr int kHttpMaxRedirections = 10;

// The parts of an absolute http:// or https:// URL.
struct HttpUrlParts {
  bool tls = false;
  std::string hostPart;  // host and an optional ":port", as written
  std::string host;      // without the port
  WORD port = 0;         // 0 when the URL names none
  std::string path;      // from the first "/" after the host part; may be empty
};
// False when the URL does not begin with "http://" or "https://" (any
// case), or when the port is not a decimal number below 65536.
bool ParseHttpUrl(const std::string& url, HttpUrlParts* parts);
// True when the host part holds only letters, digits, ".", "-", "[", "]"
// and an optional ":port".
bool IsPlainHostPart(const std::string& hostPart);
// Every byte other than printable ASCII, and space < > " # % { } | \ ^ ~ [ ]
// and backtick, written as "%XX".
std::string EscapeUrl(const std::string& text);

class CHttpVFS final : public IRVFS, public CObjectBase {
 public:
  CHttpVFS(HRESULT* result, const char* url, const SiteConnectionParams* params);
  ~CHttpVFS() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRVFS>(this, riid); }

  HRESULT Connect() override;
  HRESULT Disconnect() override;
  HRESULT OpenRead(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) override;
  HRESULT OpenDirectory(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) override;
  HRESULT GetNativePath(IUnknown* locator, REFIID riid, IUnknown** result) override;

  // What construction made of the URL and parameters.
  const std::string& RootUrl() const { return rootUrl_; }
  const std::string& ConnectHost() const { return connectHost_; }
  WORD ConnectPort() const { return connectPort_; }
  bool UsesProxy() const { return useProxy_; }
  const std::string& UserName() const { return userName_; }
  const std::string& UserDomain() const { return domain_; }
  const std::string& ProxyUserName() const { return proxyUserName_; }
  const std::string& ProxyDomain() const { return proxyDomain_; }
  const std::string& UserAgent() const { return userAgent_; }
  CHttpConnection* Connection() const { return connection_.get(); }

  // The request of one pass for a URL: path, "Host" value, TLS and the
  // connection's peer. For the tests of the URL forms.
  struct PassForm {
    std::string path;
    std::string host;
    std::string connectHost;
    WORD connectPort = 0;
    bool tls = false;
  };
  bool FormOf(const std::string& url, PassForm* form) const;

  // The locator texts the caller opens next, in its order: their bodies are
  // fetched ahead on a second connection (see httpreadahead.h), and an open
  // of one of them takes its body from memory. Only for a site reached
  // directly and without an account; S_FALSE when nothing is read ahead.
  // An empty list, Connect and Disconnect end the read-ahead.
  HRESULT ReadAhead(const std::vector<std::string>& texts);
  // The read-ahead in use; null when there is none.
  CHttpReadAhead* ReadAheadInUse() const { return readAhead_.get(); }

 private:
  HRESULT SendWithRetry(const std::string& path);
  HRESULT OpenBody(IUnknown* locator, REFIID riid, void** out, DWORD* status);
  HRESULT ConfigurePass(const HttpUrlParts& parts, bool* sameOrigin);

  std::unique_ptr<CHttpConnection> connection_;
  std::string rootUrl_;
  HttpUrlParts root_;
  std::string userName_, password_, domain_;
  std::string proxyUserName_, proxyPassword_, proxyDomain_;
  bool useProxy_ = false;
  std::string connectHost_;
  WORD connectPort_ = 80;
  std::string userAgent_ = "HTTPVFS/2.0";
  bool restoreServer_ = false;
  std::unique_ptr<CHttpReadAhead> readAhead_;
};

// A file whose whole content was known when it was opened: the MD5 of
// every byte it holds, S_FALSE when it is not known.
COM_INTERFACE(IRVFSContentDigest) : IUnknown {
  virtual HRESULT GetContentMd5(BYTE* md5) = 0;

 protected:
  ~IRVFSContentDigest() = default;
};
DECLARE_IID(IRVFSContentDigest, "{B1054066-C640-4081-BD2F-044741B58CA9}");

// A file that can be told the most bytes it may hold, as the index gives
// its size: a longer body fails this call, or the read that would pass the
// size, with a record and HTTP_E_TOO_LONG.
COM_INTERFACE(IRVFSFileLimit) : IUnknown {
  virtual HRESULT LimitSize(ULONGLONG maxBytes) = 0;

 protected:
  ~IRVFSFileLimit() = default;
};
DECLARE_IID(IRVFSFileLimit, "{3A601A3D-1B35-4D71-AA6F-2EAB2D529B16}");

// A file opened by CHttpVFS: reads the body of its response. It borrows
// the provider's connection and is read only while that stays connected.
class CHttpFile final : public IRVFSFile, public IRVFSFileLimit, public CObjectBase {
 public:
  explicit CHttpFile(CHttpVFS* owner) : owner_(owner) { owner_->AddRef(); }
  ~CHttpFile() override { owner_->Release(); }

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRVFSFile, IRVFSFileLimit>(this, riid); }

  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override;
  HRESULT Close() override { return S_OK; }
  HRESULT LimitSize(ULONGLONG maxBytes) override;

 private:
  CHttpVFS* owner_;  // counted: the connection is the provider's current one
};

// Pushes the connection's last error as a record.
void PushConnectionError(const CHttpConnection& connection);
