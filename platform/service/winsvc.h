// The service control manager: the host daemon of a computer keeps its
// services and runs them (platform/host). Every call goes to the daemon,
// this computer's or, with a computer name, another's through the relay.
// A record lives in the registry under HKLM
// "SYSTEM\CurrentControlSet\Services\<name>" with "ImagePath",
// "DisplayName", "Start" (2 automatic, 3 on demand, 4 disabled), "Type"
// (0x10, a program of its own) and "ObjectName" (the account it runs as;
// "LocalSystem" or none: the daemon's own).
//
// A service is a program that speaks the systemd notify protocol on the
// socket NOTIFY_SOCKET names (platform/service/daemon.h): "READY=1" when it
// runs, "STOPPING=1" when it stops; so one program serves both under the
// daemon and under systemd. The daemon starts the automatic ones when it
// starts; a stop sends SIGTERM, waits 30 s and then sends SIGKILL. A
// service that does not say READY=1 within the setting
// "ServiceStartTimeout" (REG_DWORD seconds under HKLM
// "Software\Veltra\Tarnhold", default 30) is killed and its start fails
// with ERROR_SERVICE_REQUEST_TIMEOUT. Its program must be an absolute path
// to a regular file that group and others cannot write, else the start
// gives ERROR_ACCESS_DENIED and nothing runs.
//
// Querying is for every caller; creating, changing, deleting, starting and
// stopping for the computer's Administrators (ERROR_ACCESS_DENIED). A
// process without the host link (platform/win32/hostlink.h), or with no
// daemon to reach, gets RPC_S_SERVER_UNAVAILABLE from OpenSCManager.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/wintypes.h"

#define WINSVCAPI extern "C" __attribute__((visibility("default")))

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

// Rights of the manager and of a service.
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_DELETE = 0x00010000;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

// A service's kind, start and error control ("Type", "Start").
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFFu;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_ACCEPT_STOP = 1;

// States.
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

// The answers of the calls.
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;  // no READY=1 in time
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
constexpr DWORD ERROR_SERVICE_LOGON_FAILED = 1069;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;

// dwWin32ExitCode of a stopped service: 0 when it ended with 0,
// ERROR_SERVICE_SPECIFIC_ERROR with the code in dwServiceSpecificExitCode
// when it ended with another, ERROR_PROCESS_ABORTED with 128 + the signal
// there when a signal ended it.
struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

// Null with the last error on failure. A null or empty machine, or this
// computer's name, is this computer; database is not looked at.
WINSVCAPI SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
WINSVCAPI SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
// Writes the service's record; ERROR_SERVICE_EXISTS for a name in use.
WINSVCAPI SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD access,
                                   DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPath,
                                   LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR account,
                                   LPCWSTR password);
// ERROR_SERVICE_DOES_NOT_EXIST for an unknown name.
WINSVCAPI SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access);
WINSVCAPI SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
// Waits until the service runs (READY=1) or its start fails; the
// arguments follow the image path's own. ERROR_SERVICE_ALREADY_RUNNING,
// ERROR_SERVICE_DISABLED, ERROR_SERVICE_REQUEST_TIMEOUT, ERROR_ACCESS_DENIED.
WINSVCAPI BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
WINSVCAPI BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv);
// SERVICE_CONTROL_STOP asks it to stop and answers at once, the status
// STOP_PENDING (ERROR_SERVICE_NOT_ACTIVE, with the status, when it does
// not run); SERVICE_CONTROL_INTERROGATE gives the status.
WINSVCAPI BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
WINSVCAPI BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
// SERVICE_NO_CHANGE and null texts keep what the record holds.
WINSVCAPI BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                                    LPCWSTR binaryPath, LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                                    LPCWSTR account, LPCWSTR password, LPCWSTR displayName);
// Removes the record; a running service is stopped first.
WINSVCAPI BOOL DeleteService(SC_HANDLE service);
WINSVCAPI BOOL CloseServiceHandle(SC_HANDLE handle);

// ---- The way to the host daemon ----------------------------------------------------------
// The provider of the host link library ("TarnholdServiceControlRemote",
// platform/win32/hostlink.h) behind the calls above. Each answer is 0 or
// the Win32 error; a daemon that cannot be reached RPC_S_SERVER_UNAVAILABLE.

struct ServiceControlState {
  DWORD type = 0, state = 0, controls = 0, exitCode = 0, specificExitCode = 0, pid = 0;
  DWORD checkPoint = 0, waitHint = 0;  // of a pending start or stop
};

// The service control manager of one computer.
struct ServiceManagerRemote {
  // Null texts: none (or, in ChangeConfig, no change).
  virtual DWORD Create(const std::u16string& name, const std::u16string* display, DWORD type, DWORD start,
                       const std::u16string& imagePath, const std::u16string* account,
                       const std::u16string* password) = 0;
  // The name as the record spells it.
  virtual DWORD Exists(const std::u16string& name, std::u16string* canonical) = 0;
  virtual DWORD Start(const std::u16string& name, const std::vector<std::u16string>& args) = 0;
  // The state also with ERROR_SERVICE_NOT_ACTIVE.
  virtual DWORD Control(const std::u16string& name, DWORD control, ServiceControlState* state) = 0;
  virtual DWORD Query(const std::u16string& name, ServiceControlState* state) = 0;
  virtual DWORD ChangeConfig(const std::u16string& name, DWORD type, DWORD start, const std::u16string* imagePath,
                             const std::u16string* display, const std::u16string* account,
                             const std::u16string* password) = 0;
  virtual DWORD Delete(const std::u16string& name) = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;

 protected:
  ~ServiceManagerRemote() = default;
};

struct ServiceControlRemote {
  // The manager of a computer (null: this one), with a reference.
  virtual DWORD Connect(const char16_t* machine, ServiceManagerRemote** manager) = 0;

 protected:
  ~ServiceControlRemote() = default;
};
