// The save-prompt hook: answers the console host's question "Save console
// settings to ...?" in place of the person, as the console's setting
// "Console display settings" asks:
//
//   setting                          answer automatically   answer Yes   save once more
//   "Always save changes"            on                     on           unchanged
//   "Prompt user to save changes"    off                    off          unchanged
//   "Never save changes"             on                     off          set, never cleared
//
// With the automatic answer on, the question is answered Yes when the
// answer-Yes flag or the save-once-more flag is set, and No otherwise; so
// in a process in which "Never save changes" was chosen the console is
// still saved, once more, and the choice reaches the console file. With
// "Prompt user to save changes" the question reaches the person.
//
// The hook is a prompt hook of the host's user-interface thread, set by the
// first installed instance and removed by the last. It knows the question
// by its caption ("Tarnhold console") and by a text that begins with "Save
// console settings"; any other message box is passed on.
#pragma once

#include <atomic>

#include "platform/ui/services.h"

// The three process-wide settings; the console options page writes them
// and the session controller loads the first two from the console file.
std::atomic<LONG>& SavePromptAnswerAutomatically();
std::atomic<LONG>& SavePromptAnswerYes();
std::atomic<LONG>& SavePromptSaveOnceMore();

class SavePromptHook {
 public:
  SavePromptHook() = default;
  SavePromptHook(const SavePromptHook&) = delete;
  SavePromptHook& operator=(const SavePromptHook&) = delete;
  // When installed, the last user removes the hook.
  ~SavePromptHook();

  // Marks the instance installed; the first user sets the hook for that
  // thread. When the hook cannot be set nothing is answered.
  void Install(DWORD threadId);
  bool Installed() const { return installed_ != 0; }

  // The process-wide state, for the module's unload check and the tests.
  static LONG UserCount();
  // 1 while the hook is set, plus 1 for every hook call in progress.
  static LONG BusyCount();
  static bool HookSet();

 private:
  static LRESULT HookProcedure(int code, const MessageBoxRequest* prompt, int* answer);
  // The question's text: answers it when it is the save question and the
  // setting asks for an automatic answer.
  static bool AnswerText(const std::u16string& text, int* answer);

  int installed_ = 0;
};
