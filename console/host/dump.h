// What "tarnhold-console --dump FILE" prints: each entry of a console file
// with its size and what it holds; a snap-in's stream as hsdump shows a
// stored object.
#pragma once

#include <string>

// 0 when the file reads, 1 when it cannot be read or is damaged (with the
// reason on standard error).
int DumpConsoleFile(const std::u16string& path);
