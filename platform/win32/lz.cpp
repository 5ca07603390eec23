// The expanded size and name of files with the SZDD header.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/nls/nls.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/internal.h"
#include "platform/win32/lzexpand.h"
#include "platform/win32/paths.h"

using namespace win32_internal;

namespace {

// Tells how large a file expands to and under what name, whether or not it starts with the
// compression header; no data is decompressed. Opening and name lookup parse the start of the file
// with the same reader. Opening then stores the file and its size in a table under an integer
// handle, which seeking and closing look up. Seeking changes a number in that table and does not
// touch the file. One mutex guards the table and the handle counter; file calls are made outside
// it.
constexpr BYTE kMagic[8] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
constexpr size_t kHeaderSize = 14;

// `size` is the expanded size from the header, or the file's own size for plain data. LZSeek keeps
// `position` within 0..size.
struct LzFile {
  HANDLE file = INVALID_HANDLE_VALUE;
  int64_t size = 0;
  int64_t position = 0;
};

std::mutex g_lzLock;
std::map<INT, LzFile> g_lzFiles;
// Starts well above zero and counts up, so a handle is distinct from the negative LZERROR_* values
// and a closed number is not handed out again.
INT g_nextLz = 0x400;

// What the start of a file says about it.
struct Header {
  bool compressed = false;
  BYTE lastCharacter = 0;
  int64_t size = 0;
};

// Reads the header of an open file. 0, or an LZERROR_* value.
INT ReadHeader(HANDLE file, Header* header) {
  BYTE bytes[kHeaderSize] = {};
  DWORD got = 0;
  LARGE_INTEGER size{};
  if (!ReadFile(file, bytes, kHeaderSize, &got, nullptr) || !GetFileSizeEx(file, &size)) return LZERROR_READ;
  header->size = size.QuadPart;
  // A file shorter than the header is plain data even if it begins with the magic, and keeps the
  // file size set above.
  if (got < kHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return 0;
  if (bytes[8] != 'A') return LZERROR_UNKNOWNALG;
  header->compressed = true;
  header->lastCharacter = bytes[9];
  // Each byte is widened before its shift, so a top byte of 0x80 or more cannot make the size
  // negative. Bytes 00 01 00 00 give 256.
  header->size = static_cast<int64_t>(bytes[10]) | (static_cast<int64_t>(bytes[11]) << 8) |
                 (static_cast<int64_t>(bytes[12]) << 16) | (static_cast<int64_t>(bytes[13]) << 24);
  return 0;
}

HANDLE OpenForReading(const std::u16string& name) {
  return CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

template <typename C>
INT LZOpenFileImpl(const C* name, LPOFSTRUCT of, WORD style) {
  if (of) {
    std::memset(of, 0, sizeof *of);
    of->cBytes = sizeof *of;
  }
  std::u16string wide;
  if (style != OF_READ || !WidenArgument(name, &wide)) {
    if (of) of->nErrCode = static_cast<WORD>(ERROR_INVALID_PARAMETER);
    return LZERROR_BADVALUE;
  }
  if (of) {
    WCHAR full[MAX_PATH];
    if (GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr) < MAX_PATH) {
      CopyTruncated(std::string_view(NarrowText(full)), of->szPathName, OFS_MAXPATHNAME);
    }
  }
  const HANDLE file = OpenForReading(wide);
  if (file == INVALID_HANDLE_VALUE) {
    if (of) of->nErrCode = static_cast<WORD>(GetLastError());
    return LZERROR_BADINHANDLE;
  }
  Header header;
  // The table does not own the file yet, so a bad header has to close it here.
  if (const INT error = ReadHeader(file, &header)) {
    CloseHandle(file);
    return error;
  }
  std::lock_guard<std::mutex> guard(g_lzLock);
  const INT handle = g_nextLz++;
  g_lzFiles[handle] = LzFile{file, header.size, 0};
  return handle;
}

template <typename C>
INT GetExpandedNameImpl(const C* source, C* buffer) {
  std::u16string wide;
  if (!buffer || !WidenArgument(source, &wide) || wide.empty()) return LZERROR_BADVALUE;
  const HANDLE file = OpenForReading(wide);
  if (file == INVALID_HANDLE_VALUE) return LZERROR_BADINHANDLE;
  Header header;
  const INT error = ReadHeader(file, &header);
  CloseHandle(file);
  if (error) return error;
  std::basic_string<C> name(source);
  if (header.compressed && header.lastCharacter != 0) {
    if constexpr (sizeof(C) == 1) {
      // "setup.ex_" with the stored byte 0x65 becomes "setup.exe".
      name.back() = static_cast<char>(header.lastCharacter);
    } else {
      // The stored byte is a character of the ANSI code page, so the wide form converts it instead
      // of using its value as a UTF-16 unit.
      const char narrow[2] = {static_cast<char>(header.lastCharacter), 0};
      std::u16string last;
      if (!WidenName(narrow, &last) || last.empty()) return LZERROR_BADVALUE;
      name.pop_back();
      name += last;
    }
  }
  // MAX_PATH includes the NUL. Refusing here keeps the copy below from cutting the name short.
  if (name.size() >= MAX_PATH) return LZERROR_BADVALUE;
  CopyTruncated(std::basic_string_view<C>(name), buffer, MAX_PATH);
  return 1;
}

}  // namespace

INT LZOpenFileA(LPSTR name, LPOFSTRUCT of, WORD style) { return LZOpenFileImpl(name, of, style); }
INT LZOpenFileW(LPWSTR name, LPOFSTRUCT of, WORD style) { return LZOpenFileImpl(name, of, style); }

LONG LZSeek(INT handle, LONG offset, INT origin) {
  std::lock_guard<std::mutex> guard(g_lzLock);
  const auto it = g_lzFiles.find(handle);
  if (it == g_lzFiles.end()) return LZERROR_BADINHANDLE;
  LzFile& f = it->second;
  int64_t base = 0;
  switch (origin) {
    case 0:
      break;
    case 1:
      base = f.position;
      break;
    case 2:
      base = f.size;
      break;
    default:
      return LZERROR_BADVALUE;
  }
  // Added in 64 bits, so the sum cannot overflow; the INT32_MAX limit is there because the answer
  // is a LONG. With size 100 and position 40, origin 2 and offset -10 give 90, while origin 1 and
  // offset -50 give -10, which is refused and leaves the position at 40.
  const int64_t at = base + offset;
  if (at < 0 || at > f.size || at > INT32_MAX) return LZERROR_BADVALUE;
  f.position = at;
  return static_cast<LONG>(at);
}

void LZClose(INT handle) {
  HANDLE file = INVALID_HANDLE_VALUE;
  {
    std::lock_guard<std::mutex> guard(g_lzLock);
    const auto it = g_lzFiles.find(handle);
    if (it == g_lzFiles.end()) return;
    // Erased under the lock before the file is closed, so of two closes of one handle only the
    // first reaches CloseHandle.
    file = it->second.file;
    g_lzFiles.erase(it);
  }
  CloseHandle(file);
}

INT GetExpandedNameA(LPSTR source, LPSTR buffer) { return GetExpandedNameImpl<char>(source, buffer); }
INT GetExpandedNameW(LPWSTR source, LPWSTR buffer) { return GetExpandedNameImpl<WCHAR>(source, buffer); }
