// The "Operation in progress ..." dialog (template 491): an animated icon
// (4209) while the operation runs and, when a library is followed, the text
// (4136) and percentage (4218, hidden until the first one) of the task that
// the library's scheduler service runs. It closes itself on the second tick
// of its 500 ms timer after the operation was seen to end. Enter, Escape
// and the close box do nothing while a threaded operation runs; for an
// unthreaded one they cancel (the cancelled flag becomes 1).
//
// Everything that touches the dialog's widgets runs on its own thread: the
// icons change on a 60 ms timer, and the task monitor, a thread of its own
// that asks the source once a second, posts what it learns to the dialog.
// Destroying the dialog stops the monitor and waits for it; nothing is
// ever ended by force.
#pragma once

#include <memory>
#include <string>

#include "console/dialogs/longoperation.h"
#include "console/framework/dialog.h"

class CTaskMonitor;

class CProgressDlg : public CModalDialog {
 public:
  static constexpr UINT kTemplate = 491;
  static constexpr int kIconControl = 4209;
  static constexpr int kTextControl = 4136;
  static constexpr int kProgressControl = 4218;
  static constexpr UINT kFirstIcon = 4201;
  static constexpr int kIconFrames = 8;
  static constexpr UINT_PTR kCloseTimer = 9902403;
  static constexpr UINT kCloseTimerMs = 500;
  static constexpr UINT_PTR kIconTimer = 9902404;
  static constexpr UINT kIconFrameMs = 60;
  static constexpr DWORD kMonitorPeriodMs = 1000;

  // What a test sees of the dialogs: each dialog as it is shown, each icon
  // frame, and the end.
  class Observer {
   public:
    virtual void OnShown(CProgressDlg* dialog) = 0;
    virtual void OnIconFrame(CProgressDlg* dialog, UINT iconId) = 0;
    virtual void OnClosing(CProgressDlg* dialog) = 0;

   protected:
    ~Observer() = default;
  };
  static void SetObserver(Observer* observer);

  // The title is not shown.
  CProgressDlg(UINT templateId, HWND parent, const char* title);
  ~CProgressDlg() override;

  void SetOperation(CWorkerThread* operation) { operation_ = operation; }
  // The status text (CP_ACP), or the string of `textId` when it is empty.
  void SetText(const std::string& text) { text_ = text; }
  void SetTextId(UINT textId) { textId_ = textId; }
  // The control that shows the text; 0 makes it the caption.
  void SetTextControl(int id) { textControl_ = id; }
  void SetSession(ITaskProgressSource* session) { session_ = session; }

  LONG Cancelled() const { return cancelled_; }
  bool Ended() const { return ended_; }
  LONG CloseCountdown() const { return countdown_; }
  // The icon shown now.
  UINT IconId() const { return kFirstIcon + UINT(frame_); }
  // Whether the task monitor was started.
  bool Monitoring() const { return monitor_ != nullptr; }

  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  void OnOK() override;
  void OnCancel() override;

  // The close timer's step, for the tests of its countdown: the operation's
  // state is asked when it has not been seen to end; the answer is true
  // when the dialog is to close now.
  bool CloseTick();
  // The next icon frame: 0 .. 7 and back, turning at both ends.
  void NextFrame();
  // What the task monitor posts: the text and the percentage.
  void ShowProgress(const std::string& text, float percent);

 protected:
  void OnDestroy() override;

 private:
  void ShowFrame();
  bool Threaded() const;
  void StopMonitor();

  CWorkerThread* operation_ = nullptr;
  std::string text_;
  UINT textId_ = 0;
  int textControl_ = 0;
  ITaskProgressSource* session_ = nullptr;
  bool ended_ = false;
  LONG countdown_ = 2;
  LONG cancelled_ = 0;
  int frame_ = 0;
  int step_ = 1;
  std::unique_ptr<CTaskMonitor> monitor_;
  std::shared_ptr<bool> alive_;
};

// Whether the registry asks for no task monitoring: the DWORD
// "DisableTaskMonitoring" under HKLM "Software\Veltra\Tarnhold" is not 0.
bool TaskMonitoringDisabled();
