/*
 * Lets a service wait for SIGTERM or SIGINT with sigwait instead of a handler and report its
 * state; ServiceBlockStopSignals has to run first, as an unblocked signal would take its default
 * action.
 */
#include "platform/service/daemon.h"

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cerrno>

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

int Notify(const char* state) {
  const int sent = sd_notify(0, state);
  // sd_notify answers failure with a negative errno value, folded here into -1.
  return sent > 0 ? 1 : sent == 0 ? 0 : -1;
}

}  // namespace

bool ServiceBlockStopSignals() {
  const sigset_t set = StopSignals();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

int ServiceWaitForStopSignal() {
  const sigset_t set = StopSignals();
  for (;;) {
    int signal = 0;
    const int error = sigwait(&set, &signal);
    if (error == 0) return signal;
    if (error != EINTR) return -1;
  }
}

int ServiceNotifyReady() { return Notify("READY=1"); }
int ServiceNotifyStopping() { return Notify("STOPPING=1"); }
