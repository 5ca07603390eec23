// A service of the host daemon's tests, written as a service is written
// for systemd: it speaks on NOTIFY_SOCKET through sd_notify.
//   host_test_service ready DIR     READY=1, then on SIGTERM STOPPING=1,
//                                   DIR/stopped written, exit 0
//   host_test_service slow DIR      as ready, but takes 3 s to stop
//   host_test_service never DIR     never says READY=1
//   host_test_service exit CODE [DIR]  READY=1, then ends with CODE
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: host_test_service ready DIR | slow DIR | never DIR | exit CODE [DIR]\n");
    return 0;
  }
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[1], "exit") == 0)) return 2;
  const std::string mode = argv[1];
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  if (mode == "exit") {
    sd_notify(0, "READY=1");
    usleep(300000);
    return std::atoi(argv[2]);
  }
  if (mode == "ready" || mode == "slow") sd_notify(0, "READY=1");
  std::ofstream(std::string(argv[2]) + "/pid-" + mode) << getpid() << "\n";
  int signal = 0;
  sigwait(&stop, &signal);
  sd_notify(0, "STOPPING=1");
  if (mode == "slow") sleep(3);
  std::ofstream(std::string(argv[2]) + "/stopped") << getpid() << "\n";
  return 0;
}
