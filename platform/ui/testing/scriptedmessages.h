// For tests: a message box service that answers from a script and keeps a
// record of every box it was asked to show. Installed for the life of the
// object, with the service it replaced put back afterwards.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/services.h"

class ScriptedMessageBoxes final : public MessageBoxService {
 public:
  ScriptedMessageBoxes() : previous_(UiSetMessageBoxService(this)) {}
  ~ScriptedMessageBoxes() override { UiSetMessageBoxService(previous_); }
  ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
  ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

  // The next answers, in order; once they are used up every box answers
  // its first button (IDOK for a plain box).
  void Answer(int answer) { answers_.push_back(answer); }

  int Show(const MessageBoxRequest& request) override {
    shown.push_back(request);
    if (!answers_.empty()) {
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    }
    if (!request.buttons.empty()) return IDYES;
    switch (request.type & MB_TYPEMASK) {
      case MB_YESNO:
      case MB_YESNOCANCEL: return IDYES;
      case MB_RETRYCANCEL: return IDRETRY;
      case MB_ABORTRETRYIGNORE: return IDABORT;
      default: return IDOK;
    }
  }

  std::vector<MessageBoxRequest> shown;

 private:
  MessageBoxService* previous_;
  std::deque<int> answers_;
};
