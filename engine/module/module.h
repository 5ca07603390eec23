// The engine module's entry points.
#pragma once

#include "platform/com/unknwn.h"
#include "storage/com/module.h"

MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
MODULE_EXPORT HRESULT DllCanUnloadNow();
MODULE_EXPORT HRESULT DllRegisterServer();
MODULE_EXPORT HRESULT DllUnregisterServer();
// install FALSE does nothing; TRUE makes the command line the surrogate
// setting of the task class's AppID (an empty one selects the default).
MODULE_EXPORT HRESULT DllInstall(BOOL install, const WCHAR* commandLine);

// The module handle kept at start-up: the module's base address.
void* EngineModuleHandle();
