// The parts of LZ expansion the utility library reads: the expanded size
// and name of a file compressed with the SZDD header.
//
// Header (14 bytes): 53 5A 44 44 88 F0 27 33, the method 'A', the name's
// missing last character, the expanded size (u32, little-endian). A file
// without the header reads as plain data of its own size.
#pragma once

#include "platform/win32/wintypes.h"

constexpr WORD OF_READ = 0x0000;
constexpr int OFS_MAXPATHNAME = 128;

constexpr INT LZERROR_BADINHANDLE = -1;
constexpr INT LZERROR_BADOUTHANDLE = -2;
constexpr INT LZERROR_READ = -3;
constexpr INT LZERROR_WRITE = -4;
constexpr INT LZERROR_GLOBALLOC = -5;
constexpr INT LZERROR_GLOBLOCK = -6;
constexpr INT LZERROR_BADVALUE = -7;
constexpr INT LZERROR_UNKNOWNALG = -8;

struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
};
using LPOFSTRUCT = OFSTRUCT*;

// Opens a file for reading (OF_READ only; other styles LZERROR_BADVALUE).
// Answers a handle (>= 0) or an LZERROR_* value; `of`, when given, receives
// the native path and, on failure, the Win32 error in nErrCode. A header
// with a method other than 'A' gives LZERROR_UNKNOWNALG.
WINBASEAPI INT LZOpenFileA(LPSTR name, LPOFSTRUCT of, WORD style);
WINBASEAPI INT LZOpenFileW(LPWSTR name, LPOFSTRUCT of, WORD style);
// Moves the position in the expanded data (origin 0 start, 1 current,
// 2 end) and answers it; outside 0..size LZERROR_BADVALUE.
WINBASEAPI LONG LZSeek(INT file, LONG offset, INT origin);
WINBASEAPI void LZClose(INT file);
// The name a compressed file expands to: the stored character in place of
// the last one (the name itself when that byte is 0, or for a plain file).
// The buffer holds MAX_PATH characters. Answers 1, LZERROR_BADINHANDLE when
// the file cannot be opened, LZERROR_BADVALUE for a null or over-long name.
WINBASEAPI INT GetExpandedNameA(LPSTR source, LPSTR buffer);
WINBASEAPI INT GetExpandedNameW(LPWSTR source, LPWSTR buffer);
