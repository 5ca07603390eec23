// The service control manager of a daemon: records, starts by the notify
// protocol, stops, the codes of what cannot be done.
#include "platform/host/tests/hostfixture.h"
#include <sstream>

#include "platform/service/winsvc.h"

namespace {

using namespace hosttest;

// Gives each test one computer, A, and an open manager handle to its daemon. Create registers the
// test program under a mode word that decides how it behaves; Query and ServicePid then look at it
// from two sides, the service calls and the daemon's process list.
class HostServices : public HostFixture {
 protected:
  void SetUp() override {
    // The base must be set up first, since the computers are made with it, and On must come before
    // the manager is opened, since a null machine name means the computer this process acts on.
    HostFixture::SetUp();
    MakeComputers(1);
    On(A());
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // The handle is null when opening it failed or when a test has closed it itself. It is closed
    // before the base takes the fixture down.
    if (manager_) CloseServiceHandle(manager_);
    HostFixture::TearDown();
  }

  // A service of the test program in the given mode.
  SC_HANDLE Create(const std::u16string& name, const std::string& mode, DWORD start = SERVICE_DEMAND_START,
                   const std::string& program = TEST_SERVICE_PATH) {
    // The program and the scratch directory are quoted so that a path with spaces stays one
    // argument. The mode is not, so "exit 7" arrives as two. The scratch directory is where the
    // program leaves its traces, such as "stopped" and "pid-never".
    const std::u16string image = Wide("\"" + program + "\" " + mode + " \"" + Scratch() + "\"");
    // The service name serves as display name too. The result is null on failure, with the reason
    // in GetLastError, and otherwise a handle that the caller closes.
    return CreateServiceW(manager_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                          SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static SERVICE_STATUS Query(SC_HANDLE service) {
    // Zeroed first: if the query fails, the state is 0, which is none of the SERVICE_ states, so a
    // failed query does not pass for a stopped service in the waits below.
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status)) << GetLastError();
    return status;
  }

  // The pid the daemon gives a running service.
  pid_t ServicePid(const std::u16string& name) {
    const ToolRun ps = Tool(A(), HOSTCTL_PATH " ps");
    std::istringstream lines(ps.out);
    std::string line;
    while (std::getline(lines, line)) {
      // The name is matched with the tabs around it, so that a service whose name merely begins
      // the same is not taken. The pid opens the line, and stol stops at the tab after it.
      if (line.find("\tservice\t" + Narrow(name) + "\t") != std::string::npos) return pid_t(std::stol(line));
    }
    return -1;
  }

  // Null whenever there is nothing for TearDown to close.
  SC_HANDLE manager_ = nullptr;
};

// A service that takes a while to stop: STOP_PENDING, with the wait hint
// of the daemon's stop deadline and a check point that advances, then
// STOPPED.
TEST_F(HostServices, AStopUnderWayShowsItsCheckPointAdvancing) {
  // The "slow" mode must take longer to stop than the sleep below, or the second look would find
  // it already stopped.
  SC_HANDLE service = Create(u"TestSlow", "slow");
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  SERVICE_STATUS status = Query(service);
  // A running service has no operation pending, so both the check point and the wait hint are
  // zero.
  EXPECT_EQ(status.dwCheckPoint, 0u);
  EXPECT_EQ(status.dwWaitHint, 0u);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  status = Query(service);
  ASSERT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  // In milliseconds: 30 seconds.
  EXPECT_EQ(status.dwWaitHint, 30000u);
  const DWORD first = status.dwCheckPoint;
  EXPECT_GE(first, 1u);
  // Long enough for the check point to move on at least once; its value is compared with the first
  // one, not with a fixed number.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  status = Query(service);
  ASSERT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  EXPECT_GT(status.dwCheckPoint, first);
  ASSERT_TRUE(WaitUntil([&] { return Query(service).dwCurrentState == SERVICE_STOPPED; }, std::chrono::seconds(10)));
  status = Query(service);
  // Once stopped, the pending figures are cleared again.
  EXPECT_EQ(status.dwCheckPoint, 0u);
  EXPECT_EQ(status.dwWaitHint, 0u);
  ASSERT_TRUE(DeleteService(service)) << GetLastError();
  CloseServiceHandle(service);
}

TEST_F(HostServices, CreateStartQueryStop) {
  SC_HANDLE service = Create(u"TestReady", "ready");
  ASSERT_NE(service, nullptr) << GetLastError();
  EXPECT_EQ(Query(service).dwCurrentState, SERVICE_STOPPED);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  // Queried without waiting: StartServiceW must not return success before the service has said
  // that it is ready.
  EXPECT_EQ(Query(service).dwCurrentState, SERVICE_RUNNING);
  const pid_t pid = ServicePid(u"TestReady");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Alive(pid));
  // The record the registry keeps.
  const ToolRun record = Tool(A(), REGTOOL_PATH " dump 'HKLM\\SYSTEM\\CurrentControlSet\\Services\\TestReady'");
  // Start 3 is SERVICE_DEMAND_START and Type 0x10 is SERVICE_WIN32_OWN_PROCESS, as Create passed
  // them. The account was passed as null and is recorded as LocalSystem.
  EXPECT_NE(record.out.find("\"Start\" = REG_DWORD 0x00000003"), std::string::npos) << record.out;
  EXPECT_NE(record.out.find("\"Type\" = REG_DWORD 0x00000010"), std::string::npos) << record.out;
  EXPECT_NE(record.out.find("\"ObjectName\" = REG_SZ \"LocalSystem\""), std::string::npos) << record.out;
  EXPECT_NE(record.out.find("\"ImagePath\""), std::string::npos) << record.out;

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // Either state is right, depending on whether the process has ended by the time the call
  // returns; the wait below settles it.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(WaitUntil([&] { return Query(service).dwCurrentState == SERVICE_STOPPED; }, std::chrono::seconds(10)));
  EXPECT_EQ(Query(service).dwWin32ExitCode, 0u);
  // The file is the service's own trace of an orderly stop, which a killed process could not
  // leave.
  EXPECT_TRUE(std::filesystem::exists(Scratch() + "/stopped"));
  // The state and the process are checked apart, since a record that says STOPPED does not by
  // itself prove that the process is gone.
  EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); }, std::chrono::seconds(5)));
  ASSERT_TRUE(DeleteService(service)) << GetLastError();
  CloseServiceHandle(service);
  // With the record deleted and the last handle closed, the name must be unknown again.
  EXPECT_EQ(OpenServiceW(manager_, u"TestReady", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(HostServices, AServiceThatNeverSaysReadyIsKilled) {
  // Shortens the daemon's patience for this test; it has to be set before the start that it should
  // govern.
  SetNumber(A(), u"Software\\Veltra\\Tarnhold", u"ServiceStartTimeout", 2);
  SC_HANDLE service = Create(u"TestSilent", "never");
  ASSERT_NE(service, nullptr) << GetLastError();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_REQUEST_TIMEOUT));
  // The bound shows that the start gave up early and did not hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The pid comes from the file the program wrote, because the process list names running services
  // and this one's start has failed.
  const std::string pidText = ReadFile(Scratch() + "/pid-never");
  ASSERT_FALSE(pidText.empty());
  EXPECT_TRUE(WaitUntil([&] { return !Alive(pid_t(std::stol(pidText))); }, std::chrono::seconds(5)));
  EXPECT_EQ(Query(service).dwCurrentState, SERVICE_STOPPED);
  CloseServiceHandle(service);
}

TEST_F(HostServices, AServiceKilledShowsStoppedWithItsExitStatus) {
  SC_HANDLE killed = Create(u"TestKilled", "ready");
  ASSERT_NE(killed, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(killed, 0, nullptr)) << GetLastError();
  const pid_t pid = ServicePid(u"TestKilled");
  ASSERT_GT(pid, 0);
  // SIGKILL cannot be caught, so the service reports nothing and the daemon has to learn of the
  // end from the process itself.
  kill(pid, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return Query(killed).dwCurrentState == SERVICE_STOPPED; }, std::chrono::seconds(5)));
  EXPECT_EQ(Query(killed).dwWin32ExitCode, DWORD(ERROR_PROCESS_ABORTED));
  // An end by signal is told as 128 plus the signal's number: SIGKILL is 9, which gives 137.
  EXPECT_EQ(Query(killed).dwServiceSpecificExitCode, 128u + SIGKILL);
  // One that ends by itself with a code of its own.
  SC_HANDLE ended = Create(u"TestExit", "exit 7");
  ASSERT_NE(ended, nullptr);
  // The start itself succeeds; the service comes up first and then leaves with its code.
  ASSERT_TRUE(StartServiceW(ended, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitUntil([&] { return Query(ended).dwCurrentState == SERVICE_STOPPED; }, std::chrono::seconds(5)));
  // This code sends the reader to the service-specific field, where the 7 of the mode "exit 7"
  // must appear unchanged.
  EXPECT_EQ(Query(ended).dwWin32ExitCode, DWORD(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(Query(ended).dwServiceSpecificExitCode, 7u);
  CloseServiceHandle(killed);
  CloseServiceHandle(ended);
}

TEST_F(HostServices, TheCodesOfWhatCannotBeDone) {
  SC_HANDLE service = Create(u"TestCodes", "ready");
  ASSERT_NE(service, nullptr);
  // A program that group or others could change never runs as the daemon's.
  const std::string loose = Scratch() + "/loose-service";
  // The copy has the same contents as the program the other tests start, so its mode is the one
  // difference. chmod sets that mode outright, whatever the umask.
  std::filesystem::copy_file(TEST_SERVICE_PATH, loose);
  chmod(loose.c_str(), 0775);
  SC_HANDLE unsafe = Create(u"TestUnsafe", "ready", SERVICE_DEMAND_START, loose);
  // Creating the service succeeds; the file's mode matters at the start, which the last case
  // tries.
  ASSERT_NE(unsafe, nullptr);
  struct Case {
    const char* name;
    std::function<BOOL()> call;
    DWORD error;
  };
  // The order matters: stopping must be tried while TestCodes has not been started, because the
  // case after it leaves the service running.
  const Case cases[] = {
      {"an unknown service", [&] { return OpenServiceW(manager_, u"NoSuchService", SERVICE_ALL_ACCESS) != nullptr; },
       ERROR_SERVICE_DOES_NOT_EXIST},
      {"a name that is taken", [&] { return Create(u"TestCodes", "ready") != nullptr; }, ERROR_SERVICE_EXISTS},
      {"stopping one that does not run",
       [&] {
         SERVICE_STATUS s{};
         return ControlService(service, SERVICE_CONTROL_STOP, &s);
       },
       ERROR_SERVICE_NOT_ACTIVE},
      {"starting one that runs",
       [&] { return StartServiceW(service, 0, nullptr) && StartServiceW(service, 0, nullptr); },
       ERROR_SERVICE_ALREADY_RUNNING},
      {"a group-writable program", [&] { return StartServiceW(unsafe, 0, nullptr); }, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.call());
    // Read directly after the call, before another call can replace the error.
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(Scratch() + "/pid-ready") && ServicePid(u"TestUnsafe") > 0);
  EXPECT_EQ(Query(unsafe).dwCurrentState, SERVICE_STOPPED);
  CloseServiceHandle(unsafe);
  CloseServiceHandle(service);
}

TEST_F(HostServices, SigtermToTheDaemonStopsItsServicesFirst) {
  // Registered as automatic while the daemon already runs, and not started by hand, so that the
  // restart below has to do it.
  SC_HANDLE service = Create(u"TestAutomatic", "ready", SERVICE_AUTO_START);
  ASSERT_NE(service, nullptr);
  CloseServiceHandle(service);
  CloseServiceHandle(manager_);
  // Set to null so that TearDown does not close the handle a second time.
  manager_ = nullptr;
  // Started with the daemon.
  EXPECT_EQ(StopHostd(A()), 0);
  StartHostd(A());
  // StartHostd may return before the automatic services are up, hence the wait.
  ASSERT_TRUE(WaitUntil([&] { return ServicePid(u"TestAutomatic") > 0; }, std::chrono::seconds(15)));
  const pid_t pid = ServicePid(u"TestAutomatic");
  EXPECT_EQ(StopHostd(A()), 0);
  // The service heard SIGTERM and ended before the daemon did.
  EXPECT_TRUE(std::filesystem::exists(Scratch() + "/stopped"));
  // Checked without a wait: when StopHostd returns, the service must already be gone.
  EXPECT_FALSE(Alive(pid));
  EXPECT_NE(ReadFile(A().log).find("hostd: stopping"), std::string::npos);
}

// Another computer's services: its daemon answers every caller's query and
// takes changes, starts and stops from its Administrators alone.
using HostRemoteServices = HostFixture;

// B's service is made locally on B and then handled from A, first without and then with membership
// in B's Administrators. The handles stay open across that change.
TEST_F(HostRemoteServices, AnotherComputersServicesAreQueriedByAllAndChangedByItsAdministrators) {
  MakeComputers(2);
  const std::u16string image = Wide("\"" TEST_SERVICE_PATH "\" ready \"" + Scratch() + "\"");
  On(B());
  SC_HANDLE local = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(local, nullptr) << GetLastError();
  SC_HANDLE made = CreateServiceW(local, u"TestRemote", u"A test", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(made, nullptr) << GetLastError();
  CloseServiceHandle(made);
  // Both handles belong to B's own session and are closed before this process turns to A.
  CloseServiceHandle(local);

  On(A());
  SC_HANDLE manager = OpenSCManagerW(u"\\\\B", nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr) << GetLastError();
  // The lower-case spelling must find TestRemote. Full access is asked for and granted even to a
  // caller who may not change anything; the refusals come with the single calls.
  SC_HANDLE service = OpenServiceW(manager, u"testremote", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr) << GetLastError();
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status)) << GetLastError();
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);

  // A's root is "A\root" there: no Administrator of B until B lists it.
  struct Case {
    const char* name;
    std::function<BOOL()> call;
  };
  const Case changes[] = {
      {"start", [&] { return StartServiceW(service, 0, nullptr); }},
      {"change",
       [&] {
         return ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, u"Renamed");
       }},
      {"delete", [&] { return DeleteService(service); }},
      {"create",
       [&] {
         SC_HANDLE h = CreateServiceW(manager, u"TestOther", u"", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                      SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
         // If the service is created against expectation, its handle is still closed and the case
         // reports the failure.
         if (h) CloseServiceHandle(h);
         return h != nullptr;
       }},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  }
  const std::string recordKey = "'HKLM\\SYSTEM\\CurrentControlSet\\Services\\TestRemote'";
  // The refused change must have left the record as it was.
  EXPECT_NE(Tool(B(), REGTOOL_PATH " dump " + recordKey).out.find("\"DisplayName\" = REG_SZ \"A test\""),
            std::string::npos);

  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " group addmember Administrators 'A\\root'").exitCode, 0);
  // The handle opened before the membership succeeds now, so the daemon judges the caller at each
  // change and not once at the opening. SERVICE_NO_CHANGE and null keep a field, leaving the start
  // type and the display name to change.
  ASSERT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, u"Renamed"))
      << GetLastError();
  const std::string record = Tool(B(), REGTOOL_PATH " dump " + recordKey).out;
  // 2 is SERVICE_AUTO_START; the service was made with 3.
  EXPECT_NE(record.find("\"Start\" = REG_DWORD 0x00000002"), std::string::npos) << record;
  EXPECT_NE(record.find("\"DisplayName\" = REG_SZ \"Renamed\""), std::string::npos) << record;
  EXPECT_NE(record.find("ready"), std::string::npos) << record;  // the image path kept
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  // It runs on B, under B's daemon.
  EXPECT_NE(Tool(B(), HOSTCTL_PATH " ps").out.find("\tservice\tTestRemote\t"), std::string::npos);
  // The tool goes the same way from a process of its own, as A asking B.
  EXPECT_EQ(Tool(A(), HOSTCTL_PATH " --computer B service query TestRemote").out, "TestRemote: RUNNING\n");
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_TRUE(WaitUntil(
      [&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED; },
      std::chrono::seconds(10)));
  EXPECT_TRUE(DeleteService(service)) << GetLastError();
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

}  // namespace
