// Windows paths and the computer's tables that map them to the native file
// system: the drive map, the share table and the mount-point table.
//
// Inside the system a path keeps its Windows form; the layer maps it where it
// meets the file system:
//   X:\...                 through the drive map (a directory, or a UNC path
//                          for a network drive; a fresh root maps C: to
//                          <root>/drives/c)
//   \\<this computer>\S\...  through the share table
//   \\<other computer>\S\... through the mount-point table
//   /native/path           as it is
// "\" and "/" both separate; "." and ".." never climb above the root of the
// drive, share or native tree. Each component is found by its exact name
// first and else without regard to case. A-form names are CP_ACP text.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/wintypes.h"

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// The computer's name: the data root's setting ("computername"), else the
// host name's first label in upper case, at most 15 characters. On success
// *size is the length without the NUL; a short buffer gives FALSE,
// ERROR_BUFFER_OVERFLOW and the size needed, NUL included.
WINBASEAPI BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
WINBASEAPI BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
// Stores the setting; effective at once. At most 15 characters, none of
// \ / : * ? " < > | or blanks (ERROR_INVALID_PARAMETER).
WINBASEAPI BOOL SetComputerNameA(LPCSTR name);
WINBASEAPI BOOL SetComputerNameW(LPCWSTR name);
// This computer's name as GetComputerName gives it (the A form in CP_ACP).
std::u16string ThisComputerName();
std::string ThisComputerNameA();
// Whether a server name names this computer: none, the empty name, or this
// computer's name with or without a leading "\\", compared without regard to
// case. A-form names are CP_ACP text.
bool IsThisComputer(const WCHAR* server);
bool IsThisComputer(std::u16string_view server);
bool IsThisComputer(const char* server);

// The process's current directory in Windows form. The Get calls answer the
// length without the NUL, or the size needed (NUL included) when the buffer
// is too small. Set also moves the native working directory there.
WINBASEAPI DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
WINBASEAPI DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
WINBASEAPI BOOL SetCurrentDirectoryA(LPCSTR path);
WINBASEAPI BOOL SetCurrentDirectoryW(LPCWSTR path);

// The absolute, normalised Windows form of a path (nothing is touched);
// *filePart, when given, points at the last component inside the buffer, or
// is null when the path ends with a separator.
WINBASEAPI DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);
WINBASEAPI DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart);
// There are no short names: the path itself, when it exists.
WINBASEAPI DWORD GetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size);
WINBASEAPI DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);
// TMPDIR, else /tmp, always ending in a separator.
WINBASEAPI DWORD GetTempPathA(DWORD size, LPSTR buffer);
WINBASEAPI DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// <root>/system (created when missing).
WINBASEAPI UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
WINBASEAPI UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
// <root>/windows (created when missing): where a settings file named
// without a folder lies (profile.h).
WINBASEAPI UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
WINBASEAPI UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
// A drive root: fixed unless its drive-map entry says cdrom, removable or
// ramdisk; a drive mapped to a UNC path and any UNC root are remote; an
// unmapped drive or a path below a root has no root dir. Null: the root of
// the current directory.
WINBASEAPI UINT GetDriveTypeA(LPCSTR root);
WINBASEAPI UINT GetDriveTypeW(LPCWSTR root);

// The native path (UTF-8) a Windows path names, for code that must reach the
// file system itself. Every component but the last must exist; the last need
// not. Returns 0 or the Win32 error the file calls would give.
DWORD Win32NativePathA(LPCSTR path, std::string* native);
DWORD Win32NativePathW(LPCWSTR path, std::string* native);
// The same with what a look at the native path found on the way: whether
// it exists (links followed) and its stat then, and whether its last name
// is a symbolic link (a dangling one does not exist).
struct NativePathFacts {
  bool exists = false;
  bool link = false;
  struct stat st {};
};
DWORD Win32NativePathA(LPCSTR path, std::string* native, NativePathFacts* facts);

// Whether a file may be run by a program that runs only what is its own,
// inside a folder: the path names a regular file whose last name is no
// symbolic link, which this process's account owns and neither group nor
// others may write, and which lies inside `folder` once the links of both
// are followed (Windows or native paths).
bool Win32IsOwnFileInside(LPCSTR folder, LPCSTR path);

// What the permissions of a program file say, for a caller that runs only
// a program no other account could have changed: whether the path (links
// followed) names a regular file, and whether its group or every account
// may write it. 0, ERROR_FILE_NOT_FOUND when nothing is there, or the
// error of the path's lookup.
struct ProgramFileFacts {
  bool regular = false;
  bool othersMayWrite = false;
};
DWORD Win32ProgramFileFactsA(LPCSTR path, ProgramFileFacts* facts);

// The computer's tables, text files under the data root: one
// "NAME<TAB>value" line per entry, names compared without case, written
// atomically and re-read when they change. Values:
//   Drives       "X:"            directory or UNC path [<TAB>cdrom|removable|ramdisk|fixed]
//   Shares       share name      directory (native or Windows form)
//   MountPoints  "SERVER\SHARE"  directory where that share is mounted
//   Hosts        computer name   "ADDRESS[:PORT]" where its calls are served
enum class ComputerTable { Drives, Shares, MountPoints, Hosts };

struct ComputerTableEntry {
  std::string name;   // UTF-8, as stored
  std::string value;  // UTF-8, the rest of the line
};

// The file that holds a table under the current data root.
std::string ComputerTablePath(ComputerTable table);
// The entries in stored order.
std::vector<ComputerTableEntry> ComputerTableRead(ComputerTable table);
// The value of a name (without regard to case); false when absent.
bool ComputerTableLookup(ComputerTable table, std::string_view name, std::string* value);
// Adds or replaces an entry (an empty value removes it). A name is not empty
// and holds no tab, neither holds a line break: else ERROR_INVALID_PARAMETER.
// Returns 0 or a Win32 error.
DWORD ComputerTableSet(ComputerTable table, std::string_view name, std::string_view value);
