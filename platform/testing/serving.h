// For the test servers that other tests start: they say where they serve
// and serve until the test closes their standard input.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace testsupport {

// "ready ENDPOINT" on standard output, then a wait until standard input ends.
inline void AnnounceAndServeUntilInputEnds(const std::string& endpoint) {
  std::printf("ready %s\n", endpoint.c_str());
  std::fflush(stdout);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace testsupport
