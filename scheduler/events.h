// The scheduler service's events: each becomes one record of the reporting
// thread, which the engine's reporter hands to the alert senders under the
// category "Scheduler", as a task's records are.
#pragma once

#include <functional>

#include "platform/types/hresult.h"
#include "platform/win32/wintypes.h"

constexpr DWORD EV_SCHED_TIMER_END = 0x40000B0Bu;    // the store could not be saved as the timer ended
constexpr DWORD EV_SCHED_TASK_FAILED = 0x80000B0Cu;  // a task's Execute failed
constexpr DWORD EV_SCHED_LOAD_TASK = 0x40000B0Du;
constexpr DWORD EV_SCHED_LOAD_SCHEDULE = 0x40000B0Eu;
constexpr DWORD EV_SCHED_START = 0x40000B13u;
constexpr DWORD EV_SCHED_STORE_JOB = 0x40000B16u;    // a job's next run time could not be stored
constexpr DWORD EV_SCHED_JOBS_MISSING = 0x80000B1Du;

constexpr WORD kCategoryScheduler = 3;

struct SchedulerEvent {
  DWORD messageId;
  HRESULT hr;
};

// The record type of an event: a warning (2) for the ids of warning
// severity (0x8...), an error (1) for the others.
DWORD SchedulerEventType(DWORD messageId);

// Where the service's events go.
using SchedulerEventSink = std::function<void(const SchedulerEvent&)>;

// The service's own sink: the event as the only record of the calling
// thread, reported by ReportTaskEvents under "Vesk Library" and the
// category "Scheduler", then taken off again.
void ReportSchedulerEvent(const SchedulerEvent& event);
