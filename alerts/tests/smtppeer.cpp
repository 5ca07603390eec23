/*
 * Runs the Python SMTP peer as a child process and talks to it through files in the given
 * directory. Start forks the interpreter and polls until the port file has content, Record reads
 * what the peer wrote, and Stop ends the child. An old port file must be removed before Start, or
 * its port is taken for the new one.
 */
#include "alerts/tests/smtppeer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/testing/files.h"

bool SmtpPeer::Start(const std::string& directory, const std::vector<std::string>& refused, bool silent) {
  Stop();
  directory_ = directory;
  const std::string portFile = directory + "/peer.port";
  std::vector<std::string> args = {"/usr/bin/python3", SMTP_PEER_SCRIPT, portFile, directory};
  if (silent) args.push_back("--silent");
  for (const std::string& r : refused) {
    args.push_back("--refuse");
    args.push_back(r);
  }
  // The pointers borrow from `args`, which must not change after this; execv needs the closing
  // null.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    const std::string log = directory + "/peer.log";
    if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(127);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output copied from the test process.
    _exit(127);
  }
  if (pid_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string port = testsupport::ReadWholeFile(portFile);
    if (!port.empty()) {
      port_ = uint16_t(std::stoi(port));
      return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped, so its id is forgotten before Stop could signal whatever
      // process gets it next.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

void SmtpPeer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Waits until the child is gone, so no zombie is left behind.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string SmtpPeer::Record(int n, const char* part) const {
  return testsupport::ReadWholeFile(directory_ + "/" + std::to_string(n) + "." + part);
}
