// The console module's entry points, with C linkage; the module exports
// nothing else.
#pragma once

#include "platform/com/unknwn.h"
#include "storage/com/module.h"

MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// S_FALSE while an object of the module lives, while the save-prompt hook
// is set or running, or while the main window's hook is in a call.
MODULE_EXPORT HRESULT DllCanUnloadNow();
// Writes the snap-in class with its ProgIDs and the snap-in key
// HKLM "Software\Veltra\Tarnhold\Console\SnapIns\{CLSID}" with NameString
// "Vesk Library" and the key NodeTypes holding one key per node type.
MODULE_EXPORT HRESULT DllRegisterServer();
MODULE_EXPORT HRESULT DllUnregisterServer();
