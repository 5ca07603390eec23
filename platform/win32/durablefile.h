// Files written to survive a crash, on the native file system: a new file
// that has no name until it is whole, the flushes that make data and
// directory entries durable, a write-back started without waiting for it,
// and what tells one file from another. Paths are native paths (UTF-8);
// errors are Win32 errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/wintypes.h"

// The longest native path the system resolves, its NUL included.
constexpr size_t kWin32NativePathLimit = 4096;

// An open native file or directory, closed when it goes. Move-only.
class Win32NativeFile {
 public:
  Win32NativeFile() = default;
  ~Win32NativeFile() { Close(); }
  Win32NativeFile(Win32NativeFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Win32NativeFile& operator=(Win32NativeFile&& other) noexcept;
  Win32NativeFile(const Win32NativeFile&) = delete;
  Win32NativeFile& operator=(const Win32NativeFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // An unnamed file that is not linked is gone.
  void Close();

  // Each open closes what was open first; 0 or the error.
  // A directory, to flush through.
  DWORD OpenDirectory(const std::string& directory);
  // A file for StartWriteBack, read-only: a symbolic link is not followed
  // (ERROR_CANT_RESOLVE_FILENAME) and a pipe's open does not wait.
  DWORD OpenForWriteBack(const std::string& path);
  // A new file with no name in the directory, open for writing: no reader
  // sees it until LinkAndClose. ERROR_NOT_SUPPORTED when the file system
  // makes none there.
  DWORD CreateUnnamed(const std::string& directory);

  // Writes all the bytes; 0 or the error.
  DWORD Write(const void* bytes, size_t size);
  // Gives the unnamed file the name `path`, in one step that fails when the
  // name exists by then (ERROR_ALREADY_EXISTS), and closes it either way.
  DWORD LinkAndClose(const std::string& path);
  // The file's data (a directory: its entries) reach the disk.
  DWORD Flush();
  // Everything written to the file system it lies on reaches the disk; a
  // failure to write back met since it was opened is answered, whoever met
  // it first.
  DWORD FlushFileSystem();
  // Starts writing the file's written data to the disk, waiting for none
  // of it and answering nothing.
  void StartWriteBack();

 private:
  int fd_ = -1;
};

// What tells one file from another: equal for two names of one file.
struct Win32FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  friend bool operator==(const Win32FileIdentity&, const Win32FileIdentity&) = default;
};
// The identity of what a path names, links followed; 0 or the error.
DWORD Win32GetFileIdentity(const std::string& path, Win32FileIdentity* identity);

// The absolute path with every symbolic link resolved and no "." or ".."
// left; 0 or the error (a path that names nothing fails).
DWORD Win32ResolveLinks(const std::string& path, std::string* resolved);
// Whether the last name of a path is a symbolic link, wherever it leads.
bool Win32IsSymbolicLink(const std::string& path);
