// The lock of a directory that clients use while it is updated (a central
// installation directory), and a COM stream over a C run-time file.
//
// A writer holds the directory's "write.lok" exclusively and moves one
// guarded file (the setup program) aside to "sxrename.lok" while it works,
// so nobody starts it half-updated. The guarded name is looked up without
// regard to case, and the file goes back under the name it had on disk;
// that name is noted in "write.lok" before the file moves, so that the
// next writer puts back a file a crash left aside under that name too.
// The busy checks see only processes that
// open files through this platform's file layer (its share modes): a client
// of a network share (a Samba client running the setup program) is not
// seen, and nothing here tries to.
#pragma once

#include <cstdio>
#include <string>

#include "platform/com/comstream.h"
#include "platform/types/hresult.h"
#include "platform/win32/wintypes.h"

constexpr HRESULT LOCK_E_HELD = MakeHr(0x80040A00u);         // "write.lok" held by another writer
constexpr HRESULT LOCK_E_WRONG_STATE = MakeHr(0x80040A01u);  // Acquire before Prepare
constexpr HRESULT LOCK_E_BUSY = MakeHr(0x80040A02u);         // the guarded file is in use; retry

// The protocol; the file primitives are the derived class's.
class CLibraryLockBase {
 public:
  CLibraryLockBase() = default;
  virtual ~CLibraryLockBase();
  CLibraryLockBase(const CLibraryLockBase&) = delete;
  CLibraryLockBase& operator=(const CLibraryLockBase&) = delete;

  // Holds "write.lok" of the directory (0x80040A00 when another writer
  // does) and puts back a guarded file a crash left as "sxrename.lok" (under
  // the name noted for it), or deletes that older copy when the guarded
  // name exists again.
  HRESULT Prepare(const char* directory, const char* name);
  // Moves the guarded file aside; 0x80040A02 while it is in use (retry).
  HRESULT Acquire();
  // Puts the guarded file back, unless a new one was written during the
  // lock (the old copy is then deleted), and ends the lock.
  HRESULT Release();
  int State() const { return state_; }

 protected:
  virtual HRESULT LockFileExclusive(const char* path) = 0;
  virtual HRESULT UnlockFile() = 0;
  virtual BOOL IsFileBusy(const char* path) = 0;
  virtual HRESULT OpenShared(const char* path) = 0;
  virtual HRESULT CloseShared() = 0;
  virtual char* MakePath(const char* directory, const char* name) = 0;
  virtual HRESULT ReplaceFile(const char* from, const char* to) = 0;
  virtual HRESULT ForceDelete(const char* path) = 0;
  virtual BOOL IsMissing(const char* path) = 0;
  virtual BOOL Exists(const char* path) = 0;
  // The name the file at path has on disk, found without regard to case;
  // false when there is none.
  virtual bool NameOnDisk(const char* path, std::string* name) = 0;
  // The note kept in the held "write.lok": replaced by text, or read (empty
  // when there is none).
  virtual HRESULT WriteNote(const std::string& text) = 0;
  virtual std::string ReadNote() = 0;

 private:
  void FreePaths();
  // The path the guarded file goes back to: the directory and the noted
  // name, when the note is that name in some case; else the guarded path.
  std::string PutBackPath(const std::string& noted);

  int state_ = 0;
  char* guarded_ = nullptr;
  char* lockPath_ = nullptr;
  char* asidePath_ = nullptr;
  char* directory_ = nullptr;
  std::string name_;      // the guarded name as given
  std::string putBack_;   // where the file moved aside goes back
  bool movedAside_ = false;
  bool wasAbsent_ = false;
};

class CLibraryLock final : public CLibraryLockBase {
 public:
  CLibraryLock() = default;
  ~CLibraryLock() override;

 protected:
  HRESULT LockFileExclusive(const char* path) override;
  HRESULT UnlockFile() override;
  BOOL IsFileBusy(const char* path) override;
  HRESULT OpenShared(const char* path) override;
  HRESULT CloseShared() override;
  char* MakePath(const char* directory, const char* name) override;
  HRESULT ReplaceFile(const char* from, const char* to) override;
  HRESULT ForceDelete(const char* path) override;
  BOOL IsMissing(const char* path) override;
  BOOL Exists(const char* path) override;
  bool NameOnDisk(const char* path, std::string* name) override;
  HRESULT WriteNote(const std::string& text) override;
  std::string ReadNote() override;

 private:
  HANDLE lock_ = INVALID_HANDLE_VALUE;
  HANDLE shared_ = INVALID_HANDLE_VALUE;
};

// The stream base: counting and E_NOTIMPL for all but Read and Write.
class CStreamBase : public IStream {
 public:
  virtual ~CStreamBase() = default;
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  LONG references_ = 1;
};

class CFileStream final : public CStreamBase {
 public:
  ~CFileStream() override { Close(); }
  // A leading "FILE://" or else "FILE:" (any case) is passed over.
  bool Open(const char* path, BOOL read);
  void Close();
  // S_FALSE when not open for reading or nothing was read.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;

 private:
  std::FILE* file_ = nullptr;
  bool read_ = false;
};

// A new stream on the file (one reference), or null when it does not open.
IStream* OpenFileStream(const char* path, BOOL read);
