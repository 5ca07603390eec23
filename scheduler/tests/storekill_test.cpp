#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "scheduler/tests/storetest.h"

namespace {

using namespace schedtest;

using JobStoreKillTest = StoreTest;

// The child adding jobs to the store in dir; its output is read from *out.
pid_t StartChild(const std::string& dir, int* out, const char* faultPoint) {
  int pipes[2];
  if (pipe(pipes) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipes[1], 1);
    close(pipes[0]);
    close(pipes[1]);
    if (faultPoint) setenv("TARNHOLD_FAULT_POINT", faultPoint, 1);
    execl(STOREKILLCHILD_PATH, STOREKILLCHILD_PATH, dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipes[1]);
  *out = pipes[0];
  return child;
}

// Reads lines until one starts with want, or to the end; everything read.
std::string ReadUntil(int fd, const std::string& want, std::string* all) {
  char buffer[4096];
  while (all->find(want) == std::string::npos) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    all->append(buffer, size_t(n));
  }
  return *all;
}

// The last n of the lines "added n"; 0 when none.
long LastAdded(const std::string& output) {
  long last = 0;
  std::istringstream lines(output);
  std::string word;
  long n = 0;
  while (lines >> word)
    if (word == "added" && lines >> n) last = n;
  return last;
}

// Loads the store and checks it holds jobs 1 to k, added in that order:
// k, or -1 when it does not load or is no such prefix.
long LoadedPrefix(const std::string& dir) {
  CSSJobStore store(dir);
  if (store.Initialise() != S_OK) return -1;
  std::vector<JobRecord> jobs;
  if (FAILED(store.Snapshot(kOwner, &jobs))) return -1;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].jobId != i + 1 || jobs[i].nextRun != 1000 + i + 1) return -1;
    ComPtr<ISSTask> task;
    ComPtr<ISSSchedule> schedule;
    if (FAILED(store.LoadTask(jobs[i].taskIndex, IID_ISSTask, task.PutVoid())) ||
        FAILED(store.LoadSchedule(jobs[i].scheduleIndex, IID_ISSSchedule, schedule.PutVoid())))
      return -1;
  }
  return long(jobs.size());
}

TEST_F(JobStoreKillTest, AStoreKilledAtRandomPointsAlwaysLoadsAPrefixOfTheJobsAdded) {
  std::mt19937 random(41);
  std::uniform_int_distribution<int> pause(0, 40000);  // microseconds after the store opened
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const std::string dir = Root() + "/kill-" + std::to_string(round);
    int out = -1;
    const pid_t child = StartChild(dir, &out, nullptr);
    ASSERT_GT(child, 0);
    std::string output;
    ReadUntil(out, "ready\n", &output);
    ASSERT_NE(output.find("ready\n"), std::string::npos) << output;
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ReadUntil(out, "\n\n", &output);  // to the end
    close(out);
    ASSERT_TRUE(WIFSIGNALED(status));
    const long reported = LastAdded(output);
    const long loaded = LoadedPrefix(dir);
    // Every add the child reported is there, and at most the one it was making.
    EXPECT_GE(loaded, reported);
    EXPECT_LE(loaded, reported + 1);
    std::filesystem::remove_all(dir);
  }
}

#if defined(TARNHOLD_FAULT_POINTS)
TEST_F(JobStoreKillTest, AKillBeforeOrAfterTheRenameLeavesTheOldOrTheNewStore) {
  const struct {
    const char* point;
    long jobs;
  } cases[] = {
      {"jobstore-temp-written@1", 0},
      {"jobstore-temp-written@3", 2},
      {"jobstore-renamed@1", 1},
      {"jobstore-renamed@3", 3},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    const std::string dir = Root() + "/fault-" + std::to_string(++round);
    int out = -1;
    const pid_t child = StartChild(dir, &out, c.point);
    ASSERT_GT(child, 0);
    std::string output;
    ReadUntil(out, "\n\n", &output);
    close(out);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << output;
    EXPECT_EQ(LoadedPrefix(dir), c.jobs);
    // The next store saves over a temporary that was left.
    CSSJobStore store(dir);
    ASSERT_EQ(store.Initialise(), S_OK);
    EXPECT_EQ(Add(store, 1000 + c.jobs + 1), DWORD(c.jobs + 1));
    EXPECT_EQ(LoadedPrefix(dir), c.jobs + 1);
  }
}
#endif

}  // namespace
