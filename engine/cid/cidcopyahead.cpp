/*
 * Copies files ahead of a loop that walks positions in order, so that the loop finds them ready.
 * Queue hands a job to worker threads, where CopyOne writes the data to an unnamed file or a
 * temporary beside the target. A single placing thread, Place, then gives the copies their final
 * names in queue order, waiting for the loop where the loop makes a copy itself. The loop collects
 * results with Take and reports its progress with Passed. lock_ guards the counters, ready_ and
 * stopping_, and changed_ wakes every waiter when one of them moves.
 */
#include "engine/cid/cidcopyahead.h"

#include <new>
#include <system_error>
#include <utility>

#include "libfiles/localvfs.h"
#include "platform/types/faultpoint.h"
#include "platform/win32/win32.h"

namespace {

constexpr uint32_t kBlock = 4096;

}  // namespace

CCidCopyAhead::CCidCopyAhead(IRVFS* library, IWVFS* cid, const char* suffix, unsigned threads, size_t capacity,
                             bool startWriteBack)
    : library_(library), cid_(cid), suffix_(suffix ? suffix : ""), startWriteBack_(startWriteBack),
      queue_(threads, capacity, [this]() -> CWorkAhead<Copy>::Worker {
        std::shared_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kPiece]);
        if (!buffer) return nullptr;
        return [this, buffer](Copy& copy) { CopyOne(copy, buffer.get()); };
      }) {}

CCidCopyAhead::~CCidCopyAhead() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The queue is stopped before the join because the placing thread may be waiting in queue_.Take.
  queue_.Stop();
  if (placer_.joinable()) placer_.join();
  // With the placing thread joined nobody else touches ready_, so no lock is taken. Copies already
  // placed keep their files; only temporaries and unnamed files go.
  for (Copy& copy : ready_) Discard(copy);
  queue_.LeftJobs([](Copy& copy, bool) { Discard(copy); });
}

bool CCidCopyAhead::PutInPlace(Copy& copy) {
  if (!copy.copied) return false;
  if (copy.placed) return true;
  if (copy.unnamed.IsOpen()) {
    copy.placed = SUCCEEDED(copy.unnamed.Link(copy.linkPath));
  } else {
    const DWORD attributes = copy.targetAttributes;
    // A read-only target would make MoveFileExA fail, so the bit is cleared first: 0x21 becomes
    // 0x20. INVALID_FILE_ATTRIBUTES has all bits set, this one too, and must be ruled out before
    // the bit is tested.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesA(copy.targetPath.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    copy.placed = MoveFileExA(copy.temporary.c_str(), copy.targetPath.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // Discard also clears copied, which is how Place and Take learn that the loop has to make this
  // copy.
  if (!copy.placed) Discard(copy);
  return copy.placed;
}

void CCidCopyAhead::Discard(Copy& copy) {
  if (copy.copied && !copy.placed) {
    if (copy.unnamed.IsOpen())
      copy.unnamed.Close();
    else
      DeleteFileA(copy.temporary.c_str());
  }
  copy.copied = false;
}

bool CCidCopyAhead::Queue(size_t position, const std::string& source, const std::string& target) {
  Copy copy;
  copy.position = position;
  copy.source = source;
  copy.target = target;
  if (!queue_.Queue(std::move(copy))) return false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Counted only after the queue took the job: Place trusts that taken_ < queued_ means there is
    // a job to take.
    ++queued_;
  }
  changed_.notify_all();
  return true;
}

bool CCidCopyAhead::Start() {
  // An empty suffix is refused because the temporary would then have the target's own name.
  if (!library_ || !cid_ || suffix_.empty() || !queue_.Start()) return false;
  try {
    placer_ = std::thread([this] { Place(); });
    placing_ = true;
  } catch (const std::system_error&) {
    // The loop puts the copies in place itself.
  }
  return true;
}

// The mark only rises; a lower or equal position is ignored. WaitPassed needs passed_ above its
// position, so Passed(5) frees waits for 0 to 4 but not for 5.
void CCidCopyAhead::Passed(size_t position) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (position <= passed_) return;
    passed_ = position;
  }
  changed_.notify_all();
}

// Call it once for each copy queued: with the placing thread running, a call without one waits
// until a copy arrives.
bool CCidCopyAhead::Take(Copy* copy) {
  Copy taken;
  if (placing_) {
    std::unique_lock<std::mutex> guard(lock_);
    // The placing thread hands on every copy queued, in order, unless it
    // stops, which only the end of the queue does.
    changed_.wait(guard, [&] { return !ready_.empty(); });
    taken = std::move(ready_.front());
    ready_.pop_front();
  } else if (!queue_.Take(&taken)) {
    return false;
  }
  // A failed copy is used up all the same and *copy stays untouched, so the next call gives the
  // next copy.
  if (!taken.copied) return false;
  *copy = std::move(taken);
  return true;
}

// Called with the lock held and returns with it held. False means stopping, even if the position
// has been passed as well.
bool CCidCopyAhead::WaitPassed(std::unique_lock<std::mutex>& guard, size_t position) {
  changed_.wait(guard, [&] { return stopping_ || passed_ > position; });
  return !stopping_;
}

void CCidCopyAhead::Place() {
  size_t own = 0;  // the first of the loop's own copies not yet passed
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return stopping_ || taken_ < queued_; });
    if (stopping_) return;
    ++taken_;
    // queue_.Take may wait for a worker, and Queue, Passed and Take need this lock meanwhile.
    guard.unlock();
    Copy copy;
    queue_.Take(&copy);
    guard.lock();
    // Not before the loop has made its own copies before this one.
    bool going = true;
    // With own copies at 2 and 5 and this copy at 4, it waits until 2 is passed and leaves 5 for a
    // later copy. own keeps its place between rounds, which relies on ownCopies_ rising.
    while (going && own < ownCopies_.size() && ownCopies_[own] < copy.position)
      going = WaitPassed(guard, ownCopies_[own++]);
    if (!going) {
      Discard(copy);
      return;
    }
    guard.unlock();
    PutInPlace(copy);
    // Read now, since copy is moved into ready_ below. A failed copy is handed on too, which keeps
    // Take in step with the queue.
    const bool loopCopies = !copy.copied;
    const size_t position = copy.position;
    guard.lock();
    ready_.push_back(std::move(copy));
    changed_.notify_all();
    // A copy that failed here is the loop's to make: nothing after it is
    // placed before it is made.
    if (loopCopies && !WaitPassed(guard, position)) return;
  }
}

// Runs on a worker thread and reports only through copy.copied: every early return leaves it
// false, and the loop makes that copy itself.
void CCidCopyAhead::CopyOne(Copy& copy, BYTE* buffer) {
  copy.copied = false;
  ComPtr<IUnknown> from, to, target;
  std::string temporary, targetPath;
  if (FAILED(CreateLocator(copy.source.c_str(), from.Put())) ||
      FAILED(CreateLocator((copy.target + suffix_).c_str(), to.Put())) ||
      FAILED(CreateLocator(copy.target.c_str(), target.Put())) ||
      FAILED(NativePathOf(cid_.Get(), to.Get(), &temporary)) ||
      FAILED(NativePathOf(cid_.Get(), target.Get(), &targetPath)))
    return;
  ComPtr<IRVFSFile> input;
  if (FAILED(library_->OpenRead(IID_IUnknown, from.Get(), IID_IRVFSFile, input.PutVoid())) || !input) return;
  // A target that is not there is made whole without a name; one that is
  // there is replaced through a temporary.
  const DWORD attributes = GetFileAttributesA(targetPath.c_str());
  CUnnamedFile unnamed;
  std::string linkPath;
  if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND &&
      Win32NativePathA(targetPath.c_str(), &linkPath) == 0) {
    const size_t slash = linkPath.find_last_of('/');
    // The unnamed file is opened in the target's directory, where it will be linked: "/a/x" gives
    // "/a" and "/x" gives "/". If it does not open, the temporary is used.
    if (slash != std::string::npos) unnamed.Open(slash == 0 ? "/" : linkPath.substr(0, slash));
  }
  ComPtr<IWVFSFile> output;
  if (!unnamed.IsOpen() &&
      (FAILED(cid_->OpenWrite(IID_IUnknown, to.Get(), FALSE, IID_IWVFSFile, output.PutVoid())) || !output)) {
    input->Close();
    return;
  }
  // The pieces the loop's own copy moves, and the blocks it steps through.
  bool whole = false;
  uint64_t bytes = 0, blocks = 0;
  while (!queue_.Stopping()) {
    ULONG got = 0;
    const HRESULT read = input->Read(buffer, kPiece, &got);
    if (FAILED(read) || got > kPiece) break;
    if (got > 0 && (output ? FAILED(output->Write(buffer, got)) : !unnamed.Write(buffer, got))) break;
    bytes += got;
    // Only full blocks count: a read of 10000 bytes adds 2, and the remaining 1808 bytes show in
    // bytes alone.
    for (ULONG block = got / kBlock; block > 0; --block) {
      ++blocks;
      FAULT_POINT("cid-copy-middle");
    }
    // The short read marks the end of the file and is checked after its data is written. Leaving
    // the loop any other way, by a failure or a stop, keeps whole false.
    if (read == VFS_S_SHORT_READ) {
      whole = true;
      break;
    }
  }
  const bool closed = !output || SUCCEEDED(output->Close());
  input->Close();
  if (!whole || !closed) {
    // Only the temporary has a name to delete.
    if (output) DeleteFileA(temporary.c_str());
    return;
  }
  if (startWriteBack_) {
    std::string native;
    if (unnamed.IsOpen())
      unnamed.StartWriteBack();
    else if (Win32NativePathA(temporary.c_str(), &native) == 0)
      StartWriteBack(native);
  }
  copy.copied = true;
  // The attributes seen before the copy began; PutInPlace uses them to decide whether the target's
  // read-only bit must go.
  copy.targetAttributes = attributes;
  if (unnamed.IsOpen()) {
    copy.unnamed = std::move(unnamed);
    copy.linkPath = std::move(linkPath);
  }
  copy.temporary = std::move(temporary);
  copy.targetPath = std::move(targetPath);
  copy.bytes = bytes;
  copy.blocks = blocks;
}
