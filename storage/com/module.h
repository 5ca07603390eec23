// What a module built on the storage library exports: C entry points only.
#pragma once

#include "platform/win32/libloader.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The module that holds an address of its own, such as one of its entry
// points: what its registration names.
inline HMODULE ModuleContaining(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCSTR>(address), &module);
  return module;
}
