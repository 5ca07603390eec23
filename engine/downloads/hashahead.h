// Files of one file system opened and hashed on a few threads, ahead of a
// walk that takes the outcomes one at a time, in the order it queued the
// files.
//
// A thread only opens and reads. Its records go nowhere (it is attached to
// no error stack), so whatever fails on a thread comes back as kRedo: the
// walk then does that file itself, and the file's records land in their
// place among the walk's. A file the walk never takes is never reported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/comptr.h"
#include "storage/util/workahead.h"
#include "storage/vfs.h"

struct IMd5Digest;

class CHashAhead {
 public:
  enum class Outcome {
    kRedo,     // not done ahead, or something failed: the walk does the file itself
    kOpened,   // opened; there was no checksum to compare
    kMatches,  // read to its end; its MD5 is the expected one
    kDiffers,  // read to its end; its MD5 is another
  };

  // The pieces a thread reads at a time: the bytes in flight are at most
  // this many for each thread.
  static constexpr uint32_t kPiece = 256 * 1024;

  // At most `capacity` files queued and not yet taken; Start starts
  // `threads` threads. The file system must allow reads from several
  // threads at once.
  CHashAhead(IRVFS* vfs, unsigned threads, size_t capacity);
  // Stops the threads (a file being read is given up between two pieces)
  // and joins every one.
  ~CHashAhead();
  CHashAhead(const CHashAhead&) = delete;
  CHashAhead& operator=(const CHashAhead&) = delete;

  // Queues the file at the locator with its 16-byte MD5 (null: the file is
  // only opened). False when `capacity` files wait to be taken.
  bool Queue(IUnknown* locator, const BYTE* expected);
  // Starts the threads; false when none could be started, and then every
  // file comes back as kRedo.
  bool Start();
  // The outcome of the oldest file queued and not yet taken, once a thread
  // has done it; kRedo when nothing is queued or no thread runs.
  Outcome Take();

 private:
  struct Job {
    ComPtr<IUnknown> locator;
    BYTE expected[16] = {};
    bool hasExpected = false;
    Outcome outcome = Outcome::kRedo;
  };

  Outcome HashOne(IUnknown* locator, const BYTE* expected, BYTE* buffer, IMd5Digest* digest);

  ComPtr<IRVFS> vfs_;
  CWorkAhead<Job> queue_;
};
