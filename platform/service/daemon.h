// A program that runs as a service: in the foreground, under the host
// daemon or under systemd (Type=notify). It tells its supervisor when it is
// ready and when it stops, through the notify socket the supervisor names
// in NOTIFY_SOCKET, and it stops on SIGTERM or SIGINT.
#pragma once

#define SERVICEAPI __attribute__((visibility("default")))

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread
// it starts afterwards, so that only ServiceWaitForStopSignal receives
// them. Call it first in main, before any thread starts. False when the
// mask cannot be set.
SERVICEAPI bool ServiceBlockStopSignals();
// Waits until SIGTERM or SIGINT comes and answers it (blocked as above);
// -1 when the wait fails.
SERVICEAPI int ServiceWaitForStopSignal();

// "READY=1" and "STOPPING=1" to the supervisor: 1 when it was told, 0 when
// none listens (no NOTIFY_SOCKET), -1 when the message could not be sent.
SERVICEAPI int ServiceNotifyReady();
SERVICEAPI int ServiceNotifyStopping();
