// What the console and the administration tool's stand-in see of the hub
// export library libDrellin.so: the exporter's base with its four virtual
// slots, the library's two C entry points, and the names the library
// shares with the administration tool.
#pragma once

#include <cstdint>

#include "platform/types/types.h"

// The product slot of a CID. Slots 1 to 4 are kept in the settings file;
// the console fills 1 (Windows NT on Intel), 2 (Windows NT on Alpha) and
// 3 (Windows 95).
enum PLIM_PRODUCTS : int32_t {
  PLIM_PRODUCT_NONE = 0,
  PLIM_PRODUCT_NT_INTEL = 1,
  PLIM_PRODUCT_NT_ALPHA = 2,
  PLIM_PRODUCT_WIN95 = 3,
  PLIM_PRODUCT_SLOT4 = 4,
};

// The exporter, as the console holds it. The slots keep this order.
class PlimHubExpBase {
 public:
  // Adds a hub: its path ("\\server\share", required), then the CIDs of
  // slots 3, 1 and 2 in this order and a description (each may be null).
  // The number of hubs now held; 0 when the path is null or memory ran
  // out, and nothing is added then.
  virtual int Add(const WCHAR* hubPath, const WCHAR* cidSlot3, const WCHAR* cidSlot1, const WCHAR* cidSlot2,
                  const WCHAR* description) = 0;
  // Merges the hubs held into the settings file; true when it did (the
  // hubs are dropped then), false with no hub, without the lock or when the
  // file could not be written (the hubs stay held).
  virtual bool Save() = 0;
  // Starts the administration tool; true when its process started.
  virtual bool StartAdminTool() = 0;
  virtual ~PlimHubExpBase() = default;
};

// The C entry points: a new exporter (null when memory runs out), and its end.
extern "C" {
using CreatePlimHubExpProc = PlimHubExpBase* (*)();
using DeletePlimHubExpProc = void (*)(PlimHubExpBase* exporter);
}
inline constexpr char kCreatePlimHubExp[] = "CreatePlimHubExp";
inline constexpr char kDeletePlimHubExp[] = "DeletePlimHubExp";
// The library's file, which lies in the folder of the console module.
inline constexpr char kDrellinFileName[] = "libDrellin.so";

// What the library and the administration tool share: the settings file
// (named without a folder, so it lies in the Windows directory), the mutex
// that guards it, and the tool's program.
inline constexpr char16_t kPlimSettingsFile[] = u"PlimAdmin.INI";
inline constexpr char16_t kPlimLockName[] = u"Pbd2_0Arz1ZuQw";
inline constexpr char16_t kPlimProgramName[] = u"PlimAdmin.EXE";
inline constexpr DWORD kPlimLockTimeoutMs = 120000;
