/*
 * Holds one zero-initialised atomic count that callers share by reference.
 */
#include "console/core/moduleguards.h"

std::atomic<LONG>& MainFrameHookInCalls() {
  static std::atomic<LONG> count{0};
  return count;
}
