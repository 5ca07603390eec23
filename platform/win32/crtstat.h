// The C run time's file status of a Windows path.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdio>

#include "platform/win32/wintypes.h"

constexpr unsigned short _S_IFMT = 0xF000;
constexpr unsigned short _S_IFDIR = 0x4000;
constexpr unsigned short _S_IFCHR = 0x2000;
constexpr unsigned short _S_IFIFO = 0x1000;
constexpr unsigned short _S_IFREG = 0x8000;
constexpr unsigned short _S_IREAD = 0x0100;
constexpr unsigned short _S_IWRITE = 0x0080;
constexpr unsigned short _S_IEXEC = 0x0040;

struct _stat {
  unsigned int st_dev;   // the drive's number (0 for A:), 0 for a UNC or native path
  unsigned short st_ino;  // always 0
  // _S_IFDIR or _S_IFREG with _S_IREAD, _S_IWRITE unless read-only, and
  // _S_IEXEC for a directory or a program (.exe, .com, .bat, .cmd), copied
  // into the group and other bits.
  unsigned short st_mode;
  short st_nlink;  // 1
  short st_uid, st_gid;  // 0
  unsigned int st_rdev;  // st_dev
  long long st_size;
  // Last access, last write and creation; st_atime, st_mtime and st_ctime
  // name their seconds.
  timespec st_atim, st_mtim, st_ctim;
};

// 0 with *buffer filled, or -1 with errno ENOENT and the thread's last error
// set to the Win32 error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_INVALID_NAME, ...), which callers report after it. As on Windows, a
// name with * or ?, a bare drive (C:), a path ending in a separator below a
// drive or share root, and a share's root without its final separator
// (\\server\share) are not found; a native path (/srv/lib) is looked up as
// it is.
WINBASEAPI int _stat(const char* path, struct _stat* buffer);

// The same of an open file: _S_IFDIR, _S_IFREG, _S_IFIFO for a pipe or
// _S_IFCHR for anything else (a device, a socket), st_dev 0 and st_size 0
// but for a regular file. -1 with errno EBADF for a descriptor that is not
// open.
WINBASEAPI int _fstat(int fd, struct _stat* buffer);
// The descriptor of a C stream, for _fstat.
WINBASEAPI int _fileno(FILE* stream);
