// The installer object that setup hands the product's package to, on the
// computer that is installed: the class of the ProgID "Kobbel.Installer",
// activated in-process, locally or on another computer. InitiateInstall
// returns when the installation has ended, with the installer's result;
// while it runs the object calls the sinks advised on its connection point
// for IInstallerEvents (IConnectionPointContainer, platform/com/ocidl.h).
#pragma once

#include "platform/com/com.h"
#include "platform/com/ocidl.h"

inline constexpr char16_t kInstallerProgId[] = u"Kobbel.Installer";

// The installer's results that count as success: done, done with a
// restart started, done with a restart needed.
inline constexpr HRESULT kInstallSuccess = 0;
inline constexpr HRESULT kInstallSuccessRebootInitiated = 1641;
inline constexpr HRESULT kInstallSuccessRebootRequired = 3010;
inline constexpr bool InstallSucceeded(HRESULT result) {
  return result == kInstallSuccess || result == kInstallSuccessRebootInitiated ||
         result == kInstallSuccessRebootRequired;
}

COM_INTERFACE(IInstaller) : IUnknown {
  // Installs the package `file` of `folder` (a folder of the installer's
  // computer, ending in a backslash) with the property string; the result
  // is the installer's (0, 1641, 3010 on success, 1603 and others on
  // failure), or an HRESULT of the call.
  virtual HRESULT InitiateInstall(BSTR folder, BSTR file, BSTR properties) = 0;

 protected:
  ~IInstaller() = default;
};
DECLARE_IID(IInstaller, "{F1DA842E-3020-4E4F-83B6-FBD39ED8807B}");

// The progress of an installation, in this order of calls: InitProgress
// and SetRange, then SetPosition or StepIt for each action, then Notify.
// Every method answers S_OK.
COM_INTERFACE(IInstallerEvents) : IUnknown {
  // The range 0..total (taken as 16 bits), then the position.
  virtual HRESULT InitProgress(LONG total, LONG position) = 0;
  // The range 0..total; the first argument is not used.
  virtual HRESULT SetTotal(LONG unused, LONG total) = 0;
  virtual HRESULT SetStep(LONG step, LONG unused) = 0;
  virtual HRESULT SetPosition(LONG position, LONG unused) = 0;
  // The position moves by delta.
  virtual HRESULT Advance(LONG delta, LONG unused) = 0;
  virtual HRESULT SetRange(LONG low, LONG high) = 0;
  // The position moves by the step.
  virtual HRESULT StepIt() = 0;
  // What the installer tells besides its progress; setup ignores both.
  virtual HRESULT Notify() = 0;
  virtual HRESULT NotifyValue(LONG value) = 0;

 protected:
  ~IInstallerEvents() = default;
};
DECLARE_IID(IInstallerEvents, "{BBBD7BE4-62A8-4CC6-9531-D07875C4A2D4}");
