// A session as the console module makes it, on a database of the test's
// choosing: the scheduler is the real one, on the session's own connection.
#pragma once

#include "console/core/librarysession.h"
#include "console/core/sessionscheduler.h"

class ServiceSession final : public CLibrarySession {
 public:
  ServiceSession(const CLSID& snapin, HINSTANCE resources, ILibraryDatabase* database)
      : CLibrarySession(snapin, resources, {database, &scheduler, &clock}) {}
  ~ServiceSession() override { StopTaskMonitor(); }
  CSessionScheduler scheduler{this};
  CSystemSessionClock clock;
};
