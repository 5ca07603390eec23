// The registration results of every registrable class of the storage
// library. A static library drops object files nothing references, and with
// them their registering statics; a module's start-up unit reads this list,
// which keeps every registering object file in the module.
#pragma once

#include "platform/types/hresult.h"

// How many of the library's classes registered successfully.
int ReadStorageRegistrations();

// Declares the registration static of a class: its definition is
//   const HRESULT g_register<Class> = RegisterClassCreator(...);
#define DECLARE_CLASS_REGISTRATION(Class) extern const HRESULT g_register##Class
