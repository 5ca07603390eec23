// The engine's way in for the scheduler's task objects: the class the
// task objects create through the class registry ("Lumet.Lumet") and the
// interface they call. The task library includes this alone; the engine's
// own class is in lumettasks.h.
#pragma once

#include "engine/tasks/sstaskex.h"
#include "platform/com/com.h"

inline constexpr CLSID CLSID_CLumetTasks = MakeGuid("{6FABD121-541A-11D4-87E9-00104BB79039}");

// The engine's way in for the scheduler's task objects. The three
// reporting operations (UpdateDeploy, UpdateDeployOne, UpdateTask) return
// S_OK once their final report has gone: the outcome is in the final
// record and the event log. ImportPDL and GetFilesForPackage return their
// result and report nothing.
COM_INTERFACE(ILumetTasks) : IUnknown {
  virtual HRESULT UpdateDeploy(IUnknown* host, IUnknown* library, ISSTaskEx* task) = 0;
  virtual HRESULT UpdateDeployOne(IUnknown* host, IUnknown* library, const GUID* cid, BOOL force,
                                  WORD integrityLevel, ISSTaskEx* task) = 0;
  // The update flag is accepted and not read.
  virtual HRESULT UpdateTask(IUnknown* host, IUnknown* library, IUnknown* parentOverride, LONG updateFlag,
                             WORD integrityLevel, ISSTaskEx* task) = 0;
  virtual HRESULT ImportPDL(IUnknown* host, IUnknown* library, IUnknown* definitionFile) = 0;
  virtual HRESULT GetFilesForPackage(IUnknown* host, IUnknown* library, IUnknown* parentOverride,
                                     const GUID* package) = 0;

 protected:
  ~ILumetTasks() = default;
};
DECLARE_IID(ILumetTasks, "{6FABD122-541A-11D4-87E9-00104BB79039}");
