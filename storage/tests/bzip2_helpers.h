// What the bzip2 coders' tests share.
#pragma once

#include <random>
#include <vector>

#include "storage/compress/bzip2coder.h"

namespace bzip2test {

using Bytes = std::vector<BYTE>;

// Collects a decoder's output in windows of a fixed size; the window of
// index failAt cannot be had.
class WindowedOutput final : public IBzip2Output {
 public:
  explicit WindowedOutput(ULONG window, int failAt = -1) : window_(window), failAt_(failAt) {}
  HRESULT Window(BYTE** at, ULONG* size) override {
    if (windows_++ == failAt_) return E_ABORT;
    scratch_.resize(window_);
    *at = scratch_.data();
    *size = window_;
    return S_OK;
  }
  void Produced(ULONG n) override { out.insert(out.end(), scratch_.begin(), scratch_.begin() + n); }
  Bytes out;

 private:
  ULONG window_;
  int failAt_;
  int windows_ = 0;
  Bytes scratch_;
};

inline Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (BYTE& b : out) b = BYTE(rng());
  return out;
}

}  // namespace bzip2test
