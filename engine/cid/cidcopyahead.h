// Library files copied into CID folders ahead of the CID update's copy
// loop. A few threads fill the temporaries (the CID location followed by the
// copy suffix), one more puts the whole ones in place in the loop's order,
// and the loop takes the outcomes one at a time in the order it queued them.
//
// The threads' records go nowhere (they are attached to no error stack):
// whatever fails on a thread leaves no temporary and comes back as not
// copied, and the loop copies that file itself, with its records in their
// place. No copy is put in place while a file before it in the loop's order
// is still to be copied by the loop itself (one it was told of, or one that
// failed on a thread), so a loop that stops at a failed copy leaves the
// files after it as they were. A temporary the loop never takes is removed
// when the queue ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libfiles/durable.h"
#include "platform/com/comptr.h"
#include "storage/util/workahead.h"
#include "storage/vfs.h"

class CCidCopyAhead {
 public:
  struct Copy {
    size_t position = 0;  // in the loop's order
    std::string source;   // the library location
    std::string target;   // the CID location
    // Once copied: the native paths of the temporary and of the target, the
    // target's attributes as the copy began (INVALID_FILE_ATTRIBUTES when it
    // was not there), the bytes written, and the 4096-byte blocks the copy
    // loop steps through for them. Placed once the temporary has taken the
    // target's place.
    // A copy to a target that was not there is made without a name (then
    // `unnamed` is open, and linkPath is the target's path on disk) and
    // needs no temporary.
    bool copied = false;
    bool placed = false;
    std::string temporary, targetPath;
    CUnnamedFile unnamed;
    std::string linkPath;
    DWORD targetAttributes = 0;
    uint64_t bytes = 0;
    uint64_t blocks = 0;
  };

  // The pieces a thread moves at a time.
  static constexpr uint32_t kPiece = 256 * 1024;

  // The file systems must allow opens from several threads at once. With
  // `startWriteBack` (a CID on a local disk) each whole copy starts on its
  // way to the disk as soon as it is made.
  CCidCopyAhead(IRVFS* library, IWVFS* cid, const char* suffix, unsigned threads, size_t capacity,
                bool startWriteBack = false);
  // Stops the threads (a copy being made is given up between two pieces),
  // joins them, and removes every temporary made and not put in place.
  ~CCidCopyAhead();
  CCidCopyAhead(const CCidCopyAhead&) = delete;
  CCidCopyAhead& operator=(const CCidCopyAhead&) = delete;

  // The positions, in increasing order, whose files the loop copies itself;
  // given before Start.
  void SetOwnCopies(std::vector<size_t> positions) { ownCopies_ = std::move(positions); }
  // Queues the copy of the file at a position after every one queued
  // before. False when `capacity` copies wait.
  bool Queue(size_t position, const std::string& source, const std::string& target);
  // Starts the threads; false when none could be started, and then every
  // copy comes back not copied.
  bool Start();
  // Puts a whole copy in place (the read-only attribute of the target it
  // replaces goes first): true when placed, false with the copy gone.
  static bool PutInPlace(Copy& copy);
  // Removes a copy that will not be placed.
  static void Discard(Copy& copy);

  // The loop is done with every position before this one; it says so before
  // each Take.
  void Passed(size_t position);
  // The oldest copy queued and not yet taken, once done: true when copied
  // (the caller then owns its temporary, or its file when placed), false
  // when not copied or nothing is queued.
  bool Take(Copy* copy);

 private:
  void CopyOne(Copy& copy, BYTE* buffer);
  void Place();
  // Waits (holding the lock) until the loop has passed the position; false
  // when stopping.
  bool WaitPassed(std::unique_lock<std::mutex>& guard, size_t position);

  ComPtr<IRVFS> library_;
  ComPtr<IWVFS> cid_;
  std::string suffix_;
  std::vector<size_t> ownCopies_;
  bool startWriteBack_;
  CWorkAhead<Copy> queue_;

  // The placing thread's side.
  std::mutex lock_;
  std::condition_variable changed_;  // a copy queued or ready, a position passed, or stopping
  size_t queued_ = 0, taken_ = 0;    // copies queued, and taken by the placing thread
  size_t passed_ = 0;                // the loop is done with the positions before
  std::deque<Copy> ready_;           // copies the placing thread is done with
  bool placing_ = false, stopping_ = false;
  std::thread placer_;
};
