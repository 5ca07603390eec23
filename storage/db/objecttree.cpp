/*
 * Writes one object to a byte sink behind a fixed header and reads it back, with an optional MD5
 * seal after the object. For a sealed file a digesting wrapper sits between the object stream and
 * the raw sink or source, so the bytes that pass through it are hashed on the way. The digest
 * takes the seal constant first, then the header, then the object. The seal goes through the raw
 * interface instead, which keeps it out of its own hash. Both wrappers share one set-up routine
 * and refuse to work until it has succeeded.
 */
#include "storage/db/objecttree.h"

#include <cstring>
#include <new>

#include "platform/com/comptr.h"
#include "storage/status.h"
#include "storage/streams/streams.h"

namespace {

// Queries the inner stream and the digest for their interfaces; the IIDs
// must name the byte stream's and the digest's own interfaces.
template <typename Inner>
HRESULT SetUpDigesting(REFIID innerIid, IUnknown* inner, REFIID digestIid, IUnknown* digest, Inner** innerOut,
                       IMd5Digest** digestOut, bool* ready) {
  if (!inner || !digest) return E_INVALIDARG;
  // The query results arrive through untyped pointers, so any other IID would put a pointer of the
  // wrong type behind Inner or IMd5Digest.
  if (!IsEqualIID(innerIid, IidOf<Inner>()) || !IsEqualIID(digestIid, IID_IMd5Digest)) return E_NOINTERFACE;
  ComPtr<Inner> typedInner;
  ComPtr<IMd5Digest> typedDigest;
  // Both queries fill local holders first, so a failure in either leaves the wrapper as it was
  // before the call.
  HRESULT hr = inner->QueryInterface(innerIid, typedInner.PutVoid());
  if (SUCCEEDED(hr)) hr = digest->QueryInterface(digestIid, typedDigest.PutVoid());
  if (FAILED(hr)) return hr;
  // A repeated set-up replaces the earlier pair. The new references are already held here, so
  // passing the same objects again does not end them.
  if (*innerOut) (*innerOut)->Release();
  if (*digestOut) (*digestOut)->Release();
  *innerOut = typedInner.Detach();
  *digestOut = typedDigest.Detach();
  *ready = true;
  return S_OK;
}

}  // namespace

CDigestingByteReader::~CDigestingByteReader() {
  if (inner_) inner_->Release();
  if (digest_) digest_->Release();
}

HRESULT CDigestingByteReader::SetUp(REFIID innerIid, IUnknown* inner, REFIID digestIid, IUnknown* digest) {
  return SetUpDigesting(innerIid, inner, digestIid, digest, &inner_, &digest_, &ready_);
}

HRESULT CDigestingByteReader::Read(BYTE* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (!ready_) return HS_E_NOT_SET_UP;
  ULONG got = 0;
  HRESULT hr = inner_->Read(buffer, count, &got);
  if (FAILED(hr)) return hr;
  if (read) *read = got;
  // Hashes the bytes received, not those asked for: a request for 16 that yields 9 adds 9. If the
  // digest fails, the caller still has the bytes and their count.
  HRESULT digested = digest_->Update(buffer, got);
  return FAILED(digested) ? digested : hr;
}

HRESULT CDigestingByteReader::Close() { return ready_ ? inner_->Close() : HS_E_NOT_SET_UP; }

CDigestingByteWriter::~CDigestingByteWriter() {
  if (inner_) inner_->Release();
  if (digest_) digest_->Release();
}

HRESULT CDigestingByteWriter::SetUp(REFIID innerIid, IUnknown* inner, REFIID digestIid, IUnknown* digest) {
  return SetUpDigesting(innerIid, inner, digestIid, digest, &inner_, &digest_, &ready_);
}

HRESULT CDigestingByteWriter::Write(const BYTE* data, ULONG count) {
  if (!ready_) return HS_E_NOT_SET_UP;
  HRESULT hr = inner_->Write(data, count);
  if (FAILED(hr)) return hr;
  // The digest follows the write, so data the sink refused is not hashed.
  return digest_->Update(data, count);
}

HRESULT CDigestingByteWriter::Close() { return ready_ ? inner_->Close() : HS_E_NOT_SET_UP; }

HRESULT WriteHSFile(BOOL withDigest, IUnknown* sink, IUnknown* object) {
  return ComGuard([&]() -> HRESULT {
    ComPtr<IByteWriter> raw;
    if (!sink || FAILED(sink->QueryInterface(IID_IByteWriter, raw.PutVoid()))) return E_INVALIDARG;
    ComPtr<IByteWriter> writer = raw;
    // Without a seal this holds null, and the digest is then not touched again.
    auto digest = ComPtr<CMd5Digest>::Adopt(withDigest ? new CMd5Digest : nullptr);
    if (withDigest) {
      auto digesting = ComPtr<CDigestingByteWriter>::Adopt(new CDigestingByteWriter);
      HRESULT hr = digesting->SetUp(IID_IByteWriter, raw.Get(), IID_IMd5Digest, static_cast<IMd5Digest*>(digest.Get()));
      if (FAILED(hr)) return hr;
      // Must come before the first write through the wrapper. ReadHSFile feeds the same constant
      // at the same point; a different order would give a different seal.
      digest->Update(kObjectTreeSealConstant, sizeof kObjectTreeSealConstant);
      writer = ComPtr<IByteWriter>(digesting.Get());
    }
    // The u32 file version 1, low byte first.
    const BYTE version[4] = {1, 0, 0, 0};
    HRESULT hr = writer->Write(kObjectTreeMagic, sizeof kObjectTreeMagic);
    if (SUCCEEDED(hr)) hr = writer->Write(version, 4);
    if (FAILED(hr)) return hr;
    auto stream = ComPtr<CByteWriterOutStream>::Adopt(new CByteWriterOutStream(writer.Get(), &hr));
    if (FAILED(hr)) return hr;
    hr = stream->WriteU16(1);
    if (SUCCEEDED(hr)) hr = stream->WriteObject(object);
    if (FAILED(hr) || !withDigest) return hr;
    BYTE seal[16];
    if (FAILED(hr = digest->Final(seal, 16, nullptr))) return hr;
    HRESULT sealed = raw->Write(seal, 16);
    return FAILED(sealed) ? sealed : hr;
  });
}

HRESULT ReadHSFile(REFIID riid, void** out, IUnknown* source, BOOL withDigest) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return ComGuard([&]() -> HRESULT {
    ComPtr<IByteReader> raw;
    if (!source || FAILED(source->QueryInterface(IID_IByteReader, raw.PutVoid()))) return E_INVALIDARG;
    ComPtr<IByteReader> reader = raw;
    auto digest = ComPtr<CMd5Digest>::Adopt(withDigest ? new CMd5Digest : nullptr);
    if (withDigest) {
      auto digesting = ComPtr<CDigestingByteReader>::Adopt(new CDigestingByteReader);
      HRESULT hr = digesting->SetUp(IID_IByteReader, raw.Get(), IID_IMd5Digest, static_cast<IMd5Digest*>(digest.Get()));
      if (FAILED(hr)) return hr;
      digest->Update(kObjectTreeSealConstant, sizeof kObjectTreeSealConstant);
      reader = ComPtr<IByteReader>(digesting.Get());
    }
    BYTE magic[9];
    ULONG got = 0;
    HRESULT hr = reader->Read(magic, 9, &got);
    if (FAILED(hr)) return hr;
    // A source that ends early counts as damaged too: five bytes give got = 5.
    if (got != 9 || std::memcmp(magic, kObjectTreeMagic, 9) != 0) return HS_E_DAMAGED;
    BYTE version[4];
    hr = reader->Read(version, 4, &got);
    if (FAILED(hr)) return hr;
    // All four bytes count, so 1, 1, 0, 0 (257) is refused although its low byte is 1.
    if (got != 4 || version[0] != 1 || version[1] || version[2] || version[3]) return HS_E_DAMAGED;
    auto stream = ComPtr<CByteReaderInStream>::Adopt(new CByteReaderInStream(reader.Get(), &hr));
    if (FAILED(hr)) return hr;
    WORD content = 0;
    if (FAILED(stream->ReadU16(&content)) || content != 1) return E_UNEXPECTED;
    IUnknown* object = nullptr;
    hr = stream->ReadObject(riid, reinterpret_cast<void**>(&object));
    // Unsealed files end here. So do failed object reads, since the digest would then cover only
    // part of the object.
    if (FAILED(hr) || !withDigest) {
      *out = object;
      return hr;
    }
    BYTE expected[16], stored[16];
    HRESULT final = digest->Final(expected, 16, nullptr);
    // Read from the raw source, past the wrapper, so the stored seal does not enter the digest.
    HRESULT trailer = raw->Read(stored, 16, &got);
    // A seal that does not match still hands out the object read, with the
    // code that says it cannot be trusted: a caller may show or salvage it,
    // never use it as good.
    *out = object;
    // A trailer cut short, say to 10 bytes, gets the same code as one with wrong bytes.
    if (FAILED(final) || FAILED(trailer) || got != 16 || std::memcmp(expected, stored, 16) != 0)
      return HS_E_SEAL_MISMATCH;
    return hr;
  });
}
