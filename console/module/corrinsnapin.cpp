#include "console/module/corrinsnapin.h"

#include "platform/win32/misc.h"

CCorrinSnapin::CCorrinSnapin()
    : CLibrarySession(CLSID_Corrin, CorrinModule(), LibrarySessionServices{&database_, &scheduler_, &clock_}) {}

// The task monitor calls the services: it ends before they go.
CCorrinSnapin::~CCorrinSnapin() { StopTaskMonitor(); }

HRESULT CCorrinSnapin::Initialize(IConsoleHost* host) {
  const HRESULT hr = CLibrarySession::Initialize(host);
  if (FAILED(hr)) return hr;
  // The console's main window belongs to this thread.
  savePromptHook_.Install(GetCurrentThreadId());
  // It shows the wait cursor while the console is busy.
  HWND main = nullptr;
  if (SUCCEEDED(host->GetMainWindow(&main)) && main) mainFrameHook_.Install(main);
  return S_OK;
}
