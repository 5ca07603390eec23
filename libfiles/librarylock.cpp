/*
 * Guards one file in a directory by holding "write.lok" open exclusively and keeping the guarded
 * file renamed to "sxrename.lok" meanwhile. Calls run Prepare, Acquire, Release: Prepare takes the
 * lock and repairs what a dead holder left, Acquire moves the file aside, and Release puts it back
 * or, if a new one was written, deletes the old copy. The lock file carries a note of the name to
 * restore. The base class keeps this protocol and its state, while CLibraryLock supplies the file
 * operations over Win32. A reference-counted file stream, independent of the lock, follows.
 */
#include "libfiles/librarylock.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/nls/nls.h"
#include "platform/types/faultpoint.h"
#include "platform/win32/win32.h"

namespace {

constexpr char kLockName[] = "write.lok";
constexpr char kAsideName[] = "sxrename.lok";
constexpr DWORD kNetworkAccessDenied = 65;
// A note longer than this is no name the lock wrote.
constexpr DWORD kMaxNote = MAX_PATH;

// Compares by multibyte character, so a trail byte that happens to look like a letter is not
// case-folded by itself.
bool SameNameNoCase(const std::string& a, const std::string& b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                  reinterpret_cast<const unsigned char*>(b.c_str())) == 0;
}

}  // namespace

// ---- The protocol ------------------------------------------------------------

CLibraryLockBase::~CLibraryLockBase() { FreePaths(); }

// The paths come from MakePath and are released with free, so any MakePath must return malloc
// memory. Nulling them makes repeated calls harmless.
void CLibraryLockBase::FreePaths() {
  for (char** path : {&guarded_, &lockPath_, &asidePath_, &directory_}) {
    std::free(*path);
    *path = nullptr;
  }
}

// Runs only from state 0 and ends in state 2 with the lock held. Every failure leaves state 0, so
// Prepare can be called again.
HRESULT CLibraryLockBase::Prepare(const char* directory, const char* name) {
  if (!directory || !name) return E_INVALIDARG;
  if (state_ != 0) return LOCK_E_WRONG_STATE;
  FreePaths();
  guarded_ = MakePath(directory, name);
  lockPath_ = MakePath(directory, kLockName);
  asidePath_ = MakePath(directory, kAsideName);
  directory_ = MakePath(directory, nullptr);
  if (!guarded_ || !lockPath_ || !asidePath_ || !directory_) {
    FreePaths();
    return E_OUTOFMEMORY;
  }
  name_ = name;
  // The lock comes before any look at the aside file: while another holder lives, that file is its
  // working copy and not a leftover.
  HRESULT hr = LockFileExclusive(lockPath_);
  if (FAILED(hr)) return hr;
  movedAside_ = false;
  wasAbsent_ = false;
  // A writer that died while it held the lock left the guarded file aside,
  // under the name it noted.
  if (!IsMissing(asidePath_)) {
    // With the guarded file missing, the aside copy is the only one and goes back. With both
    // present, the dead holder had already got a new file in place, so the old copy is deleted.
    // The note has to be read here, before it is cleared below.
    hr = IsMissing(guarded_) ? ReplaceFile(asidePath_, PutBackPath(ReadNote()).c_str()) : ForceDelete(asidePath_);
    if (FAILED(hr)) {
      UnlockFile();
      return hr;
    }
  }
  WriteNote(std::string());
  state_ = 2;
  return S_OK;
}

// Uses a note only when it is the guarded name in possibly different case. For name_ "data.db",
// the note "Data.DB" gives directory_ plus "Data.DB"; an empty note, "other.db" or "..\data.db"
// gives guarded_. directory_ already ends in a backslash.
std::string CLibraryLockBase::PutBackPath(const std::string& noted) {
  if (noted.empty() || noted.size() > kMaxNote || noted.find_first_of("\\/:") != std::string::npos ||
      !SameNameNoCase(noted, name_))
    return guarded_;
  std::string path = directory_;
  path += noted;
  return path;
}

// State 2 means the file has yet to be moved; state 3 means it was handled but its name was found
// occupied. A call from state 3 repeats only the check, because a second move would overwrite the
// old copy with the newcomer.
HRESULT CLibraryLockBase::Acquire() {
  if (state_ != 2 && state_ != 3) return LOCK_E_WRONG_STATE;
  if (state_ == 2) {
    movedAside_ = false;
    if (!IsMissing(guarded_)) {
      // The name the file has on disk is noted before it moves, and it goes
      // back under that name.
      std::string onDisk;
      if (!NameOnDisk(guarded_, &onDisk)) onDisk = name_;
      putBack_ = PutBackPath(onDisk);
      // If the process dies between the note and the move, no aside file exists, and the next
      // Prepare simply clears the note.
      WriteNote(onDisk);
      const HRESULT hr = ReplaceFile(guarded_, asidePath_);
      if (FAILED(hr)) return hr;
      movedAside_ = true;
      FAULT_POINT("lock-aside");
    } else {
      wasAbsent_ = true;
    }
    state_ = 3;
  }
  if (Exists(guarded_)) return LOCK_E_BUSY;
  state_ = 4;
  return S_OK;
}

// Restores the file before unlocking, so the next holder does not mistake the aside copy for a
// leftover. If restoring fails, the note and the copy stay for a later Prepare, the lock is still
// dropped, and the first failure is returned. State 0 follows in every case.
HRESULT CLibraryLockBase::Release() {
  HRESULT result = S_OK;
  if (state_ == 3 || state_ == 4) {
    if (movedAside_ && !wasAbsent_) {
      // A guarded file written during the lock is the new one: the old copy goes.
      result = IsMissing(guarded_) ? ReplaceFile(asidePath_, putBack_.c_str()) : ForceDelete(asidePath_);
      if (SUCCEEDED(result)) WriteNote(std::string());
    }
    const HRESULT unlocked = UnlockFile();
    if (SUCCEEDED(result)) result = unlocked;
    movedAside_ = false;
    wasAbsent_ = false;
  } else if (state_ == 2) {
    result = UnlockFile();
  }
  state_ = 0;
  return result;
}

// ---- The primitives over Win32 ------------------------------------------------

CLibraryLock::~CLibraryLock() {
  // Must happen here: once the base destructor runs, the file operations of this class can no
  // longer be reached.
  if (State() != 0) Release();
  CloseShared();
  UnlockFile();
}

HRESULT CLibraryLock::LockFileExclusive(const char* path) {
  UnlockFile();
  // Written too, for the note; a "write.lok" that cannot be written still
  // locks, without a note.
  lock_ = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (lock_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    lock_ = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (lock_ != INVALID_HANDLE_VALUE) return S_OK;
  return GetLastError() == ERROR_SHARING_VIOLATION ? LOCK_E_HELD : E_UNEXPECTED;
}

HRESULT CLibraryLock::UnlockFile() {
  if (lock_ != INVALID_HANDLE_VALUE) CloseHandle(lock_);
  lock_ = INVALID_HANDLE_VALUE;
  return S_OK;
}

// Tells only about the moment of the call; a missing file counts as not busy.
BOOL CLibraryLock::IsFileBusy(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return FALSE;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

HRESULT CLibraryLock::OpenShared(const char* path) {
  CloseShared();
  // While this handle is open others may read the file, but not write, rename or delete it.
  shared_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  return shared_ == INVALID_HANDLE_VALUE ? E_UNEXPECTED : S_OK;
}

HRESULT CLibraryLock::CloseShared() {
  if (shared_ != INVALID_HANDLE_VALUE) CloseHandle(shared_);
  shared_ = INVALID_HANDLE_VALUE;
  return S_OK;
}

char* CLibraryLock::MakePath(const char* directory, const char* name) {
  const size_t length = std::strlen(directory);
  const bool separator = length > 0 && directory[length - 1] == '\\';
  // Room for directory, separator, name and terminator: "C:\lib" with "write.lok" takes 6 + 1 + 9
  // + 1 = 17 bytes. A null name gives the directory with its trailing backslash.
  const size_t size = length + 1 + (name ? std::strlen(name) : 0) + 1;
  char* path = static_cast<char*>(std::malloc(size));
  if (!path) return nullptr;
  std::strcpy(path, directory);
  if (!separator) std::strcat(path, "\\");
  if (name) std::strcat(path, name);
  return path;
}

// Read-only is cleared on both files, as it would block the delete and the proving open. The moved
// file gets its own attributes back on success and on failure alike.
HRESULT CLibraryLock::ReplaceFile(const char* from, const char* to) {
  const DWORD attributes = GetFileAttributesA(from);
  const DWORD kept = attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : attributes;
  SetFileAttributesA(from, kept & ~FILE_ATTRIBUTE_READONLY);
  const DWORD targetAttributes = GetFileAttributesA(to);
  if (targetAttributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesA(to, targetAttributes & ~FILE_ATTRIBUTE_READONLY);
  DeleteFileA(to);
  if (crt::rename(from, to) != 0) {
    // Saved first, because restoring the attributes may replace the last error.
    const DWORD error = GetLastError();
    SetFileAttributesA(from, kept);
    return error == ERROR_ACCESS_DENIED || error == kNetworkAccessDenied ? E_UNEXPECTED : LOCK_E_BUSY;
  }
  // Nobody may hold the file under its new name.
  const HANDLE proof = CreateFileA(to, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (proof != INVALID_HANDLE_VALUE) {
    CloseHandle(proof);
    SetFileAttributesA(to, kept);
    return S_OK;
  }
  crt::rename(to, from);
  SetFileAttributesA(from, kept);
  return LOCK_E_BUSY;
}

HRESULT CLibraryLock::ForceDelete(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  // A file that is already gone counts as deleted.
  if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND) return S_OK;
  return E_UNEXPECTED;
}

BOOL CLibraryLock::IsMissing(const char* path) { return _access(path, 0) != 0; }

BOOL CLibraryLock::Exists(const char* path) {
  WIN32_FIND_DATAA data{};
  // Finds the directory entry without opening the file, so one that another process holds
  // exclusively is still seen.
  const HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(search);
  return TRUE;
}

bool CLibraryLock::NameOnDisk(const char* path, std::string* name) {
  WIN32_FIND_DATAA data{};
  const HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  data.cFileName[MAX_PATH - 1] = '\0';
  *name = data.cFileName;
  return !name->empty();
}

// Cuts the file to nothing first, so a shorter note leaves no tail of a longer one; empty text
// just clears it. This fails on a read-only handle, and the protocol ignores that because the note
// is optional.
HRESULT CLibraryLock::WriteNote(const std::string& text) {
  if (lock_ == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  DWORD written = 0;
  if (SetFilePointer(lock_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(lock_) ||
      (!text.empty() && (!WriteFile(lock_, text.data(), DWORD(text.size()), &written, nullptr) ||
                         written != text.size())))
    return E_UNEXPECTED;
  return S_OK;
}

std::string CLibraryLock::ReadNote() {
  if (lock_ == INVALID_HANDLE_VALUE || SetFilePointer(lock_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return {};
  // One byte over the limit: an overlong note comes back as 261 bytes and PutBackPath rejects it,
  // where a 260-byte buffer would cut it to a length that passes.
  std::string note(kMaxNote + 1, '\0');
  DWORD read = 0;
  if (!ReadFile(lock_, note.data(), DWORD(note.size()), &read, nullptr)) return {};
  note.resize(read);
  return note;
}

// ---- The file stream -----------------------------------------------------------

HRESULT CStreamBase::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IStream) && !IsEqualIID(riid, IID_ISequentialStream))
    return E_NOINTERFACE;
  *out = static_cast<IStream*>(this);
  AddRef();
  return S_OK;
}

ULONG CStreamBase::AddRef() { return ULONG(__atomic_add_fetch(&references_, 1, __ATOMIC_SEQ_CST)); }

ULONG CStreamBase::Release() {
  const LONG left = __atomic_sub_fetch(&references_, 1, __ATOMIC_SEQ_CST);
  if (left == 0) delete this;
  return ULONG(left);
}

bool CFileStream::Open(const char* path, BOOL read) {
  Close();
  if (!path) return false;
  if (_strnicmp(path, "FILE://", 7) == 0) {
    path += 7;
  } else if (_strnicmp(path, "FILE:", 5) == 0) {
    path += 5;
  }
  std::string native;
  if (Win32NativePathA(path, &native) != 0) native = path;
  // Opening for writing empties an existing file at once. A stream either reads or writes, never
  // both.
  file_ = std::fopen(native.c_str(), read ? "rb" : "wb");
  read_ = read != FALSE;
  return file_ != nullptr;
}

void CFileStream::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// A short read is still S_OK: with 10 bytes left and 64 asked for, it returns S_OK and 10, and the
// next call S_FALSE and 0.
HRESULT CFileStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (read) *read = 0;
  if (!file_ || !read_) return S_FALSE;
  if (size == 0) return S_OK;
  if (!buffer) return E_POINTER;
  const size_t got = std::fread(buffer, 1, size, file_);
  if (read) *read = ULONG(got);
  return got ? S_OK : S_FALSE;
}

HRESULT CFileStream::Write(const void* buffer, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!file_ || read_) return S_FALSE;
  if (size == 0) return S_OK;
  if (!buffer) return E_POINTER;
  const size_t put = std::fwrite(buffer, 1, size, file_);
  if (written) *written = ULONG(put);
  // S_OK means at least one byte was taken, so a caller has to compare the written count with the
  // size.
  return put ? S_OK : S_FALSE;
}

// The caller owns the returned reference; null means that memory ran out or the file did not open.
IStream* OpenFileStream(const char* path, BOOL read) {
  auto* stream = new (std::nothrow) CFileStream;
  if (!stream) return nullptr;
  if (!stream->Open(path, read)) {
    stream->Release();
    return nullptr;
  }
  return stream;
}
