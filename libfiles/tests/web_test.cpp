// The HTTP file system and the web parent: URL forms and escaping without a
// peer, then opens against two nginx instances and the scripted peer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "libfiles/httpcodes.h"
#include "libfiles/httpsocket.h"
#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "libfiles/tests/hostilepeer.h"
#include "libfiles/tests/httptest.h"
#include "libfiles/tests/peers.h"
#include "libfiles/tests/scriptedpeer.h"
#include "libfiles/webparent.h"
#include "platform/net/tests/settings.h"
#include "platform/types/lasterror.h"
#include "storage/strings/nativestring.h"
#include "storage/util/md5.h"

namespace {

// The params in these tests start from this value-initialized record, so a test sets only the
// fields it is about and leaves the others at their empty values.
SiteConnectionParams NoParams() { return SiteConnectionParams{}; }

// Through squid on loopback with its Basic account.
SiteConnectionParams SquidParams(uint16_t port) {
  // The strings set below are literals, so their storage outlives the returned record and a caller
  // may keep the copy for as long as it likes.
  SiteConnectionParams p = NoParams();
  p.options = SITE_OPTION_PROXY;
  p.proxyServer = "127.0.0.1";
  p.proxyPort = port;
  p.proxyUserName = "proxyuser";
  p.proxyPassword = "proxypass";
  return p;
}

// The constructor cannot return a status, so it reports through *hr, and the object is handed back
// even when *hr is a failure. The raw pointer goes in through Put() without an AddRef: the ComPtr
// takes over the reference the object starts with. A null params is allowed and means no
// connection record.
ComPtr<CHttpVFS> MakeVfs(const std::string& url, const SiteConnectionParams* params, HRESULT* hr) {
  ComPtr<CHttpVFS> vfs;
  *vfs.Put() = new CHttpVFS(hr, url.c_str(), params);
  return vfs;
}

// Callers write Locator("/a").Get() inside a call: the temporary ComPtr lives until the end of
// that full expression, so the raw pointer holds for the call and must not be stored. The check is
// an EXPECT because an ASSERT needs a function that returns void.
ComPtr<IUnknown> Locator(const std::string& text) {
  ComPtr<IUnknown> locator;
  EXPECT_EQ(CreateLocator(text.c_str(), locator.Put()), S_OK);
  return locator;
}

// Detaching the thread and attaching it again leaves it with an empty error stack, so a later
// count covers only what happened after this call.
void ClearRecords() {
  LibraryErrorStack().DetachThread();
  LibraryErrorStack().AttachThread();
}

// The pointers lead into the live error stack and are not copies, so they must not be used after
// ClearRecords. Where a failure leaves two records, the tests expect the lower-level cause at
// index 0 and the provider's own event at index 1.
std::vector<const ErrorRecord*> Records() {
  std::vector<const ErrorRecord*> out;
  for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i) out.push_back(&LibraryErrorStack().GetAt(i));
  return out;
}

// The whole body of an open file, read in pieces of `piece` bytes.
std::string ReadAll(IRVFSFile* file, ULONG piece = 7) {
  std::string out;
  std::vector<BYTE> buffer(piece);
  // The bound ends the loop even for a file that goes on answering S_OK. At the default 7 bytes a
  // turn it covers 700,000 bytes, one reason why large bodies are read with a bigger piece.
  for (int guard = 0; guard < 100000; ++guard) {
    ULONG got = 0;
    const HRESULT hr = file->Read(buffer.data(), piece, &got);
    // The bytes read so far are dropped for this marker text, so a comparison with the wanted body
    // fails and shows why.
    if (FAILED(hr)) return "(read failed)";
    // The append comes before the end test because the short read carries the last bytes. For
    // "private\n", 8 bytes in pieces of 7, the first read gives 7 with S_OK and the second gives 1
    // with HTTPVFS_S_SHORT_READ.
    out.append(reinterpret_cast<const char*>(buffer.data()), got);
    if (hr == HTTPVFS_S_SHORT_READ) break;
  }
  return out;
}

using WebForms = HttpTest;

// Checks the request form without any traffic. A plain request through a proxy names the whole
// URL, while https keeps the bare path even with a proxy, since the request travels inside the
// tunnel. The host field keeps a port written in the URL, and the connect fields say where the
// socket goes: the proxy if there is one, else the server.
TEST_F(WebForms, UrlTableGivesPathHostPeerAndTls) {
  SiteConnectionParams proxied = NoParams();
  proxied.options = SITE_OPTION_PROXY;
  proxied.proxyServer = "proxy.example";
  proxied.proxyPort = 3128;
  SiteConnectionParams direct = NoParams();
  direct.port = 0x12340000u | 81;  // the upper half is not read
  // The rows hold pointers to the two records above, which therefore must outlive the table. The
  // third row pairs the record's port 81 with a URL that names 8080 and wants 8080: the port in
  // the URL wins, and the record's port only replaces the default.
  const struct {
    const char* name;
    const char* root;
    const SiteConnectionParams* params;
    const char* locator;
    const char* path;
    const char* host;
    const char* connectHost;
    WORD port;
    bool tls;
  } table[] = {
      {"direct, default port", "http://web.example/dir/", nullptr, "/index/server.inf", "/dir/index/server.inf",
       "web.example", "web.example", 80, false},
      {"direct, record's port", "http://web.example/dir", &direct, "/a b", "/dir/a%20b", "web.example",
       "web.example", 81, false},
      {"direct, port in the URL", "http://web.example:8080/dir", &direct, "/x", "/dir/x", "web.example:8080",
       "web.example", 8080, false},
      {"scheme in any case", "HTTP://Web.Example:8080", nullptr, "/x", "/x", "Web.Example:8080", "Web.Example",
       8080, false},
      {"proxy, plain", "http://web.example/dir", &proxied, "/a b", "http://web.example/dir/a%20b", "web.example",
       "proxy.example", 3128, false},
      {"proxy with a port", "http://web.example:8080/dir", &proxied, "/x", "http://web.example:8080/dir/x",
       "web.example:8080", "proxy.example", 3128, false},
      {"https direct", "https://web.example/lib", nullptr, "/x", "/lib/x", "web.example", "web.example", 443, true},
      {"https with a port", "https://web.example:8443/lib", nullptr, "/x", "/lib/x", "web.example:8443",
       "web.example", 8443, true},
      {"https through the proxy tunnel", "https://web.example/lib", &proxied, "/a b", "/lib/a%20b", "web.example",
       "proxy.example", 3128, true},
      {"https, proxy and port", "https://web.example:8443/lib", &proxied, "/x", "/lib/x", "web.example:8443",
       "proxy.example", 3128, true},
  };
  for (const auto& row : table) {
    // Preset to the opposite of what is wanted, so a constructor that leaves the status unwritten
    // fails the check. Tests that want a refusal preset S_OK for the same reason.
    HRESULT hr = E_FAIL;
    auto vfs = MakeVfs(row.root, row.params, &hr);
    ASSERT_EQ(hr, S_OK) << row.name;
    CHttpVFS::PassForm form;
    // FormOf takes a whole URL, here the root joined with the locator. The first row's root ends
    // in a slash and its locator starts with one, yet the wanted path has a single slash between
    // them, so RootUrl() must not end in one.
    ASSERT_TRUE(vfs->FormOf(vfs->RootUrl() + row.locator, &form)) << row.name;
    EXPECT_EQ(form.path, row.path) << row.name;
    EXPECT_EQ(form.host, row.host) << row.name;
    EXPECT_EQ(form.connectHost, row.connectHost) << row.name;
    EXPECT_EQ(form.connectPort, row.port) << row.name;
    EXPECT_EQ(form.tls, row.tls) << row.name;
    // For a URL under the root, the connection's own target has to agree with the one worked out
    // for the request.
    EXPECT_EQ(vfs->ConnectHost(), row.connectHost) << row.name;
    EXPECT_EQ(vfs->ConnectPort(), row.port) << row.name;
  }
}

// Escaping works byte by byte: 0xE9 becomes %E9 with no character set applied, and control bytes,
// NUL included, come out as hex. The percent sign is itself escaped, so escaping a text twice
// changes it again: "a b" gives "a%20b", and a second pass would give "a%2520b".
TEST_F(WebForms, EscapingTable) {
  const struct {
    // std::string and not const char*, because one row holds a NUL in the middle. Its length of 3
    // is passed by hand, since a plain literal would end after "a".
    std::string in, out;
  } table[] = {
      {"/a b", "/a%20b"},
      {std::string("/caf\xE9"), "/caf%E9"},
      {"/a\nb\r", "/a%0Ab%0D"},
      {"http://h:8/p/q.txt", "http://h:8/p/q.txt"},
      {"<>\"#%{}|\\^~[]`", "%3C%3E%22%23%25%7B%7D%7C%5C%5E%7E%5B%5D%60"},
      {std::string("\x7F\x01", 2), "%7F%01"},
      {std::string("a\0b", 3), "a%00b"},
      {"-._?=&+!$'()*,;@", "-._?=&+!$'()*,;@"},
  };
  for (const auto& row : table) EXPECT_EQ(EscapeUrl(row.in), row.out) << row.out;
}

// The server account and the proxy account follow the same rule, so each row is put in both.
// "CORP\a\b" gives domain CORP and user a\b, as only the first backslash splits. With a separate
// domain OTHER the CORP prefix is still taken off the user name, but OTHER is kept as the domain.
TEST_F(WebForms, AccountsSplitAtTheFirstBackslashAndAPresentDomainWins) {
  const struct {
    const char* user;
    const char* domain;
    const char* wantUser;
    const char* wantDomain;
  } table[] = {
      {"CORP\\alice", nullptr, "alice", "CORP"},
      {"CORP\\alice", "OTHER", "alice", "OTHER"},
      {"CORP\\a\\b", nullptr, "a\\b", "CORP"},
      {"alice", nullptr, "alice", ""},
      {"alice", "", "alice", ""},
      {nullptr, nullptr, "", ""},
  };
  for (const auto& row : table) {
    SiteConnectionParams p = NoParams();
    p.userName = row.user;
    p.domain = row.domain;
    p.proxyUserName = row.user;
    p.proxyDomain = row.domain;
    HRESULT hr = E_FAIL;
    auto vfs = MakeVfs("http://h/", &p, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(vfs->UserName(), row.wantUser);
    EXPECT_EQ(vfs->UserDomain(), row.wantDomain);
    EXPECT_EQ(vfs->ProxyUserName(), row.wantUser);
    EXPECT_EQ(vfs->ProxyDomain(), row.wantDomain);
    // No row sets an agent, so this is the default one.
    EXPECT_EQ(vfs->UserAgent(), "HTTPVFS/2.0");
  }
}

TEST_F(WebForms, RootsOtherThanHttpAndHttpsAreRefused) {
  for (const char* root : {"", "ftp://h/", " http://h/", "h/http://x", "file:///etc", "http://h:99999/",
                           "http://h:8x/"}) {
    // Cleared for each row, or the count of one below would also take in the earlier rows'
    // records.
    ClearRecords();
    HRESULT hr = S_OK;
    auto vfs = MakeVfs(root, nullptr, &hr);
    EXPECT_EQ(hr, E_INVALIDARG) << root;
    ASSERT_EQ(Records().size(), 1u) << root;
    EXPECT_EQ(Records()[0]->messageId, EV_HTTP_NO_ADDRESS) << root;
  }
  // A null URL takes the same way out as an unusable one: a status, not a crash.
  HRESULT hr = S_OK;
  ComPtr<CHttpVFS> vfs;
  *vfs.Put() = new CHttpVFS(&hr, nullptr, nullptr);
  EXPECT_EQ(hr, E_INVALIDARG);
}

// Nothing needs to listen at this address, because Connect is not called and each call is answered
// before a socket is needed.
TEST_F(WebForms, UnsupportedSlotsAndOpenBeforeConnect) {
  HRESULT hr = E_FAIL;
  auto vfs = MakeVfs("http://127.0.0.1:1/", nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  // A non-null start value shows that the refused call itself sets the out pointer to null, so a
  // caller cannot release a stray pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(vfs->OpenDirectory(IID_IRNativeString08, Locator("/").Get(), IID_IVFSEnum, &out), E_NOTIMPL);
  EXPECT_EQ(out, nullptr);
  IUnknown* path = nullptr;
  EXPECT_EQ(vfs->GetNativePath(Locator("/").Get(), IID_IUnknown, &path), E_NOTIMPL);
  ClearRecords();
  // Opening before Connect is an error of its own with its own event, and is not reported as a
  // failed connection.
  EXPECT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a").Get(), IID_IRVFSFile, &out), HTTPVFS_E_NOT_CONNECTED);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0]->messageId, EV_VFS_NOT_CONNECTED);
  // The provider does not offer the write interface; it can only be read from.
  EXPECT_EQ(vfs->QueryInterface(IID_IWVFS, &out), E_NOINTERFACE);
}

// A parent whose constructor failed still exists and can be called. Each call has to give
// E_UNEXPECTED, Disconnect included, so a caller that overlooked the constructor's status gets an
// error instead of a use of something that was not set up.
TEST_F(WebForms, WebParentWithANullUrlFailsEveryCall) {
  ClearRecords();
  HRESULT hr = S_OK;
  ComPtr<CWebParent> parent;
  *parent.Put() = new CWebParent(&hr, nullptr, nullptr);
  EXPECT_EQ(hr, E_INVALIDARG);
  void* out = nullptr;
  IUnknown* path = nullptr;
  EXPECT_EQ(parent->Connect(), E_UNEXPECTED);
  EXPECT_EQ(parent->OpenRead(IID_IRNativeString08, Locator("/a").Get(), IID_IRVFSFile, &out), E_UNEXPECTED);
  EXPECT_EQ(parent->OpenDirectory(IID_IRNativeString08, Locator("/").Get(), IID_IVFSEnum, &out), E_UNEXPECTED);
  EXPECT_EQ(parent->GetNativePath(Locator("/").Get(), IID_IUnknown, &path), E_UNEXPECTED);
  EXPECT_EQ(parent->ApplyServerInfo("/index/server.inf"), E_UNEXPECTED);
  EXPECT_EQ(parent->Disconnect(), E_UNEXPECTED);
}

// Two nginx instances: P1 serves the parent, P2 a copy under /lib/.
constexpr const char* kParentServer =
    "server {\n"
    "  listen 127.0.0.1:{PORT};\n"
    "  root {ROOT};\n"
    "  keepalive_timeout 30;\n"
    "  location = /moved { return 302 {OTHER}/lib/a.txt; }\n"
    "  location = /moved-bare { return 302 {OTHER}; }\n"
    "  location = /relative { absolute_redirect off; return 302 /a.txt; }\n"
    "  location = /sneaky { absolute_redirect off; return 302 /a?u=http://127.0.0.2/; }\n"
    "  location = /use-proxy { add_header Location http://127.0.0.1:1/ always; return 305; }\n"
    "  location = /loop { return 302 {SELF}/loop; }\n"
    "  location = /gone { return 410; }\n"
    "  location = /busy { return 503; }\n"
    "  location = /forbidden { return 403; }\n"
    "  location ~ /private/ {\n"
    "    auth_basic \"library\";\n"
    "    auth_basic_user_file {DIR}/htpasswd;\n"
    "  }\n"
    "  location = /private-moved { return 302 {OTHER}/lib/private/p.txt; }\n"
    "}\n";

// Gives each test two servers whose files tell them apart: a.txt exists on both with different
// text, and only-here.txt only on the parent. A body therefore shows which server answered, and
// each server's log shows what it was asked.
class WebPeers : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    // Follows the base set-up so that records left by it or by an earlier test do not count in
    // this one.
    ClearRecords();
    std::filesystem::create_directories(one_ / "www/index");
    std::filesystem::create_directories(one_ / "www/private");
    std::filesystem::create_directories(two_ / "www/lib/private");
    ASSERT_TRUE(WriteTextFile(one_ / "www/a.txt", "file a at the parent\n"));
    ASSERT_TRUE(WriteTextFile(one_ / "www/only-here.txt", "only at the parent\n"));
    ASSERT_TRUE(WriteTextFile(one_ / "www/private/p.txt", "private\n"));
    ASSERT_TRUE(WriteTextFile(two_ / "www/lib/a.txt", "file a at the server\n"));
    ASSERT_TRUE(WriteTextFile(two_ / "www/lib/private/p.txt", "private at the server\n"));
    AddAccount(one_.Path());
    AddAccount(two_.Path());
    // P2 first: P1's redirections name it.
    std::string two = Substitute(kParentServer, "ROOT", two_ / "www");
    // P2's own redirections are filled with a port 1 address, since its port is not known yet and
    // no test asks P2 for them. PORT and DIR stay in the text that Start is given.
    two = Substitute(Substitute(two, "OTHER", "http://127.0.0.1:1"), "SELF", "http://127.0.0.1:1");
    ASSERT_TRUE(nginxTwo_.Start(two_.Path(), two)) << nginxTwo_.ErrorLog();
    other_ = "http://127.0.0.1:" + std::to_string(nginxTwo_.Port());
    std::string one = Substitute(Substitute(kParentServer, "ROOT", one_ / "www"), "OTHER", other_);
    // nginx expands $server_port when it answers, so P1 can redirect to itself although its port
    // is unknown while this text is built.
    one = Substitute(one, "SELF", "http://127.0.0.1:$server_port");
    ASSERT_TRUE(nginxOne_.Start(one_.Path(), one)) << nginxOne_.ErrorLog();
    // Ends in a slash while the providers report their URL without one, so tests add or cut that
    // slash when they compare.
    parentUrl_ = "http://127.0.0.1:" + std::to_string(nginxOne_.Port()) + "/";
  }

  // Both servers get the same account. If the client sent its password to P2 by mistake, P2 would
  // accept it and the test would see a served file, not a 401. The -1 form of the hash is one that
  // nginx reads from a password file.
  void AddAccount(const std::string& dir) {
    std::string hash;
    ASSERT_EQ(RunProgram({"openssl", "passwd", "-1", "libpass"}, &hash), 0);
    ASSERT_TRUE(WriteTextFile(dir + "/htpasswd", "libuser:" + hash));
  }

  SiteConnectionParams Account() {
    SiteConnectionParams p = NoParams();
    p.userName = "libuser";
    p.password = "libpass";
    p.userAgent = "LibraryTest/1.0";
    return p;
  }

  // Returns a connected provider for P1. Failures are EXPECTs because the function returns a
  // value, so the test goes on with what it got.
  ComPtr<CHttpVFS> Connected(const SiteConnectionParams* params = nullptr) {
    HRESULT hr = E_FAIL;
    auto vfs = MakeVfs(parentUrl_, params, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(vfs->Connect(), S_OK);
    return vfs;
  }

  // Without a body this is a test open: the out pointer passed is null, so only the status is
  // asked for. With a body the file is read to its end. On a failed open *body keeps its earlier
  // value, so check the status first.
  HRESULT Open(IRVFS* vfs, const std::string& locator, std::string* body = nullptr) {
    ComPtr<IRVFSFile> file;
    const HRESULT hr = vfs->OpenRead(IID_IRNativeString08, Locator(locator).Get(), IID_IRVFSFile,
                                     body ? file.PutVoid() : nullptr);
    if (SUCCEEDED(hr) && body) *body = ReadAll(file.Get());
    return hr;
  }

  // Members are destroyed in reverse order, so the servers go before the directories they serve
  // from and log to.
  TestDir one_, two_;
  NginxPeer nginxOne_, nginxTwo_;
  std::string other_, parentUrl_;
};

// Follows one provider through reading, reuse of its connection, a second Connect and Disconnect.
// The order matters, because the log entries are compared by position.
TEST_F(WebPeers, ReadsAFileInPiecesAndEndsWithAShortRead) {
  auto vfs = Connected();
  ComPtr<IRVFSFile> file;
  ASSERT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a.txt").Get(), IID_IRVFSFile, file.PutVoid()), S_OK);
  BYTE buffer[64];
  // A value no read here returns, so the checks show that Read wrote the count.
  ULONG got = 99;
  ASSERT_EQ(file->Read(buffer, 4, &got), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "file");
  // The file has 21 bytes and 4 are gone, so 17 arrive for a buffer of 64. Fewer bytes than asked
  // for is a success code that marks the end, not an error.
  ASSERT_EQ(file->Read(buffer, sizeof(buffer), &got), HTTPVFS_S_SHORT_READ);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), " a at the parent\n");
  // Reading again at the end gives the same code with a count of zero, so a caller's loop may run
  // once more without harm.
  EXPECT_EQ(file->Read(buffer, sizeof(buffer), &got), HTTPVFS_S_SHORT_READ);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file->Read(nullptr, 4, &got), E_INVALIDARG);
  EXPECT_EQ(file->Close(), S_OK);
  // A test open, then a second file on the same kept-alive connection.
  EXPECT_EQ(Open(vfs.Get(), "/only-here.txt"), S_OK);
  std::string body;
  EXPECT_EQ(Open(vfs.Get(), "/a.txt", &body), S_OK);
  EXPECT_EQ(body, "file a at the parent\n");
  EXPECT_TRUE(Records().empty());
  const auto log = nginxOne_.Log(3);
  ASSERT_EQ(log.size(), 3u);
  // The same connection number and a request count of 3 show that the test open, whose body nobody
  // read, still left the connection fit for the next request.
  EXPECT_EQ(log[2].connection, log[0].connection);
  EXPECT_EQ(log[2].requests, 3);
  // Connect again: a fresh connection, and a new TCP connection for it.
  ASSERT_EQ(vfs->Connect(), S_OK);
  EXPECT_EQ(Open(vfs.Get(), "/a.txt", &body), S_OK);
  const auto again = nginxOne_.Log(4);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_NE(again[3].connection, again[2].connection);
  // After Disconnect a file reads nothing.
  ASSERT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a.txt").Get(), IID_IRVFSFile, file.PutVoid()), S_OK);
  EXPECT_EQ(vfs->Disconnect(), S_OK);
  // A file still held after Disconnect reports its end with no bytes, not an error, so a caller
  // cannot take this result alone as proof that it has the whole file.
  EXPECT_EQ(file->Read(buffer, 4, &got), HTTPVFS_S_SHORT_READ);
  EXPECT_EQ(got, 0u);
}

// Each answer has to map to its own result, event, inserts and last error. Only 404 and 410 give
// last error 2; the other rows give 59. One provider serves all rows, so the test also shows that
// a failed open does not spoil the next one.
TEST_F(WebPeers, StatusTable) {
  auto vfs = Connected();
  const struct {
    const char* locator;
    HRESULT result;
    DWORD event;
    std::string insert1, insert2;
    DWORD lastError;
  } table[] = {
      {"/missing.txt", HTTPVFS_E_CANNOT_OPEN, EV_VFS_CANNOT_OPEN, parentUrl_ + "missing.txt",
       "HTTP status code: 404 (Not Found)", 2},
      {"/gone", HTTPVFS_E_CANNOT_OPEN, EV_VFS_CANNOT_OPEN, parentUrl_ + "gone", "HTTP status code: 410 (Gone)", 2},
      {"/busy", HTTPVFS_E_CANNOT_OPEN, EV_VFS_CANNOT_OPEN, parentUrl_ + "busy",
       "HTTP status code: 503 (Service Temporarily Unavailable)", 59},
      {"/private/p.txt", HTTPVFS_E_SERVER_AUTH, EV_HTTP_SERVER_AUTHENTICATION, "HTTP status code: 401 (Unauthorized)", "",
       59},
      {"/forbidden", HTTPVFS_E_FORBIDDEN, EV_HTTP_REFUSED, "HTTP status code: 403 (Forbidden)", "", 59},
      {"/relative", HTTPVFS_E_BAD_LOCATION, EV_HTTP_BAD_REDIRECTION, "/a.txt", "", 59},
      {"/sneaky", HTTPVFS_E_BAD_LOCATION, EV_HTTP_BAD_REDIRECTION, "/a?u=http://127.0.0.2/", "", 59},
      {"/use-proxy", HTTPVFS_E_CANNOT_OPEN, EV_VFS_CANNOT_OPEN, parentUrl_ + "use-proxy",
       "HTTP status code: 305 ()"  /* nginx names no reason */, 59},
      {"/loop", HTTPVFS_E_CANNOT_OPEN, EV_VFS_CANNOT_OPEN,
       "http://127.0.0.1:" + std::to_string(nginxOne_.Port()) + "/loop", "HTTP status code: 302 (Moved Temporarily)",
       59},
  };
  for (const auto& row : table) {
    ClearRecords();
    // Zeroed so that the value checked below comes from this open and not from the row before.
    SetLastError(0);
    EXPECT_EQ(Open(vfs.Get(), row.locator), row.result) << row.locator;
    EXPECT_EQ(GetLastError(), row.lastError) << row.locator;
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u) << row.locator;
    EXPECT_EQ(records[0]->messageId, row.event) << row.locator;
    EXPECT_EQ(records[0]->hr, row.result) << row.locator;
    std::vector<std::string> want{row.insert1};
    // Cannot-open events carry two inserts, the URL and the status text. The authentication,
    // refusal and redirection events carry one, so an empty second text means that no second
    // insert is wanted.
    if (!row.insert2.empty()) want.push_back(row.insert2);
    if (row.event == EV_VFS_CANNOT_OPEN && row.insert2.empty()) want.push_back("");
    EXPECT_EQ(records[0]->inserts, want) << row.locator;
  }
  // The endless redirection stopped after ten followed ones.
  size_t loops = 0;
  // The comparison adds 1 for a match and 0 otherwise, so the other rows' entries in the same log
  // do not count. The first request and ten followed redirections make 11.
  for (const auto& entry : nginxOne_.Log(20)) loops += entry.request == "GET /loop HTTP/1.0";
  EXPECT_EQ(loops, 11u);
}

// A redirection holds for one open only: the next open goes to the configured server again, which
// the two different texts of a.txt show.
TEST_F(WebPeers, RedirectionToAnotherServerThenBackToTheConfiguredOne) {
  auto vfs = Connected();
  std::string body;
  ASSERT_EQ(Open(vfs.Get(), "/moved", &body), S_OK);
  EXPECT_EQ(body, "file a at the server\n");
  ASSERT_EQ(Open(vfs.Get(), "/a.txt", &body), S_OK);
  EXPECT_EQ(body, "file a at the parent\n");
  // A Location with a host and no path asks for "/", which P2 refuses.
  EXPECT_EQ(Open(vfs.Get(), "/moved-bare"), HTTPVFS_E_FORBIDDEN);
  const auto two = nginxTwo_.Log(2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].request, "GET /lib/a.txt HTTP/1.0");
  EXPECT_EQ(two[1].request, "GET / HTTP/1.0");
}

TEST_F(WebPeers, TheServerAccountStaysWithTheRootsOrigin) {
  SiteConnectionParams p = Account();
  auto vfs = Connected(&p);
  std::string body;
  ASSERT_EQ(Open(vfs.Get(), "/private/p.txt", &body), S_OK);
  EXPECT_EQ(body, "private\n");
  ClearRecords();
  EXPECT_EQ(Open(vfs.Get(), "/private-moved"), HTTPVFS_E_SERVER_AUTH);
  const auto two = nginxTwo_.Log(1);
  ASSERT_EQ(two.size(), 1u);
  // nginx logs "-" for a header that was not sent. The 401 alone would not show this, since a
  // wrong password gives the same status.
  EXPECT_EQ(two[0].authorization, "-");
  EXPECT_EQ(two[0].status, 401);
}

class WebParentPeers : public WebPeers {
 protected:
  // The server information is written before the parent exists, but nginx reads it from disk at
  // each request, so a test may still change or remove it before ApplyServerInfo.
  ComPtr<CWebParent> Parent(const SiteConnectionParams* params, const std::string& serverInfo) {
    EXPECT_TRUE(WriteTextFile(one_ / "www/index/server.inf", serverInfo));
    HRESULT hr = E_FAIL;
    ComPtr<CWebParent> parent;
    *parent.Put() = new CWebParent(&hr, parentUrl_.c_str(), params);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(parent->Connect(), S_OK);
    return parent;
  }

  // The server information applies, and the open of the locator is served
  // by the parent URL with no record left.
  void ExpectFallback(CWebParent* parent, const std::string& locator, const std::string& want) {
    // S_OK here means only that the text was taken as a server's address. Whether that server can
    // deliver anything shows at the first open.
    ASSERT_EQ(parent->ApplyServerInfo("/index/server.inf"), S_OK);
    std::string body;
    ASSERT_EQ(Open(parent, locator, &body), S_OK);
    EXPECT_EQ(body, want);
    // The failed try at the named server must take its records back, or a caller would find an
    // error beside an open that succeeded. The stack has to be empty when the test calls this.
    EXPECT_TRUE(Records().empty());
  }
};

TEST_F(WebParentPeers, OpensGoToTheNamedServerWithTheSameAccount) {
  SiteConnectionParams p = Account();
  std::string agent = "LibraryTest/1.0";
  // The record points into the string, which is reassigned after construction. The parent must
  // therefore hold its own copy of the settings, because it needs them again later for the named
  // server.
  p.userAgent = agent.c_str();
  auto parent = Parent(&p, other_ + "/lib");
  agent = "changed after construction";
  ASSERT_EQ(parent->ApplyServerInfo("/index/server.inf"), S_OK);
  EXPECT_EQ(parent->CurrentUrl(), other_ + "/lib");
  std::string body;
  ASSERT_EQ(Open(parent.Get(), "/private/p.txt", &body), S_OK);
  EXPECT_EQ(body, "private at the server\n");
  // The server information is applied once. A second call returns S_FALSE, and the single entry in
  // P1's log below shows that it did not fetch the file again.
  EXPECT_EQ(parent->ApplyServerInfo("/index/server.inf"), S_FALSE);
  // The challenge's line and then the answered one, which nginx may write
  // after the body has reached us.
  const auto two = nginxTwo_.Log(2);
  ASSERT_FALSE(two.empty());
  // The last entry is checked, not the number of entries, because the challenge and its answer can
  // both be in the log.
  EXPECT_EQ(two.back().request, "GET /lib/private/p.txt HTTP/1.0");
  EXPECT_EQ(two.back().user, "libuser");
  const auto one = nginxOne_.Log(1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].request, "GET /index/server.inf HTTP/1.0");
  EXPECT_TRUE(Records().empty());
}

// One miss at the named server moves the parent back to its own URL permanently. Later opens do
// not try the named server again, even for files that it has.
TEST_F(WebParentPeers, AFileMissingAtTheNamedServerIsOpenedAtTheParentForGood) {
  auto parent = Parent(nullptr, other_ + "/lib");
  ExpectFallback(parent.Get(), "/only-here.txt", "only at the parent\n");
  std::string body;
  // The parent URL without its last slash, the form in which the parent reports it.
  EXPECT_EQ(parent->CurrentUrl(), parentUrl_.substr(0, parentUrl_.size() - 1));
  ASSERT_EQ(Open(parent.Get(), "/a.txt", &body), S_OK);
  EXPECT_EQ(body, "file a at the parent\n");
  // One entry only: the request for only-here.txt. P2 also has an a.txt, so a second try there
  // would have been logged and served.
  EXPECT_EQ(nginxTwo_.Log(1).size(), 1u);
  // A failure at the parent after the fallback keeps its record.
  EXPECT_EQ(Open(parent.Get(), "/missing.txt"), HTTPVFS_E_CANNOT_OPEN);
  EXPECT_EQ(Records().size(), 1u);
}

// Whatever is wrong with the server information, the parent has to stay on its own URL and go on
// serving files. The long row has 17 + 2100 = 2117 bytes, over the limit of 2048.
TEST_F(WebParentPeers, ServerInfoThatIsNotApplied) {
  const struct {
    const char* name;
    std::string content;  // absent file when "(none)"
    HRESULT result;
  } table[] = {
      {"empty file", "", S_FALSE},
      {"missing file", "(none)", HTTPVFS_E_CANNOT_OPEN},
      {"longer than 2048 bytes", "http://127.0.0.1/" + std::string(2100, 'a'), E_INVALIDARG},
      {"not a web address", "ftp://127.0.0.1/lib", E_INVALIDARG},
  };
  for (const auto& row : table) {
    ClearRecords();
    auto parent = Parent(nullptr, row.content);
    // Parent() writes the file in every case, so for the missing one it is removed again here,
    // before ApplyServerInfo asks for it.
    if (row.content == "(none)") std::filesystem::remove(one_ / "www/index/server.inf");
    EXPECT_EQ(parent->ApplyServerInfo("/index/server.inf"), row.result) << row.name;
    EXPECT_EQ(parent->CurrentUrl() + "/", parentUrl_) << row.name;
    // S_FALSE also after a failure: the attempt is used up whatever its result was. For the empty
    // file the first call already gives S_FALSE, because there is nothing to apply.
    EXPECT_EQ(parent->ApplyServerInfo("/index/server.inf"), S_FALSE) << row.name;
    std::string body;
    EXPECT_EQ(Open(parent.Get(), "/a.txt", &body), S_OK) << row.name;
    EXPECT_EQ(body, "file a at the parent\n") << row.name;
  }
}

// The line feed is not trimmed; it becomes part of the path as %0A. P2 has no such directory, so
// the open falls back. Had it been trimmed, P2's own a.txt would have come back and the wanted
// text would not match.
TEST_F(WebParentPeers, ALineFeedAtTheEndFallsBackToTheParent) {
  auto parent = Parent(nullptr, other_ + "/lib\n");
  ExpectFallback(parent.Get(), "/a.txt", "file a at the parent\n");
  const auto two = nginxTwo_.Log(1);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].request, "GET /lib%0A/a.txt HTTP/1.0");
}

// A host with a line break would put a header line of its own into the request. The address passes
// construction and Connect, and the refusal comes at the open, where the parent can still fall
// back.
TEST_F(WebParentPeers, ALineBreakInTheNamedHostFallsBackToTheParent) {
  auto parent = Parent(nullptr, "http://127.0.0.1\r\nX-Injected/lib");
  ExpectFallback(parent.Get(), "/a.txt", "file a at the parent\n");
  // The provider alone reports the refused request.
  HRESULT hr = E_FAIL;
  auto named = MakeVfs("http://127.0.0.1\r\nX-Injected/lib", nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(named->Connect(), S_OK);
  EXPECT_EQ(Open(named.Get(), "/a.txt"), HTTPVFS_E_CONNECT);
  // ExpectFallback left the stack empty, so both records belong to this open: first the refusal
  // with E_INVALIDARG, then the provider's cannot-connect event.
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records()[0]->hr, E_INVALIDARG);
  EXPECT_EQ(Records()[1]->messageId, EV_HTTP_CANNOT_CONNECT);
  EXPECT_EQ(GetLastError(), 59u);
}

// One nginx with TLS (certificate of the test authority for 127.0.0.1),
// read directly and through squid's tunnel; and a plain one through squid.
constexpr const char* kTlsParent =
    "server {\n"
    "  listen 127.0.0.1:{PORT} ssl;\n"
    "  ssl_certificate {DIR}/localhost.pem;\n"
    "  ssl_certificate_key {DIR}/localhost.key;\n"
    "  root {DIR}/www;\n"
    "  location = /to-plain { return 302 http://127.0.0.1:{PORT}/a.txt; }\n"
    "}\n";

// The certificate, its key and the files must be in place before nginx starts, since its
// configuration names them. The client accepts the server only because the test authority is set
// as its CA file.
class WebTls : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    ClearRecords();
    std::filesystem::create_directories(dir_ / "www/index");
    ASSERT_TRUE(WriteTextFile(dir_ / "www/a.txt", "secret file\n"));
    // A plain http address, so an https parent that reads it would have to step down from TLS to
    // use it.
    ASSERT_TRUE(WriteTextFile(dir_ / "www/index/server.inf", "http://127.0.0.1:1/lib"));
    TestCertificates certificates(dir_.Path());
    ASSERT_TRUE(certificates.MakeAuthority());
    ASSERT_TRUE(certificates.MakeServer("localhost", "DNS:localhost,IP:127.0.0.1"));
    ASSERT_TRUE(testsettings::SetString(u"HttpsCAFile", certificates.Authority()));
    ASSERT_TRUE(nginx_.Start(dir_.Path(), kTlsParent)) << nginx_.ErrorLog();
    url_ = "https://127.0.0.1:" + std::to_string(nginx_.Port()) + "/";
  }

  // Valid only after squid_ has been started, as its port is read here.
  SiteConnectionParams ThroughSquid() { return SquidParams(squid_.Port()); }

  // Makes a new provider for each call, so two reads share no connection. The open's status goes
  // to *hr, and an empty string comes back when it failed, so check *hr before reading anything
  // into the text.
  std::string ReadFrom(const SiteConnectionParams* params, const std::string& locator, HRESULT* hr) {
    HRESULT made = E_FAIL;
    auto vfs = MakeVfs(url_, params, &made);
    EXPECT_EQ(made, S_OK);
    EXPECT_EQ(vfs->Connect(), S_OK);
    ComPtr<IRVFSFile> file;
    *hr = vfs->OpenRead(IID_IRNativeString08, Locator(locator).Get(), IID_IRVFSFile, file.PutVoid());
    return SUCCEEDED(*hr) ? ReadAll(file.Get()) : std::string();
  }

  TestDir dir_;
  NginxPeer nginx_;
  SquidPeer squid_;
  std::string url_;
};

TEST_F(WebTls, ReadDirectlyAndThroughTheProxyTunnel) {
  HRESULT hr = E_FAIL;
  EXPECT_EQ(ReadFrom(nullptr, "/a.txt", &hr), "secret file\n");
  EXPECT_EQ(hr, S_OK);
  ASSERT_TRUE(squid_.Start(dir_ / "squid", "proxyuser", "proxypass", nginx_.Port()));
  const SiteConnectionParams p = ThroughSquid();
  EXPECT_EQ(ReadFrom(&p, "/a.txt", &hr), "secret file\n");
  EXPECT_EQ(hr, S_OK);
  // Through the tunnel squid sees only the CONNECT line with host and port. The GET is visible to
  // nginx alone.
  const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(nginx_.Port());
  const std::string accessLog = squid_.AccessLogWith(connect);
  EXPECT_NE(accessLog.find(connect), std::string::npos) << accessLog;
  const auto log = nginx_.Log(2);
  ASSERT_EQ(log.size(), 2u);
  // Entry 0 is the direct read and entry 1 the tunnelled one. The path stands without scheme and
  // host, as in a direct request, though a proxy was set.
  EXPECT_EQ(log[1].request, "GET /a.txt HTTP/1.0");
}

// There are two ways from https to http, a redirection and the server information, and both must
// be refused. Otherwise a file asked for over TLS would arrive unprotected.
TEST_F(WebTls, PlainTextIsNeverReachedFromTls) {
  HRESULT hr = S_OK;
  ReadFrom(nullptr, "/to-plain", &hr);
  EXPECT_EQ(hr, HTTPVFS_E_BAD_LOCATION);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0]->messageId, EV_HTTP_BAD_REDIRECTION);
  // An https parent whose server information names a plain server.
  HRESULT made = E_FAIL;
  ComPtr<CWebParent> parent;
  *parent.Put() = new CWebParent(&made, url_.c_str(), nullptr);
  ASSERT_EQ(made, S_OK);
  ASSERT_EQ(parent->Connect(), S_OK);
  EXPECT_EQ(parent->ApplyServerInfo("/index/server.inf"), E_INVALIDARG);
  // The refused address changes nothing: the parent keeps its https URL, and the open below still
  // works over it.
  EXPECT_EQ(parent->CurrentUrl() + "/", url_);
  std::string body;
  ComPtr<IRVFSFile> file;
  ASSERT_EQ(parent->OpenRead(IID_IRNativeString08, Locator("/a.txt").Get(), IID_IRVFSFile, file.PutVoid()), S_OK);
  EXPECT_EQ(ReadAll(file.Get()), "secret file\n");
}

// A plain proxied request carries the absolute URL, and the space has to be escaped in it already,
// as squid's log shows.
TEST_F(WebPeers, ThroughSquidTheRequestNamesTheWholeEscapedUrl) {
  SquidPeer squid;
  TestDir squidDir;
  ASSERT_TRUE(squid.Start(squidDir.Path(), "proxyuser", "proxypass", nginxOne_.Port()));
  ASSERT_TRUE(WriteTextFile(one_ / "www/a b.txt", "spaced\n"));
  SiteConnectionParams p = SquidParams(squid.Port());
  auto vfs = Connected(&p);
  std::string body;
  ASSERT_EQ(Open(vfs.Get(), "/a b.txt", &body), S_OK);
  EXPECT_EQ(body, "spaced\n");
  const std::string escaped = "GET " + parentUrl_ + "a%20b.txt";
  const std::string accessLog = squid.AccessLogWith(escaped);
  EXPECT_NE(accessLog.find(escaped), std::string::npos) << accessLog;
  const auto log = nginxOne_.Log(1);
  ASSERT_EQ(log.size(), 1u);
  // squid makes its own request to nginx, so the path is relative again and the version is squid's
  // 1.1, although the client speaks 1.0.
  EXPECT_EQ(log[0].request, "GET /a%20b.txt HTTP/1.1");
}

// An idle connection closed by the server is a normal event, not a fault: the next open finds it
// dead, sends the request once more on a new one and leaves no record.
TEST_F(WebForms, ADroppedKeptAliveConnectionIsSentAgainWithoutARecord) {
  TestDir dir;
  NginxPeer nginx;
  std::filesystem::create_directories(dir / "www");
  ASSERT_TRUE(WriteTextFile(dir / "www/a.txt", "kept\n"));
  ASSERT_TRUE(nginx.Start(dir.Path(), "server {\n  listen 127.0.0.1:{PORT};\n  root {DIR}/www;\n"
                                      "  keepalive_timeout 1s;\n}\n"))
      << nginx.ErrorLog();
  HRESULT hr = E_FAIL;
  auto vfs = MakeVfs("http://127.0.0.1:" + std::to_string(nginx.Port()), nullptr, &hr);
  ASSERT_EQ(vfs->Connect(), S_OK);
  ClearRecords();
  ComPtr<IRVFSFile> file;
  ASSERT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a.txt").Get(), IID_IRVFSFile, file.PutVoid()), S_OK);
  EXPECT_EQ(ReadAll(file.Get()), "kept\n");
  // Two seconds against nginx's keepalive_timeout of 1s, so the server has closed the connection
  // before the second open.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a.txt").Get(), IID_IRVFSFile, file.PutVoid()), S_OK);
  EXPECT_EQ(ReadAll(file.Get()), "kept\n");
  EXPECT_TRUE(Records().empty());
  const auto log = nginx.Log(2);
  ASSERT_EQ(log.size(), 2u);
  // Different numbers show that the second answer came over a new connection. With equal ones the
  // test would not have reached the case it is about.
  EXPECT_NE(log[0].connection, log[1].connection);
}

TEST(WebScripted, ThroughAProxyTheRequestIsAbsoluteWithProxyConnection) {
  // The script's outer list has one entry per connection and the inner list one per answer; the
  // flag says whether the peer closes the connection after it. Requests() is indexed the same way,
  // first by connection and then by request.
  ScriptedPeer proxy({{{HttpReply("HTTP/1.1 200 OK", {"Content-Length: 2"}, "ok"), false}}});
  SiteConnectionParams p = NoParams();
  p.options = SITE_OPTION_PROXY;
  p.proxyServer = "127.0.0.1";
  p.proxyPort = proxy.Port();
  p.userAgent = "Agent/3";
  HRESULT hr = E_FAIL;
  auto vfs = MakeVfs("http://web.example:8080/dir/", &p, &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(vfs->Connect(), S_OK);
  EXPECT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a b").Get(), IID_IRVFSFile, nullptr), S_OK);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // The request is compared byte for byte, so the order of the headers counts too. The Host header
  // keeps the port of the URL, and the socket goes to the proxy, so web.example is never looked
  // up.
  EXPECT_EQ(proxy.Requests()[0][0], "GET http://web.example:8080/dir/a%20b HTTP/1.0\r\n"
                                    "Accept: */*\r\n"
                                    "Host: web.example:8080\r\n"
                                    "Pragma: no-cache\r\n"
                                    "Proxy-Connection: Keep-Alive\r\n"
                                    "User-Agent: Agent/3\r\n"
                                    "\r\n");
}

// The scripted peer: a redirection without Location, a dropped kept-alive
// connection that is re-sent once.
TEST(WebScripted, NoLocationAndADroppedKeptAliveConnection) {
  // In order: /r uses up the first connection, /a is answered on the second, and /b is sent on the
  // second, dropped, and answered on the third.
  const std::string ok = HttpReply("HTTP/1.1 200 OK", {"Content-Length: 2", "Connection: keep-alive"}, "ok");
  // A 3xx ends the connection's reuse; the second connection is dropped
  // before the second answer, and the request goes again on a third.
  ScriptedPeer peer({{{HttpReply("HTTP/1.1 302 Found", {"Content-Length: 0", "Connection: keep-alive"}), false}},
                     {{ok, false}, {"", true}},
                     {{ok, false}}});
  HRESULT hr = E_FAIL;
  auto vfs = MakeVfs("http://127.0.0.1:" + std::to_string(peer.Port()), nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(vfs->Connect(), S_OK);
  ClearRecords();
  void* out = nullptr;
  // A 302 without a Location cannot be followed, so it has a result and an event of its own, apart
  // from those for a Location that is refused.
  EXPECT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/r").Get(), IID_IRVFSFile, &out), HTTPVFS_E_NO_LOCATION);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0]->messageId, EV_HTTP_NO_REDIRECTION);
  ClearRecords();
  EXPECT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a").Get(), IID_IRVFSFile, nullptr), S_OK);
  EXPECT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/b").Get(), IID_IRVFSFile, nullptr), S_OK);
  EXPECT_TRUE(Records().empty());
  // Three connections for three opens and one re-send: only /a and the first try of /b shared one.
  EXPECT_EQ(peer.Connections(), 3);
}

// A head that misses its deadline fails the open at once: the time-out is
// not a dropped connection, so the request is not sent again.
TEST_F(WebForms, AHeadPastItsDeadlineFailsTheOpenInOneAttempt) {
  // Shortens the time-out so that the slow head passes its deadline soon after the open begins.
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 1));
  HostilePeer peer([&](int fd) { peer.Drip(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 150); });
  HRESULT hr = E_FAIL;
  auto vfs = MakeVfs("http://127.0.0.1:" + std::to_string(peer.Port()), nullptr, &hr);
  ASSERT_EQ(vfs->Connect(), S_OK);
  ClearRecords();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a").Get(), IID_IRVFSFile, nullptr), HTTPVFS_E_CANNOT_OPEN);
  // Bounds the wait as a whole. It is the connection count at the end that tells one attempt from
  // two.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
  ASSERT_EQ(Records().size(), 2u);
  // The record carries the bare socket error number cast to HRESULT, not one wrapped into a
  // failure code.
  EXPECT_EQ(Records()[0]->hr, HRESULT(WSAETIMEDOUT));
  EXPECT_EQ(Records()[1]->messageId, EV_VFS_CANNOT_OPEN);
  vfs->Disconnect();
  EXPECT_EQ(peer.Connections(), 1);
}

// A file told its size refuses a longer body with a record of its own.
TEST_F(WebForms, AFileToldItsSizeRefusesALongerBody) {
  ScriptedPeer peer({{{HttpReply("HTTP/1.1 200 OK", {"Content-Length: 10"}, "0123456789"), false}},
                     {{HttpReply("HTTP/1.0 200 OK", {}, "0123456789"), true}}});
  HRESULT hr = E_FAIL;
  auto vfs = MakeVfs("http://127.0.0.1:" + std::to_string(peer.Port()), nullptr, &hr);
  ASSERT_EQ(vfs->Connect(), S_OK);
  for (const bool sized : {true, false}) {
    ClearRecords();
    ComPtr<IRVFSFile> file;
    ASSERT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a").Get(), IID_IRVFSFile, file.PutVoid()), S_OK);
    ComPtr<IRVFSFileLimit> limited;
    ASSERT_EQ(file->QueryInterface(IID_IRVFSFileLimit, limited.PutVoid()), S_OK);
    BYTE buffer[64];
    ULONG got = 0;
    if (sized) {
      EXPECT_EQ(limited->LimitSize(9), HTTP_E_TOO_LONG);
    } else {
      EXPECT_EQ(limited->LimitSize(9), S_OK);
      EXPECT_EQ(file->Read(buffer, sizeof buffer, &got), HTTP_E_TOO_LONG);
    }
    // Both ways have to leave the same two records, so a caller can treat them alike.
    ASSERT_EQ(Records().size(), 2u) << sized;
    EXPECT_EQ(Records()[0]->messageId, 0x40000492u) << sized;
    EXPECT_EQ(Records()[1]->messageId, EV_HTTP_CANNOT_READ) << sized;
  }
}

// Sends made to fail at the socket: a time-out (10060) is sent once more on
// a new connection, any other error is final, and so is a second time-out.
TEST(WebScripted, ATimedOutSendIsTriedOnceMore) {
  // Row 2 arms three failures: the first send and its repeat use two and leave 1. Row 3 arms two,
  // but 10054 is not repeated, so one is used and 1 is left. The number left over thus tells how
  // many sends were made.
  const struct {
    int failures;
    DWORD error;
    HRESULT result;
    int pendingAfter;  // failures not used: how many sends were made
  } rows[] = {
      {1, 10060, S_OK, 0},
      {3, 10060, HTTPVFS_E_CONNECT, 1},
      {2, 10054, HTTPVFS_E_CONNECT, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.failures << " x " << row.error);
    // The first connection's request never goes out; the second is answered.
    ScriptedPeer peer({{}, {{HttpReply("HTTP/1.1 200 OK", {"Content-Length: 2"}, "ok"), false}}});
    HRESULT hr = E_FAIL;
    auto vfs = MakeVfs("http://127.0.0.1:" + std::to_string(peer.Port()), nullptr, &hr);
    ASSERT_EQ(vfs->Connect(), S_OK);
    ClearRecords();
    // The failures are armed on the class and not on one socket, so they are set after Connect,
    // just before the open that is to meet them.
    CHttpSocket::FailNextSends(row.failures, row.error);
    ComPtr<IRVFSFile> file;
    EXPECT_EQ(vfs->OpenRead(IID_IRNativeString08, Locator("/a").Get(), IID_IRVFSFile, file.PutVoid()), row.result);
    EXPECT_EQ(CHttpSocket::PendingSendFailures(), row.pendingAfter);
    // Takes away the failures that were not used, or they would hit the next row or a later test.
    CHttpSocket::FailNextSends(0, 0);
    if (row.result == S_OK) {
      EXPECT_EQ(ReadAll(file.Get()), "ok");
      EXPECT_TRUE(Records().empty());
      const auto requests = peer.Requests();
      ASSERT_EQ(requests.size(), 2u);
      // The first connection was opened but received nothing, since the send failed before any
      // bytes went out.
      EXPECT_TRUE(requests[0].empty());
      ASSERT_EQ(requests[1].size(), 1u);
      // rfind with position 0 can match only at the start, so this tests the prefix.
      EXPECT_EQ(requests[1][0].rfind("GET /a HTTP/1.0\r\n", 0), 0u) << requests[1][0];
      continue;
    }
    EXPECT_EQ(GetLastError(), 59u);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(DWORD(records[0]->hr), row.error);
    EXPECT_EQ(records[0]->messageId, row.error);
    EXPECT_EQ(records[1]->hr, HTTPVFS_E_CONNECT);
    EXPECT_EQ(records[1]->messageId, EV_HTTP_CANNOT_CONNECT);
  }
}

// ---- Reading ahead

class WebReadAhead : public WebPeers {
 protected:
  void SetUp() override {
    WebPeers::SetUp();
    std::filesystem::create_directories(one_ / "www/ra");
    for (int i = 0; i < 5; ++i)
      ASSERT_TRUE(WriteTextFile(one_ / ("www/ra/f" + std::to_string(i) + ".txt"), Content(i)));
    // Past the largest body kept in memory.
    ASSERT_TRUE(WriteTextFile(one_ / "www/ra/big.bin", std::string(kReadAheadLargestBody + 1, 'b')));
  }

  static std::string Content(int i) { return "read ahead file " + std::to_string(i) + "\n"; }

  // The file's content MD5 when it gives one, else "none".
  static std::string GivenDigest(IRVFSFile* file) {
    ComPtr<IRVFSContentDigest> digest;
    if (FAILED(file->QueryInterface(IID_IRVFSContentDigest, digest.PutVoid()))) return "none";
    BYTE md5[16] = {};
    if (digest->GetContentMd5(md5) != S_OK) return "unknown";
    return std::string(reinterpret_cast<const char*>(md5), 16);
  }

  // Works out the expected digest from the text, in the same raw form as GivenDigest, so the two
  // strings can be compared directly. Adopt takes over the new object's reference without adding
  // one.
  static std::string Md5Of(const std::string& text) {
    auto digest = ComPtr<IMd5Digest>::Adopt(new CMd5Digest);
    BYTE md5[16] = {};
    ULONG written = 0;
    EXPECT_EQ(digest->Init(), S_OK);
    EXPECT_EQ(digest->Update(reinterpret_cast<const BYTE*>(text.data()), ULONG(text.size())), S_OK);
    EXPECT_EQ(digest->Final(md5, 16, &written), S_OK);
    return std::string(reinterpret_cast<const char*>(md5), 16);
  }

  // Opens the locator and reads it whole; the digest it gives in *given.
  HRESULT OpenWhole(IRVFS* vfs, const std::string& locator, std::string* body, std::string* given,
                    ULONG piece = 5) {
    ComPtr<IRVFSFile> file;
    const HRESULT hr = vfs->OpenRead(IID_IRNativeString08, Locator(locator).Get(), IID_IRVFSFile, file.PutVoid());
    if (FAILED(hr)) return hr;
    *given = GivenDigest(file.Get());
    *body = ReadAll(file.Get(), piece);
    return hr;
  }

  static std::vector<std::string> Files(std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (const int i : numbers) out.push_back("/ra/f" + std::to_string(i) + ".txt");
    return out;
  }
};

// The files are opened in the order of the list, the case in which nothing fetched ahead is thrown
// away: five sent, five kept.
TEST_F(WebReadAhead, TheNextFilesComeFromASecondConnectionWithTheirDigests) {
  auto vfs = Connected();
  ASSERT_EQ(vfs->ReadAhead(Files({0, 1, 2, 3, 4})), S_OK);
  ASSERT_NE(vfs->ReadAheadInUse(), nullptr);
  for (int i = 0; i < 5; ++i) {
    std::string body, given;
    ASSERT_EQ(OpenWhole(vfs.Get(), "/ra/f" + std::to_string(i) + ".txt", &body, &given), S_OK) << i;
    EXPECT_EQ(body, Content(i));
    EXPECT_EQ(given, Md5Of(Content(i))) << i;
  }
  EXPECT_EQ(vfs->ReadAheadInUse()->Sent(), 5u);
  EXPECT_EQ(vfs->ReadAheadInUse()->Kept(), 5u);
  EXPECT_TRUE(Records().empty());
  // Five requests in all, on one connection: the file system's own sent none.
  const auto log = nginxOne_.Log(6, 1000);
  ASSERT_EQ(log.size(), 5u);
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].connection, log[0].connection);
    EXPECT_EQ(log[i].request, "GET /ra/f" + std::to_string(i) + ".txt HTTP/1.0");
  }
  // An open after the list is the file system's own.
  std::string body, given;
  // The same file again: its place in the list was used by the first open, so this one is fetched
  // afresh and has no digest.
  ASSERT_EQ(OpenWhole(vfs.Get(), "/ra/f0.txt", &body, &given), S_OK);
  EXPECT_EQ(body, Content(0));
  EXPECT_EQ(given, "none");
}

// A body read ahead is bound by its length and the read-ahead's own bound,
// not by the bound of files read without a size.
TEST_F(WebReadAhead, ABodyReadAheadIsNotBoundByTheSettingForFilesOfNoSize) {
  // The bound set here is below the 200,000 bytes of the file, so the open would fail if it were
  // applied to bodies read ahead.
  ASSERT_TRUE(testsettings::SetDword(u"HttpMaxMetaBytes", 65536));
  const std::string large(200000, 'l');
  ASSERT_TRUE(WriteTextFile(one_ / "www/ra/large.bin", large));
  auto vfs = Connected();
  ASSERT_EQ(vfs->ReadAhead({"/ra/large.bin", "/ra/f0.txt"}), S_OK);
  std::string body, given;
  ASSERT_EQ(OpenWhole(vfs.Get(), "/ra/large.bin", &body, &given, 65536), S_OK);
  EXPECT_EQ(body, large);
  EXPECT_EQ(given, Md5Of(large));
  ASSERT_EQ(OpenWhole(vfs.Get(), "/ra/f0.txt", &body, &given), S_OK);
  EXPECT_EQ(vfs->ReadAheadInUse()->Kept(), 2u);
}

// The list is f0, missing, big, f1, f2. An open that matches a later entry gives up those before
// it, so the order of the opens below decides which files still come from the read-ahead.
TEST_F(WebReadAhead, WhatIsNotAPlainAnswerIsOpenedAsWithoutIt) {
  auto vfs = Connected();
  std::vector<std::string> texts = Files({0});
  texts.insert(texts.end(), {"/missing.txt", "/ra/big.bin", "/ra/f1.txt", "/ra/f2.txt"});
  ASSERT_EQ(vfs->ReadAhead(texts), S_OK);
  // The 404 comes as the open's own, with its record and last error; the
  // file before it in the list is given up.
  SetLastError(0);
  // Opening the second entry passes over f0. The failure must look the same as without read-ahead:
  // same result, last error, event and inserts.
  EXPECT_EQ(Open(vfs.Get(), "/missing.txt"), HTTPVFS_E_CANNOT_OPEN);
  EXPECT_EQ(GetLastError(), 2u);
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->messageId, EV_VFS_CANNOT_OPEN);
  EXPECT_EQ(records[0]->inserts,
            (std::vector<std::string>{parentUrl_ + "missing.txt", "HTTP status code: 404 (Not Found)"}));
  ClearRecords();
  // A body past the limit is read off the connection as ever.
  std::string body, given;
  ASSERT_EQ(OpenWhole(vfs.Get(), "/ra/big.bin", &body, &given, 65536), S_OK);
  EXPECT_EQ(body.size(), size_t(kReadAheadLargestBody) + 1);
  // The body is complete but has no digest, as it was not held in memory as a whole before the
  // open.
  EXPECT_EQ(given, "none");
  // f2 before f1: f1 is given up and opened by the file system itself.
  ASSERT_EQ(OpenWhole(vfs.Get(), "/ra/f2.txt", &body, &given), S_OK);
  EXPECT_EQ(body, Content(2));
  EXPECT_EQ(given, Md5Of(Content(2)));
  // Both were passed over, f0 by the missing file and f1 by f2, so they are read correctly but
  // without a digest.
  for (const int i : {1, 0}) {
    ASSERT_EQ(OpenWhole(vfs.Get(), "/ra/f" + std::to_string(i) + ".txt", &body, &given), S_OK);
    EXPECT_EQ(body, Content(i));
    EXPECT_EQ(given, "none");
  }
  EXPECT_TRUE(Records().empty());
}

// The entries before f3 name files that do not exist. The open of f3 has to skip to its place in
// the list instead of first working through all the others.
TEST_F(WebReadAhead, AFileFarDownTheListIsServedAndTheOnesPassedOverAreNotFetched) {
  auto vfs = Connected();
  std::vector<std::string> texts;
  for (size_t i = 0; i < 2 * kReadAheadFiles; ++i) texts.push_back("/never-" + std::to_string(i) + ".txt");
  texts.push_back("/ra/f3.txt");
  ASSERT_EQ(vfs->ReadAhead(texts), S_OK);
  std::string body, given;
  ASSERT_EQ(OpenWhole(vfs.Get(), "/ra/f3.txt", &body, &given), S_OK);
  EXPECT_EQ(body, Content(3));
  EXPECT_EQ(given, Md5Of(Content(3)));
  // At most the files fetched before the open came.
  EXPECT_LE(vfs->ReadAheadInUse()->Sent(), kReadAheadFiles + 1);
  // Only f3 counts as kept; a 404 fetched on the way does not.
  EXPECT_EQ(vfs->ReadAheadInUse()->Kept(), 1u);
}

// S_FALSE is the answer whenever no read-ahead runs after the call, whether it could not start or
// an empty list ended it. Callers can therefore ask without checking first and open files as
// usual.
TEST_F(WebReadAhead, OnlyForASiteWithoutAnAccountAndUntilTheListEnds) {
  // Not connected, an account, an empty list: nothing is read ahead.
  HRESULT hr = E_FAIL;
  auto unconnected = MakeVfs(parentUrl_, nullptr, &hr);
  EXPECT_EQ(unconnected->ReadAhead(Files({0, 1})), S_FALSE);
  SiteConnectionParams account = Account();
  auto withAccount = Connected(&account);
  EXPECT_EQ(withAccount->ReadAhead(Files({0, 1})), S_FALSE);
  EXPECT_EQ(withAccount->ReadAheadInUse(), nullptr);
  auto vfs = Connected();
  EXPECT_EQ(vfs->ReadAhead({}), S_FALSE);
  // An empty list and Connect end one that runs.
  ASSERT_EQ(vfs->ReadAhead(Files({0, 1})), S_OK);
  EXPECT_EQ(vfs->ReadAhead({}), S_FALSE);
  EXPECT_EQ(vfs->ReadAheadInUse(), nullptr);
  ASSERT_EQ(vfs->ReadAhead(Files({0, 1})), S_OK);
  // Connect starts afresh and drops the running list, so the open below is the file system's own
  // and gives no digest.
  ASSERT_EQ(vfs->Connect(), S_OK);
  EXPECT_EQ(vfs->ReadAheadInUse(), nullptr);
  std::string body, given;
  ASSERT_EQ(OpenWhole(vfs.Get(), "/ra/f1.txt", &body, &given), S_OK);
  EXPECT_EQ(given, "none");
}

// The parent offers read-ahead through an interface of its own and passes the list to the provider
// it is using. No server information is applied here, so that provider is the one for the parent
// URL.
TEST_F(WebReadAhead, TheWebParentReadsAheadOnTheProviderInUse) {
  HRESULT hr = E_FAIL;
  ComPtr<CWebParent> parent;
  *parent.Put() = new CWebParent(&hr, parentUrl_.c_str(), nullptr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(parent->Connect(), S_OK);
  ComPtr<IParentReadAhead> ahead;
  ASSERT_EQ(parent->QueryInterface(IID_IParentReadAhead, ahead.PutVoid()), S_OK);
  ASSERT_EQ(ahead->ReadAhead(Files({3, 4})), S_OK);
  std::string body, given;
  ASSERT_EQ(OpenWhole(parent.Get(), "/ra/f3.txt", &body, &given), S_OK);
  EXPECT_EQ(body, Content(3));
  EXPECT_EQ(given, Md5Of(Content(3)));
  EXPECT_EQ(ahead->ReadAhead({}), S_FALSE);
}

}  // namespace
