// The work of the engine tasks: each task's run enters the section that
// every task object of the process shares, runs the task script with
// "TaskStart", creates the engine's task object through the class registry
// and makes the engine's calls of its kind, releases the engine, runs the
// script with "TaskEnd" and leaves the section. So two tasks of one process
// are never inside the engine at once.
#pragma once

#include <mutex>

#include "platform/types/hresult.h"
#include "tasks/carriers.h"

// The section the task objects of the process share.
std::mutex& TaskSection();

// The engine's calls of the task's kind with the task's parameters, the
// host its Execute received and the task itself as the engine's callback:
//   Update             UpdateTask
//   DeployAll          UpdateDeploy
//   DeployOne          UpdateDeployOne (CID, force value, level)
//   UpdateDeployAll    UpdateTask, then UpdateDeploy whatever the first gave
//   GetFilesForPackage GetFilesForPackage (package)
// The result of the call, for UpdateDeployAll the update's failure when it
// failed and else the deploy's result; the failure of the engine's
// creation when it cannot be made.
HRESULT RunEngineTask(CEngineTask* task);

// What the task library installs (carriers.h): the engine tasks' work above
// and the connection checks (checks.h).
const TaskWork& TaskLibraryWork();
