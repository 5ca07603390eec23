// Starting programs and waiting for them.
//
// CreateProcess starts a native program with posix_spawn. Its arguments are
// the command line split by Windows' rules (CommandLineToArgvW); the program
// is the application name or else the command line's first argument, found
// as a path, or else by name in the current directory, the system directory
// and PATH. Nothing is inherited but the standard input, output and error:
// every other descriptor is closed in the child, whatever bInheritHandles
// says, and STARTUPINFO's handles are not used. The child starts in
// lpCurrentDirectory or the current directory.
//
// DETACHED_PROCESS starts a program that keeps nothing of this process: a
// new session, its standard streams on /dev/null, no other descriptor. A
// short-lived child of this process starts it (a double fork), so it is no
// child here and no zombie stays; its handles still wait for its end.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/wintypes.h"

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// STARTUPINFOA and STARTUPINFOW differ only in their characters.
template <typename C>
struct Win32StartupInfo {
  DWORD cb;
  C* lpReserved;
  C* lpDesktop;
  C* lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using STARTUPINFOA = Win32StartupInfo<CHAR>;
using STARTUPINFOW = Win32StartupInfo<WCHAR>;
using LPSTARTUPINFOA = STARTUPINFOA*;
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Both handles of PROCESS_INFORMATION stand for the process (the thread
// handle ends when it does); close each with CloseHandle. CREATE_SUSPENDED
// is refused (ERROR_NOT_SUPPORTED); the environment block is ANSI unless
// CREATE_UNICODE_ENVIRONMENT says UTF-16. CREATE_NEW_PROCESS_GROUP makes
// the program lead a process group of its own, which its children join.
WINBASEAPI BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                               LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startup,
                               LPPROCESS_INFORMATION information);
WINBASEAPI BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                               LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startup,
                               LPPROCESS_INFORMATION information);

// On a process (or its thread) handle: WAIT_OBJECT_0 once it has ended. On
// a mutex (syncapi.h): WAIT_OBJECT_0 once the calling thread owns it, or
// WAIT_ABANDONED when it owns it after an owner that died without
// releasing it. Else WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE
// for another handle.
WINBASEAPI DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// STILL_ACTIVE while it runs; then its exit status, or 128 + the signal
// that ended it (the code given to TerminateProcess when that ended it). A
// detached process's status is not known: once it has ended the call fails
// with ERROR_NOT_SUPPORTED.
WINBASEAPI BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the process at once (SIGKILL); one started with
// CREATE_NEW_PROCESS_GROUP ends with every process of its group. Its exit
// code then reads as exitCode. ERROR_ACCESS_DENIED when it has ended
// already, ERROR_INVALID_HANDLE for anything but a process handle.
WINBASEAPI BOOL TerminateProcess(HANDLE process, UINT exitCode);

// Windows' splitting of a command line. Arguments are separated by blanks
// and tabs; "..." groups (the quotes are dropped, "" inside a group is one
// literal quote); 2n backslashes before a quote give n backslashes and the
// quote groups, 2n+1 give n and a literal quote; other backslashes are
// literal. The first argument, the program, only groups by quotes. An empty
// line gives the program's own path. One LocalAlloc block: free it with
// LocalFree. Null with ERROR_INVALID_PARAMETER for a null count.
WINBASEAPI LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);

// The command line this process was started with: the one CreateProcess
// (or the host daemon) was given, handed to the child beside its argv in
// the environment variable below and taken when it still splits into this
// process's arguments; else one made of argv, each argument that needs it
// quoted. The same pointer for the life of the process.
constexpr char kCommandLineVariable[] = "TARNHOLD_COMMAND_LINE";

// A program's exit code is 32 bits, its exit status 8: ExitProcess hands
// the whole code to the process that started it (CreateProcess, the host
// daemon) through the descriptor this variable names ("FD:PARENTPID",
// used only while that parent is the parent), and GetExitCodeProcess
// gives it when its low 8 bits are the status. Then the process ends with
// the low 8 bits as its status.
constexpr char kExitCodeVariable[] = "TARNHOLD_EXIT_CODE_FD";
WINBASEAPI [[noreturn]] void ExitProcess(UINT exitCode);
// The code a child handed over on `fd` (non-blocking; the descriptor is
// closed), when its low 8 bits are the exit status; else the status.
DWORD ChildExitCode(int fd, DWORD status);
WINBASEAPI LPWSTR GetCommandLineW();
WINBASEAPI LPSTR GetCommandLineA();

// One argument written so that CommandLineToArgvW (and CreateProcess) give
// it back exactly: in quotes, with the backslashes before a quote and
// before the closing quote doubled and each quote escaped. Not for the
// program, the first argument, which only groups by quotes.
std::u16string Win32QuoteArgument(std::u16string_view argument);
