// Typed streams over raw bytes, the memory stream CMemBuff and the chained
// stream holders through which storable classes write their fields.
#pragma once

#include <vector>

#include "storage/com/objectbase.h"
#include "storage/interfaces.h"
#include "storage/status.h"

// What a reader of this library can tell about the bytes left in it.
COM_INTERFACE(IinStreamExtent) : IUnknown {
  // S_OK with the number of bytes left when known, S_FALSE when not.
  virtual HRESULT GetRemaining(ULONGLONG* left) = 0;

 protected:
  ~IinStreamExtent() = default;
};
DECLARE_IID(IinStreamExtent, "{6A0F4C11-2B7E-4F43-9A51-0C3E5D7B1A01}");

// Reads exactly count bytes, in bounded steps as they arrive; fewer bytes
// than that answer 0x80040503.
HRESULT ReadExactly(IinStream* stream, ULONGLONG count, std::vector<BYTE>* out);
// Passes over count bytes the same way.
HRESULT SkipExactly(IinStream* stream, ULONGLONG count);

// Depth of nested objects and node levels being read on this thread; deeper
// than kMaxReadNesting is refused as damaged data.
constexpr int kMaxReadNesting = 256;
class ReadNestingGuard {
 public:
  ReadNestingGuard();
  ~ReadNestingGuard();
  ReadNestingGuard(const ReadNestingGuard&) = delete;
  ReadNestingGuard& operator=(const ReadNestingGuard&) = delete;
  bool TooDeep() const { return tooDeep_; }

 private:
  bool tooDeep_;
};

// Whether this thread makes stored strings of the plain form straight from
// their stored values (the default), or always through the general node
// path; both make the same objects and answers.
void SetStoredStringShortcut(bool on);
bool StoredStringShortcut();

// The typed reading operations, written once over the stream's raw Read.
class CInStreamBase : public IinStream, public IinStreamExtent {
 public:
  HRESULT ReadU08(BYTE* value) override;
  HRESULT ReadU16(WORD* value) override;
  HRESULT ReadU32(DWORD* value) override;
  HRESULT ReadS08(char* value) override;
  HRESULT ReadS16(SHORT* value) override;
  HRESULT ReadS32(LONG* value) override;
  HRESULT ReadString08(char* buffer, ULONG capacity) override;
  HRESULT ReadString16(WCHAR* buffer, ULONG capacity) override;
  HRESULT ReadGUID(GUID* value) override;
  HRESULT ReadObject(REFIID riid, void** ppv) override;
  HRESULT ReadInto(IUnknown* object) override;
  HRESULT GetRemaining(ULONGLONG*) override { return S_FALSE; }
  // The node tree that follows a node-tree marker, made into its object.
  HRESULT ReadMarkedTree(REFIID riid, void** ppv);

 protected:
  ~CInStreamBase() = default;

 private:
  HRESULT ReadValue(void* value, ULONG size);
  HRESULT ReadStringBody(void* buffer, ULONG capacityBytes, ULONG unit);
};

// The typed writing operations, written once over the stream's raw Write.
class COutStreamBase : public IoutStream {
 public:
  HRESULT WriteU08(DWORD value) override;
  HRESULT WriteU16(DWORD value) override;
  HRESULT WriteU32(DWORD value) override;
  HRESULT WriteS08(LONG value) override;
  HRESULT WriteS16(LONG value) override;
  HRESULT WriteS32(LONG value) override;
  HRESULT WriteString08(const char* text) override;
  HRESULT WriteString16(const WCHAR* text) override;
  HRESULT WriteGUID(const GUID* value) override;
  HRESULT WriteObject(IUnknown* object) override;
  HRESULT WriteObjectData(IUnknown* object) override;

 protected:
  ~COutStreamBase() = default;

 private:
  HRESULT WriteLittleEndian(DWORD value, ULONG size);
};

// CMemBuff's storable table carries two operations of its own.
COM_INTERFACE(IMemBuff) : IStreamable {
  virtual HRESULT Rewind() = 0;
  virtual HRESULT Clear() = 0;

 protected:
  ~IMemBuff() = default;
};
DECLARE_IID(IMemBuff, "{6A0F4C12-2B7E-4F43-9A51-0C3E5D7B1A02}");

// A growable block of bytes that is both streams at once: writes append at
// the end, reads go from the read position.
class CMemBuff final : public CInStreamBase, public COutStreamBase, public IMemBuff, public CObjectBase {
 public:
  CMemBuff() = default;
  ~CMemBuff() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const BYTE* data, ULONG count, ULONG* written) override;
  HRESULT GetRemaining(ULONGLONG* left) override;

  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;
  HRESULT Rewind() override;
  HRESULT Clear() override;

  // Makes the block hold at least size bytes (see the growth rule in the
  // source); keep copies the old content over. false when out of memory.
  bool Reserve(ULONGLONG size, bool keep);

  ULONG Capacity() const { return capacity_; }
  ULONG Length() const { return length_; }
  ULONG Position() const { return position_; }
  const BYTE* Data() const { return block_; }

 private:
  BYTE* block_ = nullptr;
  ULONG capacity_ = 0;
  ULONG length_ = 0;
  ULONG position_ = 0;
};

// An IinStream over an IByteReader.
class CByteReaderInStream final : public CInStreamBase, public CObjectBase {
 public:
  // *hr receives E_INVALIDARG when source lacks IByteReader.
  CByteReaderInStream(IUnknown* source, HRESULT* hr);
  ~CByteReaderInStream() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;
  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override;

  // QueryInterface with this id answers the stream itself.
  void SetFormatId(const GUID& id) { formatId_ = id; }
  const GUID& FormatId() const { return formatId_; }

 private:
  IByteReader* reader_ = nullptr;
  GUID formatId_{};
};

// An IoutStream over an IByteWriter.
class CByteWriterOutStream final : public COutStreamBase, public CObjectBase {
 public:
  CByteWriterOutStream(IUnknown* sink, HRESULT* hr);
  ~CByteWriterOutStream() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;
  HRESULT Write(const BYTE* data, ULONG count, ULONG* written) override;

  void SetFormatId(const GUID& id) { formatId_ = id; }
  const GUID& FormatId() const { return formatId_; }

 private:
  IByteWriter* writer_ = nullptr;
  GUID formatId_{};
};

class CANSIString;
class CMBCSString;

// A chained reader: every call returns the holder and does nothing once a
// call has failed; the caller reads Result() once at the end.
class IinStreamPtr {
 public:
  explicit IinStreamPtr(IinStream* stream = nullptr);
  ~IinStreamPtr();
  IinStreamPtr(const IinStreamPtr&) = delete;
  IinStreamPtr& operator=(const IinStreamPtr&) = delete;

  HRESULT Result() const { return hr_; }
  IinStream* Get() const { return stream_; }

  IinStreamPtr& Read(BYTE* buffer, ULONG count, ULONG* read = nullptr);
  IinStreamPtr& ReadU08(BYTE* value);
  IinStreamPtr& ReadU16(WORD* value);
  IinStreamPtr& ReadU32(DWORD* value);
  IinStreamPtr& ReadS08(char* value);
  IinStreamPtr& ReadS16(SHORT* value);
  IinStreamPtr& ReadS32(LONG* value);
  IinStreamPtr& ReadString08(char* buffer, ULONG capacity);
  IinStreamPtr& ReadString16(WCHAR* buffer, ULONG capacity);
  IinStreamPtr& ReadGUID(GUID* value);
  // The next object, as IUnknown.
  IinStreamPtr& ReadObject(void** object);
  IinStreamPtr& ReadObject(REFIID riid, void** object);
  // An MBCS text stored as a native string object (its object form).
  IinStreamPtr& ReadMBCSString(CMBCSString* text);
  // An ANSI text stored as String08, read through a 2048-byte buffer: a
  // text of 2048 bytes or more answers 0x80040200.
  IinStreamPtr& ReadANSIString(CANSIString* text);

 private:
  template <typename F>
  IinStreamPtr& Call(F&& f);
  IinStream* stream_;
  HRESULT hr_ = S_OK;
};

class IoutStreamPtr {
 public:
  explicit IoutStreamPtr(IoutStream* stream = nullptr);
  ~IoutStreamPtr();
  IoutStreamPtr(const IoutStreamPtr&) = delete;
  IoutStreamPtr& operator=(const IoutStreamPtr&) = delete;

  HRESULT Result() const { return hr_; }
  IoutStream* Get() const { return stream_; }

  IoutStreamPtr& Write(const BYTE* data, ULONG count, ULONG* written = nullptr);
  IoutStreamPtr& WriteU08(DWORD value);
  IoutStreamPtr& WriteU16(DWORD value);
  IoutStreamPtr& WriteU32(DWORD value);
  IoutStreamPtr& WriteS08(LONG value);
  IoutStreamPtr& WriteS16(LONG value);
  IoutStreamPtr& WriteS32(LONG value);
  IoutStreamPtr& WriteGUID(const GUID& value);
  IoutStreamPtr& WriteGUID(const GUID* value);
  IoutStreamPtr& WriteString08(const char* text);
  IoutStreamPtr& WriteString16(const WCHAR* text);
  IoutStreamPtr& WriteObject(IUnknown* object);
  // The object form of a new MBCS native string of the text.
  IoutStreamPtr& WriteMBCSString(const CMBCSString& text);
  // The text as String08.
  IoutStreamPtr& WriteANSIString(const CANSIString& text);
  // A type without a stream form only records E_NOTIMPL.
  template <typename T>
  IoutStreamPtr& WriteValue(const T&) {
    if (SUCCEEDED(hr_)) hr_ = E_NOTIMPL;
    return *this;
  }

 private:
  template <typename F>
  IoutStreamPtr& Call(F&& f);
  IoutStream* stream_;
  HRESULT hr_ = S_OK;
};

// A new, empty CMemBuff through the class registry.
HRESULT CreateMemBuff(REFIID riid, void** ppv);
