/*
 * Keeps an atomic pointer to the current error stack and falls back to one built on first use.
 */
#include "libfiles/liberrors.h"

#include <atomic>

namespace {

CErrorStack& OwnStack() {
  static CErrorStack stack;
  return stack;
}

std::atomic<CErrorStack*> g_stack{nullptr};

}  // namespace

CErrorStack& LibraryErrorStack() {
  CErrorStack* stack = g_stack.load();
  return stack ? *stack : OwnStack();
}

void SetLibraryErrorStack(CErrorStack* stack) { g_stack.store(stack); }
