#include "engine/hashahead.h"

#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "storage/md5.h"

CHashAhead::CHashAhead(IRVFS* vfs, unsigned threads, size_t capacity)
    : vfs_(vfs), threadCount_(threads), jobs_(capacity ? capacity : 1) {}

CHashAhead::~CHashAhead() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_.store(true);
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool CHashAhead::Queue(IUnknown* locator, const BYTE* expected) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!locator || tail_ - head_ >= jobs_.size()) return false;
  Job& job = Slot(tail_);
  job.locator = ComPtr<IUnknown>(locator);
  job.hasExpected = expected != nullptr;
  if (expected) std::memcpy(job.expected, expected, sizeof job.expected);
  job.state = State::kQueued;
  job.outcome = Outcome::kRedo;
  ++tail_;
  work_.notify_one();
  return true;
}

bool CHashAhead::Start() {
  if (!vfs_) return false;
  std::lock_guard<std::mutex> guard(lock_);
  while (threads_.size() < threadCount_) {
    // Counted first: a thread that ends at once counts itself off.
    ++running_;
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      --running_;
      break;
    } catch (const std::bad_alloc&) {
      --running_;
      break;
    }
  }
  return !threads_.empty();
}

CHashAhead::Outcome CHashAhead::Take() {
  std::unique_lock<std::mutex> guard(lock_);
  if (head_ == tail_) return Outcome::kRedo;
  Job& job = Slot(head_);
  // The threads claim in order, so a job still waiting is the next to be
  // claimed: it is only given up when no thread is left to claim it.
  done_.wait(guard, [&] { return job.state == State::kDone || (job.state == State::kQueued && running_ == 0); });
  Outcome outcome = Outcome::kRedo;
  if (job.state == State::kDone) {
    outcome = job.outcome;
  } else {
    ++claim_;
  }
  job.locator.Reset();
  ++head_;
  return outcome;
}

void CHashAhead::Work() {
  // A thread without its buffer or its digest does nothing ahead.
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kPiece]);
  ComPtr<IMd5Digest> digest;
  try {
    digest = ComPtr<IMd5Digest>::Adopt(new CMd5Digest);
  } catch (const std::bad_alloc&) {
  }
  std::unique_lock<std::mutex> guard(lock_);
  while (buffer && digest) {
    work_.wait(guard, [&] { return stopping_.load() || claim_ < tail_; });
    if (stopping_.load()) break;
    Job& job = Slot(claim_++);
    job.state = State::kClaimed;
    IUnknown* locator = job.locator.Get();
    const BYTE* expected = job.hasExpected ? job.expected : nullptr;
    guard.unlock();
    // The job stays in its slot until the walk has taken it, so its
    // locator and checksum live as long as the thread reads them.
    Outcome outcome = Outcome::kRedo;
    try {
      outcome = HashOne(locator, expected, buffer.get(), digest.Get());
    } catch (...) {
      outcome = Outcome::kRedo;
    }
    guard.lock();
    job.outcome = outcome;
    job.state = State::kDone;
    done_.notify_all();
  }
  --running_;
  done_.notify_all();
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
    while (!stopping_.load()) {
      ULONG got = 0;
      const HRESULT hr = input->Read(buffer, kPiece, &got);
      if (FAILED(hr)) break;
      if (got > kPiece) got = kPiece;
      if (FAILED(digest->Update(buffer, got))) break;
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
