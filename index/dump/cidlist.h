// The printing of a CID file list ("mcidx cidlist FILE").
#pragma once

#include <cstdio>

#include "platform/types/hresult.h"

// Reads the CID file list in the unsealed object-tree file at path and
// prints one line per entry on out: the key, the value and the five texts
// in double quotes (an empty slot as ""), separated by spaces. A file that
// cannot be read prints its HRESULT on err; the answer is the exit code, 0
// or 1.
int PrintCidList(const char* path, FILE* out, FILE* err = stderr);

// The same for the file's bytes; the answer is the HRESULT of the read.
HRESULT PrintCidListBytes(const unsigned char* data, unsigned long size, FILE* out);
