// Real HTTP peers for tests: nginx as the web server and squid as the
// proxy, each started on a free loopback port with its own configuration in
// a directory of the test, and stopped by its process id. Also the
// certificates the https tests use, made with the openssl tool.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A directory of its own, removed with everything in it at the end. Other
// accounts may enter it (squid's helpers run as its effective user).
class TestDir {
 public:
  TestDir();
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool WriteTextFile(const std::string& path, const std::string& text);

// Runs a program to its end; its exit status, or -1 when it could not run.
// What it prints goes to *output when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// A program that runs until it is stopped.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { Stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  // Starts it with its output in logFile and waits at most timeoutMs until
  // it accepts connections on 127.0.0.1:port.
  bool Start(const std::vector<std::string>& argv, const std::string& logFile, uint16_t port, int timeoutMs);
  // SIGTERM, then SIGKILL if it has not ended within a few seconds.
  void Stop();

 private:
  pid_t pid_ = -1;
};

// One line of the nginx access log.
struct AccessEntry {
  std::string connection;
  int requests = 0;  // $connection_requests
  std::string user;
  std::string authorization;
  std::string proxyAuthorization;
  int status = 0;
  std::string request;
};

class NginxPeer {
 public:
  // Starts nginx in dir: `servers` holds the server blocks, in which
  // {PORT} stands for the peer's port and {DIR} for the directory.
  bool Start(const std::string& dir, const std::string& servers);
  uint16_t Port() const { return port_; }
  // The access log; waits at most timeoutMs until it has `lines` entries.
  std::vector<AccessEntry> Log(size_t lines, int timeoutMs = 3000) const;
  std::string ErrorLog() const;
  void Stop() { process_.Stop(); }

 private:
  std::string dir_;
  uint16_t port_ = 0;
  PeerProcess process_;
};

// The server block of a web parent with an account: {DIR}/www served on
// {PORT}, /private/ behind Basic authentication against {DIR}/htpasswd,
// /locked/ refused to everyone.
extern const char kBasicAuthServers[];
// {DIR}/htpasswd (dir given) with the one account, its password hashed by
// `openssl passwd -1`.
bool WriteHtpasswd(const std::string& dir, const std::string& user, const std::string& password);

class SquidPeer {
 public:
  // Starts squid as a proxy that wants a Basic account (user, password) and
  // tunnels CONNECT only to tunnelPort.
  bool Start(const std::string& dir, const std::string& user, const std::string& password, uint16_t tunnelPort);
  // The same with other "auth_param" lines ({DIR} stands for the directory).
  bool StartWithAuth(const std::string& dir, const std::string& authLines, uint16_t tunnelPort);
  uint16_t Port() const { return port_; }
  std::string AccessLog() const;
  // squid writes a request's line after the answer has gone out: the log
  // once it holds needle, or as it stands after three seconds.
  std::string AccessLogWith(const std::string& needle) const;
  void Stop() { process_.Stop(); }

 private:
  std::string dir_;
  uint16_t port_ = 0;
  PeerProcess process_;
};

// A certificate authority (ca.pem, ca.key) and server certificates signed
// by it, made with `openssl req` in dir.
class TestCertificates {
 public:
  explicit TestCertificates(const std::string& dir) : dir_(dir) {}
  bool MakeAuthority();
  // <name>.pem and <name>.key for the subject alternative names given
  // ("DNS:localhost,IP:127.0.0.1").
  bool MakeServer(const std::string& name, const std::string& altNames);
  // <name>.pem and <name>.key for DNS:<name>, valid until yesterday.
  bool MakeExpiredServer(const std::string& name);
  std::string Authority() const { return dir_ + "/ca.pem"; }
  std::string Certificate(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
  std::string Key(const std::string& name) const { return dir_ + "/" + name + ".key"; }

 private:
  std::string dir_;
};

// "{KEY}" replaced by value everywhere in text.
std::string Substitute(std::string text, const std::string& key, const std::string& value);
