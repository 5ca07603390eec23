// The scheduler service's program: its command words, the registration of
// its class and its service, and its run as the service.
#pragma once

#include <cstdio>
#include <string>

#include "platform/win32/wintypes.h"

enum class SchedulerCommand { kRun, kRegServer, kUnregServer, kRegister, kUnregister, kHelp, kUnknown };

// No argument runs the service; one word, compared without case, with or
// without one leading "-" or "/", names a command; --help asks for the
// usage. Anything else is unknown.
SchedulerCommand ParseSchedulerCommand(int argc, char** argv);

// The class registration: HKCR "CLSID\{...}" with its AppID and its ProgID
// "Quorm.Scheduler", "AppID\{...}" whose "LocalService" is the service, and
// the ProgID's key. 0 or the first Win32 error.
LONG RegisterSchedulerServer();
// Removes those keys; always 0.
LONG UnregisterSchedulerServer();

// The class registration, then the service "QuormScheduler" created to
// start automatically (an existing one is kept) and started. 0, or the
// Win32 error of the step *failed names.
DWORD InstallSchedulerService(std::string* failed);
// The service stopped, deleted, then the class registration removed. A
// service that does not exist is no failure. 0, or the Win32 error of the
// step *failed names (the class registration then stays).
DWORD RemoveSchedulerService(std::string* failed);

// Runs as the service until SIGTERM or SIGINT, telling the supervisor when
// it is ready and when it stops: loads the job store, sets the access
// policy, publishes the class and starts the threads. The stop signals
// must have been blocked (ServiceBlockStopSignals) before any thread
// started. Answers the exit status: 0, or 1 when serving could not begin
// or the store could not be saved at the end. Progress and failures go to
// log.
int RunSchedulerService(std::FILE* log);
