// NTLM on the connection: against the gss-ntlmssp peer as server, proxy
// and both, through squid with its fake NTLM helper, and against the
// scripted peer for what real peers will not do.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "libfiles/base64.h"
#include "libfiles/httpcodes.h"
#include "libfiles/liberrors.h"
#include "libfiles/tests/httptest.h"
#include "libfiles/tests/ntlmpeer.h"
#include "libfiles/tests/peers.h"
#include "libfiles/tests/scriptedpeer.h"
#include "platform/net/tests/loopback.h"
#include "platform/net/tests/settings.h"
#include "platform/testing/hex.h"

using testsupport::BytesOfHex;

namespace {

// A Challenge message with TargetInfo and no timestamp.
const char* const kChallengeHex =
    "4e544c4d53535000 02000000 0c000c00 38000000 33828ae2 0123456789abcdef 0000000000000000"
    "24002400 44000000 060070170000000f 530065007200760065007200"
    "02000c00 44006f006d00610069006e00 01000c00 530065007200760065007200 00000000";

std::string ChallengeToken() {
  const auto bytes = BytesOfHex(kChallengeHex);
  return Base64Encode(std::string(bytes.begin(), bytes.end()));
}

// The NTLM message type in a request's header line, 0 when there is none.
int MessageType(const std::string& request, const std::string& header) {
  const std::string value = RequestHeader(request, header);
  if (value.rfind("NTLM ", 0) != 0) return 0;
  std::string bytes;
  if (!Base64Decode(value.substr(5), bytes) || bytes.size() < 12) return -1;
  return bytes[8];
}

// How many header lines of that name (in any case) the request has.
int CountLines(const std::string& request, const std::string& name) {
  int count = 0;
  for (size_t at = request.find("\r\n"); at != std::string::npos; at = request.find("\r\n", at + 2)) {
    if (CompareNoCase(std::string_view(request).substr(at + 2, name.size() + 1), name + ":") == 0) ++count;
  }
  return count;
}

PeerReply Reply(const std::string& status, const std::vector<std::string>& headers, const std::string& body = "") {
  return {HttpReply(status, headers, body)};
}

PeerReply Ok() { return Reply("HTTP/1.1 200 OK", {"Content-Length: 2"}, "ok"); }

class HttpNtlm : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    ASSERT_FALSE(dir_.Path().empty());
  }

  void StartPeer(const std::string& mode, const std::vector<std::string>& accounts) {
    ASSERT_TRUE(peer_.Start(dir_.Path(), mode, accounts)) << peer_.Output();
  }

  std::string Url(uint16_t port, const std::string& path = "/file") const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  // A connection to the peer that holds the server account.
  std::unique_ptr<CHttpConnection> Server(uint16_t port, const char* user, const char* password,
                                          const char* domain) {
    auto c = ConnectionTo(port);
    GiveServerAccount(*c, user, password);
    c->SetDomain(domain);
    return c;
  }

  // A connection to a proxy on `port` for a server on `serverPort`, with the
  // proxy account.
  std::unique_ptr<CHttpConnection> Proxied(uint16_t port, uint16_t serverPort, const char* user,
                                           const char* password, const char* domain) {
    auto c = ConnectionTo(port);
    c->SetRequestHeaders(FileSystemHeaders("127.0.0.1:" + std::to_string(serverPort), true));
    GiveProxyAccount(*c, user, password);
    c->SetProxyDomain(domain);
    return c;
  }

  TestDir dir_;
  NtlmPeer peer_;
};

// ---- Against the gss-ntlmssp peer ----

TEST_F(HttpNtlm, ServerAccountsAgainstThePeer) {
  StartPeer("server", {"DOMAIN:user:secret", "OTHER:user:other-secret", "DOMAIN:J\xc3\xb6rg:geheim"});
  const struct {
    const char* what;
    const char* user;
    const char* password;
    const char* domain;
    WORD status;
    const char* body;
  } table[] = {
      {"right password", "user", "secret", "DOMAIN", 200, "DOMAIN\\user\n"},
      {"wrong password", "user", "wrong", "DOMAIN", 401, "authentication required\n"},
      {"domain of the account", "user", "other-secret", "OTHER", 200, "OTHER\\user\n"},
      {"password of another domain", "user", "secret", "OTHER", 401, "authentication required\n"},
      // "J\xf6rg" is "Jörg" in code page 1252, the computer's.
      {"letter outside ASCII", "J\xf6rg", "geheim", "DOMAIN", 200, "DOMAIN\\J\xc3\xb6rg\n"},
  };
  for (const auto& row : table) {
    auto c = Server(peer_.Port(), row.user, row.password, row.domain);
    const Exchange e = Get(*c, "/file");
    ASSERT_TRUE(e.ok) << row.what << std::hex << " " << e.error << "\n" << peer_.Output();
    EXPECT_EQ(e.status, row.status) << row.what;
    EXPECT_EQ(e.body, row.body) << row.what;
  }
}

TEST_F(HttpNtlm, ServerHandshakeAuthenticatesTheTcpConnection) {
  StartPeer("server", {"DOMAIN:user:secret"});
  auto c = Server(peer_.Port(), "user", "secret", "DOMAIN");
  ASSERT_EQ(Get(*c, "/one").status, 200);
  // The kept-alive connection is authenticated: no NTLM line, still 200.
  ASSERT_EQ(Get(*c, "/two").status, 200);
  // A new TCP connection is challenged and runs the handshake again.
  c->ResetConnection();
  ASSERT_EQ(Get(*c, "/three").status, 200);
  const auto log = peer_.Log(7);
  ASSERT_EQ(log.size(), 7u) << peer_.Output();
  const struct {
    int connection;
    int status;
    int message;
    const char* request;
  } expected[] = {
      {1, 401, 0, "GET /one HTTP/1.0"}, {2, 401, 1, "GET /one HTTP/1.0"}, {2, 200, 3, "GET /one HTTP/1.0"},
      {2, 200, 0, "GET /two HTTP/1.0"}, {3, 401, 0, "GET /three HTTP/1.0"}, {4, 401, 1, "GET /three HTTP/1.0"},
      {4, 200, 3, "GET /three HTTP/1.0"},
  };
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].connection, expected[i].connection) << i;
    EXPECT_EQ(log[i].status, expected[i].status) << i;
    EXPECT_EQ(log[i].serverMessage, expected[i].message) << i;
    EXPECT_EQ(log[i].proxyMessage, 0) << i;
    EXPECT_EQ(log[i].request, expected[i].request) << i;
  }
}

TEST_F(HttpNtlm, ProxyHandshakeAgainstThePeer) {
  StartPeer("proxy", {"PROXYDOM:puser:ppass"});
  auto c = Proxied(peer_.Port(), 8080, "puser", "ppass", "PROXYDOM");
  const Exchange e = Get(*c, Url(8080));
  ASSERT_TRUE(e.ok) << std::hex << e.error << "\n" << peer_.Output();
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.body, "PROXYDOM\\puser\n");
  const auto log = peer_.Log(3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].status, 407);
  EXPECT_EQ(log[1].proxyMessage, 1);
  EXPECT_EQ(log[2].proxyMessage, 3);
  for (const auto& entry : log) {
    EXPECT_EQ(entry.request, "GET " + Url(8080) + " HTTP/1.0");
    EXPECT_EQ(entry.serverMessage, 0);
  }
  c->SetProxyPassword("wrong");
  c->ResetConnection();
  EXPECT_EQ(Get(*c, Url(8080)).status, 407);
}

// After the 401 the new connection carries the proxy's Negotiate, then the
// proxy's Authenticate with the server's Negotiate, then the server's
// Authenticate alone.
TEST_F(HttpNtlm, ProxyAndServerBothNtlm) {
  StartPeer("both", {"PROXYDOM:puser:ppass", "DOMAIN:suser:spass"});
  auto c = Proxied(peer_.Port(), 8080, "puser", "ppass", "PROXYDOM");
  GiveServerAccount(*c, "suser", "spass");
  c->SetDomain("DOMAIN");
  const Exchange e = Get(*c, Url(8080));
  ASSERT_TRUE(e.ok) << std::hex << e.error << "\n" << peer_.Output();
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.body, "PROXYDOM\\puser\nDOMAIN\\suser\n");
  const auto log = peer_.Log(6);
  ASSERT_EQ(log.size(), 6u) << peer_.Output();
  const struct {
    int connection;
    int status;
    int proxy;
    int server;
  } expected[] = {
      {1, 407, 0, 0},  // no account yet
      {2, 407, 1, 0}, {2, 401, 3, 0},  // the proxy's handshake, then the server's challenge
      {3, 407, 1, 0}, {3, 401, 3, 1}, {3, 200, 0, 3},
  };
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].connection, expected[i].connection) << i;
    EXPECT_EQ(log[i].status, expected[i].status) << i;
    EXPECT_EQ(log[i].proxyMessage, expected[i].proxy) << i;
    EXPECT_EQ(log[i].serverMessage, expected[i].server) << i;
  }
}

// ---- Through squid ----

constexpr const char* kFileServers =
    "server {\n"
    "  listen 127.0.0.1:{PORT};\n"
    "  root {DIR}/www;\n"
    "}\n"
    "server {\n"
    "  listen 127.0.0.1:{TLSPORT} ssl;\n"
    "  ssl_certificate {DIR}/localhost.pem;\n"
    "  ssl_certificate_key {DIR}/localhost.key;\n"
    "  root {DIR}/www;\n"
    "}\n";

// squid's fake NTLM helper checks no password: it takes the user name from
// our Authenticate message, which its access log then shows. A CONNECT
// tunnel is authenticated the same way on the CONNECT request.
TEST_F(HttpNtlm, ProxyHandshakeThroughSquid) {
  std::filesystem::create_directories(dir_ / "www");
  ASSERT_TRUE(WriteTextFile(dir_ / "www/a.txt", "file a\n"));
  TestCertificates certificates(dir_.Path());
  ASSERT_TRUE(certificates.MakeAuthority());
  ASSERT_TRUE(certificates.MakeServer("localhost", "DNS:localhost,IP:127.0.0.1"));
  const uint16_t tlsPort = loopback::FreePort();
  NginxPeer nginx;
  ASSERT_TRUE(nginx.Start(dir_.Path(), Substitute(kFileServers, "TLSPORT", std::to_string(tlsPort))))
      << nginx.ErrorLog();
  SquidPeer squid;
  ASSERT_TRUE(squid.StartWithAuth(dir_ / "squid",
                                  "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\n"
                                  "auth_param ntlm children 2\n",
                                  tlsPort));

  auto c = Proxied(squid.Port(), nginx.Port(), "fakeuser", "anything", "FAKEDOM");
  const Exchange e = Get(*c, Url(nginx.Port(), "/a.txt"));
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.body, "file a\n");

  // The log writes the backslash between domain and user as two.
  const std::string logged = " GET " + Url(nginx.Port(), "/a.txt") + " FAKEDOM\\\\fakeuser ";
  const std::string accessLog = squid.AccessLogWith(logged);
  EXPECT_NE(accessLog.find(logged), std::string::npos) << accessLog;

  ASSERT_TRUE(testsettings::SetString(u"HttpsCAFile", certificates.Authority()));
  auto tunnel = ConnectionTo(squid.Port());
  tunnel->SetRequestHeaders(FileSystemHeaders("localhost:" + std::to_string(tlsPort)));
  GiveProxyAccount(*tunnel, "tunneluser", "anything");
  tunnel->SetTls(true, "localhost", tlsPort);
  const Exchange t = Get(*tunnel, "/a.txt");
  ASSERT_TRUE(t.ok) << std::hex << t.error;
  EXPECT_EQ(t.status, 200);
  EXPECT_EQ(t.body, "file a\n");
  // squid logs a tunnel when it closes.
  tunnel.reset();
  const std::string connect = "TCP_TUNNEL/200";
  const std::string log = squid.AccessLogWith(connect);
  const size_t at = log.find(connect);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find(" CONNECT localhost:" + std::to_string(tlsPort) + " tunneluser "), std::string::npos) << line;
}

// ---- Against the scripted peer ----

TEST_F(HttpNtlm, BasicProxyLineFollowsTheServerLine) {
  ScriptedPeer peer({
      {Reply("HTTP/1.1 407 Proxy", {"Proxy-Authenticate: Basic realm=\"p\"", "Content-Length: 0"})},
      {Reply("HTTP/1.1 401 Server", {"WWW-Authenticate: NTLM", "Content-Length: 0"})},
      {Reply("HTTP/1.1 401 Server", {"WWW-Authenticate: NTLM " + ChallengeToken(), "Content-Length: 5"}, "nope!"),
       Ok()},
  });
  auto c = Proxied(peer.Port(), 8080, "puser", "ppass", "");
  GiveServerAccount(*c, "suser", "spass");
  const Exchange e = Get(*c, Url(8080));
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.body, "ok");
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  ASSERT_EQ(requests[2].size(), 2u);
  const std::string basic = "Basic " + Base64Encode("puser:ppass");
  const std::string& negotiate = requests[2][0];
  EXPECT_EQ(RequestHeader(negotiate, "Proxy-Authorization"), basic);
  EXPECT_EQ(MessageType(negotiate, "Authorization"), 1);
  EXPECT_LT(negotiate.find("\r\nProxy-Authorization:"), negotiate.find("\r\nAuthorization:"));
  const std::string& authenticate = requests[2][1];
  EXPECT_EQ(MessageType(authenticate, "Authorization"), 3);
  EXPECT_EQ(RequestHeader(authenticate, "Proxy-Authorization"), basic);
  EXPECT_LT(authenticate.find("\r\nAuthorization:"), authenticate.find("\r\nProxy-Authorization:"));
}

TEST_F(HttpNtlm, HandshakeFailuresGiveTheAccountsCode) {
  const std::string token = ChallengeToken();
  const auto cut = BytesOfHex(kChallengeHex);
  const std::string damaged = Base64Encode(std::string(cut.begin(), cut.begin() + 31));
  const std::string fullBody(64 * 1024, 'b');
  const struct {
    const char* what;
    const char* status;  // "%" stands for 401 or 407
    std::vector<std::string> headers;  // "{H}" stands for the challenge header
    std::string body;
    bool ok;
  } table[] = {
      {"challenge", "%", {"{H}: NTLM " + token, "Content-Length: 3"}, "abc", true},
      {"body of 64 KiB", "%", {"{H}: NTLM " + token, "Content-Length: 65536"}, fullBody, true},
      {"no Content-Length", "%", {"{H}: NTLM " + token}, "", false},
      {"Content-Length without digits", "%", {"{H}: NTLM " + token, "Content-Length: x"}, "", false},
      {"another status", "403", {"{H}: NTLM " + token, "Content-Length: 0"}, "", false},
      {"no NTLM token", "%", {"{H}: NTLM", "Content-Length: 0"}, "", false},
      {"another scheme's token", "%", {"{H}: Basic realm=\"x\"", "Content-Length: 0"}, "", false},
      {"body over 64 KiB", "%", {"{H}: NTLM " + token, "Content-Length: 65537"}, "", false},
      {"token that is no Base64", "%", {"{H}: NTLM ****", "Content-Length: 0"}, "", false},
      {"damaged challenge", "%", {"{H}: NTLM " + damaged, "Content-Length: 0"}, "", false},
  };
  for (const bool proxy : {false, true}) {
    const std::string code = proxy ? "407" : "401";
    const std::string header = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
    for (const auto& row : table) {
      std::vector<std::string> headers;
      for (const std::string& h : row.headers) headers.push_back(Substitute(h, "H", header));
      const std::string status = std::string("HTTP/1.1 ") + (row.status[0] == '%' ? code : row.status) + " No";
      ScriptedPeer peer({{Reply("HTTP/1.1 " + code + " No", {header + ": NTLM", "Content-Length: 0"})},
                         {Reply(status, headers, row.body), Ok()}});
      std::unique_ptr<CHttpConnection> c;
      std::string path = "/file";
      if (proxy) {
        c = Proxied(peer.Port(), 8080, "user", "secret", "DOMAIN");
        path = Url(8080);
      } else {
        c = Server(peer.Port(), "user", "secret", "DOMAIN");
      }
      const Exchange e = Get(*c, path);
      const std::string what = std::string(proxy ? "proxy: " : "server: ") + row.what;
      EXPECT_EQ(e.ok, row.ok) << what << std::hex << " " << e.error;
      if (row.ok) {
        EXPECT_EQ(e.body, "ok") << what;
        EXPECT_EQ(peer.Requests().at(1).size(), 2u) << what;
      } else {
        EXPECT_EQ(e.error, DWORD(proxy ? HTTP_E_PROXY_TOKEN : HTTP_E_SERVER_TOKEN)) << what;
      }
    }
  }
}

// An account the builder refuses fails before anything is sent on the new
// connection: an empty user name (no account of the process is offered),
// or a text of more than 255 characters.
TEST_F(HttpNtlm, RefusedAccountsSendNothing) {
  const std::string longText(256, 'x');
  const struct {
    const char* what;
    std::string user;
    std::string password;
    std::string domain;
  } table[] = {
      {"empty user name", "", "secret", "DOMAIN"},
      {"long user name", longText, "secret", "DOMAIN"},
      {"long password", "user", longText, "DOMAIN"},
      {"long domain", "user", "secret", longText},
  };
  for (const auto& row : table) {
    for (const bool proxy : {false, true}) {
      const char* header = proxy ? "Proxy-Authenticate: NTLM" : "WWW-Authenticate: NTLM";
      ScriptedPeer peer({{Reply(proxy ? "HTTP/1.1 407 No" : "HTTP/1.1 401 No", {header, "Content-Length: 0"})},
                         {Ok()}});
      auto c = proxy ? Proxied(peer.Port(), 8080, row.user.c_str(), row.password.c_str(), row.domain.c_str())
                     : Server(peer.Port(), row.user.c_str(), row.password.c_str(), row.domain.c_str());
      const Exchange e = Get(*c, proxy ? Url(8080) : "/file");
      EXPECT_FALSE(e.ok) << row.what;
      EXPECT_EQ(e.error, DWORD(proxy ? HTTP_E_PROXY_TOKEN : HTTP_E_SERVER_TOKEN)) << row.what;
      // The new connection is made, and then nothing is sent on it.
      for (int i = 0; i < 200 && peer.Connections() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto requests = peer.Requests();
      ASSERT_EQ(requests.size(), 2u) << row.what;
      EXPECT_TRUE(requests[1].empty()) << row.what;
      EXPECT_EQ(requests[0][0].find("Authorization"), std::string::npos) << row.what;
    }
  }
}

// The handshake's requests gain "Connection", "Proxy-Connection" and
// "Content-Length" lines where the saved request lacks them, and never a
// second one.
TEST_F(HttpNtlm, SavedRequestExtension) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* connection;  // the "Connection" value the handshake sends
  } table[] = {
      {"direct request", {{"Connection", "Keep-Alive"}}, "Keep-Alive"},
      {"Proxy-Connection alone", {{"Proxy-Connection", "Keep-Alive"}}, "Keep-Alive"},
      {"all three in lower case", {{"connection", "close"}, {"proxy-connection", "close"}, {"content-length", "0"}},
       nullptr},
      {"none", {}, "Keep-Alive"},
  };
  for (const auto& row : table) {
    // NTLM is taken before Basic, whichever comes first.
    ScriptedPeer peer({{Reply("HTTP/1.1 401 No", {"WWW-Authenticate: Basic realm=\"r\"", "WWW-Authenticate: NTLM",
                                                  "Content-Length: 0"})},
                       {Reply("HTTP/1.1 401 No", {"WWW-Authenticate: NTLM " + ChallengeToken(), "Content-Length: 0"}),
                        Ok()}});
    auto c = Server(peer.Port(), "user", "secret", "DOMAIN");
    CHttpHeaderList headers;
    headers.Add("Host", "127.0.0.1");
    for (const auto& [name, value] : row.headers) headers.Add(name, value);
    c->SetRequestHeaders(headers);
    const Exchange e = Get(*c, "/file");
    ASSERT_TRUE(e.ok) << row.what << std::hex << " " << e.error;
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.at(1).size(), 2u) << row.what;
    for (const std::string& request : requests[1]) {
      for (const char* name : {"Connection", "Proxy-Connection", "Content-Length"}) {
        EXPECT_EQ(CountLines(request, name), 1) << row.what << ": " << name;
      }
      if (row.connection) {
        EXPECT_EQ(RequestHeader(request, "Connection"), row.connection) << row.what;
      }
    }
    // The first request went out as it was given.
    for (const char* name : {"Connection", "Proxy-Connection", "Content-Length"}) {
      int given = 0;
      for (const auto& header : row.headers) given += CompareNoCase(header.first, name) == 0 ? 1 : 0;
      EXPECT_EQ(CountLines(requests[0][0], name), given) << row.what << ": " << name;
    }
    EXPECT_EQ(c->GetSavedRequest().find("Authorization"), std::string::npos) << row.what;
  }
}

// ---- Secrets ----

TEST_F(HttpNtlm, SecretsAppearInNoRecordNoStoredTextAndNoSavedRequest) {
  const std::string sentinel = "Sentinel-7d3f9a1c";
  // The NT hash of the sentinel: MD4 of its UTF-16LE form.
  const std::string ntHash = "3ef07be5247ba75cd4cd3e1fc102af48";
  std::string upperHash = ntHash;
  for (char& ch : upperHash) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  const std::vector<std::string> forms{sentinel, Base64Encode(sentinel), ntHash, upperHash};
  StartPeer("both", {"DOMAIN:user:" + sentinel, "PROXYDOM:puser:" + sentinel});
  CErrorStack& stack = LibraryErrorStack();
  ASSERT_TRUE(stack.AttachThread());

  auto c = Proxied(peer_.Port(), 8080, "puser", sentinel.c_str(), "PROXYDOM");
  GiveServerAccount(*c, "user", sentinel.c_str());
  c->SetDomain("DOMAIN");
  ASSERT_EQ(Get(*c, Url(8080)).status, 200);
  ExpectNoSecret(*c, root_, forms, "proxy and server accounts");
  c->SetPassword("wrong");
  c->ResetConnection();
  EXPECT_EQ(Get(*c, Url(8080)).status, 401);
  ExpectNoSecret(*c, root_, forms, "refused server account");
  c->SetProxyUserName("");
  c->ResetConnection();
  EXPECT_EQ(Get(*c, Url(8080)).error, DWORD(HTTP_E_PROXY_TOKEN));
  ExpectNoSecret(*c, root_, forms, "failed proxy build");
  stack.DetachThread();
}

}  // namespace
