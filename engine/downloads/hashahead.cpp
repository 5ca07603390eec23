/*
 * Opens files ahead of a walk on worker threads and compares their MD5 with an expected one. Queue
 * copies the locator and the digest into a job, HashOne fills in the job's outcome on a worker,
 * and Take hands it to the walk. Each worker keeps one piece buffer and one digest for all its
 * jobs, so they share only the file system and the queue.
 */
#include "engine/downloads/hashahead.h"

#include <cstring>
#include <memory>
#include <new>

#include "storage/util/md5.h"

CHashAhead::CHashAhead(IRVFS* vfs, unsigned threads, size_t capacity)
    : vfs_(vfs), queue_(threads, capacity, [this]() -> CWorkAhead<Job>::Worker {
        // A thread without its buffer or its digest does nothing ahead.
        std::shared_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kPiece]);
        ComPtr<IMd5Digest> digest;
        try {
          digest = ComPtr<IMd5Digest>::Adopt(new CMd5Digest);
        } catch (const std::bad_alloc&) {
        }
        if (!buffer || !digest) return nullptr;
        return [this, buffer, digest](Job& job) {
          const BYTE* expected = job.hasExpected ? job.expected : nullptr;
          job.outcome = HashOne(job.locator.Get(), expected, buffer.get(), digest.Get());
        };
      }) {}

CHashAhead::~CHashAhead() = default;

bool CHashAhead::Queue(IUnknown* locator, const BYTE* expected) {
  if (!locator) return false;
  Job job;
  job.locator = ComPtr<IUnknown>(locator);
  job.hasExpected = expected != nullptr;
  // Copied into the job, so the caller's bytes need not outlive the call.
  if (expected) std::memcpy(job.expected, expected, sizeof job.expected);
  return queue_.Queue(std::move(job));
}

bool CHashAhead::Start() { return vfs_ && queue_.Start(); }

CHashAhead::Outcome CHashAhead::Take() {
  Job job;
  return queue_.Take(&job) ? job.outcome : Outcome::kRedo;
}

CHashAhead::Outcome CHashAhead::HashOne(IUnknown* locator, const BYTE* expected, BYTE* buffer, IMd5Digest* digest) {
  ComPtr<IRVFSFile> input;
  if (FAILED(vfs_->OpenRead(IID_IUnknown, locator, IID_IRVFSFile, input.PutVoid())) || !input)
    return Outcome::kRedo;
  Outcome outcome = Outcome::kRedo;
  if (!expected) {
    outcome = Outcome::kOpened;
  } else if (SUCCEEDED(digest->Init())) {
    // The bytes the walk's own check hashes, read in larger pieces.
    bool whole = false;
    // A stop leaves whole false: the file ends as kRedo, not as a mismatch.
    while (!queue_.Stopping()) {
      ULONG got = 0;
      const HRESULT hr = input->Read(buffer, kPiece, &got);
      if (FAILED(hr)) break;
      if (got > kPiece) got = kPiece;
      if (FAILED(digest->Update(buffer, got))) break;
      // Tested after Update, so a last short piece is hashed too: 600 KB are read as 256, 256 and
      // 88 KB.
      if (hr != S_OK || got == 0) {
        whole = true;
        break;
      }
    }
    BYTE actual[16] = {};
    ULONG written = 0;
    if (whole && SUCCEEDED(digest->Final(actual, sizeof actual, &written)))
      outcome = std::memcmp(actual, expected, sizeof actual) == 0 ? Outcome::kMatches : Outcome::kDiffers;
  }
  input->Close();
  return outcome;
}
