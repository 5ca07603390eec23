// The engine's task progress: the process progress entry, the progress code
// table and the routines the engine's operations report through.
#include <iterator>
#include <string>

#include "engine/progress/progress.h"
#include "engine/tasks/ansibstr.h"
#include "platform/win32/stringtable.h"
#include "storage/com/classreg.h"

namespace {

// Plain process-wide values: the engine runs one call at a time.
HINSTANCE g_textModule = nullptr;
IWProgressEntry* g_taskProgress = nullptr;
ISSTaskEx* g_currentTask = nullptr;

constexpr size_t kProgressTextBuffer = 512;

// The row of a code; the terminating row for a code the table lacks.
ProgressRow RowOf(DWORD code) {
  const ProgressRow* row = ProgressModuleTable();
  if (!row) return ProgressRow{};
  while (row->code != 0 && row->code != code) ++row;
  return *row;
}

// The engine's progress texts and the headings of its notifications.
const StringTableEntry kEngineStrings[] = {
    {IDS_OPENING_LIBRARY, "Opening library..."},
    {IDS_CHECKING_PACKAGES, "Checking for new and updated packages..."},
    {IDS_CLOSING_LIBRARY, "Closing library..."},
    {IDS_LOOKING_FOR_UPDATES, "Looking for updates..."},
    {IDS_LISTING_DOWNLOADS, "Building list of files to download..."},
    {IDS_DOWNLOADING, "Downloading files from parent..."},
    {IDS_UPDATING_LIBRARY, "Updating library..."},
    {IDS_NOTIFICATIONS_FOR, "Notifications for "},
    {IDS_GLOBAL_NOTIFICATIONS, "Global notifications: \r\n"},
    {IDS_UPDATING_CIDS, "Updating central installation directories..."},
};

}  // namespace

const ProgressRow kBuiltInProgressTable[] = {
    {PROGRESS_OPENING_LIBRARY, IDS_OPENING_LIBRARY, 2, FALSE},
    {PROGRESS_STEP_PHASE, 0, 2, TRUE},
    {PROGRESS_STEP_FILE, 0, 1, TRUE},
    {PROGRESS_STEP_BLOCK, 0, 0, TRUE},
    {PROGRESS_CHECKING_PACKAGES, IDS_CHECKING_PACKAGES, 2, FALSE},
    {PROGRESS_CLOSING_LIBRARY, IDS_CLOSING_LIBRARY, 2, FALSE},
    {PROGRESS_LOOKING_FOR_UPDATES, IDS_LOOKING_FOR_UPDATES, 1, TRUE},
    {PROGRESS_LISTING_DOWNLOADS, IDS_LISTING_DOWNLOADS, 2, FALSE},
    {PROGRESS_DOWNLOADING, IDS_DOWNLOADING, 2, FALSE},
    {PROGRESS_UPDATING_LIBRARY, IDS_UPDATING_LIBRARY, 2, FALSE},
    {PROGRESS_UPDATING_CIDS, IDS_UPDATING_CIDS, 2, FALSE},
    {0, 0, 0, FALSE},
};

void RegisterEngineStrings(HINSTANCE module) {
  Win32SetStringTable(module, kEngineStringLanguage, kEngineStrings, std::size(kEngineStrings));
}

void RemoveEngineStrings(HINSTANCE module) { Win32RemoveStringTables(module); }

void StartTaskProgress(HINSTANCE module) {
  g_textModule = module;
  if (g_taskProgress) {
    g_taskProgress->Release();
    g_taskProgress = nullptr;
  }
  IWProgressEntry* entry = nullptr;
  if (FAILED(CreateRegisteredInstance(CLSID_CWProgressEntry, IID_IWProgressEntry, reinterpret_cast<void**>(&entry))))
    return;
  g_taskProgress = entry;
  GUID id{};
  if (SUCCEEDED(CoCreateGuid(&id))) entry->SetId(&id);
}

HRESULT EndTaskProgress() {
  if (g_taskProgress) g_taskProgress->Release();
  g_taskProgress = nullptr;
  return S_OK;
}

IWProgressEntry* GetTaskProgress() { return g_taskProgress; }

void SetCurrentTask(ISSTaskEx* task) { g_currentTask = task; }

ISSTaskEx* GetCurrentTask() { return g_currentTask; }

HRESULT SetProgressText(DWORD code) {
  const ProgressRow row = RowOf(code);
  char buffer[kProgressTextBuffer] = {};
  if (row.stringId != 0 && g_taskProgress) {
    LoadStringA(g_textModule, row.stringId, buffer, int(sizeof buffer));
    g_taskProgress->SetLevelText(buffer, row.level);
  }
  if (row.step) {
    if (!g_taskProgress) return S_OK;
    const HRESULT hr = g_taskProgress->StepIt(row.level);
    if (FAILED(hr)) return hr;
  }
  if (!g_taskProgress || !g_currentTask) return S_OK;
  ComPtr<IRProgressEntry> snapshot;
  HRESULT hr = g_taskProgress->Snapshot(IID_IRProgressEntry, snapshot.PutVoid());
  if (FAILED(hr)) return hr;
  float percent = 0;
  hr = snapshot->GetTotalPercent(&percent);
  if (FAILED(hr)) return hr;
  // Only level-2 texts reach the task; the others send the percentage alone.
  BSTR text = row.level == 2 ? AnsiToBstr(buffer) : nullptr;
  hr = g_currentTask->SetProgress(text, percent);
  SysFreeString(text);
  return hr;
}

HRESULT ResetTaskProgress() { return g_taskProgress ? g_taskProgress->ResetAll() : E_FAIL; }

HRESULT ResetTaskProgressLevel(BYTE level) { return g_taskProgress ? g_taskProgress->ResetLevel(level) : E_FAIL; }
