// The console's host tests: computer A runs the console, computer B is the
// services computer, whose scheduler runs as its service under B's host
// daemon. Needs REGSVR_PATH, OSKARN_PATH and HOSTCTL_PATH.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/host/tests/hostfixture.h"

class ServicesComputerFixture : public hosttest::HostFixture {
 protected:
  // The modules registered on B (the alert senders, the task classes), then
  // the scheduler registered there, which B's daemon starts.
  void StartScheduler(std::initializer_list<const char*> modules) {
    for (const char* module : modules) {
      const ToolRun run = Tool(B(), std::string("'") + REGSVR_PATH + "' '" + module + "'");
      ASSERT_EQ(run.exitCode, 0) << run.out;
    }
    const ToolRun registered = Tool(B(), std::string("'") + OSKARN_PATH + "' Register");
    ASSERT_EQ(registered.exitCode, 0) << registered.out << hosttest::ReadFile(B().log);
  }
  // A's root becomes one of B's Administrators.
  void AdmitConsoleRoot() {
    const ToolRun admitted =
        Tool(B(), std::string("'") + HOSTCTL_PATH + "' group addmember Administrators 'A\\root'");
    ASSERT_EQ(admitted.exitCode, 0) << admitted.out;
  }
};
