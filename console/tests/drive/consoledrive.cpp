// consoledrive: the console host driven off screen by a script of steps,
// for the end-to-end scripts. It shows the snap-ins of a console file in
// the real host, does what the steps say as a person would (selecting
// nodes, running commands, answering message boxes and dialogs), records
// the status texts, messages, windows and widget events it meets, and
// prints all of it as lines a shell script can check. Built for the tests
// only, never installed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/host/consolehost.h"
#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "platform/ui/app.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/services.h"
#include "platform/ui/testing/input.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "platform/ui/windows.h"
#include "storage/com/registrations.h"

namespace {

// The step names are compared as literals in Driver::Run and the action names in WindowAction, so
// a step or action added there needs its lines here too. A new action also needs its number of
// words in the "on" branch of Run, which refuses names it does not know.
const char kUsage[] =
    "usage: consoledrive SCRIPT\n"
    "       consoledrive --help\n"
    "\n"
    "Runs the console host off screen and does the steps of SCRIPT (a file, or -\n"
    "for standard input), one step a line. Words are separated by blanks; a word\n"
    "in single or double quotes keeps its blanks and backslashes; a line that\n"
    "starts with # is a comment. Every step is echoed as \"> STEP\", then what it\n"
    "saw follows, one line each:\n"
    "  scope A > B > C      a scope item, by the display names from its root\n"
    "  column TITLE WIDTH   a column of the result list\n"
    "  row CELL<TAB>CELL... a row of the result list, from top to bottom\n"
    "  menu ID on|off TEXT  a menu entry: the snap-in's command id (- for a verb)\n"
    "  status TEXT          a text a snap-in put in the left status pane (all along)\n"
    "  message CAPTION: TEXT  a message box (line breaks shown as \\n)\n"
    "  window CAPTION       a dialog or sheet that came up\n"
    "  dialog CAPTION: ACTION  what was done in a dialog or sheet, by an \"on\" step\n"
    "  control ID on|off [checked] TEXT  a control of a dialog or of a sheet's page\n"
    "  widget PROGID        the widget of the result pane (none: a list)\n"
    "  text ID TEXT         a static text of that widget\n"
    "  button on|off TEXT   a push button of that widget\n"
    "  event NAME           an event the widget told its sinks\n"
    "  result VALUE         what a method of the widget answered\n"
    "  error TEXT           the step failed; the run ends with exit status 1\n"
    "\n"
    "Steps:\n"
    "  open FILE.tcf            opens a console file (its snap-ins load their state)\n"
    "  add-snapin {CLSID}       adds a registered snap-in to the console\n"
    "  save FILE.tcf            saves the console\n"
    "  tree                     opens every scope item and lists them all\n"
    "  select NAME...           selects the scope item of the path of display names\n"
    "  columns | rows           lists the result list's columns or rows\n"
    "  select-row TEXT          selects the row with TEXT in its first cell\n"
    "  menu [row]               lists the menu of the selected scope item (or row)\n"
    "  command ID [row]         runs the snap-in's command ID from that menu; an\n"
    "                           entry that is missing or disabled is an error\n"
    "  verb delete|refresh|properties [row]   a verb of the selection\n"
    "  edit-cell COLUMN TEXT    ends an edit of the selected row's cell with TEXT\n"
    "  answer ok|cancel|yes|no|retry|abort|ignore   the answer of the next message\n"
    "                           box (queued; unqueued boxes take their first button)\n"
    "  on CAPTION ACTION...     when a dialog or sheet titled CAPTION comes up, does\n"
    "                           the actions in order (queued; each script once):\n"
    "                             show             lists its controls (a sheet: the\n"
    "                                              current page's)\n"
    "                             set ID TEXT      sets the text of control ID\n"
    "                             check ID 0|1     clicks check box ID unless it is so\n"
    "                             tick ID N 0|1    clicks the box of entry N (from 0)\n"
    "                                              of check list ID unless it is so\n"
    "                             choose ID TEXT   picks the entry TEXT of drop-down\n"
    "                                              list ID with the arrow keys\n"
    "                             picture FILE.png saves a picture of the window\n"
    "                             page N           shows page N (from 0) of a sheet\n"
    "                             press BUTTON     a dialog's button by its text\n"
    "                                              (without &); a sheet's ok, cancel,\n"
    "                                              apply, back, next or finish,\n"
    "                                              or a button of its current page\n"
    "                           a failed action fails the step that is running\n"
    "  dialog CAPTION BUTTON    the same as: on CAPTION press BUTTON\n"
    "  widget                   shows the result pane's widget, its texts and buttons\n"
    "  click BUTTON             clicks a button of the result pane's widget\n"
    "  call METHOD [ARG...]     calls a method of the widget by name; arguments are\n"
    "                           i:NUMBER, s:TEXT or b:true|false\n"
    "  status-bar               prints the three status panes, tab-separated\n"
    "  wait MILLISECONDS        lets the console run\n"
    "  wait-status REGEX SECONDS  waits until a status text recorded since the last\n"
    "                           wait-status matches (an error when none does)\n"
    "  exec PROGRAM [ARG...]    runs a program and waits; a non-zero exit status is\n"
    "                           an error (its output goes to standard error)\n"
    "  picture FILE.png         saves a picture of the console window\n"
    "  echo TEXT...             prints TEXT\n"
    "  timeout SECONDS          the bound of each following step (at first 120)\n"
    "\n"
    "Every step, and the console's close at the end, is bounded: one that has not\n"
    "ended in time (a dialog that no script answers, a program that does not exit)\n"
    "prints an error naming the step and the window that was open, and the run ends\n"
    "with exit status 1. A dialog whose script action failed is cancelled.\n"
    "The data root is TARNHOLD_ROOT's, where the snap-ins must be registered.\n"
    "Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong\n"
    "command line or a script that cannot be read.\n";

std::u16string Wide(const std::string& text) {
  std::u16string wide;
  Utf8ToUtf16(text, &wide);
  return wide;
}

std::string Narrow(const std::u16string& text) { return Utf16ToUtf8Replacing(text); }

// Works on the UTF-8 bytes one at a time, which cannot split a character, since the bytes of CR
// and LF never occur inside a longer sequence. "a", CR, LF, "b" becomes a\nb with a written
// backslash, so one text stays one line of output. A backslash already in the text is not doubled.
std::string OneLine(const std::u16string& text) {
  std::string out;
  for (char c : Narrow(text)) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// A single & marks the access key and is dropped, while the character after it is copied unseen:
// "&Open" gives "Open" and "A && B" gives "A & B". An & at the very end has nothing to mark and
// stays.
std::u16string WithoutAmpersands(std::u16string text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The buffer holds 1023 characters and the closing zero; GetWindowTextW cuts a longer text.
// Captions are compared through this function, so a script's caption can match a window's title up
// to that length.
std::u16string WindowText(HWND window) {
  char16_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

// The words of a step line; false for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    // A quoted part does not end the word, it is joined to what stands around it: a'b c'd gives
    // the one word "ab cd", and '' alone gives an empty word. Inside quotes the other kind of
    // quote is plain text, and a backslash is copied as it stands everywhere.
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] == '\'' || line[i] == '"') {
        const char quote = line[i++];
        const size_t end = line.find(quote, i);
        if (end == std::string::npos) return false;
        word += line.substr(i, end - i);
        i = end + 1;
      } else {
        word += line[i++];
      }
    }
    words->push_back(word);
  }
  return true;
}

// The events a start-page style widget may tell, by name.
const char16_t* const kEventNames[] = {u"click1", u"click2", u"click3", u"click4",   u"click5",
                                       u"click6", u"click7", u"click8", u"starting", u"stopping"};

// The line and its end go out in one call, because the watchdog's thread prints as well and two
// calls could be mixed with another line. The flush is needed since the watchdog ends the run with
// _exit, which drops what stdio still holds.
void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The bound of every step, kept by a thread of its own, since a step that
// hangs keeps the user-interface thread: when the time is up it prints the
// step and the window that was open, stops the program the step runs, and
// ends the run with status 1.
class StepWatchdog {
 public:
  // thread_ is the last member declared, so the lock, the flags and the deadline are initialised
  // before Watch can read them on the new thread. A member added after it would break that.
  StepWatchdog() : thread_([this] { Watch(); }) {}
  ~StepWatchdog() {
    {
      std::lock_guard guard(lock_);
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  StepWatchdog(const StepWatchdog&) = delete;
  StepWatchdog& operator=(const StepWatchdog&) = delete;

  // Changes the bound without moving a deadline that is already set: Start reads the bound when it
  // arms, so a "timeout" step counts for the steps after it and itself still runs under the old
  // one.
  void SetBound(int seconds) { bound_ = seconds; }
  int Bound() const { return bound_; }
  // Arms the watchdog for one step and replaces the step before it, so no Stop is needed between
  // two steps. The window's name is cleared too, as it belongs to the previous step until Collect
  // reports again.
  void Start(const std::string& step) {
    std::lock_guard guard(lock_);
    step_ = step;
    window_.clear();
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(bound_);
    armed_ = true;
  }
  void Stop() {
    std::lock_guard guard(lock_);
    armed_ = false;
  }
  // The dialog or sheet open now (empty for none), for the error line.
  void SetWindow(const std::string& caption) {
    std::lock_guard guard(lock_);
    window_ = caption;
  }
  // The program the step runs, stopped with the run.
  void SetChild(pid_t child) { child_ = child; }

 private:
  // Polls instead of sleeping until the deadline: Start does not wake the thread, and a new step
  // or bound is seen at the next turn, at most about 100 ms late. wait_for gives the lock up while
  // it waits, so the user-interface thread is held back no longer than one check takes.
  void Watch() {
    std::unique_lock guard(lock_);
    while (!stopped_) {
      // The steady clock is used for the deadline, so setting the system's time neither ends a
      // step early nor lengthens it.
      if (armed_ && std::chrono::steady_clock::now() >= deadline_) {
        Print("error the step \"" + step_ + "\" did not end within " + std::to_string(bound_) + " s" +
              (window_.empty() ? std::string() : " (the window " + window_ + " was open)"));
        // 0 stands for no program and must not reach kill, where a process id of 0 means the
        // caller's whole process group.
        const pid_t child = child_;
        if (child > 0) kill(child, SIGKILL);
        // The user-interface thread is stuck and cannot be joined or unwound, so the process ends
        // here without destructors or exit handlers. Nothing after this step runs, not even the
        // console's close.
        _exit(1);
      }
      wake_.wait_for(guard, std::chrono::milliseconds(100));
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stopped_ = false;
  bool armed_ = false;
  std::string step_;
  std::string window_;
  std::chrono::steady_clock::time_point deadline_;
  // Atomic because SetBound and SetChild write them without taking lock_, while the watchdog's
  // thread reads them.
  std::atomic<int> bound_{120};
  std::atomic<pid_t> child_{0};
  std::thread thread_;
};

// Set by main for as long as its watchdog lives. Collect checks it for null, while Exec uses it
// unchecked, so an "exec" step must run within that span.
StepWatchdog* g_watchdog = nullptr;

// The message boxes answered from the script, each printed as it comes.
class PrintedMessageBoxes final : public MessageBoxService {
 public:
  // Members are built in the order of their declaration, so scripted_ exists before this object
  // takes its place as the service. The destructor puts the previous service back before scripted_
  // is destroyed, which undoes the two in reverse.
  PrintedMessageBoxes() : previous_(UiSetMessageBoxService(this)) {}
  ~PrintedMessageBoxes() override { UiSetMessageBoxService(previous_); }
  PrintedMessageBoxes(const PrintedMessageBoxes&) = delete;
  PrintedMessageBoxes& operator=(const PrintedMessageBoxes&) = delete;
  void Answer(int answer) { scripted_.Answer(answer); }
  // Printed before the answer is given, so the message stands in the output ahead of whatever the
  // snap-in does with the answer.
  int Show(const MessageBoxRequest& request) override {
    Print("message " + OneLine(request.caption) + ": " + OneLine(request.text));
    return scripted_.Show(request);
  }

 private:
  ScriptedMessageBoxes scripted_;  // installed first, so that this one comes after it
  MessageBoxService* previous_;
};

class Driver final : public HostedWidgetSink {
 public:
  Driver() : host_(std::make_unique<ConsoleHost>()) {
    // Texts are printed as they come and also kept for "wait-status", which may be asked for a
    // text long after it was shown. An empty text merely clears the pane and is neither printed
    // nor matched.
    host_->SetStatusObserver([this](const std::u16string& text) {
      if (text.empty()) return;
      Print("status " + OneLine(text));
      statuses_.push_back(text);
    });
    host_->Window()->Show();
    // The first tick is called directly and posts the next, which starts the chain that runs until
    // the destructor sets stopped_. It comes after the observer is set, and host_ is there for the
    // Collect it does.
    Tick();
  }
  ~Driver() override {
    // The order matters: with stopped_ set, a tick handled from here on returns at once and posts
    // no other. The sink is withdrawn while the widget is still there, and the host is destroyed
    // here rather than with the members, because statuses_, which its observer appends to, is
    // declared after host_ and would be gone first.
    stopped_ = true;
    if (advised_ && UiUnadviseWidget(advised_, cookie_)) advised_ = nullptr;
    host_.reset();
    UiProcessEvents(0);
  }

  // False when the step failed.
  bool Run(const std::vector<std::string>& words);

  void OnWidgetEvent(HWND widget, LONG dispatchId) override {
    // The ids belong to the widget, so each known name is looked up on the widget that sent the
    // event and compared. An id that fits none of the names is printed as a number instead of
    // being dropped.
    for (const char16_t* name : kEventNames) {
      if (UiControlEventId(widget, name) == dispatchId) {
        Print("event " + Narrow(name));
        return;
      }
    }
    Print("event " + std::to_string(dispatchId));
  }

  // The windows that became active since the last call, the dialogs
  // answered, and the widget of the result pane advised.
  void Collect() {
    // host_ is empty while the destructor takes the console down, and a call that comes in then
    // has nothing to look at.
    if (!host_) return;
    std::string open;
    // The last sheet is looked at beside the active window, so a sheet that has lost the
    // activation still gets its script. The same handle can come up twice; NoteWindow prints it
    // once all the same.
    for (const HWND window : {GetActiveWindow(), host_->LastSheet()}) {
      if (!window || window == host_->MainWindow() || !IsWindow(window)) continue;
      NoteWindow(window);
      if (!dialogs_.empty()) RunWindowScript(window);
      // The script just run may have closed the window, so it is tested again before it is
      // reported as open. The first window that passes is the one named in the watchdog's error
      // line.
      if (open.empty() && IsWindow(window) && IsWindowVisible(window)) open = OneLine(WindowText(window));
    }
    if (g_watchdog) g_watchdog->SetWindow(open);
    AdviseWidget();
  }
  // A failure of a window script since the last call.
  bool TakeFailure() {
    // Window scripts run from a tick inside a modal loop, deep below the step that opened the
    // dialog, and cannot hand their failure back as a return value. They leave it in failed_, and
    // Run fetches and clears it when the step is over.
    const bool failed = failed_;
    failed_ = false;
    return failed;
  }

 private:
  // Collects first, so that windows and events that came before the failure are printed ahead of
  // the error line. The result is false in each case, which lets callers write "return Fail(...)"
  // or "ok = Fail(...)".
  bool Fail(const std::string& text) {
    Collect();
    Print("error " + text);
    return false;
  }

  // Every 20 ms, also inside the modal loops of dialogs and long operations.
  // The next tick is posted first: a script's action can open a dialog of
  // its own (a sheet's button that opens one), whose modal loop runs inside
  // this Collect, and that dialog's script must still come.
  void Tick() {
    if (stopped_) return;
    UiPostDelayed(20, [this] { Tick(); });
    Collect();
  }
  // First handles what is already waiting, then lets the console run a little longer for what that
  // sets off. The 50 ms leave room for two ticks of 20 ms, so a window that a step opened is
  // usually noted before the next step is echoed.
  void Settle(int milliseconds = 50) {
    UiProcessEvents(0);
    UiProcessEvents(milliseconds);
    Collect();
  }

  void AdviseWidget() {
    // Called at every tick, so the usual case, the same widget as before, ends at once. When the
    // widget changed, the old one may already be destroyed with its view, and it is unadvised only
    // if its window still exists. cookie_ belongs to advised_ and is replaced together with it.
    const HWND widget = host_->ResultWidget();
    if (widget == advised_) return;
    if (advised_ && IsWindow(advised_)) UiUnadviseWidget(advised_, cookie_);
    advised_ = widget;
    cookie_ = widget ? UiAdviseWidget(widget, this) : 0;
  }

  void NoteWindow(HWND window) {
    // A window is met again at each tick while it is open; the set lets its line through the first
    // time, with the caption it has at that moment.
    if (seenWindows_.insert(window).second) Print("window " + OneLine(WindowText(window)));
  }

  // Whether the window can take the first action of its script yet: it
  // is shown, and a dialog's button to press is there and enabled. Under
  // load a window can be active before it is shown, and a click it does
  // not take would leave it waiting for an answer that never comes.
  static bool Ready(HWND window, const std::vector<std::string>& first) {
    if (!IsWindowVisible(window)) return false;
    // A sheet needs no more than to be visible here, as do actions other than "press". Further
    // actions of the script are not looked at, because they can depend on the ones before them.
    if (first[0] != "press" || UiSheetPageCount(window) > 0) return true;
    const HWND button = FindButton(window, Wide(first[1]));
    // A button that does not exist counts as ready: the script then runs and fails at once with
    // "no button", where waiting for it would last until the step's bound.
    return !button || (IsWindowVisible(button) && IsWindowEnabled(button));
  }

  // The first queued script for the window's caption, run once, as soon
  // as the window is ready for it.
  void RunWindowScript(HWND window) {
    const std::u16string caption = WindowText(window);
    // Actions handle events, and a tick among them comes back here for the same window. Without
    // this test a second script queued for the same caption would start in the middle of the
    // first.
    if (scripted_.count(window)) return;
    // The whole queue is searched, so scripts for different captions may be queued in another
    // order than their windows come up; those with the same caption run in the order of their
    // steps. If the window is still open after its script, the next script with that caption is
    // run on it at a later look.
    for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it) {
      if (it->first != caption) continue;
      // The script stays in the queue, and the next tick tries again.
      if (!it->second.empty() && !Ready(window, it->second.front())) return;
      // Copied and removed from the queue before the first action: an action can run events in
      // which another window's script is taken from dialogs_, which would make the iterator
      // invalid.
      const std::vector<std::vector<std::string>> actions = it->second;
      dialogs_.erase(it);
      // Between two actions the window settles, as it does before a person
      // acts again: a sheet's buttons, for one, come as posted messages.
      // Its script is not started again meanwhile.
      scripted_.insert(window);
      // Takes the window out of scripted_ on each way out of this function, the early return after
      // a failed action included.
      const struct Done {
        std::set<HWND>& set;
        HWND window;
        ~Done() { set.erase(window); }
      } done{scripted_, window};
      for (const std::vector<std::string>& action : actions) {
        if (&action != &actions.front()) UiProcessEvents(0);
        std::string text;
        for (const std::string& word : action) text += (text.empty() ? "" : " ") + word;
        Print("dialog " + OneLine(caption) + ": " + text);
        // The window is tested before an action, not after the last, so a script that ends with
        // "press OK" may close its window. In "press OK show" the second action finds it gone and
        // fails.
        if (!IsWindow(window) || !WindowAction(window, action)) {
          if (!IsWindow(window)) {
            Print("error the window " + OneLine(caption) + " is gone");
          } else {
            // Nothing else would answer it: cancelled, so that the step ends.
            Print("dialog " + OneLine(caption) + ": cancelled after the failed action");
            if (UiSheetPageCount(window) > 0) {
              UiPressSheetButton(window, IDCANCEL);
            } else {
              // EndDialog ends the modal loop itself, so it also works for a dialog without a
              // Cancel button or with one that is disabled. A sheet is closed through its own
              // Cancel button instead.
              EndDialog(window, IDCANCEL);
            }
          }
          failed_ = true;
          return;
        }
      }
      return;
    }
  }

  // One action of a window script; false (with its error printed) when it failed.
  bool WindowAction(HWND window, const std::vector<std::string>& action) {
    const bool sheet = UiSheetPageCount(window) > 0;
    // Control ids are looked up in the page shown now, not in the sheet around it. The target is
    // worked out anew for each action, so what follows "page 1" in a script acts on page 1. The
    // indexes into the action need no check, since the "on" step counted its words.
    const HWND target = sheet ? UiSheetPageWindow(window, UiSheetCurrentPage(window)) : window;
    const auto error = [](const std::string& text) {
      Print("error " + text);
      return false;
    };
    const std::string& verb = action[0];
    if (verb == "show") {
      // Walks the direct children in their sibling order; a control nested in another control is
      // not listed. Hidden ones are left out, as a person would not see them.
      for (HWND at = FindWindowExW(target, nullptr, nullptr, nullptr); at; at = FindWindowExW(target, at, nullptr, nullptr)) {
        if (!IsWindowVisible(at)) continue;
        Print("control " + std::to_string(GetDlgCtrlID(at)) + (IsWindowEnabled(at) ? " on " : " off ") +
              (IsDlgButtonChecked(target, GetDlgCtrlID(at)) ? "checked " : "") + OneLine(WindowText(at)));
      }
      return true;
    }
    if (verb == "set") {
      const int id = std::atoi(action[1].c_str());
      const HWND control = GetDlgItem(target, id);
      // A drop-down's text is typed, as a person does: its page hears of a
      // typed change only.
      if (control && IsComboBox(target, control)) {
        // Emptied first, so that the typed text replaces the old one instead of being added to it.
        // A missing control does not get here: it falls to SetDlgItemTextW below, whose failure
        // gives the error.
        SetDlgItemTextW(target, id, u"");
        if (!UiTestTypeText(control, Wide(action[2]))) return error("the text of " + action[1] + " could not be typed");
        return true;
      }
      if (!SetDlgItemTextW(target, id, Wide(action[2]).c_str())) return error("no control " + action[1]);
      return true;
    }
    if (verb == "check") {
      const int id = std::atoi(action[1].c_str());
      const HWND box = GetDlgItem(target, id);
      if (!box) return error("no control " + action[1]);
      // The button's own click (a radio button as well), then the state
      // it must have.
      if ((IsDlgButtonChecked(target, id) != 0) != (action[2] == "1")) SendMessageW(box, BM_CLICK, 0, 0);
      if ((IsDlgButtonChecked(target, id) != 0) != (action[2] == "1"))
        return error("the check box " + action[1] + " could not be clicked");
      return true;
    }
    if (verb == "tick") {
      const HWND list = GetDlgItem(target, std::atoi(action[1].c_str()));
      if (!list) return error("no control " + action[1]);
      const int entry = std::atoi(action[2].c_str());
      // A negative answer is taken as "no such entry" and is told apart from 0, unchecked. With
      // entry 2 checked, "tick ID 2 1" clicks nothing and succeeds, while "tick ID 2 0" clicks it
      // once.
      const int check = UiCheckListGetCheck(list, entry);
      if (check < 0) return error("the check list " + action[1] + " has no entry " + action[2]);
      if ((check != 0) != (action[3] == "1") && !UiTestClickCheckBox(list, entry))
        return error("the entry " + action[2] + " of " + action[1] + " could not be clicked");
      return true;
    }
    if (verb == "choose") {
      // As a person picks it: the entry beside it made current, then one
      // arrow key, so that the page hears of the change.
      const HWND box = GetDlgItem(target, std::atoi(action[1].c_str()));
      if (!box) return error("no control " + action[1]);
      const std::u16string text = Wide(action[2]);
      // -1 makes the search start at the first entry and cover the whole list; the entire text
      // must match, not just its beginning.
      const LRESULT entry = SendMessageW(box, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
      if (entry == CB_ERR) return error("the list " + action[1] + " has no entry " + action[2]);
      if (SendMessageW(box, CB_GETCURSEL, 0, 0) == entry) return true;
      const LRESULT count = SendMessageW(box, CB_GETCOUNT, 0, 0);
      const bool down = entry > 0;
      // CB_SETCURSEL does not notify the list's owner, which is why the last move is left to a
      // key. For entry 3, entry 2 is made current and Down is pressed; entry 0 has none before it,
      // so entry 1 is made current and Up is pressed. In a list of one entry the selection is
      // cleared instead. Whether the key arrived at the right entry is read back below.
      SendMessageW(box, CB_SETCURSEL, WPARAM(down ? entry - 1 : (count > 1 ? 1 : -1)), 0);
      if (!UiTestKeyClick(box, down ? VK_DOWN : VK_UP) || SendMessageW(box, CB_GETCURSEL, 0, 0) != entry)
        return error("the entry " + action[2] + " of " + action[1] + " could not be picked");
      return true;
    }
    if (verb == "picture") {
      if (!UiSaveWindowPicture(window, action[1])) return error("the picture " + action[1] + " was not written");
      return true;
    }
    if (verb == "page") {
      // A tabbed sheet's page is chosen as a person does, by its tab (the
      // sheet's owner then activates it); a wizard's is shown directly.
      const int page = std::atoi(action[1].c_str());
      if (!sheet || page < 0 || page >= UiSheetPageCount(window)) return error("no page " + action[1] + " to show");
      if (!UiTestClickTab(window, page) && !UiSheetSetCurrentPage(window, page))
        return error("no page " + action[1] + " to show");
      UiProcessEvents(0);
      // A page can refuse to be left, for instance because of a wrong value in it, so the request
      // alone does not show that the page changed.
      if (UiSheetCurrentPage(window) != page) return error("the sheet refused to show page " + action[1]);
      return true;
    }
    // press
    if (sheet) {
      const struct {
        const char* name;
        int button;
      } kButtons[] = {{"ok", IDOK},           {"cancel", IDCANCEL}, {"apply", ID_APPLY_NOW},
                      {"back", ID_WIZBACK},   {"next", ID_WIZNEXT}, {"finish", ID_WIZFINISH}};
      // The sheet's own buttons come first and are known by these lower-case words. "ok" presses
      // the sheet's OK button, while "OK" matches none of them and is looked for among the push
      // buttons of the current page.
      for (const auto& button : kButtons) {
        if (action[1] != button.name) continue;
        if (!UiPressSheetButton(window, button.button)) return error("the button " + action[1] + " is hidden or disabled");
        return true;
      }
      // Else a push button of the current page, by its text.
      const HWND button = FindButton(target, Wide(action[1]));
      if (!button) return error("neither the sheet nor its page has a button " + action[1]);
      if (!UiTestClick(button)) return error("the button " + action[1] + " could not be clicked");
      return true;
    }
    const HWND button = FindButton(window, Wide(action[1]));
    if (!button) return error("no button " + action[1]);
    if (!UiTestClick(button)) return error("the button " + action[1] + " could not be clicked");
    return true;
  }

  // Tells a drop-down list by its window class: it walks the parent's children of that class and
  // compares handles. "set" needs the difference, because it types into such a control and sets
  // the text of others directly.
  static bool IsComboBox(HWND parent, HWND control) {
    for (HWND at = FindWindowExW(parent, nullptr, u"ComboBox", nullptr); at;
         at = FindWindowExW(parent, at, u"ComboBox", nullptr)) {
      if (at == control) return true;
    }
    return false;
  }

  // A push button of the window by its text, without its & marks; with
  // `enabledOnly` a disabled one does not count.
  static HWND FindButton(HWND parent, const std::u16string& text) {
    for (HWND at = FindWindowExW(parent, nullptr, u"Button", nullptr); at;
         at = FindWindowExW(parent, at, u"Button", nullptr)) {
      // Both texts lose their marks, so a script may write Open or &Open for the same button. The
      // first match in sibling order is taken.
      if (WithoutAmpersands(WindowText(at)) == WithoutAmpersands(text)) return at;
    }
    return nullptr;
  }

  // Some widgets keep their controls in a dialog inside them, others are the parent window
  // themselves; the texts and buttons are searched in whichever it is. Null means that the result
  // pane shows a list.
  HWND WidgetDialog() const {
    const HWND widget = host_->ResultWidget();
    if (!widget) return nullptr;
    const HWND dialog = UiHostedControlDialog(widget);
    return dialog ? dialog : widget;
  }

  // `at` is the place of the optional word "row": 1 for "menu", 2 for "command" and "verb", which
  // have a word of their own before it. An item of 0 means that nothing is selected; the error is
  // printed here, so callers just return.
  bool Selection(const std::vector<std::string>& words, size_t at, ConsolePane* pane, UINT_PTR* item) {
    if (words.size() > at && words[at] == "row") {
      *pane = ConsolePane::Result;
      *item = host_->Window()->SelectedRow();
      if (!*item) return Fail("no row is selected");
    } else {
      *pane = ConsolePane::Scope;
      *item = host_->Window()->SelectedScope();
      if (!*item) return Fail("no scope item is selected");
    }
    return true;
  }

  void ListScope(HSCOPEITEM id) {
    std::string line;
    for (const std::u16string& name : host_->ScopePath(id)) line += (line.empty() ? "" : " > ") + Narrow(name);
    Print("scope " + line);
    // A snap-in may add its children only when the item is opened, so the item is expanded and the
    // events are handled before its children are asked for. Each item is printed before what lies
    // below it.
    host_->Window()->ExpandScope(id, true);
    UiProcessEvents(0);
    for (HSCOPEITEM child : host_->ScopeChildren(id)) ListScope(child);
  }

  void ListMenu(const std::vector<ConsoleMenuItem>& menu) {
    for (const ConsoleMenuItem& entry : menu) {
      // An entry without a command, such as one that just opens a submenu, gets no line of its
      // own, but its children are still listed. A negative id marks an entry that is not a
      // snap-in's command and is shown as "-".
      if (entry.command) {
        const LONG id = host_->SnapinCommandOf(entry.command);
        Print("menu " + (id < 0 ? std::string("-") : std::to_string(id)) + (entry.enabled ? " on " : " off ") +
              Narrow(WithoutAmpersands(entry.text)));
      }
      ListMenu(entry.children);
    }
  }

  // Searches depth first and returns a pointer into the given menu, which must outlive its use;
  // the "command" step keeps the menu in a local variable for that reason.
  const ConsoleMenuItem* FindCommand(const std::vector<ConsoleMenuItem>& menu, LONG id) const {
    for (const ConsoleMenuItem& entry : menu) {
      if (entry.command && host_->SnapinCommandOf(entry.command) == id) return &entry;
      if (const ConsoleMenuItem* inner = FindCommand(entry.children, id)) return inner;
    }
    return nullptr;
  }

  bool Exec(const std::vector<std::string>& words) {
    // argv points into the strings of `words`, which stay unchanged until the program has ended.
    // The step takes at least one word, so argv[0] is a program name and not the closing null.
    std::vector<char*> argv;
    for (size_t i = 1; i < words.size(); ++i) argv.push_back(const_cast<char*>(words[i].c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return Fail("fork failed");
    if (child == 0) {
      // The program's output is sent to standard error, which leaves standard output to the lines
      // that the shell script checks.
      dup2(STDERR_FILENO, STDOUT_FILENO);
      execvp(argv[0], argv.data());
      std::perror(argv[0]);
      // _exit, not exit: the child is a copy of this process and must not run its exit handlers or
      // destructors. The parent then reports "ended with status 127", the number shells use for a
      // command that was not found.
      _exit(127);
    }
    // From here until the program ends this thread waits without handling events, so no tick runs
    // and no window script is started. The watchdog's thread alone can end the wait, by way of
    // this process id.
    g_watchdog->SetChild(child);
    int status = 0;
    // A wait cut short by a signal is simply repeated; other errors end the step. The id is set
    // back to 0 on both ways out, because the system may give it to another process once the child
    // has been waited for.
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) {
        g_watchdog->SetChild(0);
        return Fail("the wait for " + words[1] + " failed");
      }
    }
    g_watchdog->SetChild(0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return Fail(words[1] + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    return true;
  }

  bool Call(const std::vector<std::string>& words) {
    const HWND widget = host_->ResultWidget();
    if (!widget) return Fail("the result pane shows no widget");
    std::vector<UiValue> arguments;
    // The words of a step carry no type, and the prefix supplies it: i:5 is passed as a 32-bit
    // number, s:5 as a text. Words 0 and 1 are the step and the method, so the arguments begin at
    // 2.
    for (size_t i = 2; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word.rfind("i:", 0) == 0) {
        arguments.emplace_back(int32_t(std::stol(word.substr(2))));
      } else if (word.rfind("s:", 0) == 0) {
        arguments.emplace_back(Wide(word.substr(2)));
      } else if (word == "b:true" || word == "b:false") {
        arguments.emplace_back(word == "b:true");
      } else {
        return Fail("an argument is i:NUMBER, s:TEXT or b:true|false, not " + word);
      }
    }
    UiValue result;
    if (!UiCallControlMethod(widget, Wide(words[1]), arguments, &result))
      return Fail("the call of " + words[1] + " failed with error " + std::to_string(GetLastError()));
    std::string shown;
    switch (UiTypeOf(result)) {
      case UiValueType::Empty: shown = "empty"; break;
      case UiValueType::Bool: shown = std::get<bool>(result) ? "true" : "false"; break;
      case UiValueType::Int16: shown = std::to_string(std::get<int16_t>(result)); break;
      case UiValueType::Int32: shown = std::to_string(std::get<int32_t>(result)); break;
      case UiValueType::String: shown = OneLine(std::get<std::u16string>(result)); break;
      case UiValueType::StringList:
        for (const std::u16string& text : std::get<std::vector<std::u16string>>(result))
          shown += (shown.empty() ? "" : "\t") + OneLine(text);
        break;
    }
    Print("result " + shown);
    return true;
  }

  // Declared before host_, so that it is built first and destroyed last: a message box that comes
  // up while the console starts or closes is then printed and answered as well.
  PrintedMessageBoxes boxes_;
  std::unique_ptr<ConsoleHost> host_;
  bool stopped_ = false;
  std::vector<std::u16string> statuses_;
  // The index of the first text in statuses_ that no "wait-status" has looked at yet. Texts are
  // never removed from the list, so the index stays valid.
  size_t statusesMatched_ = 0;
  std::set<HWND> seenWindows_;
  std::set<HWND> scripted_;  // the windows whose script runs now
  // The scripts of "on" steps: a caption and its actions.
  std::deque<std::pair<std::u16string, std::vector<std::vector<std::string>>>> dialogs_;
  bool failed_ = false;
  HWND advised_ = nullptr;
  DWORD cookie_ = 0;
};

// Runs one step; main passes at least one word. The steps "on", "dialog" and "answer" just fill
// queues, so they must come before the step that brings up the window: that step may not return
// until the window is closed, and the scripts run meanwhile from the ticks. A new branch returns
// Fail directly, or sets ok when it has reached its end.
bool Driver::Run(const std::vector<std::string>& words) {
  const std::string& step = words[0];
  const size_t n = words.size();
  // Counts the words after the step's name, both bounds included. "select-row a b" has n = 3, so 2
  // words where at most 1 is allowed, and fails; a row text with blanks has to be quoted.
  const auto needs = [&](size_t least, size_t most) {
    if (n - 1 >= least && n - 1 <= most) return true;
    Fail("wrong number of words for " + step + " (see --help)");
    return false;
  };
  bool ok = true;
  if (step == "open") {
    if (!needs(1, 1)) return false;
    const std::string path = std::filesystem::absolute(words[1]).string();
    if (!host_->OpenFile(Wide(path))) ok = Fail("the console file " + words[1] + " was not opened");
  } else if (step == "save") {
    if (!needs(1, 1)) return false;
    const std::string path = std::filesystem::absolute(words[1]).string();
    if (!host_->SaveAs(Wide(path))) ok = Fail("the console was not saved to " + words[1]);
  } else if (step == "tree") {
    if (!needs(0, 0)) return false;
    for (HSCOPEITEM root : host_->ScopeChildren(0)) ListScope(root);
  } else if (step == "select") {
    if (!needs(1, 64)) return false;
    std::vector<std::u16string> path;
    for (size_t i = 1; i < n; ++i) path.push_back(Wide(words[i]));
    const HSCOPEITEM id = host_->FindScope(path);
    if (!id) return Fail("no scope item " + words.back() + " on that path");
    host_->SelectScope(id);
    // Not left to the next tick, so that events the new widget tells right after the selection are
    // not missed.
    AdviseWidget();
  } else if (step == "columns") {
    if (!needs(0, 0)) return false;
    for (const ConsoleColumn& column : host_->Window()->Columns())
      Print("column " + Narrow(column.title) + " " + std::to_string(column.width));
  } else if (step == "rows") {
    if (!needs(0, 0)) return false;
    // A list without columns still gives one cell per row, so its rows can be checked too.
    const size_t columns = std::max<size_t>(1, host_->Window()->Columns().size());
    for (UINT_PTR row : host_->Window()->Rows()) {
      std::string line;
      for (size_t c = 0; c < columns; ++c) line += (c ? "\t" : "") + OneLine(host_->Window()->CellText(row, int(c)));
      Print("row " + line);
    }
  } else if (step == "select-row") {
    if (!needs(1, 1)) return false;
    const HRESULTITEM row = host_->FindRow(Wide(words[1]));
    if (!row) return Fail("no row " + words[1]);
    host_->SelectRow(row);
  } else if (step == "menu") {
    if (!needs(0, 1)) return false;
    ConsolePane pane;
    UINT_PTR item = 0;
    if (!Selection(words, 1, &pane, &item)) return false;
    ListMenu(host_->MenuOf(pane, item));
  } else if (step == "command") {
    if (!needs(1, 2)) return false;
    ConsolePane pane;
    UINT_PTR item = 0;
    if (!Selection(words, 2, &pane, &item)) return false;
    const LONG id = std::atol(words[1].c_str());
    const std::vector<ConsoleMenuItem> menu = host_->MenuOf(pane, item);
    const ConsoleMenuItem* entry = FindCommand(menu, id);
    if (!entry) return Fail("the menu has no command " + words[1]);
    if (!entry->enabled) return Fail("the command " + words[1] + " is disabled");
    host_->OnMenuCommand(entry->command);
  } else if (step == "verb") {
    if (!needs(1, 2)) return false;
    ConsolePane pane;
    UINT_PTR item = 0;
    if (!Selection(words, 2, &pane, &item)) return false;
    const struct {
      const char* name;
      DWORD verb;
      ConsoleKey key;
    } kVerbs[] = {{"delete", SNAPIN_VERB_DELETE, ConsoleKey::Delete},
                  {"refresh", SNAPIN_VERB_REFRESH, ConsoleKey::Refresh},
                  {"properties", SNAPIN_VERB_PROPERTIES, ConsoleKey::Properties}};
    bool known = false;
    for (const auto& verb : kVerbs) {
      if (words[1] != verb.name) continue;
      known = true;
      // VerbEnabled is not told the item, so this call has to come before it. The returned menu
      // itself is not needed.
      host_->MenuOf(pane, item);  // the verbs of that item
      if (!host_->VerbEnabled(verb.verb)) return Fail("the verb " + words[1] + " is not enabled");
      host_->OnKey(verb.key, pane, item);
    }
    if (!known) return Fail("no verb " + words[1]);
  } else if (step == "edit-cell") {
    if (!needs(2, 2)) return false;
    const UINT_PTR row = host_->Window()->SelectedRow();
    if (!row) return Fail("no row is selected");
    if (!host_->OnEditDone(ConsolePane::Result, row, std::atoi(words[1].c_str()), Wide(words[2])))
      ok = Fail("the edit was refused");
  } else if (step == "answer") {
    if (!needs(1, 1)) return false;
    const struct {
      const char* word;
      int answer;
    } kAnswers[] = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"yes", IDYES},      {"no", IDNO},
                    {"retry", IDRETRY}, {"abort", IDABORT},   {"ignore", IDIGNORE}};
    bool known = false;
    for (const auto& answer : kAnswers) {
      if (words[1] == answer.word) {
        boxes_.Answer(answer.answer);
        known = true;
      }
    }
    if (!known) return Fail("no answer " + words[1]);
  } else if (step == "add-snapin") {
    if (!needs(1, 1)) return false;
    CLSID clsid{};
    const std::u16string text = Wide(words[1]);
    if (FAILED(CLSIDFromString(reinterpret_cast<const OLECHAR*>(text.c_str()), &clsid)))
      return Fail(words[1] + " is no class id");
    const HRESULT hr = host_->AddSnapin(clsid);
    if (FAILED(hr)) return Fail("the snap-in " + words[1] + " was not added (error " + std::to_string(hr) + ")");
  } else if (step == "dialog") {
    if (!needs(2, 2)) return false;
    dialogs_.emplace_back(Wide(words[1]), std::vector<std::vector<std::string>>{{"press", words[2]}});
  } else if (step == "on") {
    if (!needs(2, 64)) return false;
    std::vector<std::vector<std::string>> actions;
    for (size_t i = 2; i < n;) {
      // For "on X set 1000 Bob press OK" n is 7. At i = 2 "set" takes 2 words, 2 + 2 is below 7,
      // and words 2 to 4 are copied; at i = 5 "press" takes 1 word, 5 + 1 is below 7, and words 5
      // and 6 are copied; i = 7 ends the loop. 99 stands for an unknown action.
      const std::string& verb = words[i];
      const size_t arguments = verb == "show" ? 0 : verb == "press" || verb == "page" || verb == "picture" ? 1 : verb == "set" || verb == "check" || verb == "choose" ? 2
                               : verb == "tick"                                       ? 3
                                                                                      : 99;
      if (arguments == 99) return Fail("no action " + verb + " (see --help)");
      if (i + arguments >= n) return Fail("the action " + verb + " lacks its words");
      actions.emplace_back(words.begin() + long(i), words.begin() + long(i + 1 + arguments));
      i += 1 + arguments;
    }
    dialogs_.emplace_back(Wide(words[1]), std::move(actions));
  } else if (step == "widget") {
    if (!needs(0, 0)) return false;
    // The widget and its texts may still be under way after the step before, so the console runs
    // for a moment before they are read.
    Settle();
    const HWND dialog = WidgetDialog();
    Print("widget " + (dialog ? Narrow(host_->ResultWidgetProgId()) : std::string("none")));
    if (dialog) {
      for (HWND at = FindWindowExW(dialog, nullptr, u"Static", nullptr); at;
           at = FindWindowExW(dialog, at, u"Static", nullptr)) {
        if (IsWindowVisible(at)) Print("text " + std::to_string(GetDlgCtrlID(at)) + " " + OneLine(WindowText(at)));
      }
      for (HWND at = FindWindowExW(dialog, nullptr, u"Button", nullptr); at;
           at = FindWindowExW(dialog, at, u"Button", nullptr)) {
        if (IsWindowVisible(at))
          Print(std::string("button ") + (IsWindowEnabled(at) ? "on " : "off ") +
                Narrow(WithoutAmpersands(WindowText(at))));
      }
    }
  } else if (step == "click") {
    if (!needs(1, 1)) return false;
    const HWND dialog = WidgetDialog();
    if (!dialog) return Fail("the result pane shows no widget");
    const HWND button = FindButton(dialog, Wide(words[1]));
    if (!button) return Fail("the widget has no button " + words[1]);
    if (!UiTestClick(button)) return Fail("the button " + words[1] + " could not be clicked");
  } else if (step == "call") {
    if (!needs(1, 16)) return false;
    ok = Call(words);
  } else if (step == "status-bar") {
    if (!needs(0, 0)) return false;
    Print("status-bar " + OneLine(host_->Window()->StatusText(0)) + "\t" + OneLine(host_->Window()->StatusText(1)) +
          "\t" + OneLine(host_->Window()->StatusText(2)));
  } else if (step == "wait") {
    if (!needs(1, 1)) return false;
    UiEventWait wait;
    // Events are handled during the wait, so ticks, window scripts and status texts go on. A
    // negative number counts as 0.
    wait.Run(DWORD(std::max(0, std::atoi(words[1].c_str()))));
  } else if (step == "wait-status") {
    if (!needs(2, 2)) return false;
    std::regex pattern;
    try {
      // The POSIX extended syntax, as in grep -E. The pattern is searched for within the text, so
      // it needs ^ and $ to match the whole of it.
      pattern = std::regex(words[1], std::regex::extended);
    } catch (const std::regex_error&) {
      return Fail("the pattern " + words[1] + " is no regular expression");
    }
    // The seconds may have a fraction: 0.5 gives 500 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(std::atof(words[2].c_str()) * 1000));
    for (;;) {
      Collect();
      // Texts that do not match are used up as well as the one that does. With A, B and C
      // recorded, a match on B leaves the index at 2, and the next "wait-status" begins at C. The
      // texts are looked at before the deadline, so those already recorded are tried even with 0
      // seconds.
      for (; statusesMatched_ < statuses_.size(); ++statusesMatched_) {
        if (std::regex_search(Narrow(statuses_[statusesMatched_]), pattern)) {
          ++statusesMatched_;
          return true;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) return Fail("no status text matched " + words[1]);
      UiEventWait wait;
      wait.Run(20);
    }
  } else if (step == "exec") {
    if (!needs(1, 64)) return false;
    ok = Exec(words);
  } else if (step == "picture") {
    if (!needs(1, 1)) return false;
    // Longer than the usual 50 ms, to give the window time to draw what the last step changed.
    Settle(150);
    if (!host_->Window()->SavePicture(words[1])) ok = Fail("the picture " + words[1] + " was not written");
  } else if (step == "timeout") {
    if (!needs(1, 1)) return false;
    const int seconds = std::atoi(words[1].c_str());
    if (seconds <= 0) return Fail("a bound is a positive number of seconds, not " + words[1]);
    if (g_watchdog) g_watchdog->SetBound(seconds);
  } else if (step == "echo") {
    std::string line;
    for (size_t i = 1; i < n; ++i) line += (i > 1 ? " " : "") + words[i];
    Print(line);
  } else {
    return Fail("no step " + step + " (see --help)");
  }
  // The failure is asked for after settling, because a window script started in that time still
  // belongs to this step. A step that failed by itself does not settle, as Fail has already
  // collected.
  if (ok) Settle();
  if (TakeFailure()) return false;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A single "-" means standard input and is let through; other words that begin with "-" are
  // unknown options.
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<std::string> lines;
  {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (std::strcmp(argv[1], "-") != 0) {
      file.open(argv[1]);
      if (!file) {
        std::fprintf(stderr, "consoledrive: cannot read %s\n", argv[1]);
        return 2;
      }
      in = &file;
    }
    // The script is read to its end before a step runs, so a program started by "exec" cannot take
    // lines of it from standard input.
    for (std::string line; std::getline(*in, line);) lines.push_back(line);
  }
  std::vector<std::vector<std::string>> steps;
  // All lines are split before the console is started: an unclosed quote in the last one ends the
  // run with status 2 and no step done. Dropping lines without words keeps the promise to Run that
  // words[0] exists.
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> words;
    if (!SplitWords(lines[i], &words)) {
      std::fprintf(stderr, "consoledrive: line %zu has an unclosed quote\n", i + 1);
      return 2;
    }
    if (!words.empty() && words[0][0] != '#') steps.push_back(words);
  }
  // COM comes before the console, whose snap-ins need it, and is closed after the block below has
  // destroyed the driver, because objects must be released before CoUninitialize.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ReadStorageRegistrations();
  UiInitApplication(&argc, argv);
  int status = 0;
  // Outlives the driver, which is built and destroyed inside the block, so that the console's
  // start and its close are bounded too.
  StepWatchdog watchdog;
  g_watchdog = &watchdog;
  {
    watchdog.Start("the console's start");
    Driver driver;
    for (size_t i = 0; i < steps.size(); ++i) {
      std::string echo;
      // Joined with single blanks and without the quotes, so the echo can differ from the line in
      // the script. The watchdog names the step by the same text.
      for (const std::string& word : steps[i]) echo += (echo.empty() ? "" : " ") + word;
      std::printf("> %s\n", echo.c_str());
      std::fflush(stdout);
      watchdog.Start(echo);
      if (!driver.Run(steps[i])) {
        status = 1;
        // The first failed step ends the script, as later steps would build on a state that was
        // not reached; the console is still closed properly.
        break;
      }
    }
    // A last look while the console is whole, also after a failed step. The watchdog is then armed
    // anew, because the driver's destructor at the end of the block could hang as a step can.
    driver.Collect();
    watchdog.Start("the console's close");
  }
  // Disarmed once the driver is gone, so the bound for the close cannot expire during the rest of
  // the shutdown.
  watchdog.Stop();
  g_watchdog = nullptr;
  CoUninitialize();
  return status;
}
