// The registration export of the task library, which the scheduler service
// calls when it makes an account the account of the library's tasks, and
// the class whose registration names the task library's module.
#pragma once

#include "platform/com/com.h"

// DeployAll: HKCR\CLSID\{...}\InprocServer32 of this class names the task
// library.
inline constexpr CLSID CLSID_DeployAll = MakeGuid("{1974B752-532F-11D4-87E8-00104BB79039}");

// DllRegisterServerEx(registration flag, path of the surrogate host
// program, account name, password): with a flag of 0 it unregisters the
// task classes; otherwise it has each task class's AppID run in that
// surrogate under that account, with the password kept as the AppID's
// secret. A COM status, negative on failure.
inline constexpr char kDllRegisterServerExName[] = "DllRegisterServerEx";
using DllRegisterServerExFunction = HRESULT (*)(BOOL registerFlag, const WCHAR* surrogate, const WCHAR* account,
                                                const WCHAR* password);
