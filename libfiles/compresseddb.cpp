#include "libfiles/compresseddb.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "libfiles/liberrors.h"
#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "storage/streams.h"

namespace {

constexpr ULONG kInputPiece = 0xFFFF;     // the source is read in pieces of this size
constexpr ULONG kPendingSize = 64 * 1024;  // small writes are gathered up to this size
constexpr ULONGLONG kDefaultLimitMiB = 1024;

HRESULT Record(HRESULT hr, DWORD event, const char* insert = nullptr) {
  return LibraryErrorStack().Push(hr, event, 1, insert);
}

// Both adapters take the same two interfaces the same way.
template <typename File>
HRESULT TakeBoth(IUnknown* file, REFIID fileIid, IUnknown* coder, File** fileOut, IStreamCoder** coderOut) {
  File* f = nullptr;
  IStreamCoder* c = nullptr;
  if (file) file->QueryInterface(fileIid, reinterpret_cast<void**>(&f));
  if (coder) coder->QueryInterface(IID_IStreamCoder, reinterpret_cast<void**>(&c));
  if (!f || !c) {
    if (f) f->Release();
    if (c) c->Release();
    return E_INVALIDARG;
  }
  *fileOut = f;
  *coderOut = c;
  return S_OK;
}

}  // namespace

ULONGLONG DatabaseSizeLimit() {
  ULONGLONG mib = kDefaultLimitMiB;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key, u"DatabaseSizeLimit", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value && value != 0) {
      mib = value;
    }
    RegCloseKey(key);
  }
  return mib << 20;
}

// The input adapter.

CBufferedInFile::~CBufferedInFile() {
  if (attached_) source_->Close();
  if (source_) source_->Release();
  if (coder_) coder_->Release();
}

HRESULT CBufferedInFile::Attach(REFIID, IUnknown* source, REFIID, IUnknown* coder) {
  if (attached_) return VFS_E_ALREADY_ATTACHED;
  HRESULT hr = TakeBoth<IRVFSFile>(source, IID_IRVFSFile, coder, &source_, &coder_);
  if (FAILED(hr)) return hr;
  attached_ = true;
  moreInput_ = true;
  failure_ = S_OK;
  // A parent's file may be a bomb: the decompressor holds no more than
  // the setting allows.
  bzip2_ = dynamic_cast<CBzip2Coder*>(coder_);
  if (bzip2_) bzip2_->SetOutputLimit(DatabaseSizeLimit());
  return S_OK;
}

HRESULT CBufferedInFile::TakeSource() {
  if (!input_) {
    input_.reset(new (std::nothrow) BYTE[kInputPiece]);
    if (!input_) return E_OUTOFMEMORY;
  }
  bool anyInput = false;
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = source_->Read(input_.get(), kInputPiece, &got);
    if (FAILED(hr)) return hr;
    if (got > kInputPiece) return E_UNEXPECTED;
    if (got > 0) {
      // Bytes after the end of the stream are refused by the coder.
      const HRESULT put = coder_->Put(input_.get(), got);
      if (FAILED(put)) return put;
      anyInput = true;
    }
    if (hr == VFS_S_SHORT_READ || got == 0) break;
  }
  if (bzip2_) {
    if (!anyInput) return BZ_E_DATA;  // not even the start of a stream
    // Let the coder deliver what it still holds; a stream whose end it never
    // met was cut short.
    ULONGLONG before = 0;
    do {
      before = bzip2_->OutputSize();
      ULONG ready = 0;
      const HRESULT hr = coder_->Get(nullptr, 0, &ready);
      if (FAILED(hr)) return hr;
    } while (!bzip2_->Ended() && bzip2_->OutputSize() > before);
    if (!bzip2_->Ended()) return BZ_E_DATA;
  }
  moreInput_ = false;
  return coder_->Finish();
}

HRESULT CBufferedInFile::Read(BYTE* buffer, ULONG size, ULONG* read) {
  if (read) *read = 0;
  if (!attached_) return VFS_E_NOT_ATTACHED;
  if (size == 0) return S_OK;
  if (!buffer) return E_INVALIDARG;
  if (FAILED(failure_)) return failure_;
  if (moreInput_) {
    // The whole source at once: nothing is handed out from a stream that
    // turns out damaged, cut short or too large.
    const HRESULT hr = TakeSource();
    if (FAILED(hr)) return failure_ = hr;
  }
  // The decoded data stays in the coder, which hands it out from memory.
  ULONG got = 0;
  const HRESULT hr = coder_->Get(buffer, size, &got);
  if (FAILED(hr)) return failure_ = hr;
  if (read) *read = got;
  return got == size ? S_OK : VFS_S_SHORT_READ;
}

HRESULT CBufferedInFile::Close() {
  if (!attached_) return VFS_E_NOT_ATTACHED;
  return source_->Close();
}

// The output adapter.

CBufferedOutFile::~CBufferedOutFile() {
  if (attached_ && !closed_) Close();
  if (target_) target_->Release();
  if (coder_) coder_->Release();
}

HRESULT CBufferedOutFile::Attach(REFIID, IUnknown* target, REFIID, IUnknown* coder) {
  if (attached_) return VFS_E_ALREADY_ATTACHED;
  HRESULT hr = TakeBoth<IWVFSFile>(target, IID_IWVFSFile, coder, &target_, &coder_);
  if (FAILED(hr)) return hr;
  attached_ = true;
  return S_OK;
}

HRESULT CBufferedOutFile::PutPending() {
  if (pendingSize_ == 0) return S_OK;
  const ULONG n = pendingSize_;
  pendingSize_ = 0;
  return coder_->Put(pending_.get(), n);
}

HRESULT CBufferedOutFile::Write(const BYTE* data, ULONG size) {
  if (!attached_) return VFS_E_NOT_ATTACHED;
  if (closed_) return VFS_E_CLOSED;
  if (size == 0) return S_OK;
  if (!data) return E_INVALIDARG;
  if (!pending_) {
    pending_.reset(new (std::nothrow) BYTE[kPendingSize]);
    if (!pending_) return BZ_E_MEMORY;
  }
  // The object stream writes a few bytes at a time: they reach the coder in
  // larger pieces.
  if (size <= kPendingSize - pendingSize_) {
    std::memcpy(pending_.get() + pendingSize_, data, size);
    pendingSize_ += size;
    return S_OK;
  }
  HRESULT hr = PutPending();
  if (FAILED(hr)) return hr;
  if (size < kPendingSize) {
    std::memcpy(pending_.get(), data, size);
    pendingSize_ = size;
    return S_OK;
  }
  return coder_->Put(data, size);
}

HRESULT CBufferedOutFile::Close() {
  if (!attached_) return VFS_E_NOT_ATTACHED;
  if (closed_) return S_OK;
  closed_ = true;
  HRESULT hr = S_OK;
  if (!pending_) {
    pending_.reset(new (std::nothrow) BYTE[kPendingSize]);
    if (!pending_) hr = BZ_E_MEMORY;
  }
  if (SUCCEEDED(hr)) hr = PutPending();
  if (SUCCEEDED(hr)) hr = coder_->Finish();
  // The compressed stream, with its tail, in pieces.
  while (SUCCEEDED(hr)) {
    ULONG got = 0;
    hr = coder_->Get(pending_.get(), kPendingSize, &got);
    if (FAILED(hr) || got == 0) break;
    hr = target_->Write(pending_.get(), got);
  }
  const HRESULT closed = target_->Close();
  return FAILED(hr) ? hr : closed;
}

// The file.

HRESULT WriteCompressedDatabase(DatabaseVersionRecord* version, REFIID, IUnknown* file, REFIID, IUnknown* root) {
  return ComGuard([&]() -> HRESULT {
    ComPtr<IWVFSFile> target;
    if (!file || FAILED(file->QueryInterface(IID_IWVFSFile, target.PutVoid()))) return E_INVALIDARG;
    auto compressor = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
    HRESULT hr = compressor->InitResult();
    if (FAILED(hr)) return hr;
    hr = target->Write(reinterpret_cast<const BYTE*>(kDatabaseFileHeader), kDatabaseFileHeaderSize);
    if (FAILED(hr)) return hr;
    auto out = ComPtr<CBufferedOutFile>::Adopt(new CBufferedOutFile);
    hr = out->Attach(IID_IWVFSFile, target.Get(), IID_IStreamCoder, static_cast<IStreamCoder*>(compressor.Get()));
    if (FAILED(hr)) return hr;
    auto stream =
        ComPtr<CByteWriterOutStream>::Adopt(new CByteWriterOutStream(static_cast<IWVFSFile*>(out.Get()), &hr));
    if (FAILED(hr)) return hr;
    DWORD word = 2;
    if (version && version->set) {
      word = version->writeVersion == 1 ? 1 : 2;
      stream->SetFormatId(word == 1 ? DATABASE_FORMAT_V1 : DATABASE_FORMAT_V2);
      version->version = version->writeVersion;
    }
    auto* typed = static_cast<IoutStream*>(stream.Get());
    hr = typed->WriteU16(word);
    if (SUCCEEDED(hr)) hr = typed->WriteObject(root);
    const HRESULT closed = out->Close();
    return FAILED(hr) ? hr : closed;
  });
}

HRESULT ReadCompressedDatabase(DatabaseVersionRecord* version, REFIID, IUnknown* file, REFIID riid, void** root) {
  if (!root) return E_INVALIDARG;
  *root = nullptr;
  const HRESULT result = ComGuard([&]() -> HRESULT {
    ComPtr<IRVFSFile> source;
    if (!file || FAILED(file->QueryInterface(IID_IRVFSFile, source.PutVoid()))) return E_INVALIDARG;
    auto decompressor = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
    HRESULT hr = decompressor->InitResult();
    if (FAILED(hr)) return hr;
    BYTE header[kDatabaseFileHeaderSize];
    ULONG got = 0;
    hr = source->Read(header, kDatabaseFileHeaderSize, &got);
    if (FAILED(hr)) return hr;
    if (got != kDatabaseFileHeaderSize || std::memcmp(header, kDatabaseFileHeader, kDatabaseFileHeaderSize) != 0)
      return Record(VFS_E_UNKNOWN_CONTENT, EV_DB_NOT_IDENTIFIED);
    auto in = ComPtr<CBufferedInFile>::Adopt(new CBufferedInFile);
    hr = in->Attach(IID_IRVFSFile, source.Get(), IID_IStreamCoder, static_cast<IStreamCoder*>(decompressor.Get()));
    if (FAILED(hr)) return hr;
    auto stream = ComPtr<CByteReaderInStream>::Adopt(new CByteReaderInStream(static_cast<IRVFSFile*>(in.Get()), &hr));
    if (FAILED(hr)) return hr;
    auto* typed = static_cast<IinStream*>(stream.Get());
    WORD word = 0;
    hr = typed->ReadU16(&word);
    // A stream that is damaged, cut short, followed by more or too large.
    if (FAILED(hr)) return Record(hr, EV_DB_NOT_IDENTIFIED);
    if (word != 1 && word != 2) {
      char text[8];
      std::snprintf(text, sizeof text, "%u", unsigned(word));
      return Record(E_UNEXPECTED, EV_DB_UNEXPECTED_VERSION, text);
    }
    stream->SetFormatId(word == 1 ? DATABASE_FORMAT_V1 : DATABASE_FORMAT_V2);
    if (version) *version = DatabaseVersionRecord{word, word, 1};
    hr = typed->ReadObject(riid, root);
    return FAILED(hr) ? Record(hr, EV_DB_NOT_IDENTIFIED) : hr;
  });
  if (FAILED(result) && *root) {
    static_cast<IUnknown*>(*root)->Release();
    *root = nullptr;
  }
  return result;
}
