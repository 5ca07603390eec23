// Manual-reset events of one owner: every event of a group shares the
// group's lock and condition, so that a thread can wait until any of them
// is set.
#pragma once

#include <condition_variable>
#include <initializer_list>
#include <mutex>

#include "platform/win32/wintypes.h"

class CManualEvent;

class CEventGroup {
 public:
  CEventGroup() = default;
  CEventGroup(const CEventGroup&) = delete;
  CEventGroup& operator=(const CEventGroup&) = delete;

 private:
  friend class CManualEvent;
  friend int WaitForAnyEvent(CEventGroup& group, std::initializer_list<const CManualEvent*> events,
                             DWORD milliseconds);
  std::mutex lock_;
  std::condition_variable changed_;
};

// Stays set until it is reset; made unset.
class CManualEvent {
 public:
  explicit CManualEvent(CEventGroup& group) : group_(group) {}
  CManualEvent(const CManualEvent&) = delete;
  CManualEvent& operator=(const CManualEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

 private:
  friend int WaitForAnyEvent(CEventGroup& group, std::initializer_list<const CManualEvent*> events,
                             DWORD milliseconds);
  CEventGroup& group_;
  bool set_ = false;  // under the group's lock
};

// Waits until one of the group's events is set, at most milliseconds
// (INFINITE: without limit): the position of the first set event in the
// list, or -1 when the time ran out.
int WaitForAnyEvent(CEventGroup& group, std::initializer_list<const CManualEvent*> events, DWORD milliseconds);
