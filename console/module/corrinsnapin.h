// The console module's snap-in class: the component data that the
// console host creates for "Vesk Library". It is the library session on
// the library database's files, the scheduler service of the library's
// services computer and the real clock, and it owns the save-prompt hook
// of its console and the hook on its main window.
#pragma once

#include "console/core/librarydatabase.h"
#include "console/core/librarysession.h"
#include "console/core/sessionscheduler.h"
#include "console/dialogs/mainframehook.h"
#include "console/dialogs/saveprompthook.h"

// The snap-in's class id and ProgIDs.
inline constexpr CLSID CLSID_Corrin = MakeGuid("{540F4008-3092-47BB-AD66-A9F6A668B5FD}");
inline constexpr char kCorrinProgId[] = "Corrin.Corrin.1";
inline constexpr char kCorrinVersionIndependentProgId[] = "Corrin.Corrin";

// The module's handle, as its start-up found it.
HINSTANCE CorrinModule();

class CCorrinSnapin final : public CLibrarySession {
 public:
  CCorrinSnapin();
  ~CCorrinSnapin() override;
  HRESULT Initialize(IConsoleHost* host) override;

 private:
  // The session keeps their addresses; it calls them only once it is made.
  CLibraryDatabaseFiles database_;
  CSessionScheduler scheduler_{this};
  CSystemSessionClock clock_;
  SavePromptHook savePromptHook_;
  CMainFrameHook mainFrameHook_;
};
