// Long operations of the console: an action that may take more than a
// moment is a console operation (a CWorkerThread whose Run does the work).
// RunLongOperation starts it and waits for it without freezing the
// console: the operation's text goes to the status bar, the console's
// events are handled for up to 2000 ms, and only an operation still running
// then gets the modal progress dialog (progressdlg.h). CBusyCursor marks
// the console busy meanwhile.
#pragma once

#include <string>

#include "console/snapin/snapin.h"
#include "tasks/workerthread.h"

// The state codes of the waits beside those of the worker thread.
constexpr DWORD kNoOperation = 262;

// The console's status bar: left, middle and right pane.
class IStatusSink {
 public:
  virtual void SetStatusText(const std::u16string& left, const std::u16string& middle,
                             const std::u16string& right) = 0;

 protected:
  ~IStatusSink() = default;
};

// The status bar of a console host.
class CHostStatusSink final : public IStatusSink {
 public:
  explicit CHostStatusSink(IConsoleHost* host) : host_(host) {}
  void SetStatusText(const std::u16string& left, const std::u16string& middle,
                     const std::u16string& right) override;

 private:
  IConsoleHost* host_;
};

// What the progress dialog follows: the open library and the task the
// library's scheduler service runs for it. Asked from the dialog's
// task-monitor thread; each call is bounded by the call layer's time-out.
class ITaskProgressSource {
 public:
  virtual HRESULT GetLibraryPath(std::u16string* path) = 0;
  // S_OK while a task runs, S_FALSE when none does; the text and the
  // percentage when asked for.
  virtual HRESULT GetLibraryTaskProgress(const std::string& libraryPath, std::string* text, float* percent) = 0;

 protected:
  ~ITaskProgressSource() = default;
};

// Marks the console busy for the life of an action: the active window is
// disabled and the main window shows the wait cursor (CMainFrameHook)
// until the last of nested busy cursors ends.
class CBusyCursor {
 public:
  CBusyCursor();
  ~CBusyCursor();
  CBusyCursor(const CBusyCursor&) = delete;
  CBusyCursor& operator=(const CBusyCursor&) = delete;
  // Disables the window and shows the wait cursor again (an event loop
  // may have changed both).
  void Refresh();
  HWND Window() const { return window_; }

  static bool IsBusy();
  static LONG Count();

 private:
  HWND window_;
};

// Joins the calling thread to the multithreaded apartment for its life;
// leaves it only when joining succeeded.
class CComInitScope {
 public:
  CComInitScope();
  ~CComInitScope();
  CComInitScope(const CComInitScope&) = delete;
  CComInitScope& operator=(const CComInitScope&) = delete;
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// Starts the operation (a threaded one on its worker thread, an unthreaded
// one by calling Run here) and waits for it: WaitWithProgressDialog.
// The text (CP_ACP; null: none) replaces the text of `textId` (0: none);
// `title` is not shown. `session` is the library whose task the dialog
// follows; `cancelled`, when given, receives the dialog's cancelled flag
// when a dialog was shown and leaves the status text as it is.
DWORD RunLongOperation(IStatusSink* status, CWorkerThread* operation, const char* text, UINT textId,
                       CBusyCursor* busy, const char* title, ITaskProgressSource* session, LONG* cancelled);
// The wait for an operation that already runs: 262 without an operation,
// otherwise the last state of the operation (259 running, 260 ended, 263
// the wait failed, 264 the stop event was set).
DWORD WaitWithProgressDialog(IStatusSink* status, CWorkerThread* operation, const char* text, UINT textId,
                             CBusyCursor* busy, const char* title, ITaskProgressSource* session, LONG* cancelled);

// How long the wait handles events before the dialog comes.
constexpr DWORD kLongOperationGraceMs = 2000;
