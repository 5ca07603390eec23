/*
 * Runs helper programs for tests and prepares the configurations, password files and certificates
 * they use. Each program is forked by Spawn: RunProgram waits for its end, while PeerProcess
 * leaves it running and takes it as ready once its port accepts a connection. The nginx and squid
 * peers fill in a configuration template, try again on another port if the start fails, and read
 * their logs back from the directory given at the start. MakeAuthority has to run before the other
 * certificate methods, which need its key.
 */
#include "libfiles/tests/peers.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/crypto/testing/expiredcertificate.h"
#include "platform/net/tests/loopback.h"
#include "platform/testing/files.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartAttempts = 3;

// The path of a program: as given when it holds a "/", else the first
// executable of that name on PATH or in the system's program folders.
std::string Program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  // The system folders are added because daemons often live in sbin, which an ordinary user's PATH
  // may lack.
  std::string folders = std::string(path ? path : "") + ":/usr/sbin:/usr/bin:/sbin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    // Without a further ':' find gives npos, which min turns into the length. For "/a:/b" the
    // rounds use start 0, end 2 and start 3, end 5; then start is 6 and the loop ends.
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    // An empty entry, as at the front when PATH is unset, is skipped; it would otherwise look for
    // the program in the root folder.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

// Starts argv with stdin from /dev/null and stdout and stderr into
// outputFile; -1 when it cannot be started. The child is killed when the
// test that started it dies, so no peer outlives a crashed test.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
  // The path and the argument array are built before the fork, since allocating memory in the
  // child could hang on a lock held by another thread.
  const std::string program = Program(argv[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Only calls that are safe after fork in a process with threads.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, the death signal would never come. A changed
  // parent pid shows this, and the child quits.
  if (getppid() != parent) _exit(127);
  const int in = open("/dev/null", O_RDONLY);
  // Appending keeps the output of earlier start attempts in the same file.
  const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
  execv(program.c_str(), args.data());
  // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
  // the test. The parent already has a valid pid, so it sees this failure only as exit code 127.
  _exit(127);
}

// SIGTERM, then SIGKILL if the process has not ended within the grace time.
void EndProcess(pid_t pid) {
  // kill with 0 or -1 would signal a whole process group or every process within reach.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  // 0 means the child is still running. Any other result ends the loop, and a child that has ended
  // is reaped here, so no zombie stays behind.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Cuts text into at most fields parts, the last keeping any separators left: "a|b|c" with fields 2
// gives "a" and "b|c". Too few separators give fewer parts, so callers check the size.
std::vector<std::string> Split(const std::string& text, char separator, size_t fields) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() + 1 < fields) {
    const size_t at = text.find(separator, start);
    if (at == std::string::npos) break;
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

}  // namespace

TestDir::TestDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-peers-XXXXXX").string();
  if (mkdtemp(pattern.data())) {
    path_ = pattern;
    // mkdtemp gives access to the owner only; a peer working as another user must be able to enter
    // too.
    chmod(path_.c_str(), 0755);
  }
}

TestDir::~TestDir() {
  if (path_.empty()) return;
  // With an error code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

std::string Substitute(std::string text, const std::string& key, const std::string& value) {
  const std::string marker = "{" + key + "}";
  // The search goes on behind the inserted value, so a value that contains the marker is not
  // expanded again and cannot make the loop endless.
  for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos; at += value.size()) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

// NginxPeer::Start fills in the markers. /locked/ answers 401 whatever the credentials, while
// /private/ checks them against the file that WriteHtpasswd makes.
const char kBasicAuthServers[] =
    "server {\n"
    "  listen 127.0.0.1:{PORT};\n"
    "  root {DIR}/www;\n"
    "  location /locked/ { return 401; }\n"
    "  location /private/ {\n"
    "    auth_basic \"library\";\n"
    "    auth_basic_user_file {DIR}/htpasswd;\n"
    "  }\n"
    "}\n";

bool WriteHtpasswd(const std::string& dir, const std::string& user, const std::string& password) {
  std::string hash;
  if (RunProgram({"openssl", "passwd", "-1", password}, &hash) != 0 || hash.empty()) return false;
  // The hash still has the newline that openssl printed, which ends the line.
  return WriteTextFile(dir + "/htpasswd", user + ":" + hash);
}

// Returns the exit code, or -1 when the program could not be started or was ended by a signal. The
// output goes through a file because a program filling a pipe would block while this function
// waits for it.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-run-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return -1;
  close(fd);
  const pid_t pid = Spawn(argv, pattern);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  if (output) *output = testsupport::ReadWholeFile(pattern);
  unlink(pattern.c_str());
  return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PeerProcess::Start(const std::vector<std::string>& argv, const std::string& logFile, uint16_t port,
                        int timeoutMs) {
  // A peer still running from an earlier call is ended first, as its pid is about to be
  // overwritten.
  Stop();
  pid_ = Spawn(argv, logFile);
  if (pid_ <= 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    int status = 0;
    // The child's end is checked before the port: if another program holds the port, a connection
    // would succeed although this peer is gone.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The pid is reaped and may be reused, so Stop must not signal it.
      pid_ = -1;  // it ended by itself: its log tells why
      return false;
    }
    if (loopback::CanConnect(port, 200)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return false;
}

void PeerProcess::Stop() {
  EndProcess(pid_);
  pid_ = -1;
}

bool NginxPeer::Start(const std::string& dir, const std::string& servers) {
  dir_ = dir;
  std::filesystem::create_directories(dir + "/temp");
  // With daemon and master process off, nginx stays the very process that was spawned, so Stop
  // reaches the server itself. The temp paths keep its working files inside dir.
  std::string conf =
      "daemon off;\n"
      "master_process off;\n"
      "pid {DIR}/nginx.pid;\n"
      "error_log {DIR}/error.log info;\n"
      "events { worker_connections 256; }\n"
      "http {\n"
      "  log_format peer '$connection|$connection_requests|$remote_user|$http_authorization|"
      "$http_proxy_authorization|$status|$request';\n"
      "  access_log {DIR}/access.log peer;\n"
      "  client_body_temp_path {DIR}/temp/body;\n"
      "  proxy_temp_path {DIR}/temp/proxy;\n"
      "  fastcgi_temp_path {DIR}/temp/fastcgi;\n"
      "  uwsgi_temp_path {DIR}/temp/uwsgi;\n"
      "  scgi_temp_path {DIR}/temp/scgi;\n"
      "  default_type application/octet-stream;\n" +
      servers + "\n}\n";
  conf = Substitute(conf, "DIR", dir);
  // A port found free may be taken before the peer binds it: try another.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port_ = loopback::FreePort();
    if (!WriteTextFile(dir + "/nginx.conf", Substitute(conf, "PORT", std::to_string(port_)))) return false;
    // -e names the error log for messages written before the configuration is read.
    if (process_.Start({"nginx", "-p", dir + "/", "-c", dir + "/nginx.conf", "-e", dir + "/error.log"},
                       dir + "/nginx.out", port_, 5000)) {
      return true;
    }
  }
  return false;
}

std::vector<AccessEntry> NginxPeer::Log(size_t lines, int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<AccessEntry> entries;
  for (;;) {
    entries.clear();
    std::istringstream text(testsupport::ReadWholeFile(dir_ + "/access.log"));
    for (std::string line; std::getline(text, line);) {
      // The request comes last because it may hold a '|'. "5|1|-|-|-|401|GET /locked/ HTTP/1.1"
      // gives connection 5, its first request and status 401; a line with fewer than seven parts
      // is skipped.
      const auto f = Split(line, '|', 7);
      if (f.size() != 7) continue;
      entries.push_back(AccessEntry{f[0], std::atoi(f[1].c_str()), f[2], f[3], f[4], std::atoi(f[5].c_str()), f[6]});
    }
    if (entries.size() >= lines || Clock::now() >= deadline) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string NginxPeer::ErrorLog() const { return testsupport::ReadWholeFile(dir_ + "/error.log"); }

bool SquidPeer::Start(const std::string& dir, const std::string& user, const std::string& password,
                      uint16_t tunnelPort) {
  std::filesystem::create_directories(dir);
  std::string hash;
  if (RunProgram({"openssl", "passwd", "-1", password}, &hash) != 0) return false;
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  // The line break openssl printed was removed above, so exactly one ends the entry.
  if (!WriteTextFile(dir + "/passwd", user + ":" + hash + "\n")) return false;
  return StartWithAuth(dir,
                       "auth_param basic program /usr/lib/squid/basic_ncsa_auth {DIR}/passwd\n"
                       "auth_param basic children 2\n"
                       "auth_param basic realm tarnhold-proxy\n",
                       tunnelPort);
}

bool SquidPeer::StartWithAuth(const std::string& dir, const std::string& authLines, uint16_t tunnelPort) {
  dir_ = dir;
  std::filesystem::create_directories(dir);
  // The authLines are joined in before the markers are replaced, so they may use {DIR} too. Squid
  // applies the first http_access rule that matches: CONNECT to a port other than the tunnel port
  // is refused before any login is asked for. The shutdown lifetime of 0 lets squid end promptly
  // on SIGTERM.
  std::string conf =
      "http_port 127.0.0.1:{PORT}\n"
      "pid_filename {DIR}/squid.pid\n"
      "cache_log {DIR}/cache.log\n"
      "access_log stdio:{DIR}/access.log squid\n"
      "cache_store_log none\n"
      "netdb_filename none\n"
      "coredump_dir {DIR}\n"
      "cache deny all\n"
      "cache_mem 8 MB\n"
      "visible_hostname tarnhold-test\n"
      "shutdown_lifetime 0 seconds\n"
      "dns_nameservers 127.0.0.1\n"
      + authLines +
      "acl authenticated proxy_auth REQUIRED\n"
      "acl CONNECT method CONNECT\n"
      "acl tunnel_port port {TUNNEL}\n"
      "http_access deny CONNECT !tunnel_port\n"
      "http_access allow authenticated\n"
      "http_access deny all\n";
  conf = Substitute(Substitute(conf, "DIR", dir), "TUNNEL", std::to_string(tunnelPort));
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port_ = loopback::FreePort();
    if (!WriteTextFile(dir + "/squid.conf", Substitute(conf, "PORT", std::to_string(port_)))) return false;
    // Run as root, squid works as its effective user, which must be able to
    // write its logs and read the password file.
    if (geteuid() == 0) {
      if (const passwd* account = getpwnam("proxy")) {
        // The empty name stands for the directory itself. A caller with its own authLines may have
        // no passwd file, so ENOENT is accepted.
        for (const char* name : {"", "/passwd", "/squid.conf"}) {
          if (chown((dir + name).c_str(), account->pw_uid, account->pw_gid) != 0 && errno != ENOENT) return false;
        }
      }
    }
    // -N keeps squid in the foreground as a single process, the one that Stop signals.
    if (process_.Start({"squid", "-N", "-f", dir + "/squid.conf"}, dir + "/squid.out", port_, 15000)) {
      return true;
    }
  }
  return false;
}

std::string SquidPeer::AccessLog() const { return testsupport::ReadWholeFile(dir_ + "/access.log"); }

std::string SquidPeer::AccessLogWith(const std::string& needle) const {
  std::string log;
  // Reads up to 300 times, about three seconds in all. The last log read is returned even without
  // the needle, so the caller must still check for it.
  for (int i = 0; i < 300 && (log = AccessLog()).find(needle) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return log;
}

// -nodes leaves the key unencrypted; otherwise openssl would ask for a passphrase.
bool TestCertificates::MakeAuthority() {
  return RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", dir_ + "/ca.key", "-out", dir_ + "/ca.pem", "-days", "2", "-subj",
                     "/CN=Tarnhold Test Authority"}) == 0;
}

bool TestCertificates::MakeServer(const std::string& name, const std::string& altNames) {
  return RunProgram({"openssl", "req", "-x509", "-CA", dir_ + "/ca.pem", "-CAkey", dir_ + "/ca.key", "-newkey", "ec",
                     "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", Key(name), "-out",
                     Certificate(name), "-days", "2", "-subj", "/CN=" + name, "-addext",
                     "subjectAltName=" + altNames, "-addext", "basicConstraints=critical,CA:FALSE"}) == 0;
}

// Uses the same path helpers as MakeServer, so a test finds the certificate and key by name in the
// same way.
bool TestCertificates::MakeExpiredServer(const std::string& name) {
  return cryptotest::MakeExpiredCertificate(Authority(), dir_ + "/ca.key", name, Certificate(name), Key(name));
}
