// The compressed database file: a 15-byte header, then one bzip2 stream
// holding the format version (u16, 1 or 2) and the database's root object
// in its object form. The two buffered adapters sit between a file of the
// file system and the bzip2 coders.
#pragma once

#include <memory>

#include "storage/com/objectbase.h"
#include "storage/compress/bzip2coder.h"
#include "storage/vfs.h"

// The 14 characters "DOVODEVI V1.0 " and a NUL.
inline constexpr char kDatabaseFileHeader[15] = "DOVODEVI V1.0 ";
inline constexpr ULONG kDatabaseFileHeaderSize = sizeof kDatabaseFileHeader;

// The format ids the object streams answer, by which stored objects choose
// the field layout of each version.
inline constexpr GUID DATABASE_FORMAT_V1 = MakeGuid("{93F6D579-17BB-43D1-8FCB-6D4ACAC91330}");
inline constexpr GUID DATABASE_FORMAT_V2 = MakeGuid("{F24CF845-EAD1-4BFD-859B-E061CD73DE87}");

// The version of a database as its owner keeps it. Reading sets all three
// (both versions to the version read, set to 1); writing with set takes
// writeVersion (1, else 2) and copies it into version.
struct DatabaseVersionRecord {
  DWORD version = 0;       // of the file last read or written
  DWORD writeVersion = 0;  // the version to write
  DWORD set = 0;
};

// Events of the database file's records.
constexpr DWORD EV_DB_UNEXPECTED_VERSION = 0x40000712;  // %1 the version word in decimal
constexpr DWORD EV_DB_NOT_IDENTIFIED = 0x40000713;

// The decompressed size a database may have, from the machine setting
// "DatabaseSizeLimit" (REG_DWORD, MiB) under HKEY_LOCAL_MACHINE
// "Software\Veltra\Tarnhold": 1024 MiB when missing or 0.
ULONGLONG DatabaseSizeLimit();

// Writes the header and the compressed content into an open file (an
// IWVFSFile), then closes it. Without a record, or with one not set, the
// version word is 2 and the stream answers no format id. The interface ids
// are not examined. The first failure is returned; nothing is recorded.
// A second thread compresses while the tree is serialised; the file gets
// the same bytes, written from the calling thread once the stream ends.
HRESULT WriteCompressedDatabase(DatabaseVersionRecord* version, REFIID fileIid, IUnknown* file, REFIID rootIid,
                                IUnknown* root);
// Checks the header (0x80040413 and a record of event 0x40000713 when it is
// missing or differs), decompresses, reads the version (E_UNEXPECTED and a
// record of event 0x40000712 for any but 1 and 2) and the root object as
// riid. A stream cut short or followed by more bytes fails with 0x80040904,
// one that expands past DatabaseSizeLimit with 0x80040902, a damaged tree
// with 0x80040503, each with a record of event 0x40000713 that carries the
// code; *root stays null on every failure. A second thread decodes while
// the calling thread parses and reads the file (in the pieces and order
// CBufferedInFile reads it: all of it, unless a read fails or it does not
// begin as a bzip2 stream, before the stream's blocks are decoded on several
// threads); a failure of the decoding outweighs whatever the parse found, so
// the answers and records are those of a stream decoded whole before its
// parse.
HRESULT ReadCompressedDatabase(DatabaseVersionRecord* version, REFIID fileIid, IUnknown* file, REFIID riid,
                               void** root);
// The same over the bytes of a database file in memory (a generation file
// read whole by a tool).
HRESULT ReadCompressedDatabaseBytes(DatabaseVersionRecord* version, const BYTE* data, ULONG size, REFIID riid,
                                    void** root);

// An IRVFSFile that decompresses its source. The first read takes the whole
// source in 65535-byte pieces; later reads are served from memory.
class CBufferedInFile final : public IRVFSFile, public CObjectBase {
 public:
  CBufferedInFile() = default;
  ~CBufferedInFile() override;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRVFSFile>(this, riid); }

  // The source as an IRVFSFile and the coder as an IStreamCoder: E_INVALIDARG
  // when either is missing, 0x8004040E the second time. A bzip2 coder is
  // given the output limit DatabaseSizeLimit.
  HRESULT Attach(REFIID sourceIid, IUnknown* source, REFIID coderIid, IUnknown* coder);
  // 0x00040411 with what is left once the data ends; 0x80040410 before
  // Attach. A failure of the source or the coder stays the answer.
  HRESULT Read(BYTE* buffer, ULONG size, ULONG* read) override;
  // Closes the source.
  HRESULT Close() override;

 private:
  HRESULT TakeSource();

  IRVFSFile* source_ = nullptr;
  IStreamCoder* coder_ = nullptr;
  CBzip2Coder* bzip2_ = nullptr;  // the coder, when it is one of ours (not counted)
  bool attached_ = false;
  bool moreInput_ = false;
  HRESULT failure_ = S_OK;
  std::unique_ptr<BYTE[]> input_;
};

// An IWVFSFile that compresses what is written to it into its target.
class CBufferedOutFile final : public IWVFSFile, public CObjectBase {
 public:
  CBufferedOutFile() = default;
  ~CBufferedOutFile() override;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IWVFSFile>(this, riid); }

  HRESULT Attach(REFIID targetIid, IUnknown* target, REFIID coderIid, IUnknown* coder);
  HRESULT Write(const BYTE* data, ULONG size) override;
  // Ends the stream, writes its compressed bytes and closes the target;
  // S_OK when already closed.
  HRESULT Close() override;

 private:
  HRESULT PutPending();

  IWVFSFile* target_ = nullptr;
  IStreamCoder* coder_ = nullptr;
  bool attached_ = false;
  bool closed_ = false;
  std::unique_ptr<BYTE[]> pending_;  // small writes gathered for the coder
  ULONG pendingSize_ = 0;
};
