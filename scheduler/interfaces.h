// The interfaces of the scheduler service that its clients reach: the host
// object, the client sessions, the list of running tasks and the account
// store, with the answers they give. Slots are in the order given here; every operation
// answers an HRESULT.
#pragma once

#include "mobrey/schedules.h"
#include "platform/com/com.h"
#include "tasks/taskinterfaces.h"

// The host class "Quorm.Scheduler": one object, shared by the service and
// every client.
inline constexpr CLSID CLSID_QuormScheduler = MakeGuid("{FDC24079-E471-482B-A18D-991FB37B46F1}");
inline constexpr char kSchedulerProgId[] = "Quorm.Scheduler";
// The name of the scheduler's service.
inline constexpr char kSchedulerServiceName[] = "QuormScheduler";

// The namespace of the client ids that library clients make from their
// library's path (MakeLibraryClientId), and the id that clients without a
// library of their own use.
inline constexpr GUID kLibraryClientId = MakeGuid("{68F29BD0-6E1D-479F-B531-D2BACA5FF35E}");

// What the host and the sessions answer.
constexpr HRESULT SS_E_NOT_INITIALISED = MakeHr(0x80040B00u);  // the job store did not load
constexpr HRESULT SS_E_SUSPEND_FAILED = MakeHr(0x80040B07u);
constexpr HRESULT SS_E_RESUME_FAILED = MakeHr(0x80040B08u);
constexpr HRESULT SS_S_NO_CHANGE = MakeHr(0x00040B09u);  // Start when started, Resume when not suspended
constexpr HRESULT SS_S_SUSPENDED = MakeHr(0x00040B0Fu);
constexpr HRESULT SS_S_RESUMED = MakeHr(0x00040B10u);
constexpr HRESULT SS_S_STARTED = MakeHr(0x00040B12u);
// The library account could not be proved: it does not log on with its
// password, or it is no member of "Administrators".
constexpr HRESULT SS_E_ACCOUNT_NOT_VERIFIED = MakeHr(0x80040B19u);
// A session holds as many streams as it may (a full stream answers
// STG_E_MEDIUMFULL).
constexpr HRESULT STG_E_TOOMANYOPENFILES = MakeHr(0x80030004u);

COM_INTERFACE(ISSHost) : IUnknown {
  // Starts the timer, queue and monitor threads: SS_S_STARTED, or
  // SS_S_NO_CHANGE when they run already.
  virtual HRESULT Start() = 0;
  // Holds the threads at their next step: SS_S_SUSPENDED.
  virtual HRESULT Suspend() = 0;
  // SS_S_RESUMED, or SS_S_NO_CHANGE when not suspended.
  virtual HRESULT Resume() = 0;
  // Resumes when suspended, ends the threads and saves the store.
  virtual HRESULT Stop() = 0;
  // A new session for the client id, asked for riid.
  virtual HRESULT OpenClientSession(REFIID riid, void** session, GUID clientId) = 0;

 protected:
  ~ISSHost() = default;
};
DECLARE_IID(ISSHost, "{1503EF41-0589-11D4-818C-00500445A916}");

// One client's jobs. Every call answers SS_E_NOT_INITIALISED while the job
// store is not loaded.
COM_INTERFACE(ISSClientSession) : IUnknown {
  // In this process only: a job of the task, run at the schedule's times
  // (a null schedule runs it at once and stores nothing). reserved is not
  // used.
  virtual HRESULT AddJob(ISSTask* task, ISSSchedule* schedule, IUnknown* reserved, REFIID riid, void** job) = 0;
  // Removes this client's job with that id: E_INVALIDARG for 0 and for an
  // id this client has no job of.
  virtual HRESULT RemoveJob(LONG jobId) = 0;
  // An IKoJobEnum over a snapshot of this client's jobs.
  virtual HRESULT EnumJobs(REFIID riid, void** jobs) = 0;
  // A new, empty memory stream of this session inside the service, which
  // takes bytes (Write and the typed writes, not WriteObject): at most the
  // setting "MaxJobStreamBytes" (STG_E_MEDIUMFULL), and at most 16 streams
  // of a session not yet handed to AddJobFromStreams
  // (STG_E_TOOMANYOPENFILES).
  virtual HRESULT CreateStream(REFIID riid, void** stream) = 0;
  // Reads one task object from the first stream and, when one is given, one
  // schedule object from the second (the bytes after each are not read),
  // then adds the job as AddJob does. The streams must be this session's;
  // each is used once. E_UNEXPECTED without a task stream.
  virtual HRESULT AddJobFromStreams(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid, void** job) = 0;

 protected:
  ~ISSClientSession() = default;
};
DECLARE_IID(ISSClientSession, "{7B93AE12-FFE3-11D3-8181-00500445A916}");

COM_INTERFACE(ISSClientSession2) : ISSClientSession {
  // A new ISSAccountManager of the service's account store, which demands
  // packet privacy of the callers of its first four calls.
  virtual HRESULT GetAccountManager(REFIID riid, void** manager) = 0;
  // An IKoRunningTaskList: a snapshot of the running tasks.
  virtual HRESULT GetRunningTasks(REFIID riid, void** tasks) = 0;
  // E_INVALIDARG without both outputs. With a null path: S_OK while any
  // task runs, else S_FALSE. With a path: S_OK with the text and percentage
  // of the running task of that library (compared without case, a trailing
  // backslash ignored), S_FALSE with no text and 0 when no task of that
  // library runs.
  virtual HRESULT GetTaskProgress(BSTR libraryPath, BSTR* text, float* percent) = 0;
  // S_OK when a running task with that id was dropped from the list,
  // S_FALSE when none has it.
  virtual HRESULT RemoveRunningTask(const GUID* taskId) = 0;
  // As AddJobFromStreams; *task receives, for a job run at once, the task
  // as it runs in its surrogate, and null otherwise.
  virtual HRESULT AddJobFromStreamsEx(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid, void** job,
                                      ISSTask** task) = 0;

 protected:
  ~ISSClientSession2() = default;
};
DECLARE_IID(ISSClientSession2, "{AB6956E3-70E6-4F9A-80DE-60F3337ACF78}");

COM_INTERFACE(ISSClientSession3) : ISSClientSession2 {
  // Makes a stored account the account of the library's tasks: read
  // inside the service (the password never leaves it), created as a local
  // account when createUser is not 0 (E_INVALIDARG for an empty password,
  // and nothing is made), proved (SS_E_ACCOUNT_NOT_VERIFIED), then handed
  // to the task library's DllRegisterServerEx, whose status it answers.
  // E_INVALIDARG for an unknown id.
  virtual HRESULT SetLibraryAccount(LONG accountId, LONG createUser) = 0;

 protected:
  ~ISSClientSession3() = default;
};
DECLARE_IID(ISSClientSession3, "{3DDEC9D3-244C-4D2C-9517-755A3389E6DB}");

// The running tasks as they were when the list was made.
COM_INTERFACE(IKoRunningTaskList) : IUnknown {
  virtual HRESULT Count(LONG* count) = 0;
  // The task at index (from 0): its id in braced form, its library path
  // (null when it has none), its state (RunningTaskState, 0 when it could
  // not be read), the result of its run, its status text and percentage,
  // and the tick count at its end. E_INVALIDARG for an index out of range.
  // Every output is optional.
  virtual HRESULT Item(LONG index, BSTR* taskId, BSTR* library, LONG* state, LONG* result, BSTR* text,
                       float* percent, LONG* endTime) = 0;

 protected:
  ~IKoRunningTaskList() = default;
};
DECLARE_IID(IKoRunningTaskList, "{ED3C989C-AB5A-49BD-B4AD-3BD0FEA0463D}");

// The service's account store: each account a user name and a password
// under an id of 1 or more. No password ever leaves the service.
//
// The first four calls refuse a caller below RPC_C_AUTHN_LEVEL_PKT_PRIVACY
// (and a call without a caller) with E_ACCESSDENIED, before anything else.
// A user name or password of more than 255 characters, or holding a NUL,
// gives E_INVALIDARG; so does an id that no account has.
COM_INTERFACE(ISSAccountManager) : IUnknown {
  // Stores a new account under the lowest unused id, which *id receives.
  virtual HRESULT AddAccount(BSTR userName, BSTR password, LONG* id) = 0;
  // Replaces the account's user name and, unless password is null, its
  // password; a null password keeps the stored one.
  virtual HRESULT SetAccount(BSTR userName, BSTR password, LONG id) = 0;
  // The account's user name; *password, when given, is always null.
  virtual HRESULT GetAccount(LONG id, BSTR* userName, BSTR* password) = 0;
  virtual HRESULT RemoveAccount(LONG id) = 0;
  // One log-on to the share with the account, cancelled afterwards: S_OK
  // when the share was reached, S_FALSE when not, each with a text for the
  // user that never holds the password. E_POINTER without *message.
  virtual HRESULT TestShareAccess(BSTR userName, BSTR password, BSTR share, BSTR* message) = 0;

 protected:
  ~ISSAccountManager() = default;
};
DECLARE_IID(ISSAccountManager, "{E7BE7498-3A2D-4F40-ADBC-8B8DEB585879}");

// The passwords of a library's web parents, asked of the account manager:
// the console hands a typed password to the services computer, which keeps
// it in its own secrets store under the name the engine reads
// ("Tarnhold:Parent:<normalised library path>:<slot>:<web|proxy>"). There
// is no call that reads one back. Like the account store it refuses a
// caller below RPC_C_AUTHN_LEVEL_PKT_PRIVACY with E_ACCESSDENIED.
enum SSParentSecretKind : LONG { kSSParentWebPassword = 0, kSSParentProxyPassword = 1 };
COM_INTERFACE(ISSParentSecrets) : IUnknown {
  // Slot 1 (primary) or 2 (secondary), kind web or proxy; an empty or null
  // password deletes the secret. E_INVALIDARG for another slot or kind, an
  // empty library path, or a password of more than 255 characters.
  virtual HRESULT SetParentPassword(BSTR libraryPath, LONG slot, LONG kind, BSTR password) = 0;

 protected:
  ~ISSParentSecrets() = default;
};
DECLARE_IID(ISSParentSecrets, "{960D79C9-9F1F-4067-B3B1-5CC8C7A7A1BF}");
