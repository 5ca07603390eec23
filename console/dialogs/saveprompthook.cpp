#include "console/dialogs/saveprompthook.h"

#include <mutex>
#include <string>

#include "console/snapin/snapin.h"

namespace {

HHOOK g_hook = nullptr;
std::atomic<LONG> g_users{0};
std::atomic<LONG> g_busy{0};
// Guards the hook handle: removing the hook and calling the next one never overlap.
std::mutex g_hookLock;

}  // namespace

std::atomic<LONG>& SavePromptAnswerAutomatically() {
  static std::atomic<LONG> flag{0};
  return flag;
}

std::atomic<LONG>& SavePromptAnswerYes() {
  static std::atomic<LONG> flag{0};
  return flag;
}

std::atomic<LONG>& SavePromptSaveOnceMore() {
  static std::atomic<LONG> flag{0};
  return flag;
}

void SavePromptHook::Install(DWORD threadId) {
  installed_ = 1;
  if (++g_users != 1) return;
  std::lock_guard<std::mutex> guard(g_hookLock);
  if (g_hook) return;
  ++g_busy;
  g_hook = SetPromptHook(&SavePromptHook::HookProcedure, threadId);
  if (!g_hook) --g_busy;
}

SavePromptHook::~SavePromptHook() {
  if (!installed_) return;
  if (--g_users > 0) return;
  std::lock_guard<std::mutex> guard(g_hookLock);
  if (g_hook) {
    if (UnhookPrompt(g_hook)) --g_busy;
    g_hook = nullptr;
  }
}

LONG SavePromptHook::UserCount() { return g_users.load(); }
LONG SavePromptHook::BusyCount() { return g_busy.load(); }
bool SavePromptHook::HookSet() {
  std::lock_guard<std::mutex> guard(g_hookLock);
  return g_hook != nullptr;
}

bool SavePromptHook::AnswerText(const std::u16string& text, int* answer) {
  const std::u16string start = kSavePromptStart;
  if (text.compare(0, start.size(), start) != 0 || !SavePromptAnswerAutomatically().load()) return false;
  *answer = (SavePromptAnswerYes().load() || SavePromptSaveOnceMore().load()) ? IDYES : IDNO;
  return true;
}

LRESULT SavePromptHook::HookProcedure(int code, const MessageBoxRequest* prompt, int* answer) {
  struct Busy {
    Busy() { ++g_busy; }
    ~Busy() { --g_busy; }
  } busy;
  if (g_users.load() != 0 && code == HCBT_ACTIVATE && prompt && answer && prompt->caption == kConsoleCaption &&
      AnswerText(prompt->text, answer)) {
    // Answered: the question never comes up.
    return 1;
  }
  std::lock_guard<std::mutex> guard(g_hookLock);
  return g_hook ? CallNextPromptHook(g_hook, code, prompt, answer) : 0;
}
