// What a module built on the storage library exports: C entry points only.
#pragma once

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
