// What the host daemon (hostd) serves: one object, the class object of
// CLSID_HostDaemon, answers every interface below, for the processes of its
// own computer (at <root>/run/hostd.sock) and for the host daemons of others
// (over TLS). Each call knows its caller from the call context; the rules of
// each interface are written beside it. They cross processes as
// platform/rpc/interfaces.ridl describes them.
//
// Results are HRESULTs: HRESULT_FROM_WIN32 of the Win32 or network code of
// the call it stands for (S_OK for 0), or, for the secrets, the NTSTATUS.
// Lists travel as one BSTR of fields, each a count of two units (high, low)
// and its units (platform/host/hostwire.h).
#pragma once

#include "platform/com/remote.h"

inline constexpr CLSID CLSID_HostDaemon = MakeGuid("{D606B6EF-C736-4758-8CEC-9350F5BD5142}");

// The registry. HKLM (and HKCR, its Software\Classes) and HKU are read by
// every caller and written by the computer's Administrators; HKCU is a
// local caller's own hive. A key opened or created with a right to write
// is refused to any other caller (ERROR_ACCESS_DENIED), and so is creating
// a key that is not there.
COM_INTERFACE(IHostRegistryKey) : IUnknown {
  virtual HRESULT OpenKey(BSTR subKey, DWORD access, IHostRegistryKey** key) = 0;
  // A null class is none.
  virtual HRESULT CreateKey(BSTR subKey, BSTR keyClass, DWORD options, DWORD access, IHostRegistryKey** key,
                            DWORD* disposition) = 0;
  virtual HRESULT SetValue(BSTR name, DWORD type, const BYTE* data, DWORD size) = 0;
  // The data as its bytes in a BSTR (hostwire.h), size the bytes.
  virtual HRESULT QueryValue(BSTR name, DWORD* type, BSTR* data, DWORD* size) = 0;
  virtual HRESULT DeleteKey(BSTR subKey) = 0;
  virtual HRESULT DeleteValue(BSTR name) = 0;
  virtual HRESULT EnumKey(DWORD index, BSTR* name, BSTR* keyClass, ULONGLONG* written) = 0;
  virtual HRESULT EnumValue(DWORD index, BSTR* name, DWORD* type, BSTR* data, DWORD* size) = 0;
  virtual HRESULT QueryInfo(BSTR* keyClass, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values,
                            DWORD* maxValueNameLen, DWORD* maxValueLen, ULONGLONG* written) = 0;

 protected:
  ~IHostRegistryKey() = default;
};
DECLARE_IID(IHostRegistryKey, "{9368C897-603A-4238-B613-8E55C20D2CA8}");

COM_INTERFACE(IHostRegistry) : IUnknown {
  // hive: the value of HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_USERS or
  // HKEY_CURRENT_USER (local callers only).
  virtual HRESULT OpenRoot(DWORD hive, IHostRegistryKey** key) = 0;

 protected:
  ~IHostRegistry() = default;
};
DECLARE_IID(IHostRegistry, "{87AACA32-D31A-4E3A-B116-77BCE8F05A70}");

// The account table (platform/win32/accounts.h). Changes need the
// computer's Administrators; reading is for every caller; a password is
// proved only for a local caller, and a failure answers after the fixed
// delay of LogonUser. Lists: UserList gives records of (name, comment,
// flags, hidden, unix user, rid) as texts; GroupList (name, comment, rid,
// builtin); GroupMembers (name, sid, use); names lists one field a name.
COM_INTERFACE(IHostAccounts) : IUnknown {
  virtual HRESULT UserAdd(BSTR name, BSTR password, BSTR comment, DWORD flags, BOOL hidden, BSTR unixUser) = 0;
  virtual HRESULT UserDelete(BSTR name) = 0;
  virtual HRESULT UserGet(BSTR name, BSTR* record) = 0;
  virtual HRESULT UserSet(BSTR name, DWORD fields, BSTR password, BSTR comment, DWORD flags, BOOL hidden,
                          BSTR unixUser) = 0;
  virtual HRESULT UserList(BSTR* records) = 0;
  virtual HRESULT UserNameOfUid(DWORD uid, BSTR* name) = 0;
  virtual HRESULT VerifyPassword(BSTR name, BSTR password, BSTR* record) = 0;
  virtual HRESULT GroupAdd(BSTR name, BSTR comment) = 0;
  virtual HRESULT GroupDelete(BSTR name) = 0;
  virtual HRESULT GroupList(BSTR* records) = 0;
  virtual HRESULT GroupAddMembers(BSTR group, BSTR names) = 0;
  virtual HRESULT GroupDeleteMembers(BSTR group, BSTR names) = 0;
  virtual HRESULT GroupMembers(BSTR group, BSTR* records) = 0;
  virtual HRESULT RightsAdd(BSTR sid, BSTR rights) = 0;
  virtual HRESULT RightsRemove(BSTR sid, BSTR rights, BOOL all) = 0;
  virtual HRESULT RightsList(BSTR sid, BSTR* rights) = 0;
  virtual HRESULT LookupSid(BSTR sid, BSTR* domain, BSTR* name, DWORD* use) = 0;
  virtual HRESULT LookupName(BSTR name, BSTR* sid, BSTR* domain, BSTR* canonical, DWORD* use) = 0;

 protected:
  ~IHostAccounts() = default;
};
DECLARE_IID(IHostAccounts, "{D2058EF7-5368-4398-B4FB-BD810F70C130}");

// The computer's secrets: local Administrators only (STATUS_ACCESS_DENIED
// for anyone else, and for every caller of another computer). The key is
// its UTF-16 units as given; the data its bytes in a BSTR (hostwire.h).
COM_INTERFACE(IHostSecrets) : IUnknown {
  virtual HRESULT Retrieve(BSTR key, BSTR* data, DWORD* size) = 0;
  virtual HRESULT Store(BSTR key, BOOL remove, const BYTE* data, DWORD size) = 0;

 protected:
  ~IHostSecrets() = default;
};
DECLARE_IID(IHostSecrets, "{EF0EBF5E-6FE3-49D0-88C5-94499CBA372E}");

// The event log: one report, for any local caller; the strings a list.
COM_INTERFACE(IHostEventLog) : IUnknown {
  virtual HRESULT Report(BSTR source, DWORD type, DWORD category, DWORD eventId, BSTR userSid, BSTR strings,
                         const BYTE* data, DWORD size) = 0;

 protected:
  ~IHostEventLog() = default;
};
DECLARE_IID(IHostEventLog, "{F69D27A7-3DDD-4AAF-9DE6-78B96AB6D329}");

// Network messages into the spool, for every caller. A message of another
// computer is from that computer, whatever name it gives.
COM_INTERFACE(IHostMessenger) : IUnknown {
  virtual HRESULT Send(BSTR recipient, BSTR from, BSTR text) = 0;

 protected:
  ~IHostMessenger() = default;
};
DECLARE_IID(IHostMessenger, "{B2B9830B-4D8B-49BC-AAC1-3987797CE3AD}");

// The share table: read by every caller, changed by Administrators.
COM_INTERFACE(IHostShares) : IUnknown {
  virtual HRESULT ShareInfo(BSTR name, BSTR* path, DWORD* type) = 0;
  virtual HRESULT ShareAdd(BSTR name, BSTR path) = 0;
  virtual HRESULT ShareDelete(BSTR name) = 0;
  // For every caller: the computer's name and its domain-role setting
  // (platform/netapi/lmserver.h), a list of (name, kind 0 member, 1
  // controller, 2 backup, domain, primary controller).
  virtual HRESULT ServerRole(BSTR* record) = 0;

 protected:
  ~IHostShares() = default;
};
DECLARE_IID(IHostShares, "{EEE0CDE0-DEC0-4BEA-A41F-15E5D49011E4}");

// The service control manager (platform/service/winsvc.h): querying is for
// every caller, everything else for Administrators. args is a list.
COM_INTERFACE(IHostServiceManager) : IUnknown {
  virtual HRESULT Create(BSTR name, BSTR display, DWORD type, DWORD start, BSTR imagePath, BSTR account,
                         BSTR password) = 0;
  virtual HRESULT Delete(BSTR name) = 0;
  // The service's name as it was created.
  virtual HRESULT Exists(BSTR name, BSTR* canonical) = 0;
  virtual HRESULT Start(BSTR name, BSTR args) = 0;
  virtual HRESULT Control(BSTR name, DWORD control, DWORD* state, DWORD* exitCode, DWORD* specificExitCode,
                          DWORD* pid) = 0;
  virtual HRESULT Query(BSTR name, DWORD* type, DWORD* state, DWORD* controls, DWORD* exitCode,
                        DWORD* specificExitCode, DWORD* pid) = 0;
  // SERVICE_NO_CHANGE and null texts keep what is there.
  virtual HRESULT ChangeConfig(BSTR name, DWORD type, DWORD start, BSTR imagePath, BSTR display, BSTR account,
                               BSTR password) = 0;
  // Records of (name, display name, start, state, pid).
  virtual HRESULT List(BSTR* records) = 0;
  // How far a pending start or stop has come: a check point that advances
  // each second while it lasts, and the wait hint of its deadline in
  // milliseconds; both 0 when nothing is pending.
  virtual HRESULT QueryProgress(BSTR name, DWORD* checkPoint, DWORD* waitHint) = 0;

 protected:
  ~IHostServiceManager() = default;
};
DECLARE_IID(IHostServiceManager, "{AEC89236-4210-4152-B414-BB79DAA8AC89}");

// What the daemon runs: records of (pid, kind, AppID or service or class,
// account, uid), kind "service", "server" or "surrogate". For every
// caller.
COM_INTERFACE(IHostControl) : IUnknown {
  virtual HRESULT Processes(BSTR* records) = 0;
  // A surrogate of the daemon asks to stop serving, its objects released
  // for idleMs: S_OK, it may end (activation hands it out no more);
  // S_FALSE, an activation handed it out since, it goes on serving. Only
  // that surrogate process itself may ask (else E_ACCESSDENIED).
  virtual HRESULT Retire(DWORD idleMs) = 0;

 protected:
  ~IHostControl() = default;
};
DECLARE_IID(IHostControl, "{F3B4A061-CE0E-42C0-832D-AF450D443A6C}");

// The task service: named work items that run only when asked (Run); the
// trigger is kept as data and never starts one. Every call is for the
// computer's Administrators (E_ACCESSDENIED for anyone else); with the
// setting "TaskServiceDisabled" (REG_DWORD, HKLM Software\Veltra\Tarnhold) not 0 every
// call answers SCHED_E_SERVICE_NOT_INSTALLED. A missing task is
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
//
// TaskSave makes or replaces a task. A password is proved against the
// account table (LogonUser: HRESULT_FROM_WIN32(ERROR_LOGON_FAILURE)) and
// then wiped; it is never kept. A null password saves the account without
// one: such a task runs only while the account is logged on interactively
// (else Run answers HRESULT_FROM_WIN32(ERROR_LOGON_FAILURE)); an empty
// account without a password is the daemon's own, the system account. The
// trigger is the 48-byte record of ITaskTrigger.
//
// TaskRun starts the program as the account, in the working directory;
// a bare application name is looked for there and then in the system
// directory. The program must be a regular file that group and others
// cannot write (else ERROR_ACCESS_DENIED). TaskStatus gives the status
// (SCHED_S_TASK_HAS_NOT_RUN, SCHED_S_TASK_RUNNING from the moment Run is
// accepted until the program ends, then SCHED_S_TASK_READY) and the last
// exit code with its result (S_OK, or SCHED_S_TASK_HAS_NOT_RUN). TaskList
// gives records of (name, application, parameters, working directory,
// account, flags, trigger in hex, status, exit code).
inline constexpr HRESULT SCHED_S_TASK_READY = 0x00041300;
inline constexpr HRESULT SCHED_S_TASK_RUNNING = 0x00041301;
inline constexpr HRESULT SCHED_S_TASK_HAS_NOT_RUN = 0x00041303;
inline constexpr HRESULT SCHED_E_SERVICE_NOT_INSTALLED = HRESULT(0x8004130C);
inline constexpr DWORD kTaskTriggerSize = 48;

COM_INTERFACE(IHostTasks) : IUnknown {
  virtual HRESULT TaskSave(BSTR name, BSTR application, BSTR parameters, BSTR directory, BSTR account,
                           BSTR password, DWORD flags, const BYTE* trigger, DWORD size) = 0;
  virtual HRESULT TaskGet(BSTR name, BSTR* application, BSTR* parameters, BSTR* directory, BSTR* account,
                          DWORD* flags, BSTR* trigger, DWORD* size) = 0;
  virtual HRESULT TaskDelete(BSTR name) = 0;
  virtual HRESULT TaskRun(BSTR name) = 0;
  virtual HRESULT TaskStatus(BSTR name, DWORD* status, DWORD* exitCode, DWORD* exitResult) = 0;
  virtual HRESULT TaskList(BSTR* records) = 0;

 protected:
  ~IHostTasks() = default;
};
DECLARE_IID(IHostTasks, "{5C0F8B1E-3A7D-4E62-9D15-7B2C4A8E6F31}");

// The interactive log-ons modelled for this computer (a console session
// of an account, for the checks that ask whether anybody is logged on):
// each is one process of that account with INTERACTIVE in its token's
// groups. Changed by the computer's Administrators (an account that is not
// in the table gives NERR_UserNotFound), listed for every caller.
COM_INTERFACE(IHostLogons) : IUnknown {
  virtual HRESULT LogonAdd(BSTR account) = 0;
  virtual HRESULT LogonRemove(BSTR account) = 0;
  // One field a log-on: the account's name.
  virtual HRESULT LogonList(BSTR* names) = 0;
  // The processes this computer has as its daemon knows them, for every
  // local caller: records of (pid, the account's SID, its token's group
  // SIDs joined by ","). The programs the daemon started are service or
  // batch log-ons (S-1-5-6, S-1-5-3); each interactive log-on is one
  // process of its account with S-1-5-4 INTERACTIVE.
  virtual HRESULT LogonProcesses(BSTR* records) = 0;

 protected:
  ~IHostLogons() = default;
};
DECLARE_IID(IHostLogons, "{A1D6E4C2-8B3F-4C7A-9E52-0F6B3D8C2A47}");

// Log-on sessions between computers: what a connection to another
// computer's share with an account and its password (WNetAddConnection2)
// gives the process's later calls to that computer.
//
// Open and Close are for the processes of this computer: Open has the
// named computer's daemon prove the account (Accept) and keeps the token
// it hands back for the caller's process, which never sees it; the relay
// presents it with that process's later calls to the computer, which are
// then that computer's account. Close, or the end of the process, ends
// the session there (Release).
//
// Accept and Release are for the daemons of other computers: Accept
// proves an account of this computer by its password (ERROR_LOGON_FAILURE
// for a wrong password and for an unknown account alike, after the fixed
// delay of LogonUser), refuses an administrative share ("X$") to an
// account that is not one of this computer's Administrators
// (ERROR_ACCESS_DENIED), and a share that is not there
// (ERROR_BAD_NET_NAME); the token is good only when that computer
// presents it.
COM_INTERFACE(IHostSessions) : IUnknown {
  virtual HRESULT SessionOpen(BSTR computer, BSTR share, BSTR account, BSTR password) = 0;
  virtual HRESULT SessionClose(BSTR computer) = 0;
  virtual HRESULT SessionAccept(BSTR share, BSTR account, BSTR password, BSTR* token) = 0;
  virtual HRESULT SessionRelease(BSTR token) = 0;

 protected:
  ~IHostSessions() = default;
};
DECLARE_IID(IHostSessions, "{E3B7A915-4C2D-4F86-A0B1-92D65C3E7F48}");
