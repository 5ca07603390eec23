// The task script: a program the computer's administrator names, which an
// engine task runs as it starts and as it ends. It comes from HKLM only,
// runs under the account of the task's process, without a shell, for a
// bounded time, and its exit status is not looked at.
#pragma once

#include <string>

#include "platform/win32/wintypes.h"

// HKLM "Software\Veltra\Tarnhold": "TaskScript" (REG_SZ, the program's
// path) and "TaskScriptTimeout" (REG_DWORD, seconds).
inline constexpr char16_t kTaskScriptKey[] = u"Software\\Veltra\\Tarnhold";
inline constexpr char16_t kTaskScriptValue[] = u"TaskScript";
inline constexpr char16_t kTaskScriptTimeoutValue[] = u"TaskScriptTimeout";
// The bound a timeout of 0, of more than kLongestTaskScriptSeconds or of
// another type than REG_DWORD leaves in force.
constexpr DWORD kDefaultTaskScriptSeconds = 60;
constexpr DWORD kLongestTaskScriptSeconds = 3600;

// The two events.
inline constexpr char16_t kTaskScriptStart[] = u"TaskStart";
inline constexpr char16_t kTaskScriptEnd[] = u"TaskEnd";

enum class TaskScriptRun {
  kNone,        // no script is set
  kRefused,     // not an absolute path, not a regular file, or a file its
                // group or every account may write: not run
  kNotStarted,  // it could not be started
  kEnded,       // it ended within the bound
  kKilled,      // it ran past the bound and was ended, with its process group
};

// Runs the script, if one is set, with the arguments: the event, the
// task's ProgID and the library's path; waits for it at most the bound.
TaskScriptRun RunTaskScript(const char16_t* event, const char* progId, const std::u16string& libraryPath);
