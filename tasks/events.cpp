#include "tasks/events.h"

#include <chrono>

void CManualEvent::Set() {
  std::lock_guard<std::mutex> guard(group_.lock_);
  set_ = true;
  group_.changed_.notify_all();
}

void CManualEvent::Reset() {
  std::lock_guard<std::mutex> guard(group_.lock_);
  set_ = false;
}

bool CManualEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(group_.lock_);
  return set_;
}

int WaitForAnyEvent(CEventGroup& group, std::initializer_list<const CManualEvent*> events, DWORD milliseconds) {
  std::unique_lock<std::mutex> guard(group.lock_);
  int found = -1;
  auto anySet = [&] {
    int position = 0;
    for (const CManualEvent* event : events) {
      if (event->set_) {
        found = position;
        return true;
      }
      ++position;
    }
    return false;
  };
  if (milliseconds == INFINITE) {
    group.changed_.wait(guard, anySet);
  } else {
    group.changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), anySet);
  }
  return found;
}
