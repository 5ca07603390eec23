// The scheduler's job store under load: the rate of AddJobFromStreams (each
// job a stand-in task and a daily schedule, each add one save of the
// store), and the time of one save of a store of 10 000 jobs beside cp and
// sync of a file of the same size.
//   schedbench [--adds N] [--jobs N] SCRATCH
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mobrey/registrations.h"
#include "mobrey/schedules.h"
#include "platform/com/comptr.h"
#include "scheduler/client/libraryclient.h"
#include "scheduler/host.h"
#include "scheduler/registrations.h"
#include "scheduler/standintask.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/nodes/node.h"
#include "storage/streams/streams.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The library letter repeats after 26 tasks: i = 1 and i = 27 both give \\SERVER\LibraryB.
ComPtr<CSSStandInTask> Task(int i) {
  auto task = ComPtr<CSSStandInTask>::Adopt(new CSSStandInTask);
  const std::u16string library = u"\\\\SERVER\\Library" + std::u16string(1, char16_t(u'A' + i % 26));
  task->SetLibraryPath(library.c_str());
  return task;
}

// The schedule's two values step like a clock, one minute for each i: 135 gives 2 and 15, and 1440
// wraps round to 0 and 0.
ComPtr<IUnknown> Daily(int i) {
  ComPtr<ISSScheduleValues> schedule;
  CreateRegisteredInstance(CLSID_CSSDailySchedule, IID_ISSScheduleValues, schedule.PutVoid());
  const DWORD values[] = {DWORD(i / 60 % 24), DWORD(i % 60)};
  schedule->SetValues(2, values);
  ComPtr<IUnknown> unknown;
  schedule.As(&unknown);
  return unknown;
}

// Both objects are written in full to streams made by the session before the job is added from
// them. The first failure skips the remaining steps and is the result. The returned job pointer is
// only held until the function ends.
HRESULT AddFromStreams(ISSClientSession* session, IUnknown* task, IUnknown* schedule) {
  ComPtr<IoutStream> taskStream, scheduleStream;
  HRESULT hr = session->CreateStream(IID_IoutStream, taskStream.PutVoid());
  if (SUCCEEDED(hr)) hr = session->CreateStream(IID_IoutStream, scheduleStream.PutVoid());
  if (SUCCEEDED(hr)) hr = CopyObjectToServiceStream(task, taskStream.Get());
  if (SUCCEEDED(hr)) hr = CopyObjectToServiceStream(schedule, scheduleStream.Get());
  ComPtr<IKoJob> job;
  if (SUCCEEDED(hr)) hr = session->AddJobFromStreams(taskStream.Get(), scheduleStream.Get(), IID_IKoJob, job.PutVoid());
  return hr;
}

// A store file of n jobs, written in one go.
HRESULT WriteStoreOf(int n, const std::string& file) {
  ComPtr<IWHSNode> root, tasks, schedules;
  HRESULT hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, root.PutVoid());
  // The tasks and the schedules go into two separate lists below the root; a job record refers to
  // its entry in each by number.
  if (SUCCEEDED(hr)) hr = root->CreateChild(kTaskListKey, IID_IWHSNode, tasks.PutVoid());
  if (SUCCEEDED(hr)) hr = root->CreateChild(kScheduleListKey, IID_IWHSNode, schedules.PutVoid());
  std::vector<JobRecord> jobs;
  // A failure in one round ends the loop through hr, and the check after WriteJobStore then
  // returns before any file is created.
  for (int i = 0; SUCCEEDED(hr) && i < n; ++i) {
    JobRecord record;
    // Each job gets its own run time, one higher than that of the job before it.
    record.nextRun = DWORD(1799051400 + i);
    record.owner = kLibraryClientId;
    // One number serves as job id, task index and schedule index. It has to match the key i + 1
    // under which the two child nodes are created below, so the first job, i = 0, uses 1
    // throughout.
    record.jobId = record.taskIndex = record.scheduleIndex = DWORD(i + 1);
    jobs.push_back(record);
    ComPtr<IWHSNode> taskNode, scheduleNode;
    ComPtr<IHSStorable> schedule;
    hr = tasks->CreateChild(LONG(i + 1), IID_IWHSNode, taskNode.PutVoid());
    if (SUCCEEDED(hr)) hr = Task(i)->SaveWithClassId(taskNode.Get());
    if (SUCCEEDED(hr)) hr = schedules->CreateChild(LONG(i + 1), IID_IWHSNode, scheduleNode.PutVoid());
    if (SUCCEEDED(hr)) hr = Daily(i)->QueryInterface(IID_IHSStorable, schedule.PutVoid());
    if (SUCCEEDED(hr)) hr = schedule->SaveWithClassId(scheduleNode.Get());
  }
  std::vector<BYTE> bytes;
  if (SUCCEEDED(hr)) hr = WriteJobStore(jobs, root.Get(), &bytes);
  if (FAILED(hr)) return hr;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return E_FAIL;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // The file is closed even after a short write, since fclose is evaluated first, and an error
  // while it flushes the last bytes counts as a failure too.
  return std::fclose(out) == 0 && written ? S_OK : E_FAIL;
}

int Usage() {
  std::fprintf(stderr, "usage: schedbench [--adds N] [--jobs N] SCRATCH\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The registrations are read before anything else because Daily and WriteStoreOf create their
  // objects by class id through CreateRegisteredInstance.
  ReadStorageRegistrations();
  ReadScheduleRegistrations();
  ReadSchedulerRegistrations();
  int adds = 1000, stored = 10000;
  std::string scratch;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::printf("usage: schedbench [--adds N] [--jobs N] SCRATCH\n");
      return 0;
    }
    // An option without its value matches no branch and ends in Usage, as it starts with a dash.
    // Text that is not a number becomes 0 in atoi and is refused after the loop.
    if (a == "--adds" && i + 1 < argc) {
      adds = std::atoi(argv[++i]);
    } else if (a == "--jobs" && i + 1 < argc) {
      stored = std::atoi(argv[++i]);
    } else if (scratch.empty() && a[0] != '-') {
      scratch = a;
    } else {
      return Usage();
    }
  }
  if (scratch.empty() || adds <= 0 || stored <= 0) return Usage();
  // Only this subdirectory is emptied, not the scratch directory itself, so the adds start without
  // jobs left by an earlier run that stopped halfway.
  const std::string root = scratch + "/schedbench-root";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("TARNHOLD_ROOT", root.c_str(), 1);

  // The adds, each saved at once.
  {
    // The block ends the life of the session and then of the host before the second measurement
    // begins.
    SchedulerOptions options;
    options.storeDirectory = root + "/adds";
    options.events = [](const SchedulerEvent&) {};
    auto host = ComPtr<CSSSchedulerService>::Adopt(new CSSSchedulerService(std::move(options)));
    if (FAILED(host->Initialise())) return 1;
    ComPtr<ISSClientSession2> session;
    if (FAILED(host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), kLibraryClientId))) return 1;
    const auto start = Clock::now();
    // The timed loop includes making each task and schedule and copying them through the streams,
    // so the rate is that of the whole add and not of the save alone.
    for (int i = 0; i < adds; ++i) {
      // The temporary pointers from Task and Daily live until the end of this statement, which
      // keeps the raw pointers valid during the call. The cast names the one base through which
      // the task is passed as IUnknown.
      const HRESULT hr = AddFromStreams(session.Get(), static_cast<ISSTask*>(Task(i).Get()), Daily(i).Get());
      if (FAILED(hr)) {
        std::fprintf(stderr, "schedbench: add %d failed: 0x%08X\n", i, unsigned(hr));
        return 1;
      }
    }
    const double seconds = Seconds(start);
    std::printf("AddJobFromStreams: %d jobs in %.2f s, %.0f jobs/s (each add saves the store)\n", adds, seconds,
                adds / seconds);
  }

  // One save of a large store, beside cp and sync of a file of its size.
  const std::string directory = root + "/large";
  const std::string file = directory + "/" + kJobStoreFileName;
  // The large store is built and loaded before the clock starts. The store object has to read the
  // file first, so that Save has these jobs to write.
  if (FAILED(WriteStoreOf(stored, file))) return 1;
  struct stat st {};
  stat(file.c_str(), &st);
  CSSJobStore store(directory);
  if (FAILED(store.Initialise())) {
    std::fprintf(stderr, "schedbench: the store of %d jobs does not load\n", stored);
    return 1;
  }
  auto start = Clock::now();
  if (FAILED(store.Save())) return 1;
  const double save = Seconds(start);
  const std::string copy = root + "/copy";
  start = Clock::now();
  // The sync makes the copy reach the disk within the measured time. Without arguments it flushes
  // all pending writes of the system, so other activity on the machine can lengthen the reference.
  if (std::system(("cp " + Quote(file) + " " + Quote(copy) + " && sync").c_str()) != 0) return 1;
  const double reference = Seconds(start);
  // The last figure is our time over the reference: 30 ms against 20 ms prints 1.50x, and a value
  // below 1 means our save was faster.
  std::printf("one save of %d jobs (%.2f MB): %.1f ms; cp and sync of the same size: %.1f ms (%.2fx)\n", stored,
              double(st.st_size) / (1024.0 * 1024.0), save * 1000, reference * 1000, save / reference);
  std::filesystem::remove_all(root);
  return 0;
}
