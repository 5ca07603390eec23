// Pieces the layer's sources share; not part of its interface.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/wintypes.h"

namespace [[gnu::visibility("hidden")]] win32_internal {

// ---- Failure reporting ------------------------------------------------------

// Sets the thread's last error and returns `result`.
template <typename T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

// The Win32 error of a failed system call; `isDirectory` tells EEXIST of a
// directory (183) from that of a file (80), `pathMissing` ENOENT of a missing
// directory on the way (3) from that of a missing last component (2).
DWORD ErrorFromErrno(int err, bool isDirectory = false, bool pathMissing = false);

// ---- Security descriptors -----------------------------------------------------

// The permission bits that a file made with the descriptor gets: true for no
// descriptor (*mode stays) and for one of ConvertStringSecurityDescriptor-
// ToSecurityDescriptorA; false for any other.
bool DescriptorFileMode(const void* descriptor, mode_t* mode);

// ---- Text at the boundary ---------------------------------------------------

// CP_ACP text to UTF-16; false (last error ERROR_INVALID_NAME) when it does
// not convert, or ERROR_INVALID_PARAMETER for a null text.
bool WidenName(const char* text, std::u16string* out);
// A W or A argument as UTF-16 (null: ERROR_INVALID_PARAMETER).
bool WidenArgument(const char* text, std::u16string* out);
bool WidenArgument(const WCHAR* text, std::u16string* out);
// UTF-16 to CP_ACP text; characters the page lacks become its default one.
std::string NarrowText(std::u16string_view text);
// UTF-16 <-> UTF-8 (the names on disk); false on an invalid sequence.
bool ToUtf8(std::u16string_view text, std::string* out);
bool FromUtf8(std::string_view text, std::u16string* out);
// Equal without regard to case, by the UTF-16 helpers' rule.
bool SameNoCase(const std::u16string& a, const std::u16string& b);
bool SameNoCaseUtf8(std::string_view a, std::string_view b);
// The first (in byte order) of the names of the native directory dir equal
// to wanted without regard to case, empty when there is none, from names
// kept up to date by the kernel's change notices; false when dir is not
// kept (the caller reads it). dirStat, when given, is a stat of dir just
// made.
bool FindNameNoCase(const std::string& dir, const struct stat* dirStat, const std::u16string& wanted,
                    std::string* best);

// Copies a result into a caller's buffer by Windows' size rule: the length
// without the NUL when it fits, else the size needed with the NUL (nothing
// written but, when size > 0, an empty string).
DWORD CopyOut(std::u16string_view text, WCHAR* buffer, DWORD size);
DWORD CopyOut(std::string_view text, char* buffer, DWORD size);
// Truncating copy (always NUL-terminated when size > 0).
void CopyTruncated(std::u16string_view text, WCHAR* buffer, size_t size);
void CopyTruncated(std::string_view text, char* buffer, size_t size);

// ---- Paths ------------------------------------------------------------------

enum class RootKind { Drive, Unc, Native };

// A path in its absolute, normalised Windows form.
struct WinPath {
  RootKind kind = RootKind::Native;
  char16_t drive = 0;               // 'A'..'Z' for a drive path
  std::u16string server, share;     // a UNC path; the share may be empty
  std::vector<std::u16string> parts;
  bool trailing = false;            // written with a final separator
};

struct ParseOptions {
  bool checkNames = true;    // refuse characters Windows refuses in names
  bool wildcardLast = false; // the last component may hold * and ?, kept as it is
};

// Parses a path, relative ones against the current directory. 0 or a Win32
// error (ERROR_PATH_NOT_FOUND for an empty path, ERROR_INVALID_NAME, ...).
DWORD ParsePath(std::u16string_view text, const ParseOptions& options, WinPath* out);
std::u16string FormatPath(const WinPath& path);

// Where a path lies on the native file system.
struct Resolved {
  std::string native;        // the whole native path (found components as on disk)
  std::string parent;        // its parent directory (empty for a root)
  std::string leaf;          // the last component on disk, or as asked when absent
  std::string asked;         // the last component as asked
  bool isRoot = false;       // a drive, share or native root
  bool found = false;        // the whole path exists
  bool parentFound = false;  // every component before the last is a directory
  bool leafExact = false;    // the last component exists under its own name
  UINT driveType = 0;        // DRIVE_* of the root
  // What the look at `native` the resolution made found, when it made one:
  // whether it exists (links followed), with its stat, and whether its last
  // name is a symbolic link.
  bool looked = false;
  bool exists = false;
  bool link = false;
  struct stat st {};
};

DWORD Resolve(const WinPath& path, Resolved* out);
// The native path of a path whose components are all taken as spelled, with
// no look at the disk but what the drive and share maps need; false when
// there is none (Resolve then decides). Whether it names anything is the
// caller's question.
bool NativeAsSpelled(const WinPath& path, std::string* native);
// The same for an A-form name in printable ASCII (which every ANSI code page
// of the layer keeps as it is) that the parse keeps exactly as spelled: an
// absolute drive, UNC or native path, its components holding no character
// a name cannot hold and no wildcard, none of them ".", ".." or ending in a
// dot or a blank, with a last component after the last separator. The
// native path with the offset of its last component; false for any other
// name, and the parse decides.
bool PlainNativePath(const char* name, std::string* native, size_t* leafStart);
// Parses and resolves a W or A name (null: ERROR_INVALID_PARAMETER).
DWORD ResolveName(const WCHAR* name, Resolved* out, const ParseOptions& options = {});
DWORD ResolveName(const char* name, Resolved* out, const ParseOptions& options = {});
// The same for a path that must exist (else ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND).
template <typename C>
DWORD ResolveExisting(const C* name, Resolved* out);
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a path that is absent.
inline DWORD MissingError(const Resolved& r) {
  return r.parentFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}
template <typename C>
DWORD ResolveExisting(const C* name, Resolved* out) {
  if (const DWORD error = ResolveName(name, out)) return error;
  return out->found ? 0u : MissingError(*out);
}
// Joins a native directory and a name.
std::string JoinNative(const std::string& dir, const std::string& name);

// The current directory (absolute Windows form) and its native place.
WinPath CurrentDirectory();

// The computer's name as GetComputerName gives it.
std::u16string ComputerName();

// ---- Handles ----------------------------------------------------------------

enum class ObjectKind { File, Find, Process, Thread, Token, Mutex, ModelledProcess };

struct Object {
  explicit Object(ObjectKind k) : kind(k) {}
  virtual ~Object() = default;
  const ObjectKind kind;
};

HANDLE IssueHandle(std::shared_ptr<Object> object);
// The object of a handle of the given kind; null when unknown.
std::shared_ptr<Object> LookupHandle(HANDLE handle, ObjectKind kind);
// The object of a handle of any kind.
std::shared_ptr<Object> LookupAnyHandle(HANDLE handle);
// Removes a handle of the given kind from the table; null when unknown.
std::shared_ptr<Object> TakeHandle(HANDLE handle, ObjectKind kind);

template <typename T>
std::shared_ptr<T> LookupAs(HANDLE handle, ObjectKind kind) {
  return std::static_pointer_cast<T>(LookupHandle(handle, kind));
}

// What WaitForSingleObject does with a mutex handle (syncapi.h).
DWORD WaitForMutexObject(const std::shared_ptr<Object>& object, DWORD milliseconds);

// ---- Native input and output ----------------------------------------------------

// Read until `size` bytes or the end, write all `size` bytes, retrying
// interrupted calls; 0 or the errno value, *done the bytes moved.
int ReadFully(int fd, void* buffer, size_t size, size_t* done);
int WriteFully(int fd, const void* buffer, size_t size, size_t* done);

// Replaces the file at a native path with `content` in one step: a new file
// in the same directory, written in full and flushed, then renamed over the
// old one, and the directory flushed. The new file takes the old one's
// permission bits, or `mode` when there was none. 0 or the Win32 error; the
// old file is untouched on failure.
DWORD WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode);

// ---- Share modes -------------------------------------------------------------

// The three rights a share mode speaks of.
enum ShareRight : unsigned { kShareRead = 1, kShareWrite = 2, kShareDelete = 4 };

// Marks an open descriptor (readable, on a regular file) as holding the
// rights `access` and sharing `share` (both ShareRight sets). 0, or
// ERROR_SHARING_VIOLATION when another open anywhere conflicts (the marks
// are then taken away). Descriptors that cannot carry locks are let pass.
DWORD ClaimShareMode(int fd, unsigned access, unsigned share);

// ---- Times ------------------------------------------------------------------

FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
ULONGLONG FileTimeTicks(const FILETIME& t);
FILETIME FileTimeFromTicks(ULONGLONG ticks);
timespec UnixFromFileTime(const FILETIME& t);

// The attributes, times and size of a native path (following links) or of a
// descriptor, as Windows reports them.
struct FileFacts {
  DWORD attributes = 0;
  FILETIME creation{}, access{}, write{};
  ULONGLONG size = 0;
  bool directory = false;
};
bool FactsOfPath(const std::string& native, FileFacts* out);
bool FactsOfDescriptor(int fd, FileFacts* out);

}  // namespace win32_internal
