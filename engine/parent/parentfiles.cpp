// The parent's files: the file system of one set of parent settings, the
// copy of a file into the library and the check of a library file against
// its index entry.
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/parent/siteparams.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "libfiles/durable.h"
#include "libfiles/httpcodes.h"
#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "libfiles/webparent.h"
#include "platform/registry/registry.h"
#include "platform/types/faultpoint.h"
#include "platform/win32/fileapi.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/strings/stringbuffers.h"
#include "storage/strings/stringdata.h"
#include "storage/util/md5.h"
#include "storage/util/workahead.h"
#include "storage/win32/win32util.h"

namespace {

constexpr LONG kKindKey = 1;
constexpr LONG kPathKey = 2;
constexpr BYTE kKindPath = 2;
constexpr BYTE kKindWebsite = 3;
constexpr HRESULT kUnknownParentKind = HS_E_ABSENT;

constexpr ULONG kCopyBuffer = 65536;
constexpr ULONG kVerifyPiece = 4096;
// A long copy's written data is flushed to the disk beside the copy each
// time this much more has been written, so that the flush at the end of
// the copy (or of the pass) finds little left.
constexpr uint64_t kFlushStep = uint64_t(8) << 20;
// What a copied file adds to the write-back of a copy pass beyond its
// bytes (see CopyFileToLibrary).
constexpr uint64_t kWriteBackPerFile = 4096;
constexpr char kServerInfo[] = "/index/server.inf";

// The temporary file of a copy lies beside its destination under the
// destination's name and this ending; a destination that itself ends so
// is refused, so no copied file can take the name.
constexpr char kCopySuffix[] = ".~copy~";

ULONG CopyReadSize() {
  DWORD value = 0;
  UtilRegQueryDword(HKEY_LOCAL_MACHINE, "Software\\Veltra\\Tarnhold", "InternetBufferSize", &value);
  return value >= 1 && value <= 65535 ? ULONG(value) : kCopyBuffer;
}

// The buffers of a copy and the MD5 of the bytes it wrote. A file of one
// read is digested in place; for a longer one a thread digests the pieces
// a few behind the copy, in their order, so the hashing overlaps the
// receiving and the writing. A digest that fails (or a thread that cannot
// start) only leaves the digest unknown or taken in place: never the copy.
class CopyPieces {
 public:
  explicit CopyPieces(bool digest) : digest_(digest) {}
  CopyPieces(const CopyPieces&) = delete;
  CopyPieces& operator=(const CopyPieces&) = delete;

  HRESULT Init() {
    pieces_[0].reset(new (std::nothrow) BYTE[kCopyBuffer]);
    if (!pieces_[0]) return E_OUTOFMEMORY;
    if (!digest_) return S_OK;
    auto* made = new (std::nothrow) CMd5Digest;
    if (!made) {
      digest_ = false;
      return S_OK;
    }
    md5_ = ComPtr<IMd5Digest>::Adopt(made);
    if (FAILED(md5_->Init())) digest_ = false;
    return S_OK;
  }

  // The buffer of the next read: once the thread runs, the next one it is
  // done with. With every buffer waiting for the digest, the copy waits
  // until half of them are free, so that it wakes once per half a ring
  // rather than once per buffer.
  BYTE* Current() {
    if (!ahead_) return pieces_[0].get();
    if (queued_ - taken_ >= kPiecesAhead) {
      ahead_->AwaitDone(kPiecesAhead / 2);
      for (uint64_t i = 0; i < kPiecesAhead / 2; ++i) TakePiece();
    }
    return pieces_[queued_ % kPiecesAhead].get();
  }

  // The first `length` bytes of the current buffer reached the file.
  void Written(ULONG length, bool last) {
    if (!digest_) return;
    if (!ahead_ && !last && !failed_ && !tried_) {
      tried_ = true;
      StartThread();
    }
    if (!ahead_) {
      DigestHere(Piece{0, length, false});
      return;
    }
    // Fewer than kPiecesAhead wait (Current), so the queue has room.
    ahead_->Queue(Piece{queued_ % kPiecesAhead, length, false});
    ++queued_;
  }

  // The digest of every byte written; false when it is unknown.
  bool Digest(BYTE* out) {
    while (taken_ < queued_) TakePiece();
    ahead_.reset();
    if (!digest_ || failed_) return false;
    ULONG written = 0;
    return SUCCEEDED(md5_->Final(out, 16, &written)) && written == 16;
  }

 private:
  static constexpr uint64_t kPiecesAhead = 32;

  // A buffer of the ring and the bytes of it to digest.
  struct Piece {
    uint64_t at = 0;
    ULONG length = 0;
    bool failed = false;
  };

  void StartThread() {
    for (uint64_t i = 1; i < kPiecesAhead; ++i) {
      pieces_[i].reset(new (std::nothrow) BYTE[kCopyBuffer]);
      if (!pieces_[i]) return;
    }
    // The first piece, in pieces_[0], is the thread's first.
    auto* ahead = new (std::nothrow) CWorkAhead<Piece>(1, kPiecesAhead, [this]() -> CWorkAhead<Piece>::Worker {
      return [this](Piece& piece) {
        piece.failed = piece.length && FAILED(md5_->Update(pieces_[piece.at].get(), piece.length));
      };
    });
    if (!ahead) return;
    ahead_.reset(ahead);
    if (!ahead_->Start()) ahead_.reset();
  }

  // A piece digested here: without a thread, or one no thread is left to
  // digest (it comes in its turn, after the pieces before it).
  void DigestHere(const Piece& piece) {
    if (piece.length && !failed_ && FAILED(md5_->Update(pieces_[piece.at].get(), piece.length))) failed_ = true;
  }

  // The oldest piece the thread was given, once digested.
  void TakePiece() {
    Piece piece;
    if (!ahead_->Take(&piece))
      DigestHere(piece);
    else if (piece.failed)
      failed_ = true;
    ++taken_;
  }

  bool digest_;
  bool failed_ = false;
  bool tried_ = false;  // the thread was started, or could not be
  ComPtr<IMd5Digest> md5_;
  std::unique_ptr<BYTE[]> pieces_[kPiecesAhead];
  uint64_t queued_ = 0, taken_ = 0;
  // Last, so that its thread stops before the buffers and the digest go.
  std::unique_ptr<CWorkAhead<Piece>> ahead_;
};

// The records pushed while it lives, held above a marker: dropped, or kept
// as if no marker had been there.
class HeldRecords {
 public:
  explicit HeldRecords(CErrorStack& stack) : stack_(stack) { stack_.PushMarker(); }
  ~HeldRecords() { Keep(); }
  HeldRecords(const HeldRecords&) = delete;
  HeldRecords& operator=(const HeldRecords&) = delete;

  void Drop() {
    if (done_) return;
    done_ = true;
    stack_.PopToMarker();
  }

  void Keep() {
    if (done_) return;
    done_ = true;
    std::vector<ErrorRecord> above;
    for (ULONG at = stack_.GetCount(); at-- > 0;) {
      const ErrorRecord& record = stack_.GetAt(at);
      if (CErrorStack::IsMarker(record)) break;
      above.push_back(record);
    }
    stack_.PopToMarker();
    for (auto record = above.rbegin(); record != above.rend(); ++record) {
      const auto insert = [&](size_t i) { return i < record->inserts.size() ? record->inserts[i].c_str() : nullptr; };
      stack_.Push(record->hr, record->messageId, record->type, insert(0), insert(1), insert(2));
    }
  }

 private:
  CErrorStack& stack_;
  bool done_ = false;
};

// Flushes a file being written on a thread of its own whenever asked,
// while the writer goes on: the flush at the end of a long copy then finds
// little left to write. Only an aid: its failures are for the final flush
// to find, and its records go nowhere (the thread keeps none).
//
// Not a CWorkAhead: that hands each job back to a walk that takes them in
// order, waiting for the one under way. Here asks made while a flush runs
// merge into one more, nothing comes back, and the writer must never wait
// for a flush; taking the flushes back would put that wait in the copy.
class BackgroundFlush {
 public:
  explicit BackgroundFlush(IUnknown* file) {
    if (file) file->QueryInterface(IID_IVFSDurableFile, durable_.PutVoid());
  }
  ~BackgroundFlush() {
    if (!running_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Asks for a flush of what was written so far; asks made while one runs
  // are served by one more.
  void Ask() {
    if (!durable_) return;
    if (!running_) {
      try {
        worker_ = std::thread([this] { Work(); });
      } catch (...) {
        durable_.Reset();
        return;
      }
      running_ = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_ = true;
    }
    wake_.notify_one();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return asked_ || stopping_; });
      if (stopping_) return;
      asked_ = false;
      lock.unlock();
      durable_->FlushFile();
      lock.lock();
    }
  }

  ComPtr<IVFSDurableFile> durable_;
  std::thread worker_;
  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false, stopping_ = false;
};

// Copies every byte of source into target, `size` at a time; with digest,
// its MD5 of the bytes written, when it is known (else *known stays false).
// *copied counts the bytes written. A source longer than sizeLimit fails
// the copy with HTTP_E_TOO_LONG before a byte past the limit is written;
// a source that can be told its limit is told it first.
HRESULT CopyBytes(IRVFSFile* source, IWVFSFile* target, ULONG size, BYTE* digest, bool* known, uint64_t* copied,
                  uint64_t sizeLimit) {
  static_assert(kCopyBuffer <= 65536);
  if (known) *known = false;
  *copied = 0;
  if (size > kCopyBuffer) size = kCopyBuffer;
  ComPtr<IRVFSFileLimit> limited;
  if (sizeLimit != kNoSizeLimit && SUCCEEDED(source->QueryInterface(IID_IRVFSFileLimit, limited.PutVoid()))) {
    const HRESULT told = limited->LimitSize(sizeLimit);
    if (FAILED(told)) return told;
  }
  // A source that knows the MD5 of its whole content spares the digest of
  // the copy: every byte of it is written, or the copy fails.
  BYTE content[16] = {};
  ComPtr<IRVFSContentDigest> whole;
  const bool given = digest && SUCCEEDED(source->QueryInterface(IID_IRVFSContentDigest, whole.PutVoid())) &&
                     whole->GetContentMd5(content) == S_OK;
  CopyPieces pieces(digest != nullptr && !given);
  HRESULT hr = pieces.Init();
  if (FAILED(hr)) return hr;
  BackgroundFlush flush(target);
  uint64_t total = 0, nextFlush = kFlushStep;
  for (;;) {
    BYTE* buffer = pieces.Current();
    ULONG got = 0;
    hr = source->Read(buffer, size, &got);
    if (FAILED(hr)) return hr;
    if (got > size) got = size;
    const bool last = hr != S_OK || got == 0;
    if (got > sizeLimit - total) return HTTP_E_TOO_LONG;
    if (got) {
      const HRESULT written = target->Write(buffer, got);
      if (FAILED(written)) return written;
      total += got;
      *copied = total;
    }
    pieces.Written(got, last);
    if (last) break;
    FAULT_POINT("library-copy-middle");
    if (total >= nextFlush) {
      nextFlush = total + kFlushStep;
      flush.Ask();
    }
  }
  if (given && known) {
    std::memcpy(digest, content, sizeof content);
    *known = true;
  } else if (digest && known) {
    *known = pieces.Digest(digest);
  }
  return S_OK;
}

}  // namespace

HRESULT CSyncMCIDDB::ConnectParent(IUnknown* settings, REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (connector_) return connector_(settings, riid, out);
  BYTE kind = 0;
  HRESULT hr = GetNodePathValue(settings, HSGetU08(&kind), {kKindKey});
  if (FAILED(hr)) return hr;
  // Product CDs are never connected here; websites come with the web
  // parent's connection settings.
  if (kind == kKindWebsite) return ConnectWebParent(settings, riid, out);
  if (kind != kKindPath) return kUnknownParentKind;
  CMBCSString path;
  hr = GetMBCSStringAt(settings, kPathKey, &path);
  if (FAILED(hr)) return hr;
  auto* made = new (std::nothrow) CLocalVFS(path.GetBuffer() ? path.GetBuffer() : "");
  if (!made) return E_OUTOFMEMORY;
  auto vfs = ComPtr<IRVFS>::Adopt(made);
  hr = vfs->Connect();
  if (FAILED(hr)) return hr;
  return vfs->QueryInterface(riid, out);
}

// One password of a web parent: the one still kept in the settings is used,
// moved to the secrets store and blanked in the settings (saved at the
// next Commit); else the store's.
void CSyncMCIDDB::TakeParentPassword(IUnknown* settings, LONG key, ParentSecret kind, bool wanted,
                                     std::string* password) {
  std::string library;
  if (!connectingParent_ || !library_ || FAILED(LocatorTextOf(library_.Get(), &library))) return;
  if (!password->empty()) {
    ComPtr<IWHSNode> node;
    if (SUCCEEDED(StoreParentPassword(library, connectingParent_, kind, *password)) &&
        SUCCEEDED(settings->QueryInterface(IID_IWHSNode, node.PutVoid())) &&
        SUCCEEDED(SetMBCSStringAt(node.Get(), key, CMBCSString(""))))
      changed_ = TRUE;
    return;
  }
  if (wanted) ReadParentPassword(library, connectingParent_, kind, password);
}

HRESULT CSyncMCIDDB::ConnectWebParent(IUnknown* settings, REFIID riid, void** out) {
  SiteSettings site;
  HRESULT hr = ReadSiteSettings(settings, &site);
  if (FAILED(hr)) return hr;
  TakeParentPassword(settings, kParentPasswordKey, ParentSecret::Web, site.useAccount == 1, &site.password);
  TakeParentPassword(settings, kParentProxyPasswordKey, ParentSecret::Proxy, site.proxyAuth == 1,
                     &site.proxyPassword);
  const SiteConnectionParams params = site.Params();
  HRESULT made = S_OK;
  auto* parent = new (std::nothrow) CWebParent(&made, site.url.c_str(), &params);
  if (!parent) return E_OUTOFMEMORY;
  auto vfs = ComPtr<IRVFS>::Adopt(static_cast<IRVFS*>(parent));
  if (FAILED(made)) return made;
  hr = vfs->Connect();
  if (FAILED(hr)) return hr;
  return vfs->QueryInterface(riid, out);
}

void CSyncMCIDDB::HoldCopyReadSize(bool hold) { copyReadSize_ = hold ? CopyReadSize() : 0; }

void CSyncMCIDDB::EndReadAhead() {
  readAheadTexts_.clear();
  ComPtr<IParentReadAhead> ahead;
  if (parentVfs_ && SUCCEEDED(parentVfs_->QueryInterface(IID_IParentReadAhead, ahead.PutVoid())))
    ahead->ReadAhead({});
}

HRESULT CSyncMCIDDB::CopyFileToLibrary(IUnknown* source, IUnknown* destination, BOOL fromParent,
                                       CopiedDigest* digest) {
  return CopyFileToLibrary(source, destination, fromParent, digest, {});
}

HRESULT CSyncMCIDDB::CopyFileToLibrary(IUnknown* source, IUnknown* destination, BOOL fromParent,
                                       CopiedDigest* digest, const std::function<void()>& makeFolders,
                                       uint64_t sizeLimit) {
  if (digest) digest->known = false;
  const ULONG readSize = copyReadSize_ ? copyReadSize_ : CopyReadSize();
  if (fromParent && !serverInfoApplied_) {
    serverInfoApplied_ = 1;
    ComPtr<IWebParent> web;
    if (parentVfs_ && SUCCEEDED(parentVfs_->QueryInterface(IID_IWebParent, web.PutVoid()))) {
      EngineErrorStack().PushMarker();
      web->ApplyServerInfo(kServerInfo);
      EngineErrorStack().PopToMarker();
    }
  }
  if (fromParent && !readAheadTexts_.empty()) {
    // The copy pass's files are fetched ahead from here on, from the
    // server the information chose.
    ComPtr<IParentReadAhead> ahead;
    if (parentVfs_ && SUCCEEDED(parentVfs_->QueryInterface(IID_IParentReadAhead, ahead.PutVoid())))
      ahead->ReadAhead(readAheadTexts_);
    readAheadTexts_.clear();
  }
  IRVFS* from = fromParent ? parentVfs_.Get() : static_cast<IRVFS*>(libraryVfs_.Get());
  if (!from || !libraryVfs_) return E_UNEXPECTED;
  ComPtr<IRVFSFile> input;
  HRESULT hr = from->OpenRead(IID_IUnknown, source, IID_IRVFSFile, input.PutVoid());
  if (FAILED(hr)) return hr;

  // The finished copy takes the destination's place in one rename, so a
  // reader sees the old file or the new one, never a part.
  std::string target;
  hr = LocatorTextOf(destination, &target);
  bool known = false, started = false;
  uint64_t copied = 0;
  const WriteFileBody body = [&](IWVFSFile* output) {
    started = true;
    return CopyBytes(input.Get(), output, readSize, digest ? digest->md5 : nullptr, &known, &copied, sizeLimit);
  };
  if (SUCCEEDED(hr) && makeFolders) {
    // A destination that cannot be created before a byte is read is tried
    // again once its folders are made; the records of the first try go.
    HeldRecords held(LibraryErrorStack());
    hr = WriteFileInPlace(libraryVfs_.Get(), target, kCopySuffix, true, body);
    if (FAILED(hr) && !started) {
      held.Drop();
      makeFolders();
      hr = WriteFileInPlace(libraryVfs_.Get(), target, kCopySuffix, true, body);
    }
  } else if (SUCCEEDED(hr)) {
    hr = WriteFileInPlace(libraryVfs_.Get(), target, kCopySuffix, true, body);
  }
  input->Close();
  if (digest) digest->known = SUCCEEDED(hr) && known;
  // A new file costs the write-back its inode and its entry besides its
  // data: a block's worth, counted with the bytes.
  if (writeBehind_ && started) writeBehind_->Written(copied + kWriteBackPerFile);
  return hr;
}

HRESULT CSyncMCIDDB::CompareWithChecksum(IIndexFile* file, const BYTE* digest) {
  if (!file || !digest) return E_INVALIDARG;
  const BYTE* expected = nullptr;
  if (file->GetChecksum(&expected) != S_OK || !expected) return S_OK;
  return std::memcmp(digest, expected, 16) == 0 ? S_OK : SYNC_S_CHECKSUM_DIFFERS;
}

HRESULT CSyncMCIDDB::VerifyLibraryFile(IUnknown* locator, IIndexFile* file) {
  if (!file) return E_INVALIDARG;
  if (!libraryVfs_) return E_UNEXPECTED;
  ComPtr<IRVFSFile> input;
  EngineErrorStack().PushMarker();
  HRESULT hr = libraryVfs_->OpenRead(IID_IUnknown, locator, IID_IRVFSFile, input.PutVoid());
  EngineErrorStack().PopToMarker();
  if (FAILED(hr)) return S_FALSE;
  const BYTE* expected = nullptr;
  if (file->GetChecksum(&expected) != S_OK || !expected) {
    input->Close();
    return S_OK;
  }
  auto digest = ComPtr<IMd5Digest>::Adopt(new (std::nothrow) CMd5Digest);
  if (!digest) {
    input->Close();
    return E_OUTOFMEMORY;
  }
  hr = digest->Init();
  BYTE piece[kVerifyPiece];
  while (SUCCEEDED(hr)) {
    ULONG got = 0;
    hr = input->Read(piece, sizeof piece, &got);
    if (FAILED(hr) || got == 0) break;
    if (got > sizeof piece) got = sizeof piece;
    const HRESULT read = hr;
    hr = digest->Update(piece, got);
    if (SUCCEEDED(hr) && read != S_OK) break;
  }
  BYTE actual[16] = {};
  ULONG written = 0;
  if (SUCCEEDED(hr)) hr = digest->Final(actual, sizeof actual, &written);
  input->Close();
  if (FAILED(hr)) return hr;
  return std::memcmp(actual, expected, sizeof actual) == 0 ? S_OK : SYNC_S_CHECKSUM_DIFFERS;
}
