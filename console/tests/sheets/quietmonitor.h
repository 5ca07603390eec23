// The sheet tests' sessions run without the task monitor: its thread polls
// the fake scheduler and would take the answers a test scripts for the
// session's own running-task questions, and refresh the views from its
// own thread meanwhile.
#pragma once

#include <gtest/gtest.h>

#include "console/core/librarysession.h"
#include "platform/registry/registry.h"

inline void DisableTaskMonitor() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(kTarnholdKey), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD disabled = 1;
  RegSetValueExW(key, reinterpret_cast<LPCWSTR>(kDisableTaskMonitoring), 0, REG_DWORD,
                 reinterpret_cast<const BYTE*>(&disabled), sizeof disabled);
  RegCloseKey(key);
}
