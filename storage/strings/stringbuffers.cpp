/*
 * Does the buffer work of three owning string classes once, in a template over the class and its
 * unit type, while each class supplies its own Measure and Compare. Construction and copying end
 * in InitCopy, which drops the old buffer before taking a new one; appends manage their buffer
 * themselves. Only the capacity is stored, so a length is measured anew from the text up to its
 * NUL.
 */
#include "storage/strings/stringbuffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/nls/nls.h"

namespace {

// Takes the size in 64 bits so that a sum such as own + added + 1 is checked before it is cut to a
// ULONG. Zero units give null, like a failed malloc.
template <typename Ch>
Ch* AllocateUnits(uint64_t units) {
  if (units == 0 || units > 0xFFFFFFFFu) return nullptr;
  return static_cast<Ch*>(std::malloc(size_t(units) * sizeof(Ch)));
}

}  // namespace

template <typename Self, typename Ch>
void CStringBuffer<Self, Ch>::Free() {
  std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
}

template <typename Self, typename Ch>
void CStringBuffer<Self, Ch>::InitCopy(const Ch* text, ULONG units, ULONG capacity) {
  // The old buffer goes first, so text must not point into it; operator= ensures this by skipping
  // self-assignment.
  Free();
  if (capacity == 0) return;
  buffer_ = AllocateUnits<Ch>(capacity);
  if (!buffer_) return;
  capacity_ = capacity;
  // With a null text this NUL alone makes the buffer a valid empty text; the units after it stay
  // uninitialised.
  buffer_[0] = Ch(0);
  if (text) std::memcpy(buffer_, text, size_t(std::min(units, capacity)) * sizeof(Ch));
}

template <typename Self, typename Ch>
void CStringBuffer<Self, Ch>::Init(const Ch* text, ULONG minimum) {
  // For "abc" units is 4: a minimum of 2 gives capacity 4, a minimum of 10 gives capacity 10 with
  // 4 units copied.
  const uint64_t units = text ? uint64_t(Self::Measure(text)) + 1 : 0;
  const uint64_t capacity = std::max<uint64_t>(units, minimum);
  if (capacity > 0xFFFFFFFFu) return;
  InitCopy(text, ULONG(units), ULONG(capacity));
}

template <typename Self, typename Ch>
bool CStringBuffer<Self, Ch>::Equal(const Ch* other) const {
  if (buffer_ == other) return true;
  // A null buffer and a buffer holding only a NUL are unequal here, and Less puts the null one
  // first.
  if (!buffer_ || !other) return false;
  return Self::Compare(buffer_, other) == 0;
}

template <typename Self, typename Ch>
bool CStringBuffer<Self, Ch>::Less(const Ch* other) const {
  if (buffer_ == other) return false;
  if (!buffer_) return true;
  if (!other) return false;
  return Self::Compare(buffer_, other) < 0;
}

template <typename Self, typename Ch>
Self& CStringBuffer<Self, Ch>::operator+=(const Self& other) {
  Self& self = static_cast<Self&>(*this);
  if (other.capacity_ == 0) return self;
  const ULONG own = Length();
  const ULONG added = other.Length();
  const uint64_t need = uint64_t(own) + added + 1;
  if (capacity_ >= need) {
    // The operand may be this string itself: its units are moved, not
    // read as a NUL-terminated text while they are written.
    std::memmove(buffer_ + own, other.buffer_, size_t(added) * sizeof(Ch));
    buffer_[own + added] = Ch(0);
    return self;
  }
  // Lengths 3 and 4 need 8 units, so a capacity of 7 ends up here. The old buffer is freed only
  // after both copies, because other may be this string.
  Ch* grown = AllocateUnits<Ch>(need);
  if (!grown) return self;
  if (own) std::memcpy(grown, buffer_, size_t(own) * sizeof(Ch));
  if (added) std::memcpy(grown + own, other.buffer_, size_t(added) * sizeof(Ch));
  grown[own + added] = Ch(0);
  std::free(buffer_);
  buffer_ = grown;
  capacity_ = ULONG(need);
  return self;
}

template class CStringBuffer<CANSIString, char>;
template class CStringBuffer<CMBCSString, char>;
template class CStringBuffer<CUnicodeString, WCHAR>;

ULONG CANSIString::Measure(const char* text) { return ULONG(std::strlen(text)); }

int CANSIString::Compare(const char* a, const char* b) {
  return std::strcmp(a, b);  // compares as unsigned bytes
}

CANSIString::CANSIString(const CMBCSString& other) { InitCopy(other.GetBuffer(), other.GetSize(), other.GetSize()); }

// The bytes of all the characters: a lead byte and its trail byte count as
// one character of two bytes.
ULONG CMBCSString::Measure(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  return ULONG(_mbsnbcnt(bytes, _mbslen(bytes)));
}

int CMBCSString::Compare(const char* a, const char* b) {
  return _mbscmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
}

CMBCSString::CMBCSString(const CANSIString& other) { InitCopy(other.GetBuffer(), other.GetSize(), other.GetSize()); }

ULONG CUnicodeString::Measure(const WCHAR* text) { return ULONG(U16Length(text)); }

int CUnicodeString::Compare(const WCHAR* a, const WCHAR* b) { return U16Compare(a, b); }

CUnicodeString::CUnicodeString(const CMBCSString& other) {
  const char* text = other.GetBuffer();
  if (!text) return;
  const size_t units = AnsiToWide(nullptr, text, 0);
  if (units == size_t(-1) || units > 0xFFFFFFFDu) return;
  InitCopy(nullptr, 0, ULONG(units + 2));
  // The first call only counted the units; if the real conversion fails, the half-filled buffer is
  // dropped and the string is empty again.
  if (buffer_ && AnsiToWide(buffer_, text, units + 2) == size_t(-1)) InitCopy(nullptr, 0, 0);
}
