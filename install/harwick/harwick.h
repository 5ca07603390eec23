// Harwick: the program setup runs on a target computer as a task. Its one
// argument text is "SOURCE;DESTINATION;COMMAND": "copy" stages the
// installer files from SOURCE into DESTINATION, "register" registers the
// remote installer Kobbel found there and, when nobody is logged on
// interactively, lets its COM application start without one. The exit
// code is the outcome: 0, or a Win32 error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/types/types.h"

// The AppID of the remote installer's COM application.
inline constexpr char16_t kKobbelAppId[] = u"AppID\\{66C36F6F-5C3D-4085-9CED-198D49D3647C}";
// The setting (REG_DWORD seconds, HKLM Software\Veltra\Tarnhold) that
// bounds each wait of the register step; 300 when it is not there.
inline constexpr char16_t kRegisterTimeoutSetting[] = u"HarwickRegisterTimeout";
inline constexpr DWORD kRegisterDefaultTimeout = 300;

struct HarwickCommand {
  std::u16string source, destination, command;
};

// The text of a command line after the program's name (quoted or not) and
// the blanks after it.
std::u16string HarwickArguments(std::u16string_view commandLine);
// Splits at the first and the last ";": 0, ERROR_INVALID_PARAMETER
// without two of them, ERROR_INVALID_NAME for a destination that is no
// valid local folder path ending in "\" or a source that is no folder path
// ending in "\".
DWORD HarwickSplit(std::u16string_view arguments, HarwickCommand* command);
// The destination and its missing parents, made through the path layer.
void HarwickMakeDestination(const std::u16string& destination);
// The six files, each written as a new file and renamed into place; the
// first failure's Win32 error.
DWORD HarwickCopy(const HarwickCommand& command);
// Kobbel.exe /RegServer, then regsvr32.exe of the system directory on
// Kobbelps.dll /s, each waited for within the bound (WAIT_TIMEOUT, the
// child killed). Both files must be regular files inside the destination,
// no symbolic links, not writable by group or others and this account's
// own: else ERROR_ACCESS_DENIED and nothing runs.
DWORD HarwickRegister(const HarwickCommand& command);
// The process ids of the first object type with instances in performance
// data (counter 784 of each instance); none when anything in it points
// outside the data.
std::vector<DWORD> ProcessIdsFromPerfData(const BYTE* data, size_t size);
// Whether a process with INTERACTIVE in its token's groups and an account
// with a name and a domain runs on this computer.
bool HarwickSomebodyLoggedOn();
// The whole program: the exit code for a command line.
DWORD HarwickMain(std::u16string_view commandLine);
