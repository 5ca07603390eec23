// The services tests replace: message boxes and their prompt hooks, the
// clock, the user's locale and the wait cursor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/services.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "platform/ui/windows.h"
#include "platform/win32/misc.h"
#include "platform/win32/timeapi.h"

// Puts test doubles in place of the UI services and checks what callers and services see. A
// message box goes first to the thread's prompt hooks, newest first, and reaches
// ScriptedMessageBoxes only when none of them answers. The setters for the clock and the wait
// cursor return the service they replace; the tests put it back, because their doubles are locals.
// The locale test changes the environment of the whole process and restores it at its end.
extern const UiResourceTable kControls;

namespace {

TEST(UiServices, MessageBoxesReachTheServiceWithTheirStringIdAndButtons) {
  ScriptedMessageBoxes boxes;
  // Only the first box uses this answer. With none left, the scripted service gives IDOK for the
  // plain OK boxes and IDYES for the one with its own buttons.
  boxes.Answer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Delete it?", u"Vesk Library", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Done.", "Vesk Library", MB_OK), IDOK);
  HINSTANCE module = UiRegisterResourceTable(&kControls);
  EXPECT_EQ(UiMessageBoxId(nullptr, module, 301, 0, MB_OK | MB_ICONEXCLAMATION, {int(0x80070002)}), IDOK);
  EXPECT_EQ(UiMessageBoxCustom(nullptr, u"Which?", u"Vesk Library", MB_ICONWARNING, {u"Save", u"Discard", u"Back"}),
            IDYES);
  // Without buttons the box is not shown at all, which is why four boxes are counted below and not
  // five.
  EXPECT_EQ(UiMessageBoxCustom(nullptr, u"x", u"y", 0, {}), 0);  // no buttons
  UiRemoveResources(module);
  ASSERT_EQ(boxes.shown.size(), 4u);
  EXPECT_EQ(boxes.shown[0].caption, u"Vesk Library");
  EXPECT_EQ(boxes.shown[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes.shown[1].text, u"Done.");
  EXPECT_EQ(boxes.shown[2].textId, 301u);
  EXPECT_EQ(boxes.shown[2].text, u"Error 0x80070002 occured while undeleting the item.");
  // The mask leaves the icon bits and drops the buttons, which share the same value.
  EXPECT_EQ(boxes.shown[2].type & MB_ICONMASK, MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes.shown[3].buttons, (std::vector<std::u16string>{u"Save", u"Discard", u"Back"}));
  // A stale owner shows nothing.
  EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(0x999), u"x", u"y", MB_OK), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(boxes.shown.size(), 4u);
}

// Prompt hooks: each answers the prompt whose text it knows, and passes the
// others on to the hook set before it.
int g_calls[2];
LRESULT AnswerYesToSave(int code, const MessageBoxRequest* prompt, int* answer);
LRESULT AnswerNoToDelete(int code, const MessageBoxRequest* prompt, int* answer);
HHOOK g_first = nullptr;
HHOOK g_second = nullptr;

LRESULT AnswerYesToSave(int code, const MessageBoxRequest* prompt, int* answer) {
  ++g_calls[0];
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the whole text.
  if (code == HCBT_ACTIVATE && prompt->text.rfind(u"Save", 0) == 0) {
    *answer = IDYES;
    // A nonzero result says that the prompt is answered, so the answer must be stored first.
    return 1;
  }
  // The hook hands over its own handle, from which the chain finds the hook set before it. The
  // handles are globals because a plain function has nowhere else to keep them.
  return CallNextPromptHook(g_second, code, prompt, answer);
}

LRESULT AnswerNoToDelete(int code, const MessageBoxRequest* prompt, int* answer) {
  ++g_calls[1];
  if (code == HCBT_ACTIVATE && prompt->text.rfind(u"Delete", 0) == 0) {
    *answer = IDNO;
    return 1;
  }
  return CallNextPromptHook(g_first, code, prompt, answer);
}

TEST(UiServices, PromptHooksAnswerInPlaceOfThePersonNewestFirst) {
  ScriptedMessageBoxes boxes;
  const DWORD thread = GetCurrentThreadId();
  g_first = SetPromptHook(AnswerNoToDelete, thread);
  g_second = SetPromptHook(AnswerYesToSave, thread);
  ASSERT_NE(g_first, nullptr);
  EXPECT_EQ(UiPromptHookCount(thread), 2u);
  g_calls[0] = g_calls[1] = 0;
  EXPECT_EQ(MessageBoxW(nullptr, u"Save console settings?", u"c", MB_YESNO), IDYES);
  EXPECT_EQ(g_calls[0], 1);
  EXPECT_EQ(g_calls[1], 0);  // the newest answered
  EXPECT_EQ(MessageBoxW(nullptr, u"Delete the item?", u"c", MB_YESNO), IDNO);
  EXPECT_EQ(g_calls[1], 1);
  boxes.Answer(IDNO);
  // Both hooks pass this text on, so the scripted answer is used and the box is recorded.
  EXPECT_EQ(MessageBoxW(nullptr, u"Something else", u"c", MB_YESNO), IDNO);  // the person
  EXPECT_EQ(boxes.shown.size(), 1u);
  // Another thread's boxes are not this thread's hooks'.
  std::thread([&] { EXPECT_EQ(MessageBoxW(nullptr, u"Save it?", u"c", MB_YESNO), IDYES); }).join();
  EXPECT_EQ(boxes.shown.size(), 2u);
  EXPECT_TRUE(UnhookPrompt(g_second));
  EXPECT_FALSE(UnhookPrompt(g_second));
  EXPECT_TRUE(UnhookPrompt(g_first));
  EXPECT_EQ(UiPromptHookCount(thread), 0u);
  // A null hook or a thread id of 0 is refused with a null handle.
  EXPECT_EQ(SetPromptHook(nullptr, thread), nullptr);
  EXPECT_EQ(SetPromptHook(AnswerYesToSave, 0), nullptr);
}

class FixedClock final : public ClockService {
 public:
  void Now(FILETIME* utc) override { *utc = time; }
  FILETIME time{};
};

TEST(UiServices, TheClockAndTheDateFormatOfTheUsersLocale) {
  FixedClock clock;
  // 2024-02-29 13:05:00 UTC.
  SYSTEMTIME leap{2024, 2, 4, 29, 13, 5, 0, 0};
  // The third field of SYSTEMTIME is the weekday, counted from Sunday as 0. Here 4 is Thursday,
  // which the long format further down prints.
  ASSERT_TRUE(SystemTimeToFileTime(&leap, &clock.time));
  ClockService* previous = UiSetClock(&clock);
  FILETIME now{};
  UiGetSystemTimeAsFileTime(&now);
  EXPECT_EQ(now.dwLowDateTime, clock.time.dwLowDateTime);
  EXPECT_EQ(now.dwHighDateTime, clock.time.dwHighDateTime);
  // The clock is a local, so the service before it must be back in place before the test returns.
  UiSetClock(previous);

  struct Row {
    const char* lang;
    LCID lcid;
    const char16_t* shortDate;
    const char16_t* leapDay;
  } rows[] = {
      {"en_US.UTF-8", 0x0409, u"M/d/yyyy", u"2/29/2024"},
      {"en_GB.UTF-8", 0x0809, u"dd/MM/yyyy", u"29/02/2024"},
      {"de_DE.UTF-8@euro", 0x0407, u"dd.MM.yyyy", u"29.02.2024"},
      {"fr_FR", 0x040C, u"dd/MM/yyyy", u"29/02/2024"},
      {"ja_JP.UTF-8", 0x0411, u"yyyy/MM/dd", u"2024/02/29"},
      {"C", 0x0409, u"M/d/yyyy", u"2/29/2024"},
      {"POSIX", 0x0409, u"M/d/yyyy", u"2/29/2024"},
      {"xx_YY", 0x0409, u"M/d/yyyy", u"2/29/2024"},
  };
  const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")};
  // setenv and unsetenv may make the pointers from getenv invalid, so the texts are copied now.
  // Afterwards the pointers serve only to tell whether a variable was set.
  const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
  // LC_ALL would hide the LC_TIME that the rows set, and LANG is cleared so that it cannot affect
  // the outcome either.
  unsetenv("LC_ALL");
  unsetenv("LANG");
  for (const Row& row : rows) {
    setenv("LC_TIME", row.lang, 1);
    // The encoding and the modifier after the locale's name do not matter, as "de_DE.UTF-8@euro"
    // shows. Names it does not know, like xx_YY, fall back to 0x0409.
    const UiLocale locale = UiLocaleFromEnvironment();
    EXPECT_EQ(locale.lcid, row.lcid) << row.lang;
    EXPECT_EQ(locale.shortDate, row.shortDate) << row.lang;
    UiSetLocale(&locale);
    EXPECT_EQ(GetUserDefaultLCID(), row.lcid);
    WCHAR text[32];
    ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &leap, nullptr, text, 32), 0) << row.lang;
    EXPECT_EQ(std::u16string(text), row.leapDay) << row.lang;
  }
  // LC_ALL comes before LC_TIME.
  setenv("LC_ALL", "de_DE", 1);
  EXPECT_EQ(UiLocaleFromEnvironment().lcid, 0x0407u);
  // Null drops the locale set by the loop, and the environment decides again; LC_ALL still says
  // de_DE.
  UiSetLocale(nullptr);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
  WCHAR text[32];
  // The count includes the terminator: "dd.MM.yyyy" has 10 characters, so 11. A size of 0 only
  // asks for that number, while a buffer of 5 is too small and fails.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, text, 32), 11);
  EXPECT_EQ(std::u16string(text), u"dd.MM.yyyy");
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, nullptr, 0), 11);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, text, 5), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x2, text, 32), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // Two quotes in a format stand for one apostrophe. The text has 25 characters, and 26 with the
  // terminator.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &leap, u"dddd, MMMM d ''yy", text, 32), 26);
  EXPECT_EQ(std::u16string(text), u"Thursday, February 29 '24");
  for (int i = 0; i < 3; ++i) {
    const char* name = i == 0 ? "LC_ALL" : i == 1 ? "LC_TIME" : "LANG";
    // A variable that was not set before is removed and not set to an empty text, which is a
    // different state.
    if (saved[i]) setenv(name, keep[i].c_str(), 1);
    else unsetenv(name);
  }
}

class CountingCursor final : public WaitCursorService {
 public:
  // Keeps the order of the calls as well as their number, so a repeated show or hide would be
  // seen.
  void Show(bool waiting) override { changes.push_back(waiting); }
  std::vector<bool> changes;
};

// Begins and ends are counted, and the service hears only the change from none to one and back.
// Two begins and two ends therefore give just true and false.
TEST(UiServices, TheWaitCursorWaitsFromTheFirstBeginToTheLastEnd) {
  CountingCursor cursor;
  WaitCursorService* previous = UiSetWaitCursorService(&cursor);
  UiBeginWaitCursor();
  UiBeginWaitCursor();
  UiEndWaitCursor();
  EXPECT_TRUE(UiIsWaitCursorShown());
  UiEndWaitCursor();
  EXPECT_FALSE(UiIsWaitCursorShown());
  // The count must not fall below zero, or the next begin would only bring it back to zero and
  // show no cursor.
  UiEndWaitCursor();  // one end too many changes nothing
  EXPECT_EQ(cursor.changes, (std::vector<bool>{true, false}));
  UiSetWaitCursorService(previous);
}

}  // namespace
