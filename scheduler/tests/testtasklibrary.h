// The test task library: a module that exports DllRegisterServerEx as the
// task library does and keeps the arguments of every call in memory, which
// the tests read through its other two exports.
#pragma once

#include <string>
#include <vector>

#include "platform/types/hresult.h"
#include "platform/win32/wintypes.h"

struct TaskLibraryCall {
  BOOL registerFlag;
  std::u16string surrogate;
  std::u16string account;
  std::u16string password;
};

// The calls so far, oldest first.
inline constexpr char kTestTaskLibraryCalls[] = "TestTaskLibraryCalls";
using TestTaskLibraryCallsFunction = void (*)(std::vector<TaskLibraryCall>* calls);
// Forgets the calls; the next ones answer `result`.
inline constexpr char kTestTaskLibraryReset[] = "TestTaskLibraryReset";
using TestTaskLibraryResetFunction = void (*)(HRESULT result);
