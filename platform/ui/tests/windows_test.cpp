// Dialogs by handle: the calls that pages make on their controls, the
// notifications the controls send, and stale handles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/qtbridge.h"
#include "platform/ui/windows.h"

// Drives the dialog layer through its handle calls and checks each answer by reading state back
// through the same calls or, where drawing and clicks matter, through the Qt widgets behind the
// handles. The fixture gives its tests a fresh dialog from template 200 and a callback that
// appends each notification to a list, so a test can tell changes made by a person from those made
// by code. Within a test the steps build on each other: indexes, selections and the notification
// list carry over from one line to the next. The last error is set to zero before checks where an
// older code could pass for the expected one.
extern const UiResourceTable kControls;

namespace {

// These ids must match template 200. The daily and weekly buttons have neighbouring ids because
// CheckRadioButton takes its group as a range, here 1005 to 1006. The widgets carry the same
// numbers as object names, which is how the click test finds them.
constexpr int IDC_NAME = 1001, IDC_KIND = 1002, IDC_ITEMS = 1003, IDC_ENABLED = 1004, IDC_DAILY = 1005,
              IDC_WEEKLY = 1006, IDC_BROWSE = 1007, IDC_PICTURE = 1008, IDC_NOTES = 1010;

// The controls dialog with a record of its notifications.
class ControlsDialog : public ::testing::Test {
 protected:
  // The table is registered first because the dialog's template is looked up in the module it
  // yields. The fixture itself is the callback context, so it has to outlive the dialog; TearDown
  // sees to that.
  void SetUp() override {
    module_ = UiRegisterResourceTable(&kControls);
    ASSERT_NE(module_, nullptr);
    dialog_ = UiCreateDialog(module_, 200, nullptr, &ControlsDialog::Record, this);
    ASSERT_NE(dialog_, nullptr);
  }
  // Some tests destroy the dialog themselves, so it is destroyed here only while its handle is
  // still alive. The resources go last, after the dialog made from them.
  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    UiRemoveResources(module_);
  }
  // Static because the callback is a plain function; the context pointer leads back to the fixture
  // whose list is filled.
  static void Record(HWND, int id, WORD code, void* context) {
    static_cast<ControlsDialog*>(context)->notes_.emplace_back(id, code);
  }
  // Hands back the raw result, so that a test can compare it with CB_ERR or LB_ERR as well as with
  // an index or a count.
  LRESULT Send(int id, UINT message, WPARAM w = 0, LPARAM l = 0) { return SendDlgItemMessageW(dialog_, id, message, w, l); }
  LRESULT Add(int id, UINT message, const char16_t* text) { return Send(id, message, 0, LPARAM(text)); }

  HINSTANCE module_ = nullptr;
  HWND dialog_ = nullptr;
  // In order of arrival, oldest first. Each test has its own fixture object, so the list starts
  // empty.
  std::vector<std::pair<int, WORD>> notes_;
};

// Runs a table of calls against a destroyed dialog and a destroyed child. Each must give its
// failure answer and also set the window handle error, so a caller can tell a dead window from an
// ordinary zero.
TEST_F(ControlsDialog, AStaleHandleAnswers1400) {
  const HWND edit = GetDlgItem(dialog_, IDC_NAME);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(IsWindow(edit));
  // Only the dialog is destroyed here; the edit has to go with it, which the next checks and the
  // calls on the edit rely on.
  ASSERT_TRUE(DestroyWindow(dialog_));
  EXPECT_FALSE(IsWindow(dialog_));
  EXPECT_FALSE(IsWindow(edit));
  // Starts non-empty so that the GetDlgItemTextW row proves the failed call empties the caller's
  // buffer.
  WCHAR text[16] = u"x";
  RECT rect{};
  // Each callable returns true when the call failed as it should, and the name marks the row in a
  // failure message. The callables capture by reference, so they must run while these locals are
  // alive.
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"GetDlgItem", [&] { return GetDlgItem(dialog_, IDC_NAME) == nullptr; }},
      {"GetDlgItemTextW", [&] { return GetDlgItemTextW(dialog_, IDC_NAME, text, 16) == 0 && text[0] == 0; }},
      {"SetDlgItemTextW", [&] { return !SetDlgItemTextW(dialog_, IDC_NAME, u"a"); }},
      {"SetDlgItemTextA", [&] { return !SetDlgItemTextA(dialog_, IDC_NAME, "a"); }},
      {"CheckDlgButton", [&] { return !CheckDlgButton(dialog_, IDC_ENABLED, BST_CHECKED); }},
      {"IsDlgButtonChecked", [&] { return IsDlgButtonChecked(dialog_, IDC_ENABLED) == 0; }},
      {"CheckRadioButton", [&] { return !CheckRadioButton(dialog_, IDC_DAILY, IDC_WEEKLY, IDC_DAILY); }},
      {"EnableWindow", [&] { return !EnableWindow(edit, FALSE); }},
      {"IsWindowEnabled", [&] { return !IsWindowEnabled(edit); }},
      {"ShowWindow", [&] { return !ShowWindow(edit, SW_HIDE); }},
      {"SetFocus", [&] { return SetFocus(edit) == nullptr; }},
      {"MoveWindow", [&] { return !MoveWindow(edit, 0, 0, 5, 5, TRUE); }},
      {"GetWindowRect", [&] { return !GetWindowRect(edit, &rect); }},
      {"SendMessageW", [&] { return SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) == 0; }},
      {"SendDlgItemMessageW", [&] { return SendDlgItemMessageW(dialog_, IDC_KIND, CB_GETCOUNT, 0, 0) == 0; }},
      {"MapDialogRect", [&] { return !MapDialogRect(dialog_, &rect); }},
      {"GetParent", [&] { return GetParent(edit) == nullptr; }},
      {"DestroyWindow", [&] { return !DestroyWindow(edit); }},
  };
  for (const auto& [name, call] : calls) {
    // Cleared before each call; otherwise the code left by the row before would satisfy the check
    // even if this call set none.
    SetLastError(0);
    EXPECT_TRUE(call()) << name;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << name;
  }
  // A handle the layer never gave.
  SetLastError(0);
  EXPECT_FALSE(SetWindowTextW(reinterpret_cast<HWND>(0x12345678), u"x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // A dialog made afterwards does not take the old handles.
  const HWND again = UiCreateDialog(module_, 200, nullptr, nullptr, nullptr);
  // If a handle value came back for the next dialog, a page still holding the old one would act on
  // the wrong window without any error.
  EXPECT_NE(again, dialog_);
  EXPECT_NE(GetDlgItem(again, IDC_NAME), edit);
  DestroyWindow(again);
}

TEST_F(ControlsDialog, TextsNumbersAndChecks) {
  EXPECT_EQ(GetDlgItem(dialog_, 4242), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
  // The accented letter is one UTF-16 unit and one byte (0xE9) in code page 1252, so the wide and
  // the narrow length are both 12.
  ASSERT_TRUE(SetDlgItemTextW(dialog_, IDC_NAME, u"Caf\u00E9 library"));
  char ansi[32];
  EXPECT_EQ(GetDlgItemTextA(dialog_, IDC_NAME, ansi, sizeof ansi), 12u);
  EXPECT_STREQ(ansi, "Caf\xE9 library");  // CP_ACP 1252
  WCHAR wide[5];
  // Five units hold four characters and the terminator. The result is the number copied, not the
  // 12 the control holds, which GetWindowTextLengthW still reports below.
  EXPECT_EQ(GetDlgItemTextW(dialog_, IDC_NAME, wide, 5), 4u);  // cut to the buffer
  EXPECT_EQ(std::u16string(wide), u"Caf\u00E9");
  EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(dialog_, IDC_NAME)), 12);
  // A label keeps its "&" as the platform does, and shows the letter plain.
  EXPECT_EQ(GetWindowTextW(GetDlgItem(dialog_, IDC_BROWSE), wide, 5), 4);
  EXPECT_EQ(std::u16string(wide), u"&Bro");

  // One row for each way a number reads or fails. Leading spaces are skipped, but a trailing
  // letter spoils the whole text: "12x" gives 0, not 12. The limits depend on the sign flag:
  // 4294967295 still fits unsigned and 4294967296 does not, while 2147483648 is one too many for
  // signed.
  struct Number {
    const char16_t* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  } numbers[] = {
      {u"600", FALSE, 600, TRUE},   {u"  42", FALSE, 42, TRUE},         {u"-5", TRUE, UINT(-5), TRUE},
      {u"-5", FALSE, 0, FALSE},     {u"abc", FALSE, 0, FALSE},          {u"12x", FALSE, 0, FALSE},
      {u"", FALSE, 0, FALSE},       {u"4294967295", FALSE, 4294967295u, TRUE},
      {u"4294967296", FALSE, 0, FALSE}, {u"2147483648", TRUE, 0, FALSE},
  };
  for (const Number& n : numbers) {
    SetDlgItemTextW(dialog_, IDC_NAME, n.text);
    // Neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the check.
    BOOL translated = 2;
    EXPECT_EQ(GetDlgItemInt(dialog_, IDC_NAME, &translated, n.isSigned), n.value) << std::u16string(n.text).size();
    EXPECT_EQ(translated, n.translated);
  }
  // As unsigned, -7 is 4294967289; the signed flag is what makes the text come out as "-7".
  SetDlgItemInt(dialog_, IDC_NAME, UINT(-7), TRUE);
  EXPECT_EQ(GetDlgItemTextA(dialog_, IDC_NAME, ansi, sizeof ansi), 2u);
  EXPECT_STREQ(ansi, "-7");

  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_ENABLED), BST_UNCHECKED);
  ASSERT_TRUE(CheckDlgButton(dialog_, IDC_ENABLED, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_ENABLED), BST_CHECKED);
  // Checks the last id given and clears the others of the range, so no separate call is needed to
  // uncheck the daily button.
  ASSERT_TRUE(CheckRadioButton(dialog_, IDC_DAILY, IDC_WEEKLY, IDC_WEEKLY));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_WEEKLY), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_DAILY), BST_UNCHECKED);
  // Zero lies outside 1005 to 1006, so no button matches and the whole group ends unchecked.
  ASSERT_TRUE(CheckRadioButton(dialog_, IDC_DAILY, IDC_WEEKLY, 0));  // none
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_WEEKLY), BST_UNCHECKED);
  EXPECT_FALSE(CheckDlgButton(dialog_, IDC_BROWSE, BST_CHECKED));  // a push button has no check
  // Programs change checks silently; only the edit told its changes.
  for (const auto& [id, code] : notes_) EXPECT_EQ(code, EN_CHANGE) << id;

  const HWND edit = GetDlgItem(dialog_, IDC_NAME);
  // EnableWindow answers whether the window was disabled before the call, not whether the call
  // worked, so FALSE is the right answer here.
  EXPECT_FALSE(EnableWindow(edit, FALSE));  // it was enabled
  EXPECT_FALSE(IsWindowEnabled(edit));
  EXPECT_TRUE(EnableWindow(edit, TRUE));  // it was disabled
  EXPECT_TRUE(IsWindowEnabled(edit));
  const HWND notes = GetDlgItem(dialog_, IDC_NOTES);
  // ShowWindow likewise answers the visibility from before the call: FALSE for the first call,
  // then TRUE because that call made it visible.
  EXPECT_FALSE(ShowWindow(notes, SW_SHOW));  // the template leaves it hidden
  EXPECT_TRUE(ShowWindow(notes, SW_HIDE));
  ASSERT_TRUE(MoveWindow(edit, 10, 20, 30, 40, TRUE));
  RECT client{};
  ASSERT_TRUE(GetClientRect(edit, &client));
  // The client area starts at 0,0 whatever the position, and has the full 30 by 40 given to
  // MoveWindow; no border is taken off.
  EXPECT_EQ(client, (RECT{0, 0, 30, 40}));
  EXPECT_EQ(GetParent(edit), dialog_);
  EXPECT_EQ(GetDlgCtrlID(edit), IDC_NAME);
}

// Follows one combo box and one list box through their messages; each index below depends on the
// inserts and deletes before it.
TEST_F(ControlsDialog, ComboAndListMessages) {
  EXPECT_EQ(Add(IDC_KIND, CB_ADDSTRING, u"Daily"), 0);
  EXPECT_EQ(Add(IDC_KIND, CB_ADDSTRING, u"Weekly"), 1);
  // Inserting at 0 pushes the others down. The order is now Monthly 0, Daily 1, Weekly 2, and the
  // searches below count on it.
  EXPECT_EQ(Send(IDC_KIND, CB_INSERTSTRING, 0, LPARAM(u"Monthly")), 0);
  EXPECT_EQ(Send(IDC_KIND, CB_GETCOUNT), 3);
  EXPECT_EQ(Send(IDC_KIND, CB_GETCURSEL), CB_ERR);  // nothing chosen yet
  EXPECT_EQ(Send(IDC_KIND, CB_SETCURSEL, 2), 2);
  EXPECT_EQ(Send(IDC_KIND, CB_GETCURSEL), 2);
  // Index 3 is one past the last of three entries. The call fails and also drops the selection, so
  // the next query gives CB_ERR and not the earlier 2.
  EXPECT_EQ(Send(IDC_KIND, CB_SETCURSEL, 3), CB_ERR);
  EXPECT_EQ(Send(IDC_KIND, CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Send(IDC_KIND, CB_GETLBTEXTLEN, 1), 5);
  WCHAR text[16];
  EXPECT_EQ(Send(IDC_KIND, CB_GETLBTEXT, 1, LPARAM(text)), 5);
  EXPECT_EQ(std::u16string(text), u"Daily");
  char ansi[16];
  // The narrow call fills the buffer with bytes instead of UTF-16 units; the length, 6 for
  // "Weekly", leaves out the terminator.
  EXPECT_EQ(SendDlgItemMessageA(dialog_, IDC_KIND, CB_GETLBTEXT, 2, LPARAM(ansi)), 6);
  EXPECT_STREQ(ansi, "Weekly");
  EXPECT_EQ(Send(IDC_KIND, CB_GETLBTEXT, 7, LPARAM(text)), CB_ERR);
  // An exact search compares the whole text but ignores case; a start of -1 means from the top.
  EXPECT_EQ(Send(IDC_KIND, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(u"weekly")), 2);
  // The search begins after index 1, tries Weekly at 2, then wraps to the top and finds Monthly at
  // 0 by its first letter.
  EXPECT_EQ(Send(IDC_KIND, CB_FINDSTRING, 1, LPARAM(u"m")), 0);  // wraps round
  EXPECT_EQ(Send(IDC_KIND, CB_FINDSTRING, WPARAM(-1), LPARAM(u"x")), CB_ERR);
  // Finds by beginning, as CB_FINDSTRING does, but also selects the entry it finds, as the next
  // line shows.
  EXPECT_EQ(Send(IDC_KIND, CB_SELECTSTRING, WPARAM(-1), LPARAM(u"D")), 1);
  EXPECT_EQ(Send(IDC_KIND, CB_GETCURSEL), 1);
  // The value needs more than 32 bits, so storing it in a narrower type anywhere on the way would
  // show.
  EXPECT_EQ(Send(IDC_KIND, CB_SETITEMDATA, 1, LPARAM(0x1234567890)), TRUE);
  EXPECT_EQ(Send(IDC_KIND, CB_GETITEMDATA, 1), LRESULT(0x1234567890));
  // Answers the number of entries left, not an index. Daily moves from 1 to 0.
  EXPECT_EQ(Send(IDC_KIND, CB_DELETESTRING, 0), 2);
  EXPECT_EQ(Send(IDC_KIND, CB_GETITEMDATA, 0), LRESULT(0x1234567890));  // the data moves with its entry
  EXPECT_EQ(Send(IDC_KIND, CB_RESETCONTENT), 0);
  EXPECT_EQ(Send(IDC_KIND, CB_GETCOUNT), 0);

  EXPECT_EQ(Add(IDC_ITEMS, LB_ADDSTRING, u"first"), 0);
  EXPECT_EQ(Add(IDC_ITEMS, LB_ADDSTRING, u"second"), 1);
  EXPECT_EQ(Send(IDC_ITEMS, LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(Send(IDC_ITEMS, LB_SETCURSEL, 1), 1);
  EXPECT_EQ(Send(IDC_ITEMS, LB_GETCURSEL), 1);
  EXPECT_EQ(Send(IDC_ITEMS, LB_GETSEL, 1), 1);
  EXPECT_EQ(Send(IDC_ITEMS, LB_GETTEXTLEN, 0), 5);
  // LB_SETSEL belongs to lists with several choices; this one allows a single choice and refuses
  // it.
  EXPECT_EQ(Send(IDC_ITEMS, LB_SETSEL, TRUE, 0), LB_ERR);  // one choice only
  EXPECT_EQ(Send(IDC_ITEMS, LB_DELETESTRING, 5), LB_ERR);
  EXPECT_EQ(Send(IDC_ITEMS, LB_GETCOUNT), 2);

  // EM_LIMITTEXT and EM_SETSEL.
  SetDlgItemTextW(dialog_, IDC_NAME, u"abcdef");
  // The start is included and the end is not: 1 to 3 selects "bc".
  Send(IDC_NAME, EM_SETSEL, 1, 3);
  DWORD start = 0, end = 0;
  Send(IDC_NAME, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 3u);
  // An end of -1 stands for the end of the text, and reads back as the real position, 6 for
  // "abcdef".
  Send(IDC_NAME, EM_SETSEL, 0, WPARAM(-1));  // all
  Send(IDC_NAME, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(end, 6u);
  // The limit is below the six characters already there; only the stored limit is checked, not the
  // text.
  Send(IDC_NAME, EM_LIMITTEXT, 4);
  EXPECT_EQ(Send(IDC_NAME, EM_GETLIMITTEXT), 4);
  // EM_SETCUEBANNER: the grey text, cut to the caller's buffer; null clears it.
  EXPECT_EQ(Send(IDC_NAME, EM_SETCUEBANNER, WPARAM(u"(stored password)")), TRUE);
  char16_t cue[8] = {};
  // Eight units hold seven characters, "(stored", and the terminator. A cut text still counts as
  // success.
  EXPECT_EQ(Send(IDC_NAME, EM_GETCUEBANNER, WPARAM(cue), 8), TRUE);
  EXPECT_EQ(std::u16string(cue), u"(stored");
  Send(IDC_NAME, EM_SETCUEBANNER, WPARAM(nullptr));
  EXPECT_EQ(Send(IDC_NAME, EM_GETCUEBANNER, WPARAM(cue), 8), TRUE);
  EXPECT_EQ(std::u16string(cue), u"");
  // STM_SETICON shows an icon of the module and hands back the one before.
  const HICON square = LoadIconW(module_, MAKEINTRESOURCEW(1));
  EXPECT_EQ(Send(IDC_PICTURE, STM_GETICON), LRESULT(square));  // the template's "#1"
  // A null icon empties the picture. The answer is the icon shown until now, and the query after
  // it gives 0.
  EXPECT_EQ(Send(IDC_PICTURE, STM_SETICON, WPARAM(nullptr)), LRESULT(square));
  EXPECT_EQ(Send(IDC_PICTURE, STM_GETICON), 0);
  // A message the control does not take.
  SetLastError(0);
  // A combo box message sent to an edit gives 0, which could also be an empty list's count; only
  // the last error tells the two apart.
  EXPECT_EQ(Send(IDC_NAME, CB_GETCOUNT), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Programs changed the lists: nothing was told; the edit told each change.
  for (const auto& [id, code] : notes_) EXPECT_EQ(id, IDC_NAME) << code;
}

// Acts on the Qt widgets directly, since changes made through the handle calls are mostly silent,
// and compares the recorded commands in order.
TEST_F(ControlsDialog, ThePersonsActionsReachTheOwnerAsCommands) {
  QWidget* window = nullptr;
  // The widgets' object names are their control ids in decimal, so the window wanted is the
  // top-level one with a child named "1004".
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->findChild<QWidget*>(QStringLiteral("1004"))) window = top;
  }
  ASSERT_NE(window, nullptr);
  window->show();
  auto* box = window->findChild<QCheckBox*>(QStringLiteral("1004"));
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_ENABLED), BST_CHECKED);
  auto* list = window->findChild<QListWidget*>(QStringLiteral("1003"));
  Add(IDC_ITEMS, LB_ADDSTRING, u"one");
  Add(IDC_ITEMS, LB_ADDSTRING, u"two");
  // Bypasses the message calls, so the layer takes it for a person's choice; the two LB_ADDSTRING
  // calls before it leave no note.
  list->setCurrentRow(1);  // as a click does
  auto* combo = window->findChild<QComboBox*>(QStringLiteral("1002"));
  Add(IDC_KIND, CB_ADDSTRING, u"a");
  Add(IDC_KIND, CB_ADDSTRING, u"b");
  Send(IDC_KIND, CB_SETCURSEL, 0);  // a program: no CBN_SELCHANGE
  // Qt sends this signal only for a choice made by the person, not when code sets the index, so
  // the test has to emit it itself.
  emit combo->activated(1);         // as a person's choice does
  SetDlgItemTextW(dialog_, IDC_NAME, u"typed");
  // The order matters, and no other note may be present. The edit's EN_CHANGE belongs here
  // although code set the text, because an edit tells its changes whoever makes them.
  const std::vector<std::pair<int, WORD>> expected = {
      {IDC_ENABLED, BN_CLICKED}, {IDC_ITEMS, LBN_SELCHANGE}, {IDC_KIND, CBN_SELCHANGE}, {IDC_NAME, EN_CHANGE}};
  EXPECT_EQ(notes_, expected);
  // A click on an automatic radio button checks it and clears its group.
  CheckDlgButton(dialog_, IDC_DAILY, BST_CHECKED);
  QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("1006")), Qt::LeftButton);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_WEEKLY), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_DAILY), BST_UNCHECKED);
  EXPECT_EQ(notes_.back(), (std::pair<int, WORD>(IDC_WEEKLY, BN_CLICKED)));
  EXPECT_TRUE(UiSaveWindowPicture(dialog_, std::string(UI_SCREENSHOTS) + "/controls.png"));
}

// Counts live windows to show that a nested page is destroyed with its parent and that a failed
// creation leaves nothing behind.
TEST_F(ControlsDialog, APageLivesInsideItsParentAndGoesWithIt) {
  const size_t before = UiLiveWindowCount();
  const HWND page = UiCreateDialog(module_, 200, dialog_, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetParent(page), dialog_);
  EXPECT_EQ(UiLiveWindowCount(), before + 15);  // the page and its 14 controls
  EXPECT_EQ(UiCreateDialog(module_, 999, dialog_, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  DestroyWindow(dialog_);
  EXPECT_FALSE(IsWindow(page));
  // The count taken first already held the dialog's own 15 windows. The page added 15 and the
  // destruction removed 30, which leaves 15 fewer than at the start.
  EXPECT_EQ(UiLiveWindowCount(), before - 15);
}

// Follows font handles from the dialog to its controls, then to the Qt font that is drawn, and
// checks who owns each handle when the dialog goes.
TEST_F(ControlsDialog, AControlsFontIsTheDialogFontUntilOneIsSet) {
  const HWND edit = GetDlgItem(dialog_, IDC_NAME);
  auto fontOf = [](HWND window) { return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)); };
  // The controls start with the dialog's font, the template's: 8 points, normal.
  const HFONT dialogFont = fontOf(dialog_);
  ASSERT_NE(dialogFont, nullptr);
  EXPECT_EQ(fontOf(edit), dialogFont);
  UiFont font;
  ASSERT_TRUE(UiGetFont(fontOf(edit), &font));
  EXPECT_EQ(font.points, 8);
  EXPECT_EQ(font.weight, FW_NORMAL);
  EXPECT_EQ(font.charset, DEFAULT_CHARSET);
  // Pixel sizes are points times 96/72, rounded: 9.75 gives 13, 8 gives 10.67 and so 11, and 12
  // gives 16.
  struct Case {
    UiFont font;
    int pixels;
    QString firstFamily;
  } cases[] = {
      {{9.75, FW_BOLD, false, ANSI_CHARSET}, 13, QStringLiteral("DejaVu Sans")},
      {{8, FW_BOLD, false, SHIFTJIS_CHARSET}, 11, QStringLiteral("Noto Sans CJK JP")},
      {{12, FW_NORMAL, true, DEFAULT_CHARSET}, 16, QStringLiteral("DejaVu Sans")},
  };
  // Kept until the end because the test made these fonts and must delete them; the controls only
  // borrow them.
  std::vector<HFONT> made;
  for (const auto& c : cases) {
    const HFONT given = UiCreateFont(c.font.points, c.font.weight, c.font.italic, c.font.charset);
    made.push_back(given);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(given), TRUE);
    ASSERT_EQ(fontOf(edit), given);
    UiFont read;
    ASSERT_TRUE(UiGetFont(fontOf(edit), &read));
    EXPECT_EQ(read.points, c.font.points);
    EXPECT_EQ(read.weight, c.font.weight);
    EXPECT_EQ(read.italic, c.font.italic);
    EXPECT_EQ(read.charset, c.font.charset);
    // What the view draws with: a Japanese character set puts the families
    // that show it before DejaVu Sans.
    const QFont drawn = UiWidgetOfHandle(edit)->font();
    EXPECT_EQ(drawn.pixelSize(), c.pixels);
    EXPECT_EQ(drawn.bold(), c.font.weight >= FW_BOLD);
    EXPECT_EQ(drawn.italic(), c.font.italic);
    ASSERT_FALSE(drawn.families().isEmpty());
    EXPECT_EQ(drawn.families().front(), c.firstFamily);
    // DejaVu Sans stays last in the list even when a Japanese family leads, so it remains the
    // fallback.
    EXPECT_EQ(drawn.families().back(), QStringLiteral("DejaVu Sans"));
  }
  // Another control keeps the dialog's.
  EXPECT_EQ(fontOf(GetDlgItem(dialog_, IDC_KIND)), dialogFont);
  ASSERT_TRUE(UiGetFont(fontOf(GetDlgItem(dialog_, IDC_KIND)), &font));
  EXPECT_EQ(font.weight, FW_NORMAL);
  // The dialog's font goes with the dialog; the fonts it was given stay
  // their maker's.
  DestroyWindow(dialog_);
  EXPECT_FALSE(UiGetFont(dialogFont, &font));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  // The font is still alive here and the window is not, so the error must name the window.
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(made.front()), TRUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // Deleting succeeds only for a font that still exists, which proves that the dialog did not take
  // these with it.
  for (HFONT given : made) EXPECT_TRUE(UiDeleteFont(given));
}

// Builds its template in memory, without a resource table, so each edit's style stands next to the
// result expected of it.
TEST(DialogTemplates, AMultiLineEditDrawsTheBorderAndScrollBarItsStyleAsks) {
  // Has neither border nor scroll bar, so whatever a row shows comes from the one or two flags it
  // adds.
  constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | ES_MULTILINE;
  const UiDialogControl edits[] = {
      {UI_EDITTEXT, 1, nullptr, nullptr, kEdit | WS_BORDER, 0, 0, 0, 60, 30},
      {UI_EDITTEXT, 2, nullptr, nullptr, kEdit | WS_VSCROLL, 0, 0, 30, 60, 30},
      {UI_EDITTEXT, 3, nullptr, nullptr, kEdit, WS_EX_CLIENTEDGE, 0, 60, 60, 30},
      {UI_EDITTEXT, 4, nullptr, nullptr, kEdit | WS_BORDER | WS_VSCROLL, 0, 0, 90, 60, 30},
  };
  const UiDialogTemplate page = {
      1, 0, 0, 60, 120, DS_SETFONT | WS_POPUP, 0, nullptr, 8, u"MS Shell Dlg", 400, 0, 1, edits, UINT(std::size(edits))};
  const HWND dialog = UiCreateDialogFromTemplate(&page, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  // A frame comes from WS_BORDER (1 and 4) or from the extended client edge (3). A scroll bar
  // style alone (2) gives no frame.
  const struct {
    int id;
    bool framed;
    bool scrollBarAlways;
  } cases[] = {{1, true, false}, {2, false, true}, {3, true, false}, {4, true, true}};
  for (const auto& c : cases) {
    // The cast yields null unless the control is a QPlainTextEdit, so this also checks which
    // widget a multi-line edit becomes.
    const auto* edit = qobject_cast<QPlainTextEdit*>(UiWidgetOfHandle(GetDlgItem(dialog, c.id)));
    ASSERT_NE(edit, nullptr) << c.id;
    EXPECT_EQ(edit->frameShape() != QFrame::NoFrame, c.framed) << c.id;
    EXPECT_EQ(edit->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.scrollBarAlways) << c.id;
  }
  DestroyWindow(dialog);
}

TEST_F(ControlsDialog, FindingAChildByClassAndText) {
  // Both the class name and the text match without regard to case.
  EXPECT_EQ(FindWindowExW(dialog_, nullptr, u"BUTTON", u"ok"), GetDlgItem(dialog_, IDOK));
  // A null class matches any class. The text is compared as stored, with its "&" and not as drawn.
  EXPECT_EQ(FindWindowExW(dialog_, nullptr, nullptr, u"&Browse..."), GetDlgItem(dialog_, IDC_BROWSE));
  // Edits one after the other, then none.
  const HWND first = FindWindowExW(dialog_, nullptr, u"Edit", nullptr);
  EXPECT_EQ(first, GetDlgItem(dialog_, IDC_NAME));
  // The search starts after the child given, so passing each result back in walks through all
  // matches.
  const HWND second = FindWindowExW(dialog_, first, u"Edit", nullptr);
  EXPECT_EQ(second, GetDlgItem(dialog_, IDC_NOTES));
  EXPECT_EQ(FindWindowExW(dialog_, second, u"Edit", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindWindowExW(dialog_, nullptr, u"Button", u"No such button"), nullptr);
  // Only children: a page's controls are not the dialog's.
  const HWND page = UiCreateDialog(module_, 200, dialog_, nullptr, nullptr);
  // Starts after Cancel, so the dialog's own OK is already behind. The page has an OK too, and
  // would give a match if the search went down into it.
  EXPECT_EQ(FindWindowExW(dialog_, GetDlgItem(dialog_, IDCANCEL), u"Button", u"OK"), nullptr);
  EXPECT_EQ(FindWindowExW(page, nullptr, u"Button", u"OK"), GetDlgItem(page, IDOK));
  // A null parent is refused with an error instead of searching the top-level windows.
  EXPECT_EQ(FindWindowExW(nullptr, nullptr, u"Button", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
