// The console's helper classes with a user interface: the list view of the
// pages, the hidden timer window and the hook on the main window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "console/core/moduleguards.h"
#include "console/dialogs/longoperation.h"
#include "console/dialogs/mainframehook.h"
#include "console/dialogs/timerwnd.h"
#include "console/tests/wizard_demo/listsdialog.h"
#include "platform/ui/app.h"
#include "platform/ui/services.h"

namespace {

class ListHelpers : public ::testing::Test {
 protected:
  // Handles the events still waiting after each test, so they do not run during the next one.
  void TearDown() override { UiProcessEvents(0); }
};

TEST_F(ListHelpers, AColumnIsAsWideAsItsTitleNeedsAndAtLeastItsLetters) {
  // Each check runs without and with a shown dialog, as the list has to give the same answers in
  // both states.
  for (const bool withView : {false, true}) {
    ListsDialog dialog;
    if (withView) dialog.Show();
    CListCtrlEx& list = dialog.packages;
    CDialogControls& controls = dialog.Controls();
    const int w = controls.TextWidth(IDC_PACKAGES, u"W");
    // Every expected width is built from this one; with 0 the comparisons would mean little.
    ASSERT_GT(w, 0);
    const std::u16string title = u"Description of the package";
    // The expected width is the larger of letters times w and the title's width plus one w. The
    // long title with 2 letters takes the second, and the empty title with 0 letters still gets
    // one w.
    const struct {
      std::u16string text;
      int letters;
      bool left;
      int width;
    } columns[] = {
        {u"Id", 25, true, 25 * w},
        {title, 2, false, controls.TextWidth(IDC_PACKAGES, title) + w},
        {u"", 0, true, w},
    };
    for (size_t i = 0; i < std::size(columns); ++i) {
      // AddColumn returns the number of columns so far, starting at 1, while the controls count
      // columns from 0.
      EXPECT_EQ(list.AddColumn(columns[i].text, columns[i].letters, columns[i].left), int(i) + 1);
      EXPECT_EQ(controls.ColumnWidth(IDC_PACKAGES, int(i)), columns[i].width) << i << " view " << withView;
      EXPECT_EQ(controls.ColumnFormat(IDC_PACKAGES, int(i)), columns[i].left ? LVCFMT_LEFT : LVCFMT_RIGHT);
    }
    EXPECT_EQ(list.ColumnCount(), 3);
    // Full-row selection is on from the start, grid lines are not.
    EXPECT_EQ(controls.ExtendedStyle(IDC_PACKAGES), LVS_EX_FULLROWSELECT);
  }
}

TEST_F(ListHelpers, RowsAndTheOneSelectedRow) {
  for (const bool withView : {false, true}) {
    ListsDialog dialog;
    if (withView) dialog.Show();
    CListCtrlEx& list = dialog.packages;
    list.AddColumn(u"Name", 10, true);
    list.AddColumn(u"Version", 5, false);
    EXPECT_EQ(list.AddRow({u"Engine", u"4.2"}), 0);
    EXPECT_EQ(list.AddRow({u"Definitions", u"2024"}), 1);
    // A row may have fewer texts than there are columns.
    EXPECT_EQ(list.AddRow({u"Scanner"}), 2);
    EXPECT_EQ(dialog.Controls().ItemText(IDC_PACKAGES, 1, 1), u"2024");
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    // Rows outside the list select nothing.
    EXPECT_EQ(list.SelectItem(-1, true), -1);
    // The rows are 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(list.SelectItem(3, false), -1);
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    EXPECT_EQ(list.SelectItem(1, false), 1);
    EXPECT_EQ(list.GetSelectedIndex(), 1);
    // The next selection takes both states from the row that had them.
    EXPECT_EQ(list.SelectItem(2, true), 2);
    EXPECT_EQ(list.GetSelectedIndex(), 2);
    EXPECT_EQ(dialog.Controls().ItemState(IDC_PACKAGES, 1, LVIS_SELECTED | LVIS_FOCUSED), 0u) << withView;
    EXPECT_EQ(dialog.Controls().Focus(), IDC_PACKAGES);
  }
}

class Ticks final : public ITimerCallback {
 public:
  void OnTimerTick() override { ++count; }
  int count = 0;
};

LRESULT CountCloses(HWND, UINT message, WPARAM, LPARAM, void* context) {
  // The context is used only for WM_CLOSE. That is why the window of the last test can pass null,
  // as long as it is sent no close request.
  if (message == WM_CLOSE) ++*static_cast<int*>(context);
  return 0;
}

TEST_F(ListHelpers, TheTimerWindowTicksEachSecondAndHandsCloseOn) {
  int closes = 0;
  const HWND target = UiCreateMessageWindow(u"target", CountCloses, &closes);
  Ticks ticks;
  {
    CTimerWnd timer(target, &ticks);
    ASSERT_TRUE(timer.Create(u"Corrin timer"));
    EXPECT_FALSE(IsWindowVisible(timer.Handle()));
    const auto start = std::chrono::steady_clock::now();
    while (ticks.count < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) UiProcessEvents(20);
    // Two ticks a second apart take about two seconds. The limit of four in the loop ends the wait
    // if the timer never ticks.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ticks.count, 2);
    EXPECT_GE(seconds, 1.9);
    EXPECT_LE(seconds, 3.0);
    // A close request goes to the target; the timer window stays.
    SendMessageW(timer.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(IsWindow(timer.Handle()));
  }
  // Gone with its object: no more ticks.
  const int before = ticks.count;
  // Longer than one period, so a timer still running would tick at least once in it.
  UiProcessEvents(1100);
  EXPECT_EQ(ticks.count, before);
  DestroyWindow(target);
}

BOOL OtherHook(HWND, void*) { return FALSE; }

TEST_F(ListHelpers, TheMainWindowShowsTheWaitCursorWhileTheConsoleIsBusy) {
  const HWND main = UiCreateMessageWindow(u"main", CountCloses, nullptr);
  {
    CMainFrameHook first, second;
    first.Install(main);
    // Two users share the hook of one window, and the hook is removed only with the last of them.
    second.Install(main);
    EXPECT_EQ(CMainFrameHook::UserCount(), 2);
    EXPECT_EQ(CMainFrameHook::HookedWindow(), main);
    EXPECT_FALSE(UiShowsWaitCursor(main));
    {
      CBusyCursor busy;
      EXPECT_TRUE(UiShowsWaitCursor(main));
      EXPECT_TRUE(UiIsWaitCursorShown());
    }
    EXPECT_FALSE(UiShowsWaitCursor(main));
    EXPECT_EQ(MainFrameHookInCalls().load(), 0);
  }
  // The last user took its hook away again.
  UiCursorHookProc proc = &OtherHook;
  // The pointer starts as OtherHook, so reading null shows that the window really has no hook
  // left.
  UiGetCursorHook(main, &proc, nullptr);
  EXPECT_EQ(proc, nullptr);
  EXPECT_EQ(CMainFrameHook::HookedWindow(), nullptr);
  // Another hook put in front: it stays, and the module stays loaded.
  {
    CMainFrameHook hook;
    hook.Install(main);
    // OtherHook now stands where the console's hook was, so the destructor at the end of this
    // block cannot take its own away without removing the other.
    UiSetCursorHook(main, &OtherHook, nullptr, nullptr, nullptr);
  }
  UiGetCursorHook(main, &proc, nullptr);
  EXPECT_EQ(proc, &OtherHook);
  EXPECT_EQ(MainFrameHookInCalls().load(), 1);
  // Takes back the count that the block above left behind on purpose, so that later tests in this
  // process find 0 again.
  --MainFrameHookInCalls();
  DestroyWindow(main);
}

}  // namespace
