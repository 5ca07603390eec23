// The connection against real peers: nginx as the web server, squid as the
// proxy, both on loopback with configurations of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "libfiles/base64.h"
#include "libfiles/httpcodes.h"
#include "libfiles/liberrors.h"
#include "libfiles/tests/httptest.h"
#include "libfiles/tests/peers.h"
#include "platform/net/tests/settings.h"

namespace {

// Peers fills in {KEEPALIVE} before the text goes to NginxPeer::Start, which replaces {PORT} and
// {DIR}. The /proxy-only location needs "always": without it nginx adds the header only to a fixed
// set of statuses, 407 not among them, and the challenge would arrive without its
// Proxy-Authenticate line.
constexpr const char* kPlainServer =
    "server {\n"
    "  listen 127.0.0.1:{PORT};\n"
    "  root {DIR}/www;\n"
    "  keepalive_timeout {KEEPALIVE};\n"
    "  location = /moved { return 302 /a.txt; }\n"
    "  location /private/ {\n"
    "    auth_basic \"library\";\n"
    "    auth_basic_user_file {DIR}/htpasswd;\n"
    "  }\n"
    "  location = /proxy-only {\n"
    "    add_header Proxy-Authenticate 'Basic realm=\"proxy\"' always;\n"
    "    return 407;\n"
    "  }\n"
    "}\n";

// {CERT} is the base name shared by a certificate and its key, so "localhost" selects
// {DIR}/localhost.pem and {DIR}/localhost.key.
constexpr const char* kTlsServer =
    "server {\n"
    "  listen 127.0.0.1:{PORT} ssl;\n"
    "  ssl_certificate {DIR}/{CERT}.pem;\n"
    "  ssl_certificate_key {DIR}/{CERT}.key;\n"
    "  root {DIR}/www;\n"
    "  location = /proxy-only {\n"
    "    add_header Proxy-Authenticate 'Basic realm=\"proxy\"' always;\n"
    "    return 407;\n"
    "  }\n"
    "  location /private/ {\n"
    "    auth_basic \"library\";\n"
    "    auth_basic_user_file {DIR}/htpasswd;\n"
    "  }\n"
    "}\n";

// Each test starts the peers it needs with StartPlain or StartTls, and squid_.Start for a proxy,
// and only then makes its connections, because the ports are 0 until a peer runs. The assertions
// compare what the client got with what nginx logged.
class Peers : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    // With an empty path, dir_ / "www/private" would be "/www/private", at the root of the
    // machine's file system.
    ASSERT_FALSE(dir_.Path().empty());
    std::filesystem::create_directories(dir_ / "www/private");
    ASSERT_TRUE(WriteTextFile(dir_ / "www/a.txt", "file a\n"));
    ASSERT_TRUE(WriteTextFile(dir_ / "www/private/p.txt", "private\n"));
  }

  // nginx with the plain server and a Basic account user:password.
  void StartPlain(const std::string& keepalive = "30", const std::string& user = "libuser",
                  const std::string& password = "libpass") {
    // An ASSERT that fails in a helper returns from that helper alone, so a failed AddAccount is
    // reported but does not stop StartPlain or the test. The macro also requires the helpers to
    // return void.
    AddAccount(user, password);
    ASSERT_TRUE(nginx_.Start(dir_.Path(), Substitute(kPlainServer, "KEEPALIVE", keepalive))) << nginx_.ErrorLog();
  }

  // Makes the same three certificates every time; the argument only chooses the one nginx
  // presents. The authority has to come first, since it signs the others.
  void StartTls(const std::string& certificate) {
    AddAccount("libuser", "libpass");
    ASSERT_TRUE(certificates_.MakeAuthority());
    ASSERT_TRUE(certificates_.MakeServer("localhost", "DNS:localhost,IP:127.0.0.1"));
    ASSERT_TRUE(certificates_.MakeServer("other.example", "DNS:other.example"));
    ASSERT_TRUE(certificates_.MakeExpiredServer("expired.example"));
    ASSERT_TRUE(nginx_.Start(dir_.Path(), Substitute(kTlsServer, "CERT", certificate))) << nginx_.ErrorLog();
  }

  void AddAccount(const std::string& user, const std::string& password) {
    std::string hash;
    // openssl ends its output with a newline, so hash also ends the htpasswd line and none is
    // added below.
    ASSERT_EQ(RunProgram({"openssl", "passwd", "-1", password}, &hash), 0);
    ASSERT_TRUE(WriteTextFile(dir_ / "htpasswd", user + ":" + hash));
  }

  // Call it after StartTls, which creates the ca.pem named here. Tests that leave it out check how
  // an unknown authority is treated.
  void TrustTestAuthority() { ASSERT_TRUE(testsettings::SetString(u"HttpsCAFile", certificates_.Authority())); }

  std::unique_ptr<CHttpConnection> Direct() { return ConnectionTo(nginx_.Port()); }

  // The name to verify is separate from the address: the connection always goes to the local
  // nginx, so a test can ask for any name without resolving it.
  std::unique_ptr<CHttpConnection> Tls(const std::string& verifyName) {
    auto c = ConnectionTo(nginx_.Port());
    c->SetTls(true, verifyName.c_str(), nginx_.Port());
    return c;
  }

  // A connection through squid to nginx, as the file system sets it up.
  std::unique_ptr<CHttpConnection> ThroughSquid(const std::string& user, const std::string& password) {
    // The socket goes to squid while the headers name nginx as the host. Requests on this
    // connection take the absolute form from Url(), which tells the proxy where to forward them.
    auto c = ConnectionTo(squid_.Port());
    c->SetRequestHeaders(FileSystemHeaders("127.0.0.1:" + std::to_string(nginx_.Port()), true));
    GiveProxyAccount(*c, user.c_str(), password.c_str());
    return c;
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(nginx_.Port()) + path;
  }

  // Members are destroyed in reverse order, so squid and nginx are stopped before the directory
  // with their configuration and logs is removed. dir_ must also precede certificates_, which is
  // built from its path.
  TestDir dir_;
  TestCertificates certificates_{dir_.Path()};
  NginxPeer nginx_;
  SquidPeer squid_;
};

// The distinct nginx connection numbers in the log. Entries with connections 5, 5 and 7 give a set
// of size 2, meaning two connections carried the three requests.
std::set<std::string> ConnectionsOf(const std::vector<AccessEntry>& log) {
  std::set<std::string> out;
  for (const auto& e : log) out.insert(e.connection);
  return out;
}

TEST_F(Peers, KeptAliveConnectionCarriesThreeRequests) {
  StartPlain();
  auto c = Direct();
  for (int i = 0; i < 3; ++i) {
    const Exchange e = Get(*c, "/a.txt");
    ASSERT_TRUE(e.ok) << std::hex << e.error;
    EXPECT_EQ(e.body, "file a\n");
  }
  // nginx may write an entry after the client already has the answer, so the log is waited for,
  // not just read.
  const auto log = nginx_.Log(3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(ConnectionsOf(log).size(), 1u);
  // nginx counts the requests of each connection from 1; 1, 2, 3 shows that nothing was reopened
  // in between.
  EXPECT_EQ(log[0].requests, 1);
  EXPECT_EQ(log[1].requests, 2);
  EXPECT_EQ(log[2].requests, 3);
}

TEST_F(Peers, WithoutKeepAliveEachRequestHasItsConnection) {
  // A keepalive_timeout of 0 makes nginx close the connection after every answer, so the same
  // client object has to connect again for each request.
  StartPlain("0");
  auto c = Direct();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Get(*c, "/a.txt").status, 200);
  const auto log = nginx_.Log(3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(ConnectionsOf(log).size(), 3u);
  for (const auto& e : log) EXPECT_EQ(e.requests, 1);
}

// The 302 is handed to the caller and not followed. It still travels on the kept connection as its
// request 2; the request after it starts a new one, whose count is 1 again.
TEST_F(Peers, RequestAfterARedirectionOpensANewConnection) {
  StartPlain();
  auto c = Direct();
  EXPECT_EQ(Get(*c, "/a.txt").status, 200);
  EXPECT_EQ(Get(*c, "/moved").status, 302);
  EXPECT_EQ(Get(*c, "/a.txt").status, 200);
  const auto log = nginx_.Log(3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].connection, log[1].connection);
  EXPECT_EQ(log[1].requests, 2);
  EXPECT_NE(log[2].connection, log[1].connection);
  EXPECT_EQ(log[2].requests, 1);
}

TEST_F(Peers, BasicChallengeIsAnswered) {
  StartPlain();
  auto c = Direct();
  // Having an account does not mean sending it unasked: the first request goes out bare, and the
  // token follows only after the 401. One Get therefore leaves two log entries, and the caller
  // sees only the second answer.
  GiveServerAccount(*c, "libuser", "libpass");
  const Exchange e = Get(*c, "/private/p.txt");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.body, "private\n");
  const auto log = nginx_.Log(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].status, 401);
  EXPECT_EQ(log[0].user, "-");
  EXPECT_EQ(log[0].authorization, "-");
  EXPECT_EQ(log[1].status, 200);
  EXPECT_EQ(log[1].user, "libuser");
  EXPECT_EQ(log[1].authorization, "Basic " + Base64Encode("libuser:libpass"));
}

TEST_F(Peers, WrongPasswordGivesAFinal401) {
  StartPlain();
  auto c = Direct();
  GiveServerAccount(*c, "libuser", "wrong");
  const Exchange e = Get(*c, "/private/p.txt");
  // ok says that the exchange completed, not that the status is a good one; a refused password is
  // still a complete answer.
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 401);
  const auto log = nginx_.Log(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].status, 401);
  EXPECT_EQ(log[1].authorization, "Basic " + Base64Encode("libuser:wrong"));
}

TEST_F(Peers, TokenIsCachedUntilThePasswordChanges) {
  StartPlain();
  auto c = Direct();
  GiveServerAccount(*c, "libuser", "libpass");
  ASSERT_EQ(Get(*c, "/private/p.txt").status, 200);
  ASSERT_EQ(Get(*c, "/private/p.txt").status, 200);
  // Changing the password must discard the cached token. Otherwise the next request would repeat
  // the old one and get 200.
  c->SetPassword("changed");
  EXPECT_EQ(Get(*c, "/private/p.txt").status, 401);
  // Entries 0 and 1 are the challenge and its answer, 2 is the second Get with the cached token,
  // and 3 is the first request with the new password. A fifth may follow; if none does, the wait
  // runs out and four are enough.
  const auto log = nginx_.Log(5);
  ASSERT_GE(log.size(), 4u);
  const std::string first = "Basic " + Base64Encode("libuser:libpass");
  EXPECT_EQ(log[1].authorization, first);
  EXPECT_EQ(log[2].authorization, first);  // sent from the start, the cached token
  EXPECT_EQ(log[2].status, 200);
  EXPECT_EQ(log[3].authorization, "Basic " + Base64Encode("libuser:changed"));
}

TEST_F(Peers, EmptyUserNameFailsAndSendsNothingMore) {
  StartPlain();
  auto c = Direct();
  // The credentials are switched on directly, with a password but no user name. The challenge then
  // cannot be answered, and Get reports the error instead of returning the 401.
  c->SetSendServerCredentials(true);
  c->SetPassword("libpass");
  const Exchange e = Get(*c, "/private/p.txt");
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, DWORD(HTTP_E_SERVER_TOKEN));
  // Gives a wrongly sent second request time to reach the log. The log is then read with a timeout
  // of 0, because waiting for a second entry that must not come would take the full three seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto log = nginx_.Log(2, 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].status, 401);
  EXPECT_EQ(log[0].authorization, "-");
}

TEST_F(Peers, ProxyChallengeWithoutAProxyInUseIsFinal) {
  StartPlain();
  auto c = Direct();
  // The proxy account is set although the connection goes straight to nginx. A server that answers
  // 407 must not be able to draw that account out.
  c->SetProxyUserName("proxyuser");
  c->SetProxyPassword("proxypass");
  const Exchange e = Get(*c, "/proxy-only");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 407);
  // Log(1) returns as soon as one entry is there, so without this pause a late second request
  // would go unnoticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto log = nginx_.Log(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].proxyAuthorization, "-");
}

TEST_F(Peers, ProxyChallengeOfSquidIsAnswered) {
  StartPlain();
  // squid gets a subdirectory of its own beside nginx's files. The last argument is the one port
  // it tunnels CONNECT to, which does not matter for the plain http requests here.
  ASSERT_TRUE(squid_.Start(dir_ / "squid", "proxyuser", "proxypass", nginx_.Port()));
  auto c = ThroughSquid("proxyuser", "proxypass");
  const Exchange e = Get(*c, Url("/a.txt"));
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.body, "file a\n");
  // A fresh connection, so that nothing accepted for the right password can carry this request.
  // squid's repeated 407 becomes the result.
  auto wrong = ThroughSquid("proxyuser", "wrong");
  EXPECT_EQ(Get(*wrong, Url("/a.txt")).status, 407);
}

TEST_F(Peers, HttpsWithTheConfiguredAuthority) {
  StartTls("localhost");
  TrustTestAuthority();
  auto c = Tls("localhost");
  const Exchange e = Get(*c, "/a.txt");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.body, "file a\n");
  // The session is kept for the next request.
  EXPECT_EQ(Get(*c, "/a.txt").body, "file a\n");
  const auto log = nginx_.Log(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].connection, log[1].connection);
}

TEST_F(Peers, HttpsVerifiesAnAddressAgainstTheCertificate) {
  StartTls("localhost");
  TrustTestAuthority();
  EXPECT_EQ(Get(*Tls("127.0.0.1"), "/a.txt").status, 200);
  EXPECT_EQ(Get(*Tls("127.0.0.2"), "/a.txt").error, DWORD(SEC_E_WRONG_PRINCIPAL));
}

TEST_F(Peers, HttpsWithoutTheAuthorityIsUntrusted) {
  StartTls("localhost");
  const Exchange e = Get(*Tls("localhost"), "/a.txt");
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, DWORD(SEC_E_UNTRUSTED_ROOT));
  // An authority file that cannot be read trusts nothing, not the system.
  ASSERT_TRUE(testsettings::SetString(u"HttpsCAFile", dir_ / "missing.pem"));
  EXPECT_EQ(Get(*Tls("localhost"), "/a.txt").error, DWORD(SEC_E_UNTRUSTED_ROOT));
}

TEST_F(Peers, HttpsCertificateForAnotherNameIsRefused) {
  StartTls("other.example");
  // With the authority trusted, the name is the only thing left that can fail, which ties the
  // error code to it.
  TrustTestAuthority();
  const Exchange e = Get(*Tls("localhost"), "/a.txt");
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, DWORD(SEC_E_WRONG_PRINCIPAL));
  // The name verified is the one set, whatever address was connected to.
  EXPECT_EQ(Get(*Tls("other.example"), "/a.txt").status, 200);
}

TEST_F(Peers, HttpsCertificateOutOfDateIsRefused) {
  StartTls("expired.example");
  // The authority is trusted and the name matches, so the refusal can only come from the dates.
  TrustTestAuthority();
  const Exchange e = Get(*Tls("expired.example"), "/a.txt");
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, DWORD(SEC_E_CERT_EXPIRED));
}

TEST_F(Peers, HttpsThroughSquidRunsInATunnel) {
  StartTls("localhost");
  TrustTestAuthority();
  // nginx's port must be passed here: squid refuses CONNECT to any other, and the tunnel would
  // never open.
  ASSERT_TRUE(squid_.Start(dir_ / "squid", "proxyuser", "proxypass", nginx_.Port()));
  auto c = ConnectionTo(squid_.Port());
  c->SetRequestHeaders(FileSystemHeaders("localhost:" + std::to_string(nginx_.Port())));
  GiveProxyAccount(*c, "proxyuser", "proxypass");
  c->SetTls(true, "localhost", nginx_.Port());
  GiveServerAccount(*c, "libuser", "libpass");
  const Exchange e = Get(*c, "/a.txt");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.body, "file a\n");
  // A server challenge inside the tunnel: answered on a new tunnel.
  const Exchange p = Get(*c, "/private/p.txt");
  ASSERT_TRUE(p.ok) << std::hex << p.error;
  EXPECT_EQ(p.body, "private\n");
  // A 407 from inside the tunnel comes from the server: it is final.
  EXPECT_EQ(Get(*c, "/proxy-only").status, 407);
  // The four entries are /a.txt, /private/p.txt with its 401, the same again with the account, and
  // /proxy-only. The CONNECT requests end at squid and never show up here.
  const auto log = nginx_.Log(4);
  ASSERT_EQ(log.size(), 4u);
  // Inside the tunnel the request takes the direct form, and the proxy
  // account never reaches the server.
  for (const auto& entry : log) {
    EXPECT_EQ(entry.request.rfind("GET /", 0), 0u) << entry.request;
    EXPECT_EQ(entry.proxyAuthorization, "-");
  }
  EXPECT_EQ(log[2].user, "libuser");
  // A wrong proxy password: the proxy's second 407 is the response.
  c->SetProxyPassword("wrong");
  // A tunnel still open was admitted with the right password. Only a new CONNECT shows the wrong
  // one to squid.
  c->ResetConnection();
  EXPECT_EQ(Get(*c, "/a.txt").status, 407);
}

TEST_F(Peers, SecretsAppearInNoRecordNoStoredTextAndNoSavedRequest) {
  const std::string sentinel = "Sentinel-7d3f9a1c";
  // Each form has to be searched for on its own. Base64 works in groups of three bytes, and
  // "libuser:" has 8 and "proxyuser:" 10, so the password's encoding is shifted inside the pair's
  // and does not appear there as it does alone.
  const std::vector<std::string> forms{sentinel, Base64Encode(sentinel), Base64Encode("libuser:" + sentinel),
                                       Base64Encode("proxyuser:" + sentinel)};
  StartPlain("30", "libuser", sentinel);
  ASSERT_TRUE(squid_.Start(dir_ / "squid", "proxyuser", sentinel, nginx_.Port()));
  CErrorStack& stack = LibraryErrorStack();
  ASSERT_TRUE(stack.AttachThread());

  auto server = Direct();
  GiveServerAccount(*server, "libuser", sentinel.c_str());
  ASSERT_EQ(Get(*server, "/private/p.txt").status, 200);
  ExpectNoSecret(*server, root_, forms, "server account");
  // With the user name gone the token cannot be built, so this covers what the failure path
  // records, while the password is still set on the connection.
  server->SetUserName("");
  EXPECT_FALSE(Get(*server, "/private/p.txt").ok);
  ExpectNoSecret(*server, root_, forms, "failed server build");

  auto proxied = ThroughSquid("proxyuser", sentinel);
  GiveServerAccount(*proxied, "libuser", sentinel.c_str());
  const Exchange both = Get(*proxied, Url("/private/p.txt"));
  ASSERT_TRUE(both.ok) << std::hex << both.error;
  EXPECT_EQ(both.status, 200);
  ExpectNoSecret(*proxied, root_, forms, "proxy and server accounts");
  // The same failure on the proxy side. The reset makes the next request meet squid's challenge on
  // a new connection, where the missing name matters.
  proxied->SetProxyUserName("");
  proxied->ResetConnection();
  EXPECT_EQ(Get(*proxied, Url("/a.txt")).error, DWORD(HTTP_E_PROXY_TOKEN));
  ExpectNoSecret(*proxied, root_, forms, "failed proxy build");
  stack.DetachThread();
}

}  // namespace
