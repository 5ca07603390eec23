// Long operations: the wait that keeps the console's events going, the
// progress dialog that comes only after 2000 ms, its icons, its close
// countdown, its keys, the task monitor and the busy cursor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/dialogs/progressdlg.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/input.h"
#include "platform/ui/windows.h"

namespace {

using Clock = std::chrono::steady_clock;

// Signed: a negative result means b came before a, so a lower bound in a test also checks the
// order of two events.
double SecondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs for a while on its thread, or without one stays busy for a while.
class TimedOperation final : public CWorkerThread {
 public:
  // The base class gets the threaded flag and Threaded() returns it to Run, so one class plays
  // both kinds of operation.
  TimedOperation(int milliseconds, bool threaded) : CWorkerThread(threaded), milliseconds_(milliseconds) {}
  // The wait belongs in this destructor and not in a base one: Run uses milliseconds_ and writes
  // ended, so the thread must be done before these members go.
  ~TimedOperation() override { WaitForThreadEnd(); }
  // With a thread, Run itself lasts the given time and then stamps ended. Without one it returns
  // at once, and IsBusy plays the running operation from the started stamp; ended then keeps its
  // default value.
  HRESULT Run() override {
    started = Clock::now();
    if (Threaded()) {
      WaitForStop(DWORD(milliseconds_));
      ended = Clock::now();
    }
    return S_OK;
  }
  // Measured from started, so the answer means something only after Run has been entered.
  bool IsBusy() override { return Clock::now() - started < std::chrono::milliseconds(milliseconds_); }

  Clock::time_point started;
  // Written on the worker thread without a lock. The tests read it after the wait has reported
  // kThreadEnded.
  Clock::time_point ended;

 private:
  int milliseconds_;
};

class Status final : public IStatusSink {
 public:
  // The three parts become one string with bars between them, so a cleared status line is recorded
  // as "||" and a text on the left as "text||".
  void SetStatusText(const std::u16string& left, const std::u16string& middle, const std::u16string& right) override {
    texts.push_back(left + u"|" + middle + u"|" + right);
  }
  std::vector<std::u16string> texts;
};

class FakeProgress final : public ITaskProgressSource {
 public:
  HRESULT GetLibraryPath(std::u16string* path) override {
    *path = u"\\\\services\\Library";
    return S_OK;
  }
  // May be called from another thread than the test's, hence the atomic counter and the lock
  // around lastPath. Either output pointer may be null. The percentage has a fraction on purpose:
  // 40.7 must reach the progress bar as 40.
  HRESULT GetLibraryTaskProgress(const std::string& path, std::string* text, float* percent) override {
    ++calls;
    std::lock_guard<std::mutex> guard(lock);
    lastPath = path;
    if (text) *text = "Updating packages from the parent ...";
    if (percent) *percent = 40.7f;
    return S_OK;
  }
  std::atomic<int> calls{0};
  std::mutex lock;
  std::string lastPath;
};

// What the tests see of the dialogs, with a call when one is shown.
class Watcher final : public CProgressDlg::Observer {
 public:
  // The observer is one static slot of CProgressDlg. A second Watcher would take the place of the
  // first, and the end of either one empties the slot, so keep one alive at a time.
  Watcher() { CProgressDlg::SetObserver(this); }
  ~Watcher() { CProgressDlg::SetObserver(nullptr); }
  void OnShown(CProgressDlg* dialog) override {
    ++shownCount;
    shown = Clock::now();
    // Stored before the callback runs, because the callbacks post key clicks that look the window
    // up through this field later.
    handle = dialog->GetSafeHwnd();
    if (onShown) onShown(dialog);
  }
  void OnIconFrame(CProgressDlg*, UINT id) override { frames.push_back(id); }
  // Copies what the controls hold while the dialog still exists. RunLongOperation owns the dialog,
  // so once it returns a test has nothing but these copies to look at.
  void OnClosing(CProgressDlg* dialog) override {
    closed = Clock::now();
    text = dialog->Controls().Text(CProgressDlg::kTextControl);
    position = dialog->Controls().Pos(CProgressDlg::kProgressControl);
    barShown = dialog->Controls().Shown(CProgressDlg::kProgressControl);
    monitoring = dialog->Monitoring();
    caption = dialog->Caption();
  }

  std::function<void(CProgressDlg*)> onShown;
  int shownCount = 0;
  Clock::time_point shown;
  Clock::time_point closed;
  HWND handle = nullptr;
  std::vector<UINT> frames;
  std::u16string text;
  std::u16string caption;
  // Starts at -1, which is no percentage, so a test can tell "never closed" from a bar at 0.
  int position = -1;
  bool barShown = false;
  bool monitoring = false;
};

// The frames of the animation: 4201 up to 4208, down to 4201, up again.
std::vector<UINT> ExpectedFrames(size_t count) {
  std::vector<UINT> frames;
  int n = 0, step = 1;
  while (frames.size() < count) {
    frames.push_back(4201 + UINT(n));
    // Turns round before n would leave 0 to 7, so neither end frame is shown twice. At n = 7 with
    // step 1 the next would be 8, so step becomes -1 and n goes to 6: 4207, 4208, 4207. A full
    // round is 14 frames.
    if (n + step < 0 || n + step > 7) step = -step;
    n += step;
  }
  return frames;
}

class LongOperation : public FreshRootTest {
 protected:
  // Handles what is still queued while the fixture's members exist: the posted calls capture the
  // fixture and read watcher_. This has to come before the base class takes the fresh root down.
  void TearDown() override {
    UiProcessEvents(0);
    FreshRootTest::TearDown();
  }
  // Creates the product key if it is absent and overwrites the value if it is there, so one test
  // can call it repeatedly. It returns void because ASSERT_EQ cannot be used in a function that
  // returns a value.
  static void DisableMonitoring(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "DisableTaskMonitoring", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  Status status_;
  FakeProgress progress_;
  Watcher watcher_;
};

TEST_F(LongOperation, AShortOperationShowsOnlyItsStatusText) {
  // 100 ms is far below the 2000 ms limit, so the wait ends before a dialog is due.
  TimedOperation operation(100, true);
  const auto start = Clock::now();
  EXPECT_EQ(RunLongOperation(&status_, &operation, "Saving library changes ...", 0, nullptr, "services", &progress_,
                             nullptr),
            kThreadEnded);
  EXPECT_LT(SecondsBetween(start, Clock::now()), 1.0);
  EXPECT_EQ(watcher_.shownCount, 0);
  // One text at the start and an empty one at the end. The clearing happens here because no
  // cancelled flag was passed.
  EXPECT_EQ(status_.texts, (std::vector<std::u16string>{u"Saving library changes ...||", u"||"}));
  // The progress source is asked on behalf of the dialog; without a dialog it is left alone even
  // though one was given.
  EXPECT_EQ(progress_.calls.load(), 0);
  // No operation: 262 and nothing shown.
  EXPECT_EQ(RunLongOperation(&status_, nullptr, "x", 0, nullptr, "", nullptr, nullptr), kNoOperation);
  EXPECT_EQ(WaitWithProgressDialog(&status_, nullptr, "x", 0, nullptr, "", nullptr, nullptr), kNoOperation);
  // Still the two texts from the first call: neither call without an operation touched the status
  // line.
  EXPECT_EQ(status_.texts.size(), 2u);
}

TEST_F(LongOperation, ALongOperationGetsTheDialogAfterTwoSeconds) {
  TimedOperation operation(3000, true);
  // The console's events are handled while the wait lasts.
  Clock::time_point handled;
  // Due at 300 ms, long before the dialog could bring an event loop of its own, so it shows that
  // the plain wait handles events too.
  UiPostDelayed(300, [&] { handled = Clock::now(); });
  const auto start = Clock::now();
  EXPECT_EQ(RunLongOperation(&status_, &operation, "Connecting to your library ...", 0, nullptr, "services",
                             &progress_, nullptr),
            kThreadEnded);
  ASSERT_EQ(watcher_.shownCount, 1);
  EXPECT_GE(SecondsBetween(start, handled), 0.25);
  EXPECT_LT(SecondsBetween(start, handled), 1.0);
  const double shownAfter = SecondsBetween(start, watcher_.shown);
  EXPECT_GE(shownAfter, 1.9);
  EXPECT_LE(shownAfter, 2.5);
  const double closedAfterEnd = SecondsBetween(operation.ended, watcher_.closed);
  // The dialog closes on the second tick after the end, so the delay lies between one and two tick
  // periods. The bounds fit ticks half a second apart, with some room for a late timer.
  EXPECT_GE(closedAfterEnd, 0.5);
  EXPECT_LE(closedAfterEnd, 1.1);
  // The icons, one frame every 60 ms, up and down again.
  ASSERT_GE(watcher_.frames.size(), 12u);
  EXPECT_EQ(watcher_.frames, ExpectedFrames(watcher_.frames.size()));
  const double frames = SecondsBetween(watcher_.shown, watcher_.closed) / 0.060;
  // Timers may run late but not early, so the lower bound is loose and the upper one tight. A
  // dialog shown for 1.8 s gives frames = 30, and 18 to 32 recorded frames pass; the 2 extra cover
  // the first frame and rounding.
  EXPECT_GE(double(watcher_.frames.size()), frames * 0.6);
  EXPECT_LE(double(watcher_.frames.size()), frames + 2);
  // The task's text and percentage, and the operation's text as caption.
  EXPECT_GE(progress_.calls.load(), 1);
  EXPECT_EQ(progress_.lastPath, "\\\\services\\Library");
  EXPECT_EQ(watcher_.text, u"Updating packages from the parent ...");
  EXPECT_EQ(watcher_.position, 40);
  EXPECT_TRUE(watcher_.barShown);
  EXPECT_EQ(watcher_.caption, u"Connecting to your library ...");
  EXPECT_EQ(status_.texts.back(), u"||");
}

TEST_F(LongOperation, TheKeysDoNothingWhileAThreadedOperationRuns) {
  TimedOperation operation(2600, true);
  // The keys are sent 50 ms after the dialog appears at about 2000 ms, so they arrive while the
  // 2600 ms operation is still running.
  watcher_.onShown = [this](CProgressDlg* dialog) {
    EXPECT_FALSE(UiHasCloseBox(dialog->GetSafeHwnd()));
    UiPostDelayed(50, [this] {
      UiTestKeyClick(watcher_.handle, VK_ESCAPE);
      UiTestKeyClick(watcher_.handle, VK_RETURN);
      UiTestCloseWindow(watcher_.handle);
    });
  };
  // Starts at -1 so that the 0 expected below proves the call wrote the flag, not that it left it
  // alone.
  LONG cancelled = -1;
  EXPECT_EQ(RunLongOperation(&status_, &operation, "Checking parent availability...", 0, nullptr, "", nullptr,
                             &cancelled),
            kThreadEnded);
  EXPECT_EQ(cancelled, 0);
  // Had one of the three inputs closed the dialog, closed would lie before ended and this
  // difference would be negative.
  EXPECT_GE(SecondsBetween(operation.ended, watcher_.closed), 0.5);
  // With a cancelled flag the status text is left as it is.
  EXPECT_EQ(status_.texts, (std::vector<std::u16string>{u"Checking parent availability...||"}));
}

TEST_F(LongOperation, EscapeCancelsABusyOperationWithoutAThread) {
  TimedOperation operation(3000, false);
  watcher_.onShown = [this](CProgressDlg* dialog) {
    EXPECT_TRUE(UiHasCloseBox(dialog->GetSafeHwnd()));
    // Posted with a delay so that the key arrives when the dialog is up and handling events, not
    // from inside its own show notification.
    UiPostDelayed(100, [this] { UiTestKeyClick(watcher_.handle, VK_ESCAPE); });
  };
  LONG cancelled = -1;
  const auto start = Clock::now();
  // The query of an operation without a thread answers at once: the dialog
  // comes at once.
  EXPECT_EQ(RunLongOperation(&status_, &operation, nullptr, 0, nullptr, "", nullptr, &cancelled), kThreadStillActive);
  EXPECT_EQ(cancelled, 1);
  EXPECT_LT(SecondsBetween(start, watcher_.shown), 0.5);
  EXPECT_LT(SecondsBetween(start, Clock::now()), 1.5);
}

TEST_F(LongOperation, TheRegistryCanTurnTheTaskMonitorOff) {
  // The value 1 is written first and then overwritten with 0, so the second round also shows that
  // the registry is read again for each operation.
  for (const DWORD disabled : {1u, 0u}) {
    DisableMonitoring(disabled);
    EXPECT_EQ(TaskMonitoringDisabled(), disabled != 0);
    // New in each round, so the call count starts at zero. The Watcher is shared, but its fields
    // are overwritten each time a dialog closes.
    FakeProgress progress;
    // Without a thread the dialog comes at once, and 1200 ms gives the monitor time to ask at
    // least once before the operation ends by itself.
    TimedOperation operation(1200, false);
    LONG cancelled = -1;
    EXPECT_EQ(RunLongOperation(&status_, &operation, "Sending email...", 0, nullptr, "", &progress, &cancelled),
              kThreadEnded);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(watcher_.monitoring, disabled == 0);
    if (disabled) {
      EXPECT_EQ(progress.calls.load(), 0);
      EXPECT_FALSE(watcher_.barShown);
    } else {
      EXPECT_GE(progress.calls.load(), 1);
      EXPECT_TRUE(watcher_.barShown);
    }
  }
}

// A progress question that takes its time, as one over the network does.
class SlowProgress final : public ITaskProgressSource {
 public:
  HRESULT GetLibraryPath(std::u16string* path) override {
    *path = u"\\\\services\\Library";
    return S_OK;
  }
  // The two flags bracket the sleep: asked without answered would mean the caller went on while
  // the question was still open. The outputs stay untouched and S_FALSE is returned.
  HRESULT GetLibraryTaskProgress(const std::string&, std::string*, float*) override {
    asked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    answered = true;
    return S_FALSE;
  }
  std::atomic<bool> asked{false};
  std::atomic<bool> answered{false};
};

TEST_F(LongOperation, TheTaskMonitorIsJoinedInsteadOfBeingEndedByForce) {
  // Lives on this test's stack, so a monitor thread that outlived the call would be working on a
  // destroyed object. That is why the join matters.
  SlowProgress progress;
  TimedOperation operation(300, false);
  LONG cancelled = -1;
  watcher_.onShown = [this](CProgressDlg*) {
    UiPostDelayed(100, [this] { UiTestKeyClick(watcher_.handle, VK_ESCAPE); });
  };
  const auto start = Clock::now();
  RunLongOperation(&status_, &operation, "Setting network account...", 0, nullptr, "", &progress, &cancelled);
  EXPECT_EQ(cancelled, 1);
  // The dialog went while the monitor was still asking: its destruction
  // waited for the question to end, past any 200 ms limit.
  EXPECT_TRUE(progress.asked.load());
  EXPECT_TRUE(progress.answered.load());
  // Escape comes at about 100 ms, but the question takes 900 ms. Returning after at least 0.8 s is
  // possible only if the call waited for the answer.
  EXPECT_GE(SecondsBetween(start, Clock::now()), 0.8);
}

TEST_F(LongOperation, TheDialogClosesOnTheSecondTickAfterTheEnd) {
  // The dialog is never shown, so no timer runs and the test makes each tick itself.
  CProgressDlg dialog(CProgressDlg::kTemplate, nullptr, "");
  // Each tick: the operation's state (busy or not), then what the dialog
  // holds after the tick.
  const struct {
    // The countdown starts at 2 and stays there while the operation is busy. The first idle tick
    // sets Ended and takes it to 1, the second takes it to 0 and asks for the close.
    bool busy;
    bool ended;
    LONG countdown;
    bool close;
  } ticks[] = {
      {true, false, 2, false},
      {true, false, 2, false},
      {false, true, 1, false},
      {true, true, 0, true},
  };
  // Declared before the operation, which keeps a pointer to it; the loop changes the state by
  // writing here.
  bool busy = true;
  class Switched final : public CWorkerThread {
   public:
    explicit Switched(const bool* busy) : CWorkerThread(false), busy_(busy) {}
    bool IsBusy() override { return *busy_; }

   private:
    const bool* busy_;
  } switched(&busy);
  switched.StartThread();
  dialog.SetOperation(&switched);
  for (const auto& tick : ticks) {
    busy = tick.busy;
    EXPECT_EQ(dialog.CloseTick(), tick.close);
    EXPECT_EQ(dialog.Ended(), tick.ended);
    EXPECT_EQ(dialog.CloseCountdown(), tick.countdown);
  }
  // Without an operation the dialog never ends by itself.
  CProgressDlg alone(CProgressDlg::kTemplate, nullptr, "");
  // Four ticks are twice what an ended operation needs, so a countdown that ran without an
  // operation would show up.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(alone.CloseTick());
  // The icon frames of the model, as the timer steps them.
  CProgressDlg icons(CProgressDlg::kTemplate, nullptr, "");
  // The starting icon plus 17 steps makes 18 ids. That covers the way up, the way back down to
  // 4201 and the second turn, which ends at 4204.
  std::vector<UINT> seen{icons.IconId()};
  for (int i = 0; i < 17; ++i) {
    icons.NextFrame();
    seen.push_back(icons.IconId());
  }
  EXPECT_EQ(seen, ExpectedFrames(18));
  EXPECT_NE(icons.Controls().Icon(CProgressDlg::kIconControl), nullptr);
}

TEST_F(LongOperation, OnlyTheOuterOfTwoBusyCursorsClearsTheFlag) {
  EXPECT_FALSE(CBusyCursor::IsBusy());
  {
    CBusyCursor outer;
    EXPECT_TRUE(CBusyCursor::IsBusy());
    {
      CBusyCursor inner;
      // The cursors are counted, and the flag follows the count: leaving the inner scope takes it
      // from 2 to 1, so the console still counts as busy.
      EXPECT_EQ(CBusyCursor::Count(), 2);
    }
    EXPECT_TRUE(CBusyCursor::IsBusy());
  }
  EXPECT_FALSE(CBusyCursor::IsBusy());
  EXPECT_EQ(CBusyCursor::Count(), 0);
}

TEST_F(LongOperation, TheComScopeLeavesOnlyWhatItJoined) {
  // COM is joined per thread. A new thread starts without it, so the results do not depend on what
  // the test's own thread has joined.
  std::thread([] {
    {
      const CComInitScope first;
      EXPECT_EQ(first.Result(), S_OK);
      // A repeated join gives S_FALSE but still has to be matched by a leave. If this scope
      // skipped its own, the join further down would get S_FALSE as well.
      const CComInitScope second;
      EXPECT_EQ(second.Result(), S_FALSE);
    }
    // Both left: the thread can join again afresh.
    const CComInitScope again;
    EXPECT_EQ(again.Result(), S_OK);
  }).join();
}

}  // namespace
