// Small text values that own a heap buffer: 8-bit text compared byte by
// byte (CANSIString), 8-bit text measured and compared as multibyte text of
// the ANSI code page (CMBCSString), and 16-bit text (CUnicodeString).
//
// A null buffer stands for the empty text; when a buffer exists its text is
// NUL-terminated. These classes never report errors: a failed allocation
// leaves the empty text (null buffer, capacity 0), or in an append the
// string as it was.
#pragma once

#include "platform/types/types.h"

// What the three classes share; Self supplies Measure (units before the
// NUL) and Compare (<0, 0, >0) for its kind of text.
template <typename Self, typename Ch>
class CStringBuffer {
 public:
  // Capacity in units: bytes, or 16-bit units for CUnicodeString.
  ULONG GetCapacity() const { return capacity_; }
  Ch* GetBuffer() { return buffer_; }
  const Ch* GetBuffer() const { return buffer_; }

  // Equal when both are null or both texts are; a null text is less than
  // any other. Case-sensitive.
  bool operator==(const Self& other) const { return Equal(other.buffer_); }
  bool operator==(const Ch* other) const { return Equal(other); }
  bool operator!=(const Self& other) const { return !Equal(other.buffer_); }
  bool operator!=(const Ch* other) const { return !Equal(other); }
  bool operator<(const Self& other) const { return Less(other.buffer_); }
  bool operator<(const Ch* other) const { return Less(other); }

  // Appends in place when the capacity holds both texts; otherwise moves to
  // a buffer of exactly the room both need. An operand of capacity 0
  // changes nothing.
  Self& operator+=(const Self& other);
  Self operator+(const Self& other) const {
    Self sum(static_cast<const Self&>(*this));
    sum += other;
    return sum;
  }

  // capacity = max(units of text with its NUL, minimum), or minimum for a
  // null text; 0 leaves no buffer.
  explicit CStringBuffer(const Ch* text = nullptr, ULONG minimumCapacity = 0) { Init(text, minimumCapacity); }
  // The same capacity, the whole of it copied.
  CStringBuffer(const CStringBuffer& other) { InitCopy(other.buffer_, other.capacity_, other.capacity_); }
  CStringBuffer& operator=(const CStringBuffer& other) {
    if (&other != this) InitCopy(other.buffer_, other.capacity_, other.capacity_);
    return *this;
  }

 protected:
  ~CStringBuffer() { Free(); }

  void Init(const Ch* text, ULONG minimum);
  // A buffer of capacity units holding the first `units` units of text
  // (text may be null: the empty text).
  void InitCopy(const Ch* text, ULONG units, ULONG capacity);
  ULONG Length() const { return buffer_ ? Self::Measure(buffer_) : 0; }

  Ch* buffer_ = nullptr;
  ULONG capacity_ = 0;

 private:
  bool Equal(const Ch* other) const;
  bool Less(const Ch* other) const;
  void Free();
};

class CMBCSString;

class CANSIString : public CStringBuffer<CANSIString, char> {
 public:
  using CStringBuffer::CStringBuffer;
  // The source's size, that many bytes copied.
  explicit CANSIString(const CMBCSString& other);

  // Bytes with the NUL.
  ULONG GetSize() const { return Length() + 1; }
  ULONG GetLength() const { return Length(); }
  // The byte at offset, or null beyond the buffer.
  char* At(ULONG offset) { return offset < capacity_ ? buffer_ + offset : nullptr; }
  const char* At(ULONG offset) const { return offset < capacity_ ? buffer_ + offset : nullptr; }

  static ULONG Measure(const char* text);
  static int Compare(const char* a, const char* b);
};

class CMBCSString : public CStringBuffer<CMBCSString, char> {
 public:
  using CStringBuffer::CStringBuffer;
  explicit CMBCSString(const CANSIString& other);

  // Bytes of all the characters, with the NUL.
  ULONG GetSize() const { return Length() + 1; }
  ULONG GetLength() const { return Length(); }

  static ULONG Measure(const char* text);
  static int Compare(const char* a, const char* b);
};

class CUnicodeString : public CStringBuffer<CUnicodeString, WCHAR> {
 public:
  using CStringBuffer::CStringBuffer;
  // The text of the ANSI code page converted; an invalid sequence leaves
  // the string empty.
  explicit CUnicodeString(const CMBCSString& other);

  // Bytes with the NUL.
  ULONG GetSize() const { return 2 * Length() + 2; }

  static ULONG Measure(const WCHAR* text);
  static int Compare(const WCHAR* a, const WCHAR* b);
};
