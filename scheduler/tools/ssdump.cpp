// Prints a job store file: its header, every job with its next run time as
// local wall-clock time, and the class of every task and schedule with the
// schedule's summary. A file that does not read prints its code and exits
// with status 1.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mobrey/registrations.h"
#include "mobrey/schedules.h"
#include "platform/com/comptr.h"
#include "scheduler/clock.h"
#include "scheduler/jobstore.h"
#include "scheduler/registrations.h"
#include "storage/com/registrations.h"
#include "storage/db/objecttree.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"

namespace {

// The initializer calls the three registration functions while this program's globals are set up,
// so they have run before main reads a file. The sum itself is not needed, hence maybe_unused.
[[maybe_unused]] const int g_classes =
    ReadStorageRegistrations() + ReadScheduleRegistrations() + ReadSchedulerRegistrations();

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: ssdump FILE\n"
               "Prints the scheduler's job store FILE (SSData.idx): the header, each job\n"
               "(id, owner, next run, indexes, result) and each task's and schedule's\n"
               "class with the schedule's summary. A file that does not read prints its\n"
               "code and exits with status 1.\n");
}

// Main prints the hexadecimal code beside these words, so a code that falls to the default can
// still be told apart.
const char* Meaning(HRESULT hr) {
  switch (hr) {
    case HS_E_DAMAGED: return "damaged data";
    case REGDB_E_CLASSNOTREG: return "a class that is not allowed";
    case HS_E_SEAL_MISMATCH: return "the seal does not match";
    default: return "not read";
  }
}

const char* KindName(DWORD type) {
  switch (type) {
    case 1: return "daily";
    case 2: return "weekly";
    case 3: return "monthly";
    case 4: return "day of week";
    default: return "unknown";
  }
}

// The class of a stored object as "{...} Name".
std::string ClassOf(IRHSNode* node) {
  CLSID clsid{};
  // Without a class id there is nothing to look up, so the text replaces id and name alike.
  if (FAILED(ReadNodeClassId(node, &clsid))) return "(no class id)";
  const AllowedClass* entry = FindAllowedClass(SchedulerClassAllowList(), clsid);
  // The id is printed even when the list has no entry for it; a null entry changes only the name.
  return GuidToString(clsid) + " " + (entry ? entry->name : "(not allowed)");
}

// Follows a path of two keys from the root: first the list, then the index in it. A task index of
// 3 is looked up as {kTaskListKey, 3}. Any failure comes back as a null pointer, which callers
// test instead of a code.
ComPtr<IRHSNode> Stored(IWHSNode* root, LONG list, DWORD index) {
  ComPtr<IRHSNode> node;
  if (FAILED(OpenNodePath(FALSE, root, IID_IRHSNode, node.PutVoid(), {list, LONG(index)}))) node.Reset();
  return node;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  // A wrong argument count exits with 2, which keeps status 1 for files that cannot be opened or
  // read and for schedules without a summary.
  if (argc != 2) {
    Usage(stderr);
    return 2;
  }
  const char* path = argv[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ssdump: %s: cannot be opened\n", path);
    return 1;
  }
  // Stream buffer iterators copy each byte as it is, white space included. The extra parentheses
  // around the first argument keep the line from being parsed as a function declaration.
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  JobStoreContent content;
  const HRESULT hr = ReadJobStore(bytes.data(), bytes.size(), SchedulerClassAllowList(), &content);
  if (FAILED(hr)) {
    std::printf("%s: 0x%08" PRIX32 " (%s)\n", path, static_cast<uint32_t>(hr), Meaning(hr));
    return 1;
  }
  std::printf("%s: sealed object-tree file, file version 1, content version 1, %zu job%s\n", path,
              content.jobs.size(), content.jobs.size() == 1 ? "" : "s");
  for (const JobRecord& job : content.jobs) {
    std::printf("job %" PRIu32 ": owner %s, next run %s, task index %" PRIu32 ", schedule index %" PRIu32
                ", result 0x%08" PRIX32 "\n",
                job.jobId, GuidToString(job.owner).c_str(), WallClockText(job.nextRun).c_str(), job.taskIndex,
                job.scheduleIndex, static_cast<uint32_t>(job.result));
  }
  // Counts the schedules that give no summary. A missing task is printed as such but does not
  // change the exit status.
  int failures = 0;
  for (const JobRecord& job : content.jobs) {
    const ComPtr<IRHSNode> task = Stored(content.root.Get(), kTaskListKey, job.taskIndex);
    // The string ClassOf returns lives until the end of the full expression, so its c_str() is
    // still valid while printf runs.
    std::printf("task %" PRIu32 ": class %s\n", job.taskIndex, task ? ClassOf(task.Get()).c_str() : "(missing)");
  }
  for (const JobRecord& job : content.jobs) {
    const ComPtr<IRHSNode> node = Stored(content.root.Get(), kScheduleListKey, job.scheduleIndex);
    std::printf("schedule %" PRIu32 ": class %s", job.scheduleIndex, node ? ClassOf(node.Get()).c_str() : "(missing)");
    ComPtr<ISSSchedule> schedule;
    DWORD type = 0, hour = 0, minute = 0;
    // A missing node gets a code of its own, so it takes the same failure branch below as an
    // object that could not be created.
    HRESULT made = node ? CreateStoredObject(node.Get(), SchedulerClassAllowList(), IID_ISSSchedule, schedule.PutVoid())
                        : HS_E_NO_CHILD;
    // GetSummary is called only after creation succeeded, since schedule holds no object
    // otherwise. Its result replaces made, so one test covers both steps.
    if (SUCCEEDED(made)) made = schedule->GetSummary(&type, &hour, &minute);
    if (SUCCEEDED(made)) {
      // Type 2 with hour 3 and minute 5 prints "type 2 (weekly) at 03:05".
      std::printf(", summary: type %" PRIu32 " (%s) at %02" PRIu32 ":%02" PRIu32 "\n", type, KindName(type), hour,
                  minute);
    } else {
      std::printf(", summary: 0x%08" PRIX32 "\n", static_cast<uint32_t>(made));
      ++failures;
    }
  }
  // A failing schedule does not end the loop: the rest are printed first, and the status tells of
  // the failure afterwards.
  return failures ? 1 : 0;
}
