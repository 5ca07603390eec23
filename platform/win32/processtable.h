// What the host link (platform/host) gives this layer of the processes
// the computer's host daemon knows: the programs it started and the
// interactive log-ons it models. /proc is not read: several computers
// share one machine.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/wintypes.h"

struct ProcessTableEntry {
  DWORD pid = 0;
  std::string userSid;                 // text form
  std::vector<std::string> groupSids;  // text forms
};

struct ProcessTableRemote {
  virtual DWORD List(std::vector<ProcessTableEntry>* entries) = 0;

 protected:
  ~ProcessTableRemote() = default;
};

// The daemon's table, or ERROR_INVALID_PARAMETER without a daemon.
DWORD ProcessTableRead(std::vector<ProcessTableEntry>* entries);
