/*
 * Reports one event by pushing it above a marker on a process-wide error stack, handing that stack
 * to the reporter and popping back to the marker.
 */
#include "scheduler/events.h"

#include "engine/report/report.h"
#include "storage/errors/errorstack.h"

namespace {

CErrorStack& SchedulerErrorStack() {
  static CErrorStack stack;
  return stack;
}

}  // namespace

DWORD SchedulerEventType(DWORD messageId) { return (messageId & 0xC0000000u) == 0x80000000u ? 2 : 1; }

void ReportSchedulerEvent(const SchedulerEvent& event) {
  CErrorStack& stack = SchedulerErrorStack();
  const bool attached = stack.IsAttached();
  if (!attached && !stack.AttachThread()) return;
  stack.PushMarker();
  stack.Push(event.hr, event.messageId, SchedulerEventType(event.messageId));
  ReportTaskEvents(&stack, &EngineMessageModuleLocator(), kEngineEventSource, kCategoryScheduler);
  stack.PopToMarker();
  // Only a thread attached by this call is detached; one that came attached keeps its place.
  if (!attached) stack.DetachThread();
}
