// The state of a library directory as hsdump --library prints it: each
// pointer file, the current generation, the generation files present and
// whether the lock is held. For an http:// or https:// root, read through
// the web parent: the pointer files and the current generation.
#pragma once

#include <cstdio>

#include "platform/types/hresult.h"

// Prints to out; 0 when the state was read (also when a pointer is
// damaged), 2 when the directory is not a library's.
int PrintLibraryState(const char* root, std::FILE* out);
