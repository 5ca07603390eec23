/*
 * Copies bytes between callers and memory: the reader walks a fixed buffer, the writer appends to
 * a growing task-memory block whose pointer and size live in the caller's variables.
 */
#include "storage/streams/membytes.h"

#include <algorithm>
#include <cstring>

#include "storage/status.h"

HRESULT CMemoryByteReader::Read(BYTE* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (!buffer && count) return E_INVALIDARG;
  // position_ never passes size_, so the subtraction cannot wrap.
  const ULONG n = std::min(count, size_ - position_);
  if (n) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  if (read) *read = n;
  return n < count ? HS_S_SHORT_READ : S_OK;
}

CMemoryByteWriter::CMemoryByteWriter(BYTE** block, ULONG* size, ULONG growStep)
    : block_(block), size_(size), step_(growStep ? growStep : 1024) {
  *block_ = nullptr;
  *size_ = 0;
}

HRESULT CMemoryByteWriter::Write(const BYTE* data, ULONG count) {
  if (count == 0) return S_OK;
  if (!data) return E_INVALIDARG;
  const ULONGLONG needed = ULONGLONG(*size_) + count;
  if (needed > 0xFFFFFFFFull) return E_OUTOFMEMORY;
  // With a step of 1024, 1000 bytes held and 3000 more to write, capacity goes from 1024 to 2048
  // and then 4096, which covers the 4000 needed.
  if (!*block_ || needed > capacity_) {
    // Doubling, at least by the step, keeps a long run of writes linear.
    ULONGLONG capacity = *block_ ? std::max<ULONGLONG>(ULONGLONG(capacity_) * 2, ULONGLONG(capacity_) + step_) : step_;
    while (capacity < needed) capacity *= 2;
    capacity = std::min<ULONGLONG>(capacity, 0xFFFFFFFFull);
    auto* grown = static_cast<BYTE*>(*block_ ? CoTaskMemRealloc(*block_, size_t(capacity)) : CoTaskMemAlloc(size_t(capacity)));
    // A failed reallocation leaves the old block valid, so *block_ keeps it.
    if (!grown) return E_OUTOFMEMORY;
    *block_ = grown;
    capacity_ = ULONG(capacity);
  }
  std::memcpy(*block_ + *size_, data, count);
  *size_ = ULONG(needed);
  return S_OK;
}
