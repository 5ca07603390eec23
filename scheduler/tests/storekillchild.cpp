// The child of the kill test: opens the store in DIR and adds jobs one after
// the other until it is killed, job n with the next run time 1000 + n,
// printing "ready" once the store is open and "added n" after each add.
#include <cstdio>
#include <cstring>

#include "mobrey/registrations.h"
#include "scheduler/registrations.h"
#include "scheduler/tests/storetest.h"

namespace {
[[maybe_unused]] const int g_classes =
    ReadStorageRegistrations() + ReadScheduleRegistrations() + ReadSchedulerRegistrations();
}

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: storekillchild DIR\nAdds jobs to the store in DIR until it is killed.\n");
    return argc == 2 ? 0 : 2;
  }
  CSSJobStore store(argv[1]);
  if (FAILED(store.Initialise())) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (LONGLONG n = 1;; ++n) {
    JobRecord record;
    const HRESULT hr =
        store.StoreJobObjects(schedtest::kOwner, 1000 + n, schedtest::NewTask().Get(), schedtest::Daily().Get(), &record);
    if (FAILED(hr)) return 1;
    std::printf("added %lld\n", static_cast<long long>(n));
    std::fflush(stdout);
  }
}
