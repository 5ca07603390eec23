// The object-tree file: one storable object in a file of its own, after the
// magic "VeltraHS\0", the u32 file version 1 and the u16 content version 1,
// optionally sealed by an MD5 trailer.
#pragma once

#include "storage/com/objectbase.h"
#include "storage/interfaces.h"
#include "storage/util/md5.h"

constexpr HRESULT HS_E_NOT_SET_UP = MakeHr(0x80040410u);     // a digesting stream used before set-up
constexpr HRESULT HS_E_SEAL_MISMATCH = MakeHr(0x80040201u);  // a sealed file whose seal does not match

// The seal is fed this constant before the file's first byte. It guards
// against damage, not against a forger: anyone can compute it.
inline constexpr BYTE kObjectTreeSealConstant[11] = {0x56, 0x65, 0x6C, 0x74, 0x72, 0x61,
                                                     0x48, 0x53, 0x20, 0x76, 0x31};  // "VeltraHS v1"
inline constexpr BYTE kObjectTreeMagic[9] = {'V', 'e', 'l', 't', 'r', 'a', 'H', 'S', 0};

// A byte reader that digests exactly the bytes it hands out.
class CDigestingByteReader final : public IByteReader, public CObjectBase {
 public:
  CDigestingByteReader() = default;
  ~CDigestingByteReader() override;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IByteReader>(this, riid); }

  // Queries both; set up when both answer.
  HRESULT SetUp(REFIID innerIid, IUnknown* inner, REFIID digestIid, IUnknown* digest);
  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override;
  HRESULT Close() override;

 private:
  IByteReader* inner_ = nullptr;
  IMd5Digest* digest_ = nullptr;
  bool ready_ = false;
};

// A byte writer that digests every byte it passes on.
class CDigestingByteWriter final : public IByteWriter, public CObjectBase {
 public:
  CDigestingByteWriter() = default;
  ~CDigestingByteWriter() override;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IByteWriter>(this, riid); }

  HRESULT SetUp(REFIID innerIid, IUnknown* inner, REFIID digestIid, IUnknown* digest);
  HRESULT Write(const BYTE* data, ULONG count) override;
  HRESULT Close() override;

 private:
  IByteWriter* inner_ = nullptr;
  IMd5Digest* digest_ = nullptr;
  bool ready_ = false;
};

HRESULT WriteHSFile(BOOL withDigest, IUnknown* sink, IUnknown* object);
// A sealed file whose trailer does not match answers 0x80040201 and still
// hands out the object read in *out, which the caller releases and must not
// take for good. Any other failure leaves *out null.
HRESULT ReadHSFile(REFIID riid, void** out, IUnknown* source, BOOL withDigest);
