/*
 * Keeps one counter per module, made on first use, with an event that follows the steps between 0
 * and 1.
 */
#include "console/framework/opensheets.h"

#include <atomic>
#include <mutex>

#include "tasks/events.h"

namespace {

struct SheetCounter {
  SheetCounter() { noneOpen.Set(); }
  std::atomic<LONG> value{0};
  CEventGroup group;
  CManualEvent noneOpen{group};
  std::mutex lock;  // the call
  std::function<void()> onNoneOpen;
};

SheetCounter& TheCount() {
  // Never deleted, so a sheet destroyed during static teardown still finds it.
  static auto* count = new SheetCounter;
  return *count;
}

}  // namespace

void OpenSheetCount::Raise() {
  SheetCounter& count = TheCount();
  // Only the step from 0 to 1 resets the event; further sheets find it reset.
  if (++count.value == 1) count.noneOpen.Reset();
}

void OpenSheetCount::Lower() {
  SheetCounter& count = TheCount();
  if (--count.value != 0) return;
  count.noneOpen.Set();
  std::function<void()> call;
  {
    // The call is copied under the lock and run outside it, so it may itself use SetOnNoneOpen
    // without deadlocking.
    std::lock_guard<std::mutex> guard(count.lock);
    call = count.onNoneOpen;
  }
  if (call) call();
}

LONG OpenSheetCount::Count() { return TheCount().value.load(); }

bool OpenSheetCount::NoneOpen() {
  SheetCounter& count = TheCount();
  return WaitForAnyEvent(count.group, {&count.noneOpen}, 0) == 0;
}

void OpenSheetCount::SetOnNoneOpen(std::function<void()> call) {
  SheetCounter& count = TheCount();
  std::lock_guard<std::mutex> guard(count.lock);
  count.onNoneOpen = std::move(call);
}
