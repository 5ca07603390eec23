// Named fault points of the test builds. TARNHOLD_FAULT_POINT names one
// point ("db-tmp-written") or one reaching of it ("cid-copy-middle@3", the
// third time the process gets there); the process that reaches it kills
// itself with SIGKILL, as a crash or a power cut would stop it there.
// Only a tree built with TARNHOLD_FAULT_POINTS has them: elsewhere
// FAULT_POINT expands to nothing.
#pragma once

#if defined(TARNHOLD_FAULT_POINTS)

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tarnhold_faults {

// True when the switch names this point at this reaching (1 is the first).
inline bool Wanted(const char* name, long reaching) {
  const char* wanted = std::getenv("TARNHOLD_FAULT_POINT");
  if (!wanted) return false;
  const size_t length = std::strlen(name);
  if (std::strncmp(wanted, name, length) != 0) return false;
  if (wanted[length] == '\0') return reaching == 1;
  if (wanted[length] != '@') return false;
  char* end = nullptr;
  const long at = std::strtol(wanted + length + 1, &end, 10);
  return end && *end == '\0' && at == reaching;
}

inline void Reach(const char* name, std::atomic<long>& reached) {
  if (!Wanted(name, ++reached)) return;
  static const char said[] = "fault point reached\n";
  (void)!write(2, said, sizeof said - 1);
  kill(getpid(), SIGKILL);
  _exit(137);
}

}  // namespace tarnhold_faults

#define FAULT_POINT(name)                           \
  do {                                              \
    static std::atomic<long> tarnhold_reached_{0};  \
    ::tarnhold_faults::Reach(name, tarnhold_reached_); \
  } while (0)

#else

#define FAULT_POINT(name) \
  do {                    \
  } while (0)

#endif
