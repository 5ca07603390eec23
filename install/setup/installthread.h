// The last step of every installation: on a worker thread, the installer
// object (install/installerapi/installer.h) is made on the target computer
// (or on this one), a progress sink is advised on its connection point and
// the package is handed to it. The outcome reaches the progress page as a
// queued command, 1027 after success and 1026 after a failure; after
// success "ActiveLocation" and "SiteLocation" are written on this
// computer.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "install/installerapi/installer.h"
#include "platform/ui/windows.h"

inline constexpr int kInstallFailedCommand = 1026;
inline constexpr int kInstallSucceededCommand = 1027;

// The sink of the installer's progress: each method sends its progress-bar
// messages to the bar on the user-interface thread and waits for them; a
// sink whose bar is gone sends nothing.
class CInstallerEventSink final : public IInstallerEvents {
 public:
  explicit CInstallerEventSink(HWND progressBar);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT InitProgress(LONG total, LONG position) override;
  HRESULT SetTotal(LONG unused, LONG total) override;
  HRESULT SetStep(LONG step, LONG unused) override;
  HRESULT SetPosition(LONG position, LONG unused) override;
  HRESULT Advance(LONG delta, LONG unused) override;
  HRESULT SetRange(LONG low, LONG high) override;
  HRESULT StepIt() override;
  HRESULT Notify() override;
  HRESULT NotifyValue(LONG value) override;

  // Sinks alive in the process.
  static LONG Live();

 private:
  ~CInstallerEventSink();
  // The messages, in order, on the user-interface thread.
  void Send(std::initializer_list<std::array<LPARAM, 3>> messages);

  std::atomic<ULONG> count_{0};
  HWND bar_;
};

// The request of one installation, in CInstallThread::initdata's order.
struct InstallRequest {
  std::u16string packageFolder;
  std::u16string packageFile;
  std::u16string properties;
  std::u16string activeLocation;
  std::u16string siteLocation;
  std::u16string targetComputer;
  int local = 1;
  HWND progressBar = nullptr;
  // Where the outcome goes: called on the user-interface thread with 1026
  // or 1027, after what is waiting there.
  std::function<void(int command)> page;
};

class CInstallThread {
 public:
  CInstallThread();
  // Unadvises the sink and releases what the thread holds. A thread whose
  // installation still runs is left to end by itself; it then posts
  // nothing.
  ~CInstallThread();
  CInstallThread(const CInstallThread&) = delete;
  CInstallThread& operator=(const CInstallThread&) = delete;

  void initdata(InstallRequest request);
  const InstallRequest& Request() const;
  // Starts the worker, once.
  bool CreateThread();
  // For tests: waits until the worker has posted its outcome.
  void WaitForOutcome();
  bool Running() const;

  // The worker's body (on the new thread); true.
  bool InitInstance();

 private:
  struct State;
  static void Body(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};
