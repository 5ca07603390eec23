// The setup program: its command line, its COM application registration
// and the wizard run, with the exit code that tells how it ended.
#pragma once

#include <string>
#include <vector>

#include "platform/com/com.h"

class CSetupServices;
class CSetupPropertySheet;

inline constexpr char16_t kSetupAppId[] = u"{1DBDBAD6-5634-4215-A9DB-F37AF3F8E46A}";

enum class SetupCommand { Wizard, RegServer, UnregServer };

// The first token after a "-" or "/" anywhere in the command line that is
// "RegServer" or "UnregServer" (without regard to case); anything else
// shows the wizard.
SetupCommand ScanSetupCommandLine(const std::vector<std::u16string>& arguments);

// Writes (or removes) the AppID keys under HKEY_CLASSES_ROOT: "AppID\{...}"
// with the default value "Setup", and "AppID\Setup.EXE" with "AppID".
// Removing keeps "AppID" itself.
void UpdateSetupRegistration(bool registering);

class CSetupApp {
 public:
  // Exit codes.
  static constexpr int kFinished = 0;
  static constexpr int kCancelled = 1;
  static constexpr int kUnfinished = 2;

  // The services for the wizard's pages (null: the platform's).
  explicit CSetupApp(CSetupServices* services = nullptr) : services_(services) {}
  ~CSetupApp();

  // The multithreaded apartment and the process's call security; false
  // when either fails.
  bool InitializeCom();
  // Start to end: COM, the command line, the registration or the wizard.
  // Answers the exit code.
  int Run(const std::vector<std::u16string>& arguments);
  // Shows the wizard modally; sets the exit code.
  void RunWizard();
  // The same with a sheet made by the caller.
  void RunWizard(CSetupPropertySheet& sheet);
  int ExitInstance();
  int ExitCode() const { return exitCode_; }

 private:
  CSetupServices* services_;
  bool comInitialized_ = false;
  int exitCode_ = 0;
};
