// A service's stop signals and its messages to the supervisor, through a
// notify socket of the test's own.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/service/daemon.h"

namespace {

class NotifySocket {
 public:
  NotifySocket() {
    path_ = (std::filesystem::temp_directory_path() / ("notify-" + std::to_string(getpid()))).string();
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    unlink(path_.c_str());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    setenv("NOTIFY_SOCKET", path_.c_str(), 1);
  }
  ~NotifySocket() {
    unsetenv("NOTIFY_SOCKET");
    close(fd_);
    unlink(path_.c_str());
  }
  std::string Next() {
    timeval wait{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[256];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(ServiceDaemon, TheSupervisorHearsReadyAndStopping) {
  {
    NotifySocket supervisor;
    EXPECT_EQ(ServiceNotifyReady(), 1);
    EXPECT_EQ(supervisor.Next(), "READY=1");
    EXPECT_EQ(ServiceNotifyStopping(), 1);
    EXPECT_EQ(supervisor.Next(), "STOPPING=1");
  }
  // Without a supervisor nobody is told, and that is no failure.
  EXPECT_EQ(ServiceNotifyReady(), 0);
  setenv("NOTIFY_SOCKET", "/nonexistent/notify", 1);
  EXPECT_EQ(ServiceNotifyReady(), -1);
  unsetenv("NOTIFY_SOCKET");
}

TEST(ServiceDaemon, ABlockedStopSignalIsWhatTheWaitReturns) {
  sigset_t old;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &old), 0);
  ASSERT_TRUE(ServiceBlockStopSignals());
  for (int signal : {SIGTERM, SIGINT}) {
    ASSERT_EQ(pthread_kill(pthread_self(), signal), 0);
    EXPECT_EQ(ServiceWaitForStopSignal(), signal);
  }
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
}

}  // namespace
