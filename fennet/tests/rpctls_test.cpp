// Calls between two test computers on 127.0.0.2 (ALPHA, the server) and
// 127.0.0.3 (BETA, this process), over mutual TLS 1.3.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "fennet/tests/rpcfixture.h"

namespace {

using namespace rpctest;
using RpcTls = RpcFixture;

// Port 0 in the zeroed address lets the kernel choose an unused port at bind, and getsockname
// reads the choice back. The result is in host byte order; 0 reports a failure.
uint16_t FreePort(const char* address) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, address, &addr.sin_addr);
  socklen_t size = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    close(fd);
    return 0;
  }
  // The socket goes away before the return, because the port is meant for another process to bind.
  close(fd);
  return ntohs(addr.sin_port);
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A computer: its name, the hosts table and its certificate from a CA.
void MakeComputer(const std::string& root, const std::string& name, const std::string& hosts, const std::string& ca,
                  const std::string& certificateName) {
  WriteFile(root + "/computername", name + "\n");
  WriteFile(root + "/hosts", hosts);
  // ASSERT_EQ returns from this helper only, so after a failed issue the calling test still runs
  // on, with the failure recorded.
  const ToolRun run = RunTool("'" RPCCERT_PATH "' issue --ca '" + ca + "' " + certificateName + " '" + root + "/tls'");
  ASSERT_EQ(run.exitCode, 0) << run.out;
}

// What openssl s_client says of the server, given a second to hear its
// answer to the handshake.
std::string SClient(uint16_t port, const std::string& options) {
  // The sleep keeps standard input open for a second, since s_client quits at its end. In TLS 1.3
  // a client finishes its side of the handshake before the server has judged its certificate, so a
  // refusal arrives only afterwards.
  return RunTool("sleep 1 | timeout 10 openssl s_client -connect 127.0.0.2:" + std::to_string(port) +
                 " -servername ALPHA " + options)
      .out;
}

// Matching the alert's number ties each refusal to its cause; a connection that merely failed
// would not pass.
bool SaysAlert(const std::string& said, int alert) {
  return said.find("SSL alert number " + std::to_string(alert)) != std::string::npos;
}

TEST_F(RpcTls, MutualTlsBetweenTwoComputers) {
  const uint16_t port = FreePort("127.0.0.2");
  ASSERT_NE(port, 0);
  // Both computers can share one port number because their loopback addresses differ.
  const std::string hosts = "ALPHA\t127.0.0.2:" + std::to_string(port) + "\nBETA\t127.0.0.3:" + std::to_string(port) + "\n";
  const std::string ca = NewRoot() + "/ca";
  const std::string otherCa = NewRoot() + "/other";
  ASSERT_EQ(RunTool("'" RPCCERT_PATH "' init-ca '" + ca + "'").exitCode, 0);
  ASSERT_EQ(RunTool("'" RPCCERT_PATH "' init-ca '" + otherCa + "'").exitCode, 0);
  const std::string serverRoot = NewRoot();
  MakeComputer(serverRoot, "ALPHA", hosts, ca, "ALPHA");
  MakeComputer(clientRoot_, "BETA", hosts, ca, "BETA");
  // BETA's address with a certificate of a name the table does not give it.
  const std::string impostor = NewRoot();
  Register(impostor);
  MakeComputer(impostor, "BETA", hosts, ca, "GAMMA");
  const std::string outsider = NewRoot() + "/outsider";
  // The name is the right one, BETA, and only the issuer differs, so a refusal of this certificate
  // can only be about its CA.
  ASSERT_EQ(RunTool("'" RPCCERT_PATH "' issue --ca '" + otherCa + "' BETA '" + outsider + "'").exitCode, 0);

  Server& s = Start({"--name", "alpha", "--tcp", "--allow-computer", "BETA"}, serverRoot);
  activator_->endpoints[u"ALPHA"] = u"tls:ALPHA";
  ComPtr<IRpcTestEcho> echo;
  ASSERT_EQ(Create(echo.Put(), u"ALPHA"), S_OK);
  LONG uid = 0;
  BSTR account = nullptr;
  DWORD level = 0;
  ASSERT_EQ(echo->Caller(&uid, &account, &level), S_OK);
  // A caller on another computer has no user id here, hence -1; the account, which must begin with
  // the computer's name, identifies it instead.
  EXPECT_EQ(uid, -1);
  EXPECT_EQ(Narrow(account).rfind("BETA\\", 0), 0u) << Narrow(account);
  SysFreeString(account);
  // "\\alpha" names the same computer; this computer's own name is local.
  ComPtr<IRpcTestEcho> again;
  EXPECT_EQ(Create(again.Put(), u"\\\\alpha"), S_OK);
  EXPECT_TRUE(CoIsThisComputer(u"\\\\beta"));
  EXPECT_TRUE(CoIsThisComputer(u"Beta"));
  EXPECT_FALSE(CoIsThisComputer(u"ALPHA"));

  const std::string trust = "-CAfile '" + ca + "/ca.pem'";
  struct Case {
    const char* name;
    std::function<bool()> refused;
  };
  // The lambdas run only in the loop below, so each refusal is followed by a call over the
  // connection opened earlier.
  const Case cases[] = {
      {"a client without a certificate: certificate required",
       [&] { return SaysAlert(SClient(port, trust + " -tls1_3"), 116); }},
      {"a certificate of another CA: unknown CA",
       [&] {
         return SaysAlert(
             SClient(port, trust + " -tls1_3 -cert '" + outsider + "/cert.pem' -key '" + outsider + "/key.pem'"), 48);
       }},
      {"TLS 1.2: protocol version",
       [&] {
         // BETA's own valid certificate is offered here, which leaves the protocol version as the
         // only ground for refusal.
         return SaysAlert(SClient(port, trust + " -tls1_2 -cert '" + clientRoot_ + "/tls/cert.pem' -key '" +
                                            clientRoot_ + "/tls/key.pem'"),
                          70);
       }},
      {"a certificate whose name is not the hosts table's",
       [&] {
         // The certificate comes from the accepted CA but names GAMMA. A failed HRESULT has its
         // top bit set and so prints as 0x8..., and the missing "touch" shows that the client got
         // no further than activation.
         const ToolRun run = RunTool("TARNHOLD_ROOT='" + impostor + "' '" TEST_CLIENT_PATH "' call tls:ALPHA");
         return run.out.find("activate 0x8") != std::string::npos && run.out.find("touch") == std::string::npos;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.refused());
    EXPECT_EQ(echo->Touch(), S_OK);  // the server goes on
  }
  // Signal 0 delivers nothing; kill only checks that the process exists.
  EXPECT_EQ(kill(s.pid, 0), 0);
}

}  // namespace
