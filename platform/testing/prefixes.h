// Every copy of a stored form cut short: what a reader must refuse, or read
// no further than it can, whatever byte the cut falls after.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

// Calls visit(cut, n) with cut the first n bytes of whole, for n from
// `from` up to every proper prefix, shortest first. Past `dense` bytes
// only every `stride`-th length is cut, to keep a long form quick.
template <typename Bytes, typename Visit>
void ForEachPrefix(const Bytes& whole, Visit&& visit, size_t from = 0, size_t dense = SIZE_MAX, size_t stride = 1) {
  for (size_t n = from; n < whole.size(); n += n < dense ? 1 : stride) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    visit(cut, n);
  }
}

}  // namespace testsupport
