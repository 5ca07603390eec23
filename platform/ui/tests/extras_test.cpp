// What windows have beside the controls' first messages: list views, check
// lists, progress bars, multi-line texts, modal dialogs ended by their
// owner, windows with a procedure, timers, key filters, cursor hooks,
// fonts, colours, and the wait that keeps the events going.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/services.h"
#include "platform/ui/testing/input.h"
#include "platform/ui/testing/look.h"
#include "platform/ui/windows.h"

extern const UiResourceTable kExtras;

namespace {

// IDC_TEXT and IDC_LINES are on dialog 400, the view, the check list and the meter on 401, and
// IDC_ENTRY on 402.
constexpr int IDC_TEXT = 1101, IDC_LINES = 1102, IDC_VIEW = 1201, IDC_CHECKS = 1202, IDC_METER = 1203,
              IDC_ENTRY = 1301;
using Clock = std::chrono::steady_clock;

// Gives each test a fresh owner window (dialog 402) with a page (dialog 401) in it. Both report to
// Record, which keeps the notifications in notes_ in the order they arrive. Tests drive the page's
// controls through Send, then compare notes_ with what a person's action should have told; a
// change made by the program should leave it empty.
class WindowExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = UiRegisterResourceTable(&kExtras);
    ASSERT_NE(module_, nullptr);
    owner_ = UiCreateDialog(module_, 402, nullptr, &WindowExtras::Record, this);
    page_ = UiCreateDialog(module_, 401, owner_, &WindowExtras::Record, this);
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    // Some tests destroy the owner themselves. The page goes with its owner and needs no call of
    // its own.
    if (IsWindow(owner_)) DestroyWindow(owner_);
    // Pending events run after the windows are destroyed but before the module they were made from
    // is removed.
    UiProcessEvents(0);
    UiRemoveResources(module_);
  }
  static void Record(HWND, int id, WORD code, void* context) {
    // The context is the fixture that SetUp passed as `this`.
    static_cast<WindowExtras*>(context)->notes_.emplace_back(id, code);
  }
  LRESULT Send(int id, UINT message, WPARAM w = 0, LPARAM l = 0) { return SendDlgItemMessageW(page_, id, message, w, l); }
  // Reads one cell, up to 63 characters and the NUL. The row travels in wParam and the column in
  // iSubItem; the zeroed buffer makes a cell that yields nothing read as empty.
  std::u16string Cell(int row, int column) {
    char16_t text[64] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 64;
    Send(IDC_VIEW, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return text;
  }

  HINSTANCE module_ = nullptr;
  HWND owner_ = nullptr;
  HWND page_ = nullptr;
  std::vector<std::pair<int, WORD>> notes_;
};

TEST_F(WindowExtras, AListViewKeepsColumnsRowsImagesAndStates) {
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.pszText = const_cast<LPWSTR>(u"Name");
  column.cx = 80;
  EXPECT_EQ(Send(IDC_VIEW, LVM_INSERTCOLUMNW, 0, LPARAM(&column)), 0);
  column.pszText = const_cast<LPWSTR>(u"Size");
  column.cx = 7;  // narrower than a header would make it by itself
  column.fmt = LVCFMT_RIGHT;
  EXPECT_EQ(Send(IDC_VIEW, LVM_INSERTCOLUMNW, 1, LPARAM(&column)), 1);
  EXPECT_EQ(Send(IDC_VIEW, LVM_GETCOLUMNWIDTH, 1), 7);
  for (const char16_t* name : {u"alpha", u"beta", u"gamma"}) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = 99;  // past the end: appended
    item.pszText = const_cast<LPWSTR>(name);
    // The first letter becomes the row's own value, so the read of row 2 below must give the 'g'
    // of gamma.
    item.lParam = name[0];
    item.iImage = 1;
    Send(IDC_VIEW, LVM_INSERTITEMW, 0, LPARAM(&item));
  }
  LVITEMW cell{};
  cell.iSubItem = 1;
  cell.pszText = const_cast<LPWSTR>(u"12 KB");
  EXPECT_TRUE(Send(IDC_VIEW, LVM_SETITEMTEXTW, 1, LPARAM(&cell)));
  EXPECT_EQ(Send(IDC_VIEW, LVM_GETITEMCOUNT), 3);
  EXPECT_EQ(Cell(1, 0), u"beta");
  EXPECT_EQ(Cell(1, 1), u"12 KB");
  LVITEMW read{};
  read.mask = LVIF_PARAM | LVIF_IMAGE;
  read.iItem = 2;
  ASSERT_TRUE(Send(IDC_VIEW, LVM_GETITEMW, 0, LPARAM(&read)));
  EXPECT_EQ(read.lParam, LPARAM(u'g'));
  EXPECT_EQ(read.iImage, 1);
  // One row selected and focused; the search for it; a program's change
  // tells nothing.
  LVITEMW state{};
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  ASSERT_TRUE(Send(IDC_VIEW, LVM_SETITEMSTATE, 2, LPARAM(&state)));
  // The search begins after the row in wParam: -1 starts it at row 0 and finds row 2, while a
  // start at 2 leaves no row to look at and gives -1.
  EXPECT_EQ(Send(IDC_VIEW, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED | LVNI_FOCUSED), 2);
  EXPECT_EQ(Send(IDC_VIEW, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);
  EXPECT_EQ(Send(IDC_VIEW, LVM_GETITEMSTATE, 2, LVIS_SELECTED), LRESULT(LVIS_SELECTED));
  EXPECT_TRUE(notes_.empty());
  // Extended styles, the width of a text, deleting.
  Send(IDC_VIEW, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // wParam was the mask and lParam the new bits: grid lines were in the mask but not in the bits,
  // so only full row select is on.
  EXPECT_EQ(Send(IDC_VIEW, LVM_GETEXTENDEDLISTVIEWSTYLE), LRESULT(LVS_EX_FULLROWSELECT));
  const LRESULT wide = Send(IDC_VIEW, LVM_GETSTRINGWIDTHW, 0, LPARAM(u"WWWW"));
  EXPECT_GT(wide, Send(IDC_VIEW, LVM_GETSTRINGWIDTHW, 0, LPARAM(u"ii")));
  // The list and the template of dialog 401 must measure the same text alike, so that widths
  // worked out from the template fit the list.
  EXPECT_EQ(wide, LRESULT(UiDialogTextWidth(static_cast<const UiDialogTemplate*>(
                              LockResource(LoadResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(401),
                                                                               RT_DIALOG)))),
                          u"WWWW")));
  // The rows behind a deleted one move up, so beta becomes row 0. Two rows are left, and index 5
  // is refused.
  EXPECT_TRUE(Send(IDC_VIEW, LVM_DELETEITEM, 0));
  EXPECT_EQ(Cell(0, 0), u"beta");
  EXPECT_FALSE(Send(IDC_VIEW, LVM_DELETEITEM, 5));
  EXPECT_TRUE(Send(IDC_VIEW, LVM_DELETEALLITEMS));
  EXPECT_EQ(Send(IDC_VIEW, LVM_GETITEMCOUNT), 0);
}

TEST_F(WindowExtras, ACheckListChecksByTheMouseInThePlatformsOrder) {
  const HWND list = GetDlgItem(page_, IDC_CHECKS);
  Send(IDC_CHECKS, LB_ADDSTRING, 0, LPARAM(u"one"));
  EXPECT_EQ(UiCheckListGetCheck(list, 0), -1);  // a plain list yet
  ASSERT_TRUE(UiSetCheckListStyle(list, BS_AUTO3STATE));
  Send(IDC_CHECKS, LB_ADDSTRING, 0, LPARAM(u"two"));
  EXPECT_EQ(UiCheckListGetCheck(list, 1), 0);
  // An index past the last entry answers -1, just as a list without check boxes does.
  EXPECT_EQ(UiCheckListGetCheck(list, 2), -1);
  EXPECT_TRUE(UiCheckListSetCheck(list, 0, 2));
  EXPECT_EQ(UiCheckListGetCheck(list, 0), 2);
  EXPECT_TRUE(notes_.empty());
  // The helper clicks at a place on the screen, so the list has to be shown and laid out first.
  ShowWindow(owner_, SW_SHOW);
  UiProcessEvents(10);
  // Each click of the box: 0, 1, 2, 0, told as CLBN_CHKCHANGE.
  for (const int expected : {1, 2, 0}) {
    ASSERT_TRUE(UiTestClickCheckBox(list, 1));
    EXPECT_EQ(UiCheckListGetCheck(list, 1), expected);
  }
  // Three equal notes, one for each click; the check set by the program above added none.
  EXPECT_EQ(notes_, (std::vector<std::pair<int, WORD>>(3, {IDC_CHECKS, CLBN_CHKCHANGE})));
  // Two states only: 2 is refused.
  ASSERT_TRUE(UiSetCheckListStyle(list, BS_AUTOCHECKBOX));
  EXPECT_FALSE(UiCheckListSetCheck(list, 0, 2));
  EXPECT_FALSE(UiSetCheckListStyle(GetDlgItem(page_, IDC_VIEW), BS_AUTOCHECKBOX));
}

TEST_F(WindowExtras, AProgressBarKeepsItsPositionInsideItsRange) {
  // The answer is the range before the call, low limit in the low word: a new bar runs from 0 to
  // 100.
  EXPECT_EQ(Send(IDC_METER, PBM_SETRANGE, 0, MAKELPARAM(0, 50)), MAKELPARAM(0, 100));
  Send(IDC_METER, PBM_SETPOS, 20);
  // PBM_SETPOS answers the old position, 20. The 80 asked for is cut to the upper limit, 50, which
  // the next line reads.
  EXPECT_EQ(Send(IDC_METER, PBM_SETPOS, 80), 20);
  EXPECT_EQ(Send(IDC_METER, PBM_GETPOS), 50);
  Send(IDC_METER, PBM_SETRANGE32, 10, 20);
  // The new range 10 to 20 pulls the position from 50 down to 20.
  EXPECT_EQ(Send(IDC_METER, PBM_GETPOS), 20);
  PBRANGE range{};
  // TRUE asks for the low limit as the answer and FALSE for the high one; the structure receives
  // both and may be null.
  EXPECT_EQ(Send(IDC_METER, PBM_GETRANGE, TRUE, LPARAM(&range)), 10);
  EXPECT_EQ(range.iLow, 10);
  EXPECT_EQ(range.iHigh, 20);
  EXPECT_EQ(Send(IDC_METER, PBM_GETRANGE, FALSE, 0), 20);
}

TEST_F(WindowExtras, AProgressBarMovesByDeltasAndSteps) {
  Send(IDC_METER, PBM_SETRANGE32, 0, 25);
  Send(IDC_METER, PBM_SETPOS, 5);
  // The answer is the position before the move: 5, and then 5 + 7 = 12.
  EXPECT_EQ(Send(IDC_METER, PBM_DELTAPOS, 7), 5);
  EXPECT_EQ(Send(IDC_METER, PBM_GETPOS), 12);
  EXPECT_EQ(Send(IDC_METER, PBM_DELTAPOS, 100), 12);  // kept inside the range
  EXPECT_EQ(Send(IDC_METER, PBM_GETPOS), 25);
  Send(IDC_METER, PBM_SETPOS, 0);
  EXPECT_EQ(Send(IDC_METER, PBM_STEPIT), 0);  // the first step is 10
  // PBM_SETSTEP answers the step it replaces, which shows the default of 10.
  EXPECT_EQ(Send(IDC_METER, PBM_SETSTEP, 8), 10);
  Send(IDC_METER, PBM_STEPIT);
  EXPECT_EQ(Send(IDC_METER, PBM_GETPOS), 18);
  Send(IDC_METER, PBM_STEPIT);  // past the end: over again from the start
  // 18 + 8 = 26 is one past the upper limit of 25, and the bar goes on from the start with that
  // one: 1.
  EXPECT_EQ(Send(IDC_METER, PBM_GETPOS), 1);
}

TEST_F(WindowExtras, MultiLineTextsEndTheirLinesWithCrLf) {
  const HWND first = UiCreateDialog(module_, 400, owner_, nullptr, nullptr);
  ASSERT_TRUE(SetDlgItemTextW(first, IDC_LINES, u"one\r\ntwo"));
  char16_t text[32] = {};
  GetDlgItemTextW(first, IDC_LINES, text, 32);
  EXPECT_EQ(std::u16string(text), u"one\r\ntwo");
  // The length counts CR and LF as a character each and leaves out the NUL: 3 + 2 + 3 = 8.
  EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(first, IDC_LINES)), 8);
}

TEST_F(WindowExtras, AModalDialogEndsOnlyWhenItsOwnerEndsIt) {
  INT_PTR result = 0;
  // UiRunModalDialog does not return until the dialog ends, so the person's actions are posted
  // beforehand and run inside its event loop. EndDialog must come last, as nothing else here ends
  // the dialog.
  UiPostDelayed(20, [&] {
    // Escape, Enter and the close box come as commands; the dialog stays.
    UiTestKeyClick(GetDlgItem(owner_, IDC_ENTRY), VK_ESCAPE);
    UiTestKeyClick(GetDlgItem(owner_, IDC_ENTRY), VK_RETURN);
    UiTestCloseWindow(owner_);
    EXPECT_TRUE(IsWindowVisible(owner_));
    // Without its close box the frame does nothing.
    UiShowCloseBox(owner_, FALSE);
    EXPECT_FALSE(UiHasCloseBox(owner_));
    UiTestCloseWindow(owner_);
    EndDialog(owner_, 42);
  });
  result = UiRunModalDialog(owner_);
  EXPECT_EQ(result, 42);
  // Escape and the close box give IDCANCEL and Enter gives IDOK. The second close request, made
  // without a close box, adds no note.
  EXPECT_EQ(notes_, (std::vector<std::pair<int, WORD>>{{IDCANCEL, BN_CLICKED}, {IDOK, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
  EXPECT_EQ(UiRunModalDialog(page_), -1);  // a page is no dialog of its own
  EXPECT_FALSE(EndDialog(page_, 1));
}

// What Procedure and Tick saw; the test passes its address as their context.
struct Received {
  std::vector<UINT> messages;
  int ticks = 0;
};

LRESULT Procedure(HWND, UINT message, WPARAM, LPARAM, void* context) {
  static_cast<Received*>(context)->messages.push_back(message);
  // A fixed answer by which the test can tell that the procedure's result reaches the sender.
  return 7;
}

void Tick(HWND, UINT_PTR, void* context) { ++static_cast<Received*>(context)->ticks; }

TEST_F(WindowExtras, WindowsWithAProcedureAndTheirTimers) {
  Received received;
  const HWND window = UiCreateMessageWindow(u"hidden", Procedure, &received);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 7);
  EXPECT_TRUE(IsWindow(window));  // the procedure decides
  // WM_CLOSE is the only message so far, so creating the window sent the procedure none.
  EXPECT_EQ(received.messages, std::vector<UINT>{WM_CLOSE});
  EXPECT_EQ(UiSetTimer(window, 5, 30, Tick, &received), 5u);
  // UiSetTimer answers the timer's id, so 0 can only mean failure and is refused as an id.
  EXPECT_EQ(UiSetTimer(window, 0, 30, Tick, &received), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The wait is bounded by two seconds, so a timer that never ticks fails the test and does not
  // hang it.
  const auto start = Clock::now();
  while (received.ticks < 3 && Clock::now() - start < std::chrono::seconds(2)) UiProcessEvents(5);
  EXPECT_EQ(received.ticks, 3);
  // Never earlier than asked.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_TRUE(UiKillTimer(window, 5));
  EXPECT_FALSE(UiKillTimer(window, 5));
  // 80 ms would hold two more ticks of a 30 ms timer, had it survived.
  UiProcessEvents(80);
  EXPECT_EQ(received.ticks, 3);
  // A timer goes with its window.
  UiSetTimer(window, 6, 10, Tick, &received);
  DestroyWindow(window);
  UiProcessEvents(40);
  EXPECT_EQ(received.ticks, 3);
  // The handle is stale now, so no timer can be set on it.
  EXPECT_EQ(UiSetTimer(window, 6, 10, Tick, &received), 0u);
}

// TRUE swallows the key and FALSE lets it go on to the control. The key is recorded either way, so
// the test can tell a swallowed key from one never seen.
BOOL SwallowA(HWND, UINT key, void* context) {
  static_cast<std::vector<UINT>*>(context)->push_back(key);
  return key == 'A' ? TRUE : FALSE;
}

TEST_F(WindowExtras, AKeyFilterSeesTheKeysFirstAndMaySwallowThem) {
  const HWND first = UiCreateDialog(module_, 400, owner_, nullptr, nullptr);
  const HWND edit = GetDlgItem(first, IDC_TEXT);
  std::vector<UINT> keys;
  ASSERT_TRUE(UiSetKeyDownFilter(edit, SwallowA, &keys));
  ShowWindow(owner_, SW_SHOW);
  UiTestKeyClick(edit, 'A');
  UiTestKeyClick(edit, 'B');
  char16_t text[8] = {};
  GetWindowTextW(edit, text, 8);
  EXPECT_EQ(std::u16string(text), u"b");
  EXPECT_EQ(keys, (std::vector<UINT>{'A', 'B'}));
  // A null filter takes the old one away, so the next 'A' reaches the edit and "b" becomes "ba".
  ASSERT_TRUE(UiSetKeyDownFilter(edit, nullptr, nullptr));
  UiTestKeyClick(edit, 'A');
  GetWindowTextW(edit, text, 8);
  EXPECT_EQ(std::u16string(text), u"ba");
}

// Typed text arrives as the person typed it, blanks, backslashes, capitals
// and all, after what the edit held.
TEST_F(WindowExtras, TypedTextArrivesKeyByKey) {
  const HWND first = UiCreateDialog(module_, 400, owner_, nullptr, nullptr);
  const HWND edit = GetDlgItem(first, IDC_TEXT);
  ShowWindow(owner_, SW_SHOW);
  ASSERT_TRUE(UiTestTypeText(edit, u"C:\\Program Files\\A\""));
  // This call gives the edit the focus again; the mark must land behind the earlier text and not
  // replace it.
  EXPECT_TRUE(UiTestTypeText(edit, u"!"));
  char16_t text[32] = {};
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"C:\\Program Files\\A\"!");
  DestroyWindow(first);
  EXPECT_FALSE(UiTestTypeText(edit, u"x"));
}

// Reads the flag behind the context at each call, so a test changes the hook's answer by changing
// its own variable.
BOOL Waiting(HWND, void* context) { return *static_cast<bool*>(context) ? TRUE : FALSE; }

TEST_F(WindowExtras, ACursorHookDecidesTheWaitCursorAndKnowsItsPredecessor) {
  bool busy = false, other = true;
  ASSERT_TRUE(UiSetCursorHook(owner_, Waiting, &busy, nullptr, nullptr));
  EXPECT_FALSE(UiShowsWaitCursor(owner_));
  busy = true;
  UiRefreshCursor(owner_);
  EXPECT_TRUE(UiShowsWaitCursor(owner_));
  EXPECT_TRUE(UiIsWaitCursorShown());
  UiCursorHookProc previous = nullptr;
  void* previousContext = nullptr;
  ASSERT_TRUE(UiSetCursorHook(owner_, Waiting, &other, &previous, &previousContext));
  // Both hooks use the same function, so it is the context, &busy and not &other, that identifies
  // the first one.
  EXPECT_EQ(previous, &Waiting);
  EXPECT_EQ(previousContext, &busy);
  // A window that goes while it waits gives the wait cursor back.
  DestroyWindow(owner_);
  // This asks about the whole layer and not one window, so a wait left behind by the destroyed
  // owner would show here.
  EXPECT_FALSE(UiIsWaitCursorShown());
}

TEST_F(WindowExtras, FontsReachTheControlsThatAreGivenThem) {
  const HFONT font = UiCreateFont(12, FW_BOLD, FALSE, DEFAULT_CHARSET);
  Send(IDC_VIEW, WM_SETFONT, WPARAM(font), TRUE);
  EXPECT_EQ(reinterpret_cast<HFONT>(Send(IDC_VIEW, WM_GETFONT)), font);
  EXPECT_TRUE(UiDeleteFont(font));
  // The first call ended the handle, so a second delete is refused.
  EXPECT_FALSE(UiDeleteFont(font));
  const HIMAGELIST images = ImageList_Create(16, 16, 0, 2, 2);
  EXPECT_EQ(ImageList_AddIcon(images, LoadIconW(module_, MAKEINTRESOURCEW(11))), -1);  // a bitmap is no icon
  EXPECT_EQ(ImageList_GetImageCount(images), 0);
  EXPECT_TRUE(ImageList_Destroy(images));
}

TEST_F(WindowExtras, ColoursFillTheBackgroundAndTintTheText) {
  constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF), kDarkRed = RGB(0x80, 0, 0);
  ASSERT_TRUE(UiSetBackgroundColor(page_, kWhite));
  ASSERT_TRUE(UiSetTextColor(GetDlgItem(page_, IDC_CHECKS), kDarkRed));
  UiTestLook look;
  ASSERT_TRUE(UiTestLookOf(page_, &look));
  EXPECT_EQ(look.background, kWhite);
  EXPECT_TRUE(look.fillsBackground);
  // The dark red was set on the check list alone and must not spread to the page around it.
  EXPECT_NE(look.text, kDarkRed);
  // A child shows the background it lies on, and keeps its own text colour.
  ASSERT_TRUE(UiTestLookOf(GetDlgItem(page_, IDC_METER), &look));
  EXPECT_EQ(look.background, kWhite);
  EXPECT_FALSE(look.fillsBackground);
  EXPECT_NE(look.text, kDarkRed);
  ASSERT_TRUE(UiTestLookOf(GetDlgItem(page_, IDC_CHECKS), &look));
  EXPECT_EQ(look.text, kDarkRed);
  DestroyWindow(owner_);
  // The page went with its owner, so its handle is stale.
  EXPECT_FALSE(UiSetBackgroundColor(page_, kWhite));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(UiSetTextColor(page_, kWhite));
}

TEST_F(WindowExtras, AWindowOfItsOwnMovesByItsFrame) {
  ShowWindow(owner_, SW_SHOW);
  UiProcessEvents(10);
  RECT before{};
  GetWindowRect(owner_, &before);
  // The size is passed on unchanged, so only the position may differ afterwards.
  MoveWindow(owner_, before.left + 30, before.top + 20, before.right - before.left, before.bottom - before.top, TRUE);
  RECT after{};
  GetWindowRect(owner_, &after);
  EXPECT_EQ(after.left - before.left, 30);
  EXPECT_EQ(after.top - before.top, 20);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
}

TEST_F(WindowExtras, AnEventWaitEndsAtItsTimeOrWhenWoken) {
  UiEventWait wait;
  bool handled = false;
  // Due after 10 ms, well inside the 80 ms wait, so it can run only if the wait keeps handling
  // events.
  UiPostDelayed(10, [&] { handled = true; });
  auto start = Clock::now();
  EXPECT_FALSE(wait.Run(80));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));
  EXPECT_TRUE(handled);  // the events went on
  // Woken from another thread long before its time.
  std::thread waker([waker = wait.Waker()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    waker();
  });
  start = Clock::now();
  EXPECT_TRUE(wait.Run(5000));
  // Two seconds lie far above the waker's 30 ms and far below the 5000 ms limit, so a slow machine
  // passes and a missed wake does not.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // The thread has to be joined before its object is destroyed, or the program would be
  // terminated.
  waker.join();
  // A wake before the run ends the next run at once, once.
  wait.Wake();
  EXPECT_TRUE(wait.Run(5000));
  // The run before used up the wake, so this one ends by its time of 0 and answers false.
  EXPECT_FALSE(wait.Run(0));
  // A waker may outlive its wait.
  std::function<void()> late;
  {
    UiEventWait gone;
    late = gone.Waker();
  }
  // There is no result to compare: the call must simply return although its wait was destroyed at
  // the end of the block.
  late();
}

}  // namespace
