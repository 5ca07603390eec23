// What the setup wizard asks of the computers it works with, in one place
// that tests replace: the remote tasks, the share lookup, the program
// files folder, the installer files dialog, the computer browser and the
// waits of the remote sequence. The default of each is the platform's.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/windows.h"

// One remote task as the wizard drives it (CRemoteTask's operations).
class CSetupTask {
 public:
  virtual ~CSetupTask() = default;
  virtual HRESULT CreateTask(const std::u16string& taskName, const std::u16string& computer,
                             const std::u16string& application, const std::u16string& parameters,
                             const std::u16string& workingDirectory, const std::u16string& account,
                             const std::u16string& password) = 0;
  virtual HRESULT Run(BOOL checkExitCode) = 0;
  virtual HRESULT Delete() = 0;
};

class CSetupServices {
 public:
  virtual ~CSetupServices() = default;
  // A CRemoteTask.
  virtual std::unique_ptr<CSetupTask> MakeTask();
  // The connection to a share as the user (WNetAddConnection2, no local
  // device, any resource type): 0 or the error. Disconnect drops it,
  // forced, and takes it out of the user's profile.
  virtual DWORD Connect(const std::u16string& remote, const std::u16string& user, const std::u16string& password);
  virtual void Disconnect(const std::u16string& remote);
  // The local folder of a share (share information level 502) of
  // `server` ("\\NAME"; empty: this computer): 0, or the error.
  virtual DWORD LookupShare(const std::u16string& server, const std::u16string& share, std::u16string* path);
  // This computer's program files folder, without a trailing backslash.
  virtual bool ProgramFilesFolder(std::u16string* folder);
  // The installer files dialog in path mode (1) or share mode (0): true
  // with its result after OK.
  virtual bool AskInstallerFiles(HWND owner, int mode, std::u16string* location);
  // The computer browser: true with the chosen computer.
  virtual bool BrowseForComputer(HWND owner, const std::u16string& prompt, std::u16string* computer);
  // Waits so long by the clock (platform/ui's), without taking input.
  virtual void Wait(DWORD milliseconds);
};
