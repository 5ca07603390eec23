// The last page of the setup wizard: Install runs the installation with
// what the other pages collected. A remote installation first prepares the
// target through three tasks under the installing user (the copy by
// Harwick, the engine installer, the registration by Harwick), on the
// wizard's thread; then, as a local one does at once, it hands the package
// to the installer object on the worker (CInstallThread). The outcome
// arrives as command 1026 or 1027.
#pragma once

#include <memory>
#include <string>

#include "console/framework/propertysheet.h"
#include "install/setup/installthread.h"

class CSetupPropertySheet;

// The installer's property string of the settings; false (and nothing)
// when a value holds a double quote, which would end its quotes.
bool BuildSetupProperties(const CSetupPropertySheet& sheet, std::u16string* properties);

// The remote steps' source folder: a location that begins with "\\" as it
// is, any other as the share of that name on the local computer; with a
// trailing backslash.
std::u16string SetupSourceFolder(const std::u16string& localComputer, const std::u16string& installerLocation);

class CSetupProgressPage : public CPropertyPageEx {
 public:
  explicit CSetupProgressPage(CSetupPropertySheet* sheet);
  ~CSetupProgressPage() override;

  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  void OnTimer(UINT_PTR id) override;

  void StartInstall();
  void RunLocalInstall();
  void RunRemoteInstall();
  // Command 1026 or 1027 at the page.
  void OnOutcome(int command);
  // The thread the installer object is driven from.
  CInstallThread& InstallThread() { return *thread_; }

 private:
  // Shows the status line's text and repaints without taking input.
  void SetStatus(UINT textId);
  void Refresh();
  InstallRequest Request(const std::u16string& properties);
  // The remote failure: string 135 with the status, then command 1026.
  void RemoteFailure(HRESULT status);
  void PostOutcome(int command);
  void EndWaiting();

  CSetupPropertySheet* sheet_;
  std::unique_ptr<CInstallThread> thread_;
  int waiting_ = 0;  // wait cursors this page holds
  std::shared_ptr<bool> alive_;
};
