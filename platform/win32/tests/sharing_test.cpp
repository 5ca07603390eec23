/*
 * Checks that share modes hold between processes and within one, although the host has no such
 * rule for its own opens. A Holder forks a child that opens the file and keeps it, while the
 * parent tries an open, a delete or a move from the table. Pipes set the order: the parent goes on
 * only after the child has reported, and the child ends only when its pipe closes. The last two
 * tests cover a race among exclusive opens and a conflict inside a single process.
 */
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/tests/fixture.h"

namespace {

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;

// A child process that opens the file and holds it until told to let go.
class Holder {
 public:
  // Returns only after the child has tried its open, so a test can count on the file being held
  // from the next line on, provided opened() is true.
  Holder(const char* name, DWORD access, DWORD share) {
    int ready[2], release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child's own copy of the writing end must go, or its read would never see the end of
      // the pipe.
      close(release[1]);
      HANDLE h = CreateFileA(name, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
      const char status = h == INVALID_HANDLE_VALUE ? 'F' : 'O';
      (void)!write(ready[1], &status, 1);
      // No byte is ever sent: the read returns when the parent closes its end, which also happens
      // if the parent dies. The handle stays open until then.
      char c;
      (void)!read(release[0], &c, 1);
      // Leaves at once, so that the child neither runs the parent's remaining tests nor flushes
      // its copied output buffers.
      _exit(0);
    }
    // With this end closed here, a child that dies early gives an end of file instead of a read
    // that blocks for good.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char status = 0;
    EXPECT_EQ(read(ready[0], &status, 1), 1);
    close(ready[0]);
    opened_ = status == 'O';
  }
  ~Holder() {
    // Must come before waitpid, since the child waits for this close and the parent would
    // otherwise wait for the child for ever.
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  // A copy would close the same descriptor and wait for the same child a second time.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool opened() const { return opened_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool opened_ = false;
};

enum class Act { Open, Delete, Move };

struct Case {
  const char* label;
  DWORD heldAccess, heldShare;  // the child's open
  Act act;
  DWORD access, share;          // the parent's open, for Act::Open
  DWORD expected;               // 0: it works
};

// GoogleTest finds this by its name and prints the label instead of the raw bytes of the case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class Win32ShareModes : public Win32Test, public ::testing::WithParamInterface<Case> {};

TEST_P(Win32ShareModes, AcrossTwoProcesses) {
  const Case& c = GetParam();
  Put(DriveC() + "/shared.dat", "data");
  // Lives to the end of the test, so all the checks below run while the child still has the file
  // open.
  Holder holder("C:\\shared.dat", c.heldAccess, c.heldShare);
  ASSERT_TRUE(holder.opened());
  BOOL ok = FALSE;
  HANDLE h = INVALID_HANDLE_VALUE;
  switch (c.act) {
    case Act::Open:
      h = CreateFileA("C:\\shared.dat", c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
      ok = h != INVALID_HANDLE_VALUE;
      break;
    case Act::Delete:
      ok = DeleteFileA("C:\\shared.dat");
      break;
    case Act::Move:
      ok = MoveFileExA("C:\\shared.dat", "C:\\moved.dat", 0);
      break;
  }
  // Read directly after the action, before another call can replace it.
  const DWORD error = ok ? NO_ERROR : GetLastError();
  EXPECT_EQ(error, c.expected);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // A delete or move that works takes the name away at once, although the holder still has the
  // file open.
  const bool gone = c.act != Act::Open && c.expected == NO_ERROR;
  EXPECT_EQ(Exists(DriveC() + "/shared.dat"), !gone);
}

// Two opens agree only if each one's share mode allows the other's access. In
// ReadRefusingTheHoldersWrite the holder shares everything needed, but the newcomer shares only
// reading while the holder writes, so it fails. An open with access 0 neither blocks nor is
// blocked. Delete and move need the holder to share deletion.
INSTANTIATE_TEST_SUITE_P(
    Table, Win32ShareModes,
    ::testing::Values(
        Case{"ReadReadSharingRead", R, SR, Act::Open, R, SR, NO_ERROR},
        Case{"ReadWhileHolderRefusesRead", R, 0, Act::Open, R, SR, ERROR_SHARING_VIOLATION},
        Case{"WriteWithoutSharingWrite", R, SR, Act::Open, W, SR | SW, ERROR_SHARING_VIOLATION},
        Case{"WriteWhenHolderSharesWrite", R, SR | SW, Act::Open, W, SR | SW, NO_ERROR},
        Case{"ReadRefusingTheHoldersWrite", W, SR | SW, Act::Open, R, SR, ERROR_SHARING_VIOLATION},
        Case{"WriterHoldsWithoutSharing", W, 0, Act::Open, R, SR | SW | SD, ERROR_SHARING_VIOLATION},
        Case{"QueryOnlyHolderBlocksNothing", 0, 0, Act::Open, R | W, 0, NO_ERROR},
        Case{"QueryOnlyOpenIsNeverRefused", R | W, 0, Act::Open, 0, 0, NO_ERROR},
        Case{"DeleteWithoutShareDelete", R, SR | SW, Act::Delete, 0, 0, ERROR_SHARING_VIOLATION},
        Case{"DeleteWithShareDelete", R, SR | SD, Act::Delete, 0, 0, NO_ERROR},
        Case{"MoveWithoutShareDelete", R, SR, Act::Move, 0, 0, ERROR_SHARING_VIOLATION},
        Case{"MoveWithShareDelete", R, SR | SW | SD, Act::Move, 0, 0, NO_ERROR}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST_F(Win32Test, RacingExclusiveOpensLetOneInAtTheMost) {
  Put(DriveC() + "/race.dat", "x");
  constexpr int kRacers = 8;
  // A starting gate: the racers block on reading it until the last writing end closes.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  pid_t racers[kRacers];
  for (pid_t& pid : racers) {
    pid = fork();
    if (pid == 0) {
      close(start[1]);
      char c;
      (void)!read(start[0], &c, 1);  // all go when the pipe closes
      HANDLE h = CreateFileA("C:\\race.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      // Exit codes carry the result: 0 for a win, 1 for a sharing violation, 2 for another error.
      // A 2 is counted in neither sum and so makes the total fall short of 8.
      if (h == INVALID_HANDLE_VALUE) _exit(GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 2);
      usleep(300000);  // hold it while the others try
      _exit(0);
    }
  }
  close(start[0]);
  close(start[1]);
  int winners = 0, refused = 0;
  for (pid_t pid : racers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    winners += WEXITSTATUS(status) == 0;
    refused += WEXITSTATUS(status) == 1;
  }
  // No winner at all is allowed, since racers may refuse one another; two would break exclusion.
  EXPECT_LE(winners, 1);
  EXPECT_EQ(winners + refused, kRacers);
  // All racers have been waited for, so an exclusive open works only if their ends released their
  // claims on the file.
  HANDLE after = CreateFileA("C:\\race.dat", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(after, INVALID_HANDLE_VALUE);
  CloseHandle(after);
}

TEST_F(Win32Test, TwoOpensInOneProcessConflictToo) {
  Put(DriveC() + "/one.dat", "x");
  HANDLE first = CreateFileA("C:\\one.dat", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // The other spelling names the same file, so the conflict must be found by file and not by the
  // text of the path.
  EXPECT_EQ(CreateFileA("C:\\ONE.DAT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // CREATE_ALWAYS that conflicts truncates nothing.
  EXPECT_EQ(CreateFileA("C:\\one.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Get(DriveC() + "/one.dat"), "x");
  ASSERT_TRUE(CloseHandle(first));
  HANDLE again = CreateFileA("C:\\one.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

}  // namespace
