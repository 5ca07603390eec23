// The state of a library directory as hsdump --library prints it: each
// pointer file, the current generation, the generation files present and
// whether the lock is held.
#pragma once

#include <cstdio>

#include "platform/types/hresult.h"

// Prints to out; 0 when the state was read (also when a pointer is
// damaged), 2 when the directory is not a library's.
int PrintLibraryState(const char* root, std::FILE* out);
