// Byte readers and writers over memory.
#pragma once

#include "storage/com/objectbase.h"
#include "storage/interfaces.h"

// Reads a caller's buffer, which must outlive the reader.
class CMemoryByteReader final : public IByteReader, public CObjectBase {
 public:
  CMemoryByteReader(const BYTE* data, ULONG size) : data_(data), size_(size) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IByteReader>(this, riid); }

  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override;
  HRESULT Close() override { return S_OK; }

  ULONG Position() const { return position_; }

 private:
  const BYTE* data_;
  ULONG size_;
  ULONG position_ = 0;
};

// Fills a block allocated with CoTaskMemAlloc that belongs to the caller:
// *block and *size always describe what was written so far.
class CMemoryByteWriter final : public IByteWriter, public CObjectBase {
 public:
  // A grow step of 0 means 1024.
  CMemoryByteWriter(BYTE** block, ULONG* size, ULONG growStep);
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IByteWriter>(this, riid); }

  HRESULT Write(const BYTE* data, ULONG count) override;
  HRESULT Close() override { return S_OK; }

  ULONG Capacity() const { return capacity_; }

 private:
  BYTE** block_;
  ULONG* size_;
  ULONG capacity_ = 0;
  ULONG step_;
};
