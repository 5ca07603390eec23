// TLS sessions of the socket layer against a Python peer on loopback, with
// certificates made by the openssl tool.
#include "platform/net/tls.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/net/tests/loopback.h"
#include "platform/net/tests/sockets.h"

namespace {

// Runs a program to its end, its output dropped; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv) {
  // A program that can't be started still counts as a failure: execvp returns only on error, and
  // the child then leaves with 127. _exit skips the exit handlers and buffers copied from the
  // parent by fork.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  // A child ended by a signal fails WIFEXITED, so its status is never read as an exit code.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The certificates, the peer process and its port are made once and shared through the static
// members. Each test opens its own connections to that peer, and the Sockets fixture closes them.
class TlsSessions : public Sockets {
 protected:
  // An authority and a certificate of localhost and 127.0.0.1 signed by it,
  // and the peer serving with them.
  static void SetUpTestSuite() {
    // mkdtemp replaces the X's in place, so the string must be writable, and afterwards it holds
    // the real directory name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-tls-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = new std::string(pattern);
    const std::string& d = *dir_;
    ASSERT_TRUE(RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Socket Layer CA"}));
    ASSERT_TRUE(RunProgram({"openssl", "req", "-x509", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-newkey", "ec",
                     "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", d + "/server.key", "-out",
                     d + "/server.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                     "subjectAltName=DNS:localhost,IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:FALSE"}));
    // The peer picks up the pipe as its standard output and prints its port there.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    peer_ = fork();
    ASSERT_GE(peer_, 0);
    if (peer_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl("/usr/bin/python3", "python3", TLS_PEER_SCRIPT, (d + "/server.pem").c_str(), (d + "/server.key").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // With the parent's copy of the write end closed, a peer that dies early makes read return 0.
    // Otherwise the loop below would wait forever.
    close(out[1]);
    // The whole line, before the pipe closes under the peer.
    std::string line;
    // c is a newline only if a whole line came: "40123\n" leaves "40123" in line and the newline
    // in c. An early end or an overlong line leaves another character there and fails the
    // assertion.
    char c = 0;
    while (line.size() < 16 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    ASSERT_EQ(c, '\n');
    port_ = uint16_t(std::atoi(line.c_str()));
    ASSERT_TRUE(loopback::CanConnect(port_, 5000));
  }
  // The check of peer_ matters because it is -1 until the fork, and kill with -1 would signal
  // every process the user may signal. The peer is reaped before its certificate files go.
  static void TearDownTestSuite() {
    if (peer_ > 0) {
      kill(peer_, SIGTERM);
      waitpid(peer_, nullptr, 0);
    }
    if (dir_) std::filesystem::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }

  // A socket connected to 127.0.0.1:port.
  SOCKET Reached(uint16_t port) {
    // The socket stays in open_ and is closed by TearDown, since TlsClose leaves it open.
    int error = -1;
    const SOCKET s = Connected(port, &error);
    EXPECT_EQ(error, 0);
    return s;
  }

  static std::string Authority() { return *dir_ + "/ca.pem"; }

  // Sends a line and reads back as many bytes.
  static std::string Echo(TlsSession* session, const std::string& line) {
    // TlsReceive may give fewer bytes than asked, so the loop gathers them until the line is
    // complete. A failure or an early end returns a short string, which the caller's comparison
    // catches.
    EXPECT_EQ(TlsSend(session, line.data(), line.size()), 0u);
    std::string back;
    char buffer[64];
    DWORD error = 0;
    while (back.size() < line.size()) {
      const int got = TlsReceive(session, buffer, sizeof buffer, &error);
      if (got <= 0) break;
      back.append(buffer, size_t(got));
    }
    return back;
  }

  static std::string* dir_;
  static pid_t peer_;
  static uint16_t port_;
};

std::string* TlsSessions::dir_ = nullptr;
pid_t TlsSessions::peer_ = -1;
uint16_t TlsSessions::port_ = 0;

// After echoing "end" the peer ends the session properly, so the next receive gives 0 and not an
// error.
TEST_F(TlsSessions, AVerifiedSessionCarriesBytesAndSeesItsEnd) {
  const std::string authority = Authority();
  for (const char* name : {"localhost", "127.0.0.1"}) {
    TlsSession* session = nullptr;
    ASSERT_EQ(TlsConnect(Reached(port_), name, &authority, &session), 0u) << name;
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Echo(session, "end\n"), "end\n") << name;
    char buffer[8];
    DWORD error = 0;
    EXPECT_EQ(TlsReceive(session, buffer, sizeof buffer, &error), 0) << name;
    TlsClose(session, true);
  }
  TlsClose(nullptr, true);
}

// After echoing "cut" the peer drops the connection without ending the session. The echo still
// arrives whole, and only the receive after it fails.
TEST_F(TlsSessions, AConnectionClosedWithoutTheEndIsAReset) {
  const std::string authority = Authority();
  TlsSession* session = nullptr;
  ASSERT_EQ(TlsConnect(Reached(port_), "localhost", &authority, &session), 0u);
  EXPECT_EQ(Echo(session, "cut\n"), "cut\n");
  char buffer[8];
  DWORD error = 0;
  EXPECT_EQ(TlsReceive(session, buffer, sizeof buffer, &error), SOCKET_ERROR);
  EXPECT_EQ(error, DWORD(WSAECONNRESET));
  TlsClose(session, false);
}

TEST_F(TlsSessions, NamesAndStoresThatDoNotFitAreRefused) {
  const std::string authority = Authority(), none, missing = *dir_ + "/missing.pem";
  const struct {
    const char* what;
    std::string name;
    const std::string* trust;
    HRESULT error;
  } rows[] = {
      {"another address", "127.0.0.2", &authority, SEC_E_WRONG_PRINCIPAL},
      {"another name", "other.example", &authority, SEC_E_WRONG_PRINCIPAL},
      {"an empty store", "localhost", &none, SEC_E_UNTRUSTED_ROOT},
      {"a store that cannot be read", "localhost", &missing, SEC_E_UNTRUSTED_ROOT},
      {"the system's store", "localhost", nullptr, SEC_E_UNTRUSTED_ROOT},
  };
  for (const auto& row : rows) {
    // A non-null start value, never dereferenced, proves that TlsConnect itself sets *session to
    // null on failure.
    TlsSession* session = reinterpret_cast<TlsSession*>(this);
    EXPECT_EQ(TlsConnect(Reached(port_), row.name, row.trust, &session), DWORD(row.error)) << row.what;
    EXPECT_EQ(session, nullptr) << row.what;
  }
  // Names no certificate can hold are refused before a byte goes out.
  int peer = -1;
  const SOCKET unused = Pair(&peer);
  // The explicit length 10 (5 + 1 + 4) keeps the NUL and what follows it in the string.
  for (const std::string& name : {std::string(), std::string("local\0host", 10)}) {
    TlsSession* session = nullptr;
    EXPECT_EQ(TlsConnect(unused, name, &authority, &session), DWORD(SEC_E_WRONG_PRINCIPAL));
    EXPECT_EQ(session, nullptr);
  }
  // The listener's side has received nothing, so the name was refused before the handshake began.
  EXPECT_EQ(loopback::ReadFor(peer, 100), "");
  loopback::Close(peer);
}

TEST_F(TlsSessions, APeerThatSpeaksNoTlsIsAnIllegalMessage) {
  int peer = -1;
  const SOCKET s = Pair(&peer);
  // The reply is already waiting when the handshake reads its first record. There is neither a
  // socket error nor a certificate to blame, so TlsConnect falls back to its general error.
  ASSERT_TRUE(loopback::WriteAll(peer, "HTTP/1.0 400 Bad Request\r\n\r\n"));
  const std::string authority = Authority();
  TlsSession* session = nullptr;
  EXPECT_EQ(TlsConnect(s, "localhost", &authority, &session), DWORD(SEC_E_ILLEGAL_MESSAGE));
  EXPECT_EQ(session, nullptr);
  loopback::Close(peer);
}

}  // namespace
