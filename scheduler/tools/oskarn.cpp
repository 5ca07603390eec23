// The scheduler service: registers its class and its service, removes them,
// or runs as the service in the foreground.
//   oskarn [RegServer | UnregServer | Register | Unregister]
#include <cstdio>
#include <string>

#include "mobrey/registrations.h"
#include "platform/service/daemon.h"
#include "scheduler/registrations.h"
#include "scheduler/service.h"
#include "storage/com/registrations.h"

namespace {

constexpr char kUsageLine[] = "usage: oskarn [RegServer | UnregServer | Register | Unregister]\n";

void Usage(std::FILE* out) {
  std::fputs(kUsageLine, out);
  std::fputs(
      "  Without a word: runs as the service QuormScheduler in the foreground until\n"
      "  SIGTERM or SIGINT, telling its supervisor (NOTIFY_SOCKET) when it is ready.\n"
      "  RegServer    writes the class Quorm.Scheduler, its ProgID and its AppID\n"
      "  UnregServer  removes them\n"
      "  Register     RegServer, then creates the service (automatic start) and starts it\n"
      "  Unregister   stops and deletes the service, then UnregServer\n"
      "  Words compare without case, with or without a leading '-' or '/'.\n",
      out);
}

int Fail(const char* what, unsigned long code) {
  std::fprintf(stderr, "oskarn: %s failed: %lu (0x%08lX)\n", what, code, code);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Every thread leaves SIGTERM and SIGINT to the service's own wait.
  ServiceBlockStopSignals();
  ReadStorageRegistrations();
  ReadScheduleRegistrations();
  ReadSchedulerRegistrations();
  std::string step;
  switch (ParseSchedulerCommand(argc, argv)) {
    case SchedulerCommand::kHelp:
      Usage(stdout);
      return 0;
    case SchedulerCommand::kUnknown:
      std::fputs(kUsageLine, stderr);
      return 1;
    case SchedulerCommand::kRegServer:
      if (const LONG error = RegisterSchedulerServer()) return Fail("RegServer", static_cast<unsigned long>(error));
      return 0;
    case SchedulerCommand::kUnregServer:
      UnregisterSchedulerServer();
      return 0;
    case SchedulerCommand::kRegister:
      if (const DWORD error = InstallSchedulerService(&step)) return Fail(step.c_str(), error);
      return 0;
    case SchedulerCommand::kUnregister:
      if (const DWORD error = RemoveSchedulerService(&step)) return Fail(step.c_str(), error);
      return 0;
    case SchedulerCommand::kRun:
      break;
  }
  return RunSchedulerService(stderr);
}
