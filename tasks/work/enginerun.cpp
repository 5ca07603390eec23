#include "tasks/work/enginerun.h"

#include "engine/tasks/ilumettasks.h"
#include "platform/com/comptr.h"
#include "tasks/work/checks.h"
#include "tasks/work/scripthook.h"

namespace {

HRESULT CallEngine(CEngineTask* task) {
  ComPtr<ILumetTasks> engine;
  HRESULT hr = CoCreateInstance(CLSID_CLumetTasks, nullptr, CLSCTX_INPROC_SERVER, IID_ILumetTasks, engine.PutVoid());
  if (FAILED(hr)) return hr;
  const ComPtr<IUnknown> host = task->Host();
  const ComPtr<IUnknown> library = task->Library();
  const ComPtr<IUnknown> parent = task->ParentOverride();
  ISSTaskEx* self = task;
  const WORD level = task->Level();
  switch (task->Kind()) {
    case EngineTaskKind::Update:
      hr = engine->UpdateTask(host.Get(), library.Get(), parent.Get(), task->UpdateFlag(), level, self);
      break;
    case EngineTaskKind::DeployAll:
      hr = engine->UpdateDeploy(host.Get(), library.Get(), self);
      break;
    case EngineTaskKind::DeployOne: {
      const GUID cid = task->Cid();
      hr = engine->UpdateDeployOne(host.Get(), library.Get(), &cid, BOOL(task->Force()), level, self);
      break;
    }
    case EngineTaskKind::UpdateDeployAll: {
      const HRESULT updated =
          engine->UpdateTask(host.Get(), library.Get(), parent.Get(), task->UpdateFlag(), level, self);
      hr = engine->UpdateDeploy(host.Get(), library.Get(), self);
      if (FAILED(updated)) hr = updated;
      break;
    }
    case EngineTaskKind::GetFilesForPackage: {
      const GUID package = task->Package();
      hr = engine->GetFilesForPackage(host.Get(), library.Get(), parent.Get(), &package);
      break;
    }
  }
  return hr;
}

const TaskWork kWork = {RunEngineTask, RunConnectionCheck};

}  // namespace

std::mutex& TaskSection() {
  static std::mutex section;
  return section;
}

HRESULT RunEngineTask(CEngineTask* task) {
  if (!task) return E_INVALIDARG;
  std::lock_guard<std::mutex> section(TaskSection());
  const std::u16string library = task->LibraryPathText();
  const char* progId = task->Class().progId;
  RunTaskScript(kTaskScriptStart, progId, library);
  // The engine is released inside: before the script's end.
  const HRESULT hr = CallEngine(task);
  RunTaskScript(kTaskScriptEnd, progId, library);
  return hr;
}

const TaskWork& TaskLibraryWork() { return kWork; }
