// The run-now procedure that the runners and the connection checks share.
#pragma once

#include <functional>
#include <string>

#include "platform/com/comptr.h"
#include "scheduler/interfaces.h"

class CLibrarySessionBase;

struct RunTaskMode {
  // The session is opened as ISSClientSession2, else as ISSClientSession.
  bool session2 = false;
  // AddJobFromStreamsEx of a second session (the re-created task is only
  // released), else AddJobFromStreams.
  bool addEx = false;
  // Ask for the library's task progress, pausing kRunNowPollMs after each
  // question, until the service reports none running.
  bool wait = false;
};

// Opens a session of the library's client id, copies the task into a
// stream of the service, hands it over as a job without a schedule and,
// when asked, waits; then the job's result. The first failure otherwise.
HRESULT RunTaskNow(ISSHost* host, const std::u16string& libraryPath, IUnknown* task, const RunTaskMode& mode);

// Makes the parameter carriers of the tasks: the class registry of this
// process (CreateLocalInstance), or what a test puts in its place (null
// puts the registry back). Process-wide.
using TaskCreator = std::function<HRESULT(REFCLSID clsid, REFIID riid, void** ppv)>;
void SetTaskCreator(TaskCreator creator);
HRESULT CreateTaskCarrier(REFCLSID clsid, REFIID riid, void** ppv);

// The scheduler's host on the session's services computer; reset first
// forgets a connection failure the session remembers. E_INVALIDARG
// without a session.
HRESULT ServicesSchedulerHost(CLibrarySessionBase* session, bool reset, ComPtr<ISSHost>* host);
