// The update command of the configuration tool: a library downloads its
// updates from its parent at once, through the scheduler service of its
// services computer. First the log-in to the primary parent is checked (a
// connection check run at once), then the Update task runs at once, and
// the tool follows its progress until it ends or the wait runs out.
#pragma once

#include <functional>

#include "platform/com/comptr.h"
#include "scheduler/interfaces.h"
#include "tool/config/location.h"
#include "tool/config/messages.h"

// How long the tool waits for the update, in seconds: HKLM
// "Software\Veltra\Tarnhold" "UpdateWaitTimeout" (a DWORD; missing, 0 or
// of another type: kDefaultUpdateWaitSeconds).
constexpr DWORD kDefaultUpdateWaitSeconds = 21600;
DWORD UpdateWaitSecondsSetting();

// The file the parent check reads, and the level of the update (the
// library's own setting).
inline constexpr char kParentCheckFile[] = "/index/db.inf";
constexpr WORD kUpdateIntegrityLevel = 3;
// The library setting (a 16-bit value of the database's root) that the
// update flag comes from: automatic dial-up, 0 when missing.
constexpr LONG kDialUpSettingKey = 8;

// The connection check of the library's primary parent, filled from the
// database as the engine reads the parent: its web or path address, its
// account, port 80, the proxy mode, the proxy and its account, and the
// configuration script. S_FALSE, and no task, for a parent that is neither
// on a path nor a website. The passwords are the settings' own, else the
// secrets store's (only on the services computer).
HRESULT MakeParentCheck(IUnknown* root, const LibraryLocation& library, ComPtr<IUnknown>* task);
// The Update task of the library: the update flag from the dial-up
// setting, level 3.
HRESULT MakeUpdateTask(IUnknown* root, const LibraryLocation& library, ComPtr<IUnknown>* task);
// Both, from the library's database read as any reader does (no check
// for a parent without one).
HRESULT MakeUpdateTasks(const LibraryLocation& library, const CMessages& messages, ComPtr<IUnknown>* check,
                        ComPtr<IUnknown>* update);

struct UpdateOptions {
  // The scheduler of the services computer; null: the scheduler's class on
  // that computer.
  std::function<HRESULT(const LibraryLocation& library, ISSHost** host)> connect;
  DWORD pollMilliseconds = 1000;
  // 0: UpdateWaitSecondsSetting().
  DWORD waitSeconds = 0;
};

// The whole command, with its messages (104 to 106, 16, 203, 14, 15, 13,
// and 3 at its end); answers the exit status, 0 when the update ran to its
// end.
int RunUpdateCommand(const LibraryLocation& library, const CMessages& messages, const UpdateOptions& options = {});
