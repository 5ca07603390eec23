// Durability of the local provider's writes: what a writer that must survive
// a crash asks of a file system. Web providers are read-only and answer
// neither interface.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/win32/durablefile.h"

#include "storage/vfs.h"

// Answered by the files a local provider opens for writing.
COM_INTERFACE(IVFSDurableFile) : IUnknown {
  // The file's written bytes reach the disk (FlushFileBuffers, fsync).
  virtual HRESULT FlushFile() = 0;

 protected:
  ~IVFSDurableFile() = default;
};
DECLARE_IID(IVFSDurableFile, "{6C0E2B71-39D4-4E58-A1F7-2D8B5E0C9A13}");

// Answered by the local provider.
COM_INTERFACE(IVFSDurable) : IUnknown {
  // The entries of a directory (its creations, renames and deletions) reach
  // the disk: the directory is fsynced.
  virtual HRESULT FlushDirectory(REFIID locatorIid, IUnknown* locator) = 0;
  // Everything written to the file system so far reaches the disk (syncfs).
  virtual HRESULT FlushFileSystem() = 0;

 protected:
  ~IVFSDurable() = default;
};
DECLARE_IID(IVFSDurable, "{6C0E2B72-39D4-4E58-A1F7-2D8B5E0C9A13}");

// The flush of a file, when it answers IVFSDurableFile (S_FALSE when not).
HRESULT FlushVFSFile(IUnknown* file);
// The flush of a directory, when the file system answers IVFSDurable
// (S_FALSE when not).
HRESULT FlushVFSDirectory(IUnknown* vfs, IUnknown* locator);

// A pass that writes many files and makes them durable once, at its end,
// instead of one file at a time. While a DeferredFlush lives on a thread,
// WriteFileInPlace on that thread neither flushes the temporary nor the
// directory: it remembers the file system. Flush() then makes everything written durable
// with one flush of each file system remembered; the pass calls it before
// the step that claims the files (a CID's file list, a database commit). A
// scope ended without Flush() flushes nothing. A process killed in the
// pass leaves every file whole, old or new, as before: only a power loss
// before Flush() can lose the data of files not yet claimed.
class DeferredFlush {
 public:
  DeferredFlush();
  ~DeferredFlush();
  DeferredFlush(const DeferredFlush&) = delete;
  DeferredFlush& operator=(const DeferredFlush&) = delete;

  // Flushes every file system written through the scope since it began (or
  // since the last Flush); the first failure is answered, the others are
  // still flushed.
  HRESULT Flush();

  // The innermost scope of the calling thread, or null.
  static DeferredFlush* Current();
  void Remember(IVFSDurable* vfs);

 private:
  DeferredFlush* outer_;
  std::vector<ComPtr<IVFSDurable>> systems_;
};

// Starts writing a local file's bytes to the disk without waiting for
// them (the file is named by its path on disk), so that a later flush of
// the file system has less left to wait for. It answers nothing: that flush
// still answers every failure.
void StartWriteBack(const std::string& path);

// Writes a local file system's data back to the disk on a thread of its
// own while a pass writes many files, each time `every` more bytes have been
// written since the last time, so that the pass's own flush has little left
// to wait for. It answers and records nothing: the pass's flush, through the
// file system's root opened before the writes, still answers every
// failure. Any number of threads may count what they wrote.
//
// Not a CWorkAhead: there are no jobs to hand back in order. The thread
// wakes when the count passes a mark, however many writers pass it, and
// nobody ever waits for a write-back but the destructor.
class CWriteBehind {
 public:
  // The directory names the file system (a path on disk).
  CWriteBehind(std::string directory, uint64_t every);
  // Stops the thread after the write-back under way, if any.
  ~CWriteBehind();
  CWriteBehind(const CWriteBehind&) = delete;
  CWriteBehind& operator=(const CWriteBehind&) = delete;

  void Written(uint64_t bytes);
  // The write-backs begun so far.
  unsigned WriteBacks() const { return writeBacks_.load(); }

 private:
  void Run();

  const std::string directory_;
  const uint64_t every_;
  std::atomic<uint64_t> written_{0};
  std::atomic<unsigned> writeBacks_{0};
  uint64_t writtenBack_ = 0;  // what written_ was when the last write-back began
  bool stopping_ = false;
  std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
};

// A new file that appears at its path whole or not at all: it is filled
// without a name in its directory and given its name in one step, which
// fails when the name exists by then. A process that stops before leaves
// nothing behind. Paths are paths on disk. Move-only.
class CUnnamedFile {
 public:
  CUnnamedFile() = default;
  CUnnamedFile(CUnnamedFile&& other) noexcept = default;
  CUnnamedFile& operator=(CUnnamedFile&& other) noexcept = default;
  CUnnamedFile(const CUnnamedFile&) = delete;
  CUnnamedFile& operator=(const CUnnamedFile&) = delete;

  // A new unnamed file in the directory; false when the file system makes
  // none (the caller then writes a temporary file instead).
  bool Open(const std::string& directory);
  bool IsOpen() const { return file_.IsOpen(); }
  // Writes all the bytes; false on failure.
  bool Write(const void* bytes, size_t size);
  // Starts writing the bytes written so far to the disk, as StartWriteBack.
  void StartWriteBack();
  // Gives the file its name and closes it: S_OK; the failure (0x800700B7
  // when the name exists) with the file gone otherwise.
  HRESULT Link(const std::string& path);
  // Closes it; an unnamed file is gone.
  void Close() { file_.Close(); }

 private:
  Win32NativeFile file_;
};

// Writes a file in place of target in one rename, so that a reader sees the
// old file or the new one, never a part: write fills a temporary file
// beside it (target followed by suffix), which is flushed, closed and
// renamed over target (MoveFileEx with MOVEFILE_REPLACE_EXISTING); with
// flushDirectory the directory's entries are flushed too. Under a
// DeferredFlush both flushes wait for its Flush(). A target that itself
// ends in suffix is refused (0x8007007B). On failure the temporary is
// removed (its records dropped) and target stays as it was.
using WriteFileBody = std::function<HRESULT(IWVFSFile* output)>;
HRESULT WriteFileInPlace(IWVFS* vfs, const std::string& target, const char* suffix, bool flushDirectory,
                         const WriteFileBody& write);
