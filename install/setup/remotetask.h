// One named task on one computer, run through that computer's task
// service: defined and saved, run now and waited for, its exit code read,
// and deleted. Every operation makes its own scheduler object, points it
// at the target and releases everything before it returns; each shows the
// wait cursor while it runs.
#pragma once

#include <string>

#include "platform/com/com.h"

// The setting (REG_DWORD seconds, HKLM Software\Veltra\Tarnhold) that
// bounds a run's wait for its task; 3600 when it is not there.
inline constexpr char16_t kRemoteTaskTimeoutSetting[] = u"RemoteTaskTimeout";
inline constexpr DWORD kRemoteTaskDefaultTimeout = 3600;
// Status reads that may fail in a row before a run gives up (2 s apart).
inline constexpr int kRemoteTaskMaxFailedReads = 15;

class CRemoteTask {
 public:
  CRemoteTask() = default;
  CRemoteTask(std::u16string taskName, std::u16string computer, std::u16string application,
              std::u16string parameters, std::u16string workingDirectory, std::u16string account,
              std::u16string password);
  ~CRemoteTask();

  // Stores the seven strings and calls Create.
  HRESULT CreateTask(const std::u16string& taskName, const std::u16string& computer,
                     const std::u16string& application, const std::u16string& parameters,
                     const std::u16string& workingDirectory, const std::u16string& account,
                     const std::u16string& password);
  // Deletes any task of the name, then defines and saves this one: flags 3
  // and one daily trigger from 1 January 2005. An empty password saves the
  // account without one. The first failing status, else S_OK.
  HRESULT Create();
  // Runs the saved task now and waits, reading its status every 2 seconds
  // of the clock (platform/ui's), until it no longer runs. With the check,
  // an exit code other than 0 shows string 121 and the code with the stop
  // icon and answers E_UNEXPECTED, and a task that never ran answers
  // E_UNEXPECTED; both keep the task, as a failed read of the exit code
  // does. Otherwise the task is deleted and the deletion's status answered.
  // The wait ends with HRESULT_FROM_WIN32(ERROR_TIMEOUT), the task kept,
  // after kRemoteTaskMaxFailedReads failed reads in a row or after the
  // setting kRemoteTaskTimeoutSetting.
  HRESULT Run(BOOL checkExitCode);
  HRESULT Delete();
  HRESULT GetStatus(HRESULT* status);
  HRESULT GetExitCode(DWORD* exitCode);

 private:
  std::u16string taskName_, computer_, application_, parameters_, workingDirectory_, account_, password_;
};

// String 145, the system's text of the status (language neutral, the
// user's default sublanguage) or string 157, then "(", the status's low 16
// bits in decimal and ")".
void FormatRemoteTaskError(std::u16string& text, HRESULT status);
