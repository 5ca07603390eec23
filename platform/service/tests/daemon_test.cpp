// A service's stop signals and its messages to the supervisor, through a
// notify socket of the test's own.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/service/daemon.h"
#include "platform/testing/notifysocket.h"

namespace {

class Supervisor : public testsupport::NotifySocket {
 public:
  Supervisor()
      : NotifySocket((std::filesystem::temp_directory_path() / ("notify-" + std::to_string(getpid()))).string()) {
    EXPECT_TRUE(Bound());
    setenv("NOTIFY_SOCKET", Path().c_str(), 1);
  }
  ~Supervisor() { unsetenv("NOTIFY_SOCKET"); }
};

TEST(ServiceDaemon, TheSupervisorHearsReadyAndStopping) {
  {
    Supervisor supervisor;
    EXPECT_EQ(ServiceNotifyReady(), 1);
    EXPECT_EQ(supervisor.Next(5), "READY=1");
    EXPECT_EQ(ServiceNotifyStopping(), 1);
    EXPECT_EQ(supervisor.Next(5), "STOPPING=1");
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
