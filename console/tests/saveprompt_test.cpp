// The save-prompt hook: its answers by the console's setting, its one hook
// for all its users, and the boxes it leaves to the person.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/dialogs/saveprompthook.h"
#include "console/snapin/snapin.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "platform/win32/misc.h"

namespace {

int AskToSave(const std::u16string& caption = kConsoleCaption,
              const std::u16string& text = u"Save console settings to Library.tcf?") {
  MessageBoxRequest request;
  request.caption = caption;
  request.text = text;
  request.type = MB_YESNOCANCEL | MB_ICONEXCLAMATION;
  return UiShowMessageBox(request);
}

// The three settings, put back after each test.
class SavePromptTest : public ::testing::Test {
 protected:
  void SetUp() override { Set(0, 0, 0); }
  void TearDown() override { Set(0, 0, 0); }
  static void Set(LONG automatically, LONG yes, LONG onceMore) {
    SavePromptAnswerAutomatically() = automatically;
    SavePromptAnswerYes() = yes;
    SavePromptSaveOnceMore() = onceMore;
  }
};

TEST_F(SavePromptTest, TheAnswerOfEachSetting) {
  ScriptedMessageBoxes boxes;
  SavePromptHook hook;
  hook.Install(GetCurrentThreadId());
  struct Row {
    const char* setting;
    LONG automatically, yes, onceMore;
    int answer;
    bool asked;
  } rows[] = {
      {"Always save changes", 1, 1, 0, IDYES, false},
      {"Never save changes", 1, 0, 0, IDNO, false},
      {"Never save changes, chosen in this process", 1, 0, 1, IDYES, false},
      {"Prompt user to save changes", 0, 0, 0, IDCANCEL, true},
      {"Prompt user, after Never was chosen", 0, 0, 1, IDCANCEL, true},
  };
  for (const Row& row : rows) {
    Set(row.automatically, row.yes, row.onceMore);
    boxes.shown.clear();
    if (row.asked) boxes.Answer(IDCANCEL);
    EXPECT_EQ(AskToSave(), row.answer) << row.setting;
    EXPECT_EQ(boxes.shown.size(), row.asked ? 1u : 0u) << row.setting;
  }
}

TEST_F(SavePromptTest, TwoInstallsSetOneHookThatStaysUntilBothAreGone) {
  const DWORD thread = GetCurrentThreadId();
  EXPECT_FALSE(SavePromptHook::HookSet());
  EXPECT_EQ(SavePromptHook::BusyCount(), 0);
  auto first = std::make_unique<SavePromptHook>();
  auto second = std::make_unique<SavePromptHook>();
  auto idle = std::make_unique<SavePromptHook>();  // never installed
  first->Install(thread);
  second->Install(thread);
  EXPECT_EQ(UiPromptHookCount(thread), 1u);
  EXPECT_EQ(SavePromptHook::UserCount(), 2);
  EXPECT_EQ(SavePromptHook::BusyCount(), 1);  // the hook is set
  idle.reset();
  first.reset();
  EXPECT_TRUE(SavePromptHook::HookSet());
  EXPECT_EQ(UiPromptHookCount(thread), 1u);
  Set(1, 1, 0);
  ScriptedMessageBoxes boxes;
  EXPECT_EQ(AskToSave(), IDYES);  // the remaining user still answers
  second.reset();
  EXPECT_FALSE(SavePromptHook::HookSet());
  EXPECT_EQ(UiPromptHookCount(thread), 0u);
  EXPECT_EQ(SavePromptHook::BusyCount(), 0);
  boxes.Answer(IDNO);
  EXPECT_EQ(AskToSave(), IDNO);  // the person answers now
  EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(SavePromptTest, APromptWithAnotherTextOrCaptionIsLeftToThePerson) {
  Set(1, 1, 0);
  ScriptedMessageBoxes boxes;
  SavePromptHook hook;
  hook.Install(GetCurrentThreadId());
  struct Row {
    std::u16string caption;
    std::u16string text;
  } rows[] = {
      {kConsoleCaption, u"Delete the console?"},
      {kConsoleCaption, u"save console settings to x.tcf?"},  // another case
      {u"Vesk Library", u"Save console settings to x.tcf?"},
      {u"Tarnhold console ", u"Save console settings to x.tcf?"},
  };
  for (const Row& row : rows) {
    boxes.Answer(IDNO);
    EXPECT_EQ(AskToSave(row.caption, row.text), IDNO);
  }
  EXPECT_EQ(boxes.shown.size(), std::size(rows));
  EXPECT_EQ(AskToSave(kConsoleCaption, u"Save console settings"), IDYES);  // the start is enough
}

}  // namespace
