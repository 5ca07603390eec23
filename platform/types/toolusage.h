// The usage of a command-line tool: asked for with --help (or -h) as the
// first argument, it goes to standard output and the tool exits 0; shown
// for a usage error, it goes to standard error and the tool exits 2.
#pragma once

#include <cstdio>
#include <cstring>

inline bool AsksForHelp(int argc, char** argv) {
  return argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

// Prints text on out; answers the tool's exit status.
inline int PrintToolUsage(std::FILE* out, const char* text) {
  std::fputs(text, out);
  return out == stdout ? 0 : 2;
}
