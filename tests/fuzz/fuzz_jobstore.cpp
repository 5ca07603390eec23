// The scheduler's job store reader: the input as a store file, and the
// input with a seal computed for it, so that the checks behind the seal are
// reached too. A store that reads is written back, must read again as the
// same bytes, and has every stored object made.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mobrey/schedules.h"
#include "scheduler/jobstore.h"
#include "scheduler/registrations.h"
#include "storage/db/objecttree.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringdata.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

void Walk(const JobStoreContent& content) {
  std::vector<BYTE> written;
  if (FAILED(WriteJobStore(content.jobs, content.root.Get(), &written))) return;
  JobStoreContent again;
  if (FAILED(ReadJobStore(written.data(), written.size(), SchedulerClassAllowList(), &again)) ||
      again.jobs.size() != content.jobs.size())
    std::abort();
  std::vector<BYTE> rewritten;
  if (FAILED(WriteJobStore(again.jobs, again.root.Get(), &rewritten)) || rewritten != written) std::abort();
  for (const JobRecord& job : content.jobs) {
    ComPtr<IRHSNode> node;
    if (SUCCEEDED(OpenNodePath(FALSE, content.root.Get(), IID_IRHSNode, node.PutVoid(),
                               {kScheduleListKey, LONG(job.scheduleIndex)}))) {
      ComPtr<ISSSchedule> schedule;
      if (SUCCEEDED(CreateStoredObject(node.Get(), SchedulerClassAllowList(), IID_ISSSchedule, schedule.PutVoid()))) {
        DWORD type = 0, hour = 0, minute = 0;
        LONGLONG next = 0;
        schedule->GetSummary(&type, &hour, &minute);
        schedule->GetNextRunTime(LONGLONG(job.nextRun), 0, &next);
      }
    }
    if (SUCCEEDED(OpenNodePath(FALSE, content.root.Get(), IID_IRHSNode, node.PutVoid(),
                               {kTaskListKey, LONG(job.taskIndex)}))) {
      ComPtr<IUnknown> task;
      CreateStoredObject(node.Get(), SchedulerClassAllowList(), IID_IUnknown, task.PutVoid());
    }
  }
}

void ReadOne(const uint8_t* data, size_t size) {
  JobStoreContent content;
  if (SUCCEEDED(ReadJobStore(data, size, SchedulerClassAllowList(), &content))) Walk(content);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::ReadRegistrations();
  ReadSchedulerRegistrations();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOne(data, size);
  // The same bytes with the seal of all but their last 16, in place of those.
  if (size < 16) return 0;
  std::vector<uint8_t> resealed(data, data + size);
  BYTE seal[16];
  if (SUCCEEDED(DigestOf({{kObjectTreeSealConstant, sizeof kObjectTreeSealConstant}, {data, size - 16}}, seal))) {
    std::memcpy(resealed.data() + size - 16, seal, 16);
    ReadOne(resealed.data(), resealed.size());
  }
  return 0;
}
