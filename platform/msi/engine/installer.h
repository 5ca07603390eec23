// The installer: runs a package's install or remove sequence on this
// computer (FORMAT.md tells the tables and how a run goes).
//
// A run has two passes. The first walks the sequence: it evaluates each
// step's condition, runs the immediate actions at once (they may set
// properties), and writes every change the package asks for (folders,
// files, registrations, programs, services, deferred and rollback actions
// with their data) into the script, which stays in memory. The second
// runs the script in order. When a step of the script fails, everything
// the script did so far is undone in reverse order, the package's
// rollback actions among it, and the run answers 1603. Nothing of the
// computer changes before the package has been read and checked whole.
//
// After an installation the installer keeps a record of it on this
// computer (the public properties it ran with, never a hidden one, and
// the folders it made); a removal starts from that record, so that it
// undoes what that installation did.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/msi/engine/formatting.h"

constexpr DWORD ERROR_UNKNOWN_PRODUCT = 1605;

// Where an installation's record lies: under HKLM, one key per product
// code, values "Package", "Properties" (REG_MULTI_SZ of NAME=value) and
// "Folders" (REG_MULTI_SZ of the folders it made).
inline constexpr char16_t kInstallRecordsKey[] = u"SOFTWARE\\Installer\\Products";

struct InstallRequest {
  bool remove = false;
  std::string package;                        // the package's native path
  std::vector<PropertySetting> properties;    // public properties only
  std::string log;                            // a native path, or none
  // Each error and warning message of the run as it comes, hidden values
  // already starred out.
  std::function<void(bool error, const std::string& text)> message;
  // The second pass's progress: (0, n) before its first step, then (i, n)
  // after its i-th of n; nothing for a run refused in the first pass.
  std::function<void(size_t done, size_t total)> progress;
};

// 0 on success; ERROR_INSTALL_FAILURE (1603) when the run failed and was
// rolled back, or the package was refused before anything changed;
// ERROR_INSTALL_PACKAGE_OPEN_FAILED (1619) without a package;
// ERROR_INVALID_COMMAND_LINE (1639) for a property that is not public;
// ERROR_UNKNOWN_PRODUCT (1605) for a removal of a package that is not
// installed (which then changes and says nothing).
DWORD RunInstaller(const InstallRequest& request);
