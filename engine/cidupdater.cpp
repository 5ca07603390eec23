// The built-in CID update.
#include "engine/cidupdater.h"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/lumettasks.h"
#include "engine/progress.h"
#include "index/indexenums.h"
#include "libfiles/durable.h"
#include "libfiles/librarylock.h"
#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/types/faultpoint.h"
#include "platform/win32/win32.h"
#include "storage/classreg.h"
#include "storage/md5.h"
#include "storage/membytes.h"
#include "storage/objecttree.h"
#include "storage/stringholders.h"
#include "storage/utilcontainers.h"
#include "storage/win32util.h"

namespace {

std::atomic<CCIDUpdater::SleepFunction> g_lockSleep{nullptr};
std::atomic<ULONGLONG> g_libraryBytesHashed{0};

// The digests of library copies taken in this thread's deploy run, by
// native path; null outside a run.
using DigestCache = std::map<std::string, std::array<BYTE, 16>>;
thread_local std::unique_ptr<DigestCache> t_runDigests;

// Progress moves by blocks of 4096 bytes; the bytes are read and written
// in pieces of many blocks.
constexpr ULONG kBlock = 4096;
constexpr ULONG kPiece = 64 * kBlock;

// This thread's buffer of one piece.
BYTE* PieceBuffer() {
  thread_local std::unique_ptr<BYTE[]> buffer;
  if (!buffer) buffer = std::make_unique<BYTE[]>(kPiece);
  return buffer.get();
}

// HRESULT_FROM_WIN32 of a positive code; 0 or less unchanged.
HRESULT FromWin32(DWORD error) { return LONG(error) <= 0 ? HRESULT(error) : HRESULT_FROM_WIN32(error); }

// The 8-bit text of a locator or string object (a translatable one's best
// variant).
HRESULT ReadText(IUnknown* object, std::string* text) {
  if (!object) return E_INVALIDARG;
  if (SUCCEEDED(LocatorTextOf(object, text))) return S_OK;
  object->AddRef();  // the holder takes this reference over
  IRStringDataPtr data(object);
  if (FAILED(data.Result())) return data.Result();
  CMBCSString value = data.ToMBCSString();
  if (FAILED(data.Result())) return data.Result();
  text->assign(value.GetBuffer() ? value.GetBuffer() : "");
  return S_OK;
}

// The text of a slot of an entry.
HRESULT SlotText(IDeployFile* entry, HRESULT (IDeployFile::*get)(REFIID, void**), std::string* text) {
  ComPtr<IUnknown> object;
  HRESULT hr = (entry->*get)(IID_IUnknown, object.PutVoid());
  if (FAILED(hr)) return hr;
  return ReadText(object.Get(), text);
}

// Whether a slot holds 8-bit string data of exactly the text.
bool SlotHoldsText(IDeployFile* entry, HRESULT (IDeployFile::*get)(REFIID, void**), const std::string& text) {
  ComPtr<IRStringData> data;
  if (FAILED((entry->*get)(IID_IRStringData, data.PutVoid())) || !data) return false;
  DWORD width = 0, type = 0;
  if (FAILED(data->GetFormat(&width, &type)) || width != kStringWidth8) return false;
  char small[512];
  ULONG length = 0;
  if (text.size() > sizeof small || FAILED(data->GetString08(small, sizeof small, &length)) || length != text.size())
    return false;
  return length == 0 || std::memcmp(small, text.data(), length) == 0;
}

// Puts a new string object of the text in a slot, unless the slot of a
// listed entry holds that text already.
HRESULT SetSlotText(IDeployFile* entry, bool listed, HRESULT (IDeployFile::*get)(REFIID, void**),
                    HRESULT (IDeployFile::*set)(IUnknown*), const std::string& text) {
  if (listed && SlotHoldsText(entry, get, text)) return S_OK;
  IRStringDataPtr object(text.c_str());
  return (entry->*set)(object.Get());
}

// Drops the last marker and keeps the records above it.
void KeepRecordsDropMarker(CErrorStack& stack, ULONG marker) {
  std::vector<ErrorRecord> kept;
  for (ULONG i = marker + 1; i < stack.GetCount(); ++i) kept.push_back(stack.GetAt(i));
  stack.PopToMarker();
  for (const ErrorRecord& r : kept) {
    const char* inserts[3] = {};
    for (size_t i = 0; i < r.inserts.size() && i < 3; ++i) inserts[i] = r.inserts[i].c_str();
    stack.Push(r.hr, r.messageId, r.type, inserts[0], inserts[1], inserts[2]);
  }
}

bool SameTextNoCase(const std::string& a, const char* b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a.c_str()), reinterpret_cast<const unsigned char*>(b)) == 0;
}

bool IsGuardedName(const std::string& text) {
  return SameTextNoCase(text, "setup.exe") || SameTextNoCase(text, "/setup.exe");
}

std::string AsidePath(const char* cidPath) { return std::string(cidPath) + "\\" + kCidGuardedAside; }

HRESULT NewLocator(const std::string& text, ComPtr<IUnknown>* locator) {
  return CreateLocator(text.c_str(), locator->Put());
}

// Writes the CID file list as a stored-object file does (the old file
// deleted, the new one created), its bytes put together first and written
// at once.
HRESULT SaveFileList(IWVFS* cidVfs, IUnknown* list) {
  BYTE* block = nullptr;
  ULONG size = 0;
  HRESULT hr = S_OK;
  {
    auto bytes = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 1u << 20));
    hr = WriteHSFile(FALSE, static_cast<IByteWriter*>(bytes.Get()), list);
  }
  ComPtr<IUnknown> name;
  if (SUCCEEDED(hr)) hr = NewLocator(kCidFileList, &name);
  ComPtr<IWVFSFile> writer;
  if (SUCCEEDED(hr)) {
    cidVfs->Delete(IID_IUnknown, name.Get());  // an old file may or may not be there
    hr = cidVfs->OpenWrite(IID_IUnknown, name.Get(), TRUE, IID_IWVFSFile, writer.PutVoid());
  }
  if (SUCCEEDED(hr)) hr = writer->Write(block, size);
  CoTaskMemFree(block);
  return hr;
}

// Reads the CID file list as a stored-object file does, its bytes read
// first in pieces.
HRESULT LoadFileList(IWVFS* cidVfs, ComPtr<IDeployFileArray>* list) {
  ComPtr<IUnknown> name;
  HRESULT hr = NewLocator(kCidFileList, &name);
  ComPtr<IRVFSFile> reader;
  if (SUCCEEDED(hr)) hr = cidVfs->OpenRead(IID_IUnknown, name.Get(), IID_IRVFSFile, reader.PutVoid());
  if (FAILED(hr)) return hr;
  std::vector<BYTE> bytes;
  for (;;) {
    const size_t at = bytes.size();
    if (at > 0xFFFFFFFFull - kPiece) return E_OUTOFMEMORY;
    bytes.resize(at + kPiece);
    ULONG got = 0;
    hr = reader->Read(bytes.data() + at, kPiece, &got);
    if (FAILED(hr)) return hr;
    bytes.resize(at + got);
    if (hr != S_OK) break;
  }
  reader->Close();
  auto source = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(bytes.data(), ULONG(bytes.size())));
  return ReadHSFile(IID_IDeployFileArray, list->PutVoid(), static_cast<IByteReader*>(source.Get()), FALSE);
}

HRESULT NewFileList(ComPtr<IDeployFileArray>* list) {
  return CreateLocalInstance(CLSID_CDeployFileArray, IID_IDeployFileArray, list->PutVoid());
}

// The digest of a whole file, read in pieces. A file that cannot
// be opened or read gets its record (0x40000d29 or 0x40000d2a), and the
// answer is cannotOpen or E_UNEXPECTED; S_OK with the digest otherwise.
HRESULT DigestFile(const char* path, IMd5Digest* md5, BYTE digest[16], HRESULT cannotOpen,
                   std::atomic<ULONGLONG>* counted = nullptr) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    PushEngineError(FromWin32(GetLastError()), 1, EV_DIGEST_OPEN, path);
    return cannotOpen;
  }
  md5->Init();
  BYTE* block = PieceBuffer();
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, block, kPiece, &got, nullptr)) {
      PushEngineError(FromWin32(GetLastError()), 1, EV_DIGEST_READ, path);
      CloseHandle(file);
      return E_UNEXPECTED;
    }
    if (got == 0) break;
    md5->Update(block, got);
    if (counted) *counted += got;
  }
  CloseHandle(file);
  ULONG written = 0;
  md5->Final(digest, 16, &written);
  return S_OK;
}

// The progress of one copied block: level 0 moves by a block, and the
// last block puts it on its total, never past it.
void StepBlock(IWProgressEntry* progress, DWORD* position, DWORD total, bool last) {
  if (!progress) return;
  const DWORD remaining = total > *position ? total - *position : 0;
  const DWORD step = last ? remaining : (remaining < kBlock ? remaining : kBlock);
  progress->SetStep(step, 0);
  *position += step;
  SetProgressText(PROGRESS_STEP_BLOCK);
}

}  // namespace

CCIDUpdater::SleepFunction CCIDUpdater::SetLockSleep(SleepFunction sleep) { return g_lockSleep.exchange(sleep); }

ULONGLONG CCIDUpdater::LibraryBytesHashed() { return g_libraryBytesHashed.load(); }

CCIDUpdater::DeployRun::DeployRun() {
  if (t_runDigests) return;
  t_runDigests = std::make_unique<DigestCache>();
  outermost_ = true;
}

CCIDUpdater::DeployRun::~DeployRun() {
  if (outermost_) t_runDigests.reset();
}

// The list's entries by key and CID location compared without case (as
// the names are compared everywhere else): for each pair the first entry
// in list order, which is the one a scan of the list from its start finds.
class CCIDUpdater::FileListIndex {
 public:
  // The entry, or null.
  IDeployFile* Find(const GUID& key, const std::string& location) const {
    const auto it = entries_.find(Key{key, location});
    return it == entries_.end() ? nullptr : it->second.Get();
  }
  // An entry later in list order than every entry already held, or one
  // added to the list without a match; a pair already held keeps its entry.
  void Add(IDeployFile* entry, const GUID& key, const std::string& location) {
    entries_.try_emplace(Key{key, location}, ComPtr<IDeployFile>(entry));
  }

 private:
  using Key = std::pair<GUID, std::string>;
  // Keys equal in this sense have the same GUID, which alone is hashed.
  struct Hash {
    size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(&key.first), sizeof(GUID)));
    }
  };
  struct Same {
    bool operator()(const Key& a, const Key& b) const {
      // Texts of the same bytes are the same without case too.
      return std::memcmp(&a.first, &b.first, sizeof(GUID)) == 0 &&
             (a.second == b.second ||
              _mbsicmp(reinterpret_cast<const unsigned char*>(a.second.c_str()),
                       reinterpret_cast<const unsigned char*>(b.second.c_str())) == 0);
    }
  };
  std::unordered_map<Key, ComPtr<IDeployFile>, Hash, Same> entries_;
};

void CCIDUpdater::Init(const char* cidPath, IDistribution* cid, IRHSNode* settings, IPackage* package, WORD integrity,
                       IWVFS* libraryVfs) {
  cidPath_ = CMBCSString(cidPath ? cidPath : "");
  cid_ = cid;
  settings_ = settings;
  package_ = package;
  integrity_ = integrity;
  libraryVfs_ = libraryVfs;
}

// The copy of one file.

HRESULT CCIDUpdater::CopyVfsFile(IRVFS* from, IUnknown* fromLocator, IWVFS* to, IUnknown* toLocator) {
  if (!from || !to) return E_INVALIDARG;
  ComPtr<IRVFSFile> input;
  HRESULT hr = from->OpenRead(IID_IUnknown, fromLocator, IID_IRVFSFile, input.PutVoid());
  if (FAILED(hr)) return hr;

  std::string source, target;
  ReadText(fromLocator, &source);
  hr = ReadText(toLocator, &target);
  // The finished copy takes the target's place in one rename: a workstation
  // installing from the CID sees the old file or the new one, never a part.
  if (SUCCEEDED(hr)) hr = WriteFileInPlace(to, target, kCidCopySuffix, false, [&](IWVFSFile* output) {
    IWProgressEntry* progress = GetTaskProgress();
    DWORD total = 0, position = 0;
    if (progress) {
      ComPtr<IRProgressEntry> numbers;
      if (FAILED(progress->QueryInterface(IID_IRProgressEntry, numbers.PutVoid())) ||
          FAILED(numbers->GetTotal(&total, 0)) || FAILED(numbers->GetPosition(&position, 0)))
        total = position = 0;
    }
    BYTE* piece = PieceBuffer();
    for (;;) {
      ULONG got = 0;
      const HRESULT read = input->Read(piece, kPiece, &got);
      if (FAILED(read)) return read;
      if (got > 0) {
        const HRESULT wrote = output->Write(piece, got);
        if (FAILED(wrote)) return wrote;
      }
      // The steps of the blocks the piece holds: each whole block, then,
      // at the end of the file, the last (short or empty) block.
      const bool last = read == VFS_S_SHORT_READ;
      for (ULONG whole = got / kBlock; whole > 0; --whole) {
        StepBlock(progress, &position, total, false);
        FAULT_POINT("cid-copy-middle");
      }
      if (last) {
        StepBlock(progress, &position, total, true);
        return S_OK;
      }
    }
  });
  input->Close();
  if (FAILED(hr)) return PushEngineError(hr, 1, EV_COPY_FAILED, source.c_str(), target.c_str());
  PushEngineError(S_OK, 4, EV_COPIED, source.c_str(), target.c_str());
  return S_OK;
}

// The judgement of one file.

HRESULT CCIDUpdater::CompareFileDigests(const char* cidFile, const char* libraryFile, const BYTE* libraryChecksum) {
  ComPtr<IMd5Digest> md5 = ComPtr<IMd5Digest>::Adopt(new CMd5Digest);
  BYTE library[16] = {}, cid[16] = {};
  HRESULT hr = S_OK;
  if (libraryChecksum) {
    // The index's checksum is the digest of the verified library copy.
    std::memcpy(library, libraryChecksum, 16);
  } else {
    DigestCache* run = t_runDigests.get();
    const std::string key = libraryFile ? libraryFile : "";
    const auto known = run ? run->find(key) : DigestCache::iterator{};
    if (run && known != run->end()) {
      std::memcpy(library, known->second.data(), 16);
    } else {
      hr = DigestFile(libraryFile, md5.Get(), library, E_UNEXPECTED, &g_libraryBytesHashed);
      if (hr == S_OK && run) std::memcpy((*run)[key].data(), library, 16);
    }
  }
  if (hr == S_OK) hr = DigestFile(cidFile, md5.Get(), cid, S_FALSE);
  if (hr != S_OK) return hr;
  return std::memcmp(library, cid, 16) == 0 ? S_OK : CID_S_DIGESTS_DIFFER;
}

void CCIDUpdater::VerifyCidFile(IDeployFile* entry, const char* cidNative, const char* libraryNative, WORD integrity,
                                DWORD flags, const char* cidPath, const char* cidLocation,
                                const BYTE* libraryChecksum) {
  const std::string location = cidLocation ? cidLocation : "";
  if (integrity == 0) {
    entry->SetValue(DFS_PRESENT);
    return;
  }
  if (integrity == 2) {
    CErrorStack& stack = EngineErrorStack();
    const ULONG marker = stack.GetCount();
    stack.PushMarker();
    HRESULT hr = CompareFileDigests(cidNative, libraryNative, libraryChecksum);
    if (hr == S_OK) {
      stack.PopToMarker();
    } else if (IsGuardedName(location)) {
      // While a lock was held the setup program lay aside.
      stack.PushMarker();
      const HRESULT aside = CompareFileDigests(AsidePath(cidPath).c_str(), libraryNative, libraryChecksum);
      stack.PopToMarker();
      if (aside == S_OK) {
        stack.PopToMarker();
        hr = S_OK;
      }
    }
    if (hr == S_OK) {
      entry->SetValue(DFS_PRESENT);
      return;
    }
    // The failed comparison's own records stay; its marker goes.
    if (stack.IsAttached()) KeepRecordsDropMarker(stack, marker);
    if (hr == S_FALSE)
      PushEngineError(1, 2, EV_CID_FILE_MISSING, cidNative);
    else
      PushEngineError(hr, 2, EV_CID_FILE_CORRUPT, cidNative);
    entry->SetValue(DFS_COPY);
    return;
  }
  // Names and sizes.
  WIN32_FIND_DATAA cid{};
  HANDLE search = FindFirstFileA(cidNative, &cid);
  if (search == INVALID_HANDLE_VALUE && IsGuardedName(location))
    search = FindFirstFileA(AsidePath(cidPath).c_str(), &cid);
  if (search == INVALID_HANDLE_VALUE) {
    PushEngineError(FromWin32(GetLastError()), 2, EV_CID_FILE_MISSING, cidNative);
    entry->SetValue(DFS_COPY);
    return;
  }
  FindClose(search);
  WIN32_FIND_DATAA library{};
  search = FindFirstFileA(libraryNative, &library);
  if (search == INVALID_HANDLE_VALUE) {
    entry->SetValue(DFS_COPY);
    return;
  }
  FindClose(search);
  if (!(flags & DEPLOY_NAMES_ONLY) && cid.nFileSizeLow != library.nFileSizeLow) {
    PushEngineError(FromWin32(GetLastError()), 2, EV_CID_FILE_SIZE, cidNative);
    entry->SetValue(DFS_COPY);
    return;
  }
  entry->SetValue(DFS_PRESENT);
}

// The update.

HRESULT CCIDUpdater::UpdateCid() {
  if (!libraryVfs_ || !package_ || !cid_ || !cidPath_.GetBuffer()) return E_UNEXPECTED;
  const char* cidPath = cidPath_.GetBuffer();
  ComPtr<CLocalVFS> cidVfs = ComPtr<CLocalVFS>::Adopt(new (std::nothrow) CLocalVFS(cidPath));
  if (!cidVfs) return E_OUTOFMEMORY;

  UtilListNode* created = nullptr;
  UtilListNode* failed = nullptr;
  DWORD error = 0;
  if (UtilCreateDirectoryPath(cidPath, &created, &failed, &error) != 1)
    PushEngineError(FromWin32(error), 2, EV_CID_FOLDER, cidPath);
  UtilListFree(&created);
  UtilListFree(&failed);

  HRESULT hr = cidVfs->Connect();
  if (FAILED(hr)) return hr;
  ComPtr<IDistribution2> cid;
  hr = cid_->QueryInterface(IID_IDistribution2, cid.PutVoid());
  if (FAILED(hr)) return hr;

  // Every path out releases the lock (the lock's destructor does it too).
  CLibraryLock lock;
  hr = Lock(&lock, cid.Get());
  if (FAILED(hr)) return hr;
  {
    // The copies reach the disk together, before the file list claims them.
    DeferredFlush flush;
    hr = Update(static_cast<IWVFS*>(cidVfs.Get()), &flush);
  }
  lock.Release();
  return hr;
}

HRESULT CCIDUpdater::Lock(CLibraryLock* lock, IDistribution2* cid) {
  HRESULT hr = lock->Prepare(cidPath_.GetBuffer(), kCidGuardedFile);
  if (FAILED(hr)) {
    cid->RecordLockFailure(hr);
    return hr;
  }
  const SleepFunction sleep = g_lockSleep.load();
  for (int busy = 0;;) {
    hr = lock->Acquire();
    if (hr != LOCK_E_BUSY) break;
    if (sleep)
      sleep(kCidLockWaitMs);
    else
      Sleep(kCidLockWaitMs);
    if (++busy > kCidLockRetries) {
      cid->RecordLockFailure(LOCK_E_BUSY);
      return E_UNEXPECTED;
    }
  }
  if (FAILED(hr)) {
    cid->RecordLockFailure(hr);
    return hr;
  }
  cid->ResetLockFailures();
  return S_OK;
}

HRESULT CCIDUpdater::Update(IWVFS* cidVfs, DeferredFlush* flush) {
  CErrorStack& stack = EngineErrorStack();
  const char* cidPath = cidPath_.GetBuffer();
  IRStringDataPtr cidPathText(cidPath);
  IRStringData* cidPathData = cidPathText.Get();
  DWORD flags = DEPLOY_DEFAULT;

  HRESULT hr = S_OK;
  if (deployment_) {
    hr = deployment_->PreDeployment(settings_, cidPathData, cid_, &flags);
    if (FAILED(hr)) return PushEngineError(hr, 1, EV_PRE_DEPLOYMENT_FAILED);
  }

  // The list of the last update; a missing or damaged one is silent.
  ComPtr<IDeployFileArray> list;
  if (!(flags & DEPLOY_IGNORE_FILE_LIST) && (flags & DEPLOY_READ_FILE_LIST)) {
    stack.PushMarker();
    if (FAILED(LoadFileList(cidVfs, &list))) list = nullptr;
    stack.PopToMarker();
  }
  if (!list && FAILED(NewFileList(&list))) return E_UNEXPECTED;
  list->SetAllowDuplicates(TRUE);
  list->Reset();
  // The index of the list is made once, in list order; an entry whose key
  // or location cannot be read is never matched.
  FileListIndex index;
  for (;;) {
    ComPtr<IDeployFile> entry;
    hr = list->Next(1, entry.Put(), nullptr);
    if (hr != S_OK) break;
    entry->SetValue(DFS_UNSEEN);
    GUID key{};
    std::string location;
    if (SUCCEEDED(entry->GetKey(&key)) && SUCCEEDED(SlotText(entry.Get(), &IDeployFile::GetObject4, &location)))
      index.Add(entry.Get(), key, location);
  }
  if (FAILED(hr)) return hr;

  // The package's files, judged against the list.
  if (flags & DEPLOY_COLLECT_FILES) {
    ComPtr<IIndexComponentEnum> components;
    hr = package_->EnumComponents(IID_IIndexComponentEnum, components.PutVoid());
    if (FAILED(hr)) return hr;
    for (;;) {
      ComPtr<IIndexComponent> component;
      hr = components->NextTyped(1, component.Put(), nullptr);
      if (hr != S_OK) break;
      ComPtr<IUnknown> relativePath;
      hr = component->GetRelativePath(IID_IUnknown, relativePath.PutVoid());
      if (FAILED(hr)) return hr;
      std::string relative;
      hr = ReadText(relativePath.Get(), &relative);
      if (FAILED(hr)) return hr;
      hr = cidVfs->CreateDirectory(IID_IUnknown, relativePath.Get());
      if (FAILED(hr)) return PushEngineError(hr, 1, EV_CID_SUBDIRECTORY);
      ComPtr<IIndexFileEnum> files;
      hr = component->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
      if (FAILED(hr)) return hr;
      for (;;) {
        ComPtr<IIndexFile> file;
        const HRESULT next = files->NextTyped(1, file.Put(), nullptr);
        if (next != S_OK) break;
        hr = CollectFile(cidVfs, list.Get(), &index, file.Get(), relative, flags);
        if (FAILED(hr)) return hr;
      }
    }
  }
  // hr is the component walk's last answer here: S_FALSE at its end.
  const HRESULT walk = hr;

  if ((flags & DEPLOY_INTERMEDIATE) && deployment_) {
    list->Reset();
    hr = deployment_->IntermediateDeployment(settings_, cidPathData, cid_, list.Get(), &flags);
    if (FAILED(hr)) return PushEngineError(hr, 1, EV_INTERMEDIATE_DEPLOYMENT_FAILED);
  } else {
    hr = walk;
  }

  // From here on the CID has no list: a stopped update leaves every file
  // to be copied again.
  ComPtr<IUnknown> listLocator;
  stack.PushMarker();
  if (SUCCEEDED(NewLocator(kCidFileList, &listLocator))) cidVfs->Delete(IID_IUnknown, listLocator.Get());
  stack.PopToMarker();

  ComPtr<IDeployFileArray> fresh;
  if (FAILED(NewFileList(&fresh))) return E_OUTOFMEMORY;
  list->Reset();
  if (FAILED(hr)) return hr;

  hr = RemoveStaleFiles(cidVfs, list.Get(), fresh.Get(), flags);
  if (FAILED(hr)) return hr;
  hr = CopyFiles(cidVfs, list.Get(), fresh.Get(), flags);
  if (FAILED(hr)) return hr;
  // A copy that cannot be made durable fails the update as a failed write
  // does: the CID keeps no list.
  const HRESULT flushed = flush->Flush();
  if (FAILED(flushed)) return flushed;

  if ((flags & DEPLOY_COLLECT_FILES) && fresh) {
    stack.PushMarker();
    const HRESULT saved = SaveFileList(cidVfs, fresh.Get());
    if (SUCCEEDED(saved)) stack.PopToMarker();
    hr = saved;
  }
  if ((flags & DEPLOY_POST) && deployment_) {
    hr = deployment_->PostDeployment(settings_, cidPathData, cid_, &flags);
    if (FAILED(hr)) return PushEngineError(hr, 1, EV_POST_DEPLOYMENT_FAILED);
  }
  return hr;
}

HRESULT CCIDUpdater::CollectFile(IWVFS* cidVfs, IDeployFileArray* list, FileListIndex* index, IIndexFile* file,
                                 const std::string& relativePath, DWORD flags) {
  ComPtr<IUnknown> nameObject, location;
  const GUID* id = nullptr;
  std::string name;
  HRESULT hr = file->GetName(IID_IUnknown, nameObject.PutVoid());
  if (SUCCEEDED(hr)) hr = ReadText(nameObject.Get(), &name);
  if (SUCCEEDED(hr)) hr = file->GetLocation(IID_IUnknown, location.PutVoid());
  if (SUCCEEDED(hr)) hr = file->GetMCIDID(&id);
  if (FAILED(hr)) return hr;
  if (!id) return E_UNEXPECTED;
  const GUID key = *id;
  const std::string cidLocation = relativePath + name;
  ComPtr<IUnknown> cidLocator;
  hr = NewLocator(cidLocation, &cidLocator);
  if (FAILED(hr)) return hr;
  // This run's native paths; a location either file system refuses has
  // none, and its file cannot be judged present.
  std::string libraryNative, cidNative;
  CErrorStack& stack = EngineErrorStack();
  stack.PushMarker();
  const bool native = SUCCEEDED(NativePathOf(libraryVfs_, location.Get(), &libraryNative)) &&
                      SUCCEEDED(NativePathOf(cidVfs, cidLocator.Get(), &cidNative));
  stack.PopToMarker();
  if (!native) libraryNative.clear(), cidNative.clear();

  ComPtr<IDeployFile> entry(index->Find(key, cidLocation));
  const bool found = entry.Get() != nullptr;
  if (found) {
    DWORD state = 0;
    hr = entry->GetValue(&state);
    if (FAILED(hr)) return hr;
    if (state == DFS_UNSEEN) {
      // A verified library copy's checksum stands for its digest.
      const BYTE* checksum = nullptr;
      if (file->IsInLibrary() != S_OK || file->GetChecksum(&checksum) != S_OK) checksum = nullptr;
      if (native)
        VerifyCidFile(entry.Get(), cidNative.c_str(), libraryNative.c_str(), integrity_, flags, cidPath_.GetBuffer(),
                      cidLocation.c_str(), checksum);
      else
        entry->SetValue(DFS_COPY);
    }
  } else {
    if (FAILED(CreateLocalInstance(CLSID_CDeployFile, IID_IDeployFile, entry.PutVoid())) || !entry)
      return E_OUTOFMEMORY;
    hr = entry->SetValue(DFS_COPY);
    if (SUCCEEDED(hr)) hr = entry->SetKey(&key);
    if (SUCCEEDED(hr)) hr = list->Add(entry.Get(), nullptr);
    if (FAILED(hr)) return hr;
  }
  // A slot of a listed entry that holds the text already keeps its object.
  hr = SetSlotText(entry.Get(), found, &IDeployFile::GetObject1, &IDeployFile::SetObject1, name);
  if (SUCCEEDED(hr)) hr = entry->SetObject2(location.Get());
  if (SUCCEEDED(hr))
    hr = SetSlotText(entry.Get(), found, &IDeployFile::GetObject3, &IDeployFile::SetObject3, libraryNative);
  if (SUCCEEDED(hr))
    hr = SetSlotText(entry.Get(), found, &IDeployFile::GetObject4, &IDeployFile::SetObject4, cidLocation);
  if (SUCCEEDED(hr)) hr = SetSlotText(entry.Get(), found, &IDeployFile::GetObject5, &IDeployFile::SetObject5, cidNative);
  if (SUCCEEDED(hr) && !found) index->Add(entry.Get(), key, cidLocation);
  return hr;
}

HRESULT CCIDUpdater::RemoveStaleFiles(IWVFS* cidVfs, IDeployFileArray* list, IDeployFileArray* fresh, DWORD flags) {
  CErrorStack& stack = EngineErrorStack();
  HRESULT hr = S_OK;
  for (;;) {
    ComPtr<IDeployFile> entry;
    hr = list->Next(1, entry.Put(), nullptr);
    if (hr != S_OK) break;
    DWORD state = 0;
    hr = entry->GetValue(&state);
    if (FAILED(hr)) return hr;
    if (state == DFS_COPY || state == DFS_PRESENT) continue;
    if (state != DFS_UNSEEN) return E_UNEXPECTED;
    if (!(flags & DEPLOY_DELETE_STALE)) {
      hr = fresh->Add(entry.Get(), nullptr);
      if (FAILED(hr)) return hr;
      continue;
    }
    // The CID file system refuses a recorded location outside the CID.
    ComPtr<IUnknown> location;
    hr = entry->GetObject4(IID_IUnknown, location.PutVoid());
    if (FAILED(hr)) return hr;
    std::string name;
    const bool guarded = SUCCEEDED(SlotText(entry.Get(), &IDeployFile::GetObject1, &name)) && IsGuardedName(name);
    if (guarded) stack.PushMarker();
    cidVfs->Delete(IID_IUnknown, location.Get());
    if (guarded) stack.PopToMarker();
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CCIDUpdater::CopyEntry(IWVFS* cidVfs, IDeployFile* entry) {
  ComPtr<IUnknown> source, target;
  HRESULT hr = entry->GetObject2(IID_IUnknown, source.PutVoid());
  if (SUCCEEDED(hr)) hr = entry->GetObject4(IID_IUnknown, target.PutVoid());
  if (FAILED(hr)) return hr;
  // The copy being replaced loses its read-only attribute; its path is the
  // one the CID file system gives the location, never a recorded one.
  std::string native;
  CErrorStack& stack = EngineErrorStack();
  stack.PushMarker();
  const bool inside = SUCCEEDED(NativePathOf(cidVfs, target.Get(), &native));
  stack.PopToMarker();
  if (inside) {
    const DWORD attributes = GetFileAttributesA(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesA(native.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  }
  return CopyVfsFile(libraryVfs_, source.Get(), cidVfs, target.Get());
}

HRESULT CCIDUpdater::CopyFiles(IWVFS* cidVfs, IDeployFileArray* list, IDeployFileArray* fresh, DWORD flags) {
  list->Reset();
  ComPtr<IMCIndex> index;
  if (FAILED(cid_->GetIndex(IID_IMCIndex, index.PutVoid()))) index = nullptr;
  ULONG count = 0;
  IWProgressEntry* progress = GetTaskProgress();
  if (progress && SUCCEEDED(list->GetCount(&count))) {
    progress->SetStep(1, 1);
    progress->SetPosition(0, 1);
    progress->SetTotal(count, 1);
  }
  HRESULT hr = S_OK;
  for (;;) {
    ComPtr<IDeployFile> entry;
    hr = list->Next(1, entry.Put(), nullptr);
    if (hr != S_OK) break;
    DWORD size = 1;
    GUID key{};
    ComPtr<IIndexFile> file;
    if (index && SUCCEEDED(entry->GetKey(&key)) && SUCCEEDED(index->FindObject(&key, IID_IIndexFile, file.PutVoid())) &&
        file)
      file->GetSize(&size);
    if (progress) {
      progress->SetStep(kBlock, 0);
      progress->SetPosition(0, 0);
      progress->SetTotal(size, 0);
    }
    DWORD state = 0;
    hr = entry->GetValue(&state);
    if (FAILED(hr)) return hr;
    switch (state) {
      case DFS_UNSEEN:
        break;
      case DFS_COPY:
        if (flags & DEPLOY_COPY_NEW) {
          hr = CopyEntry(cidVfs, entry.Get());
          if (SUCCEEDED(hr)) hr = fresh->Add(entry.Get(), nullptr);
          if (FAILED(hr)) return hr;
        }
        break;
      case DFS_PRESENT:
        if (flags & DEPLOY_RECOPY_PRESENT) {
          hr = CopyEntry(cidVfs, entry.Get());
          if (FAILED(hr)) return hr;
        }
        hr = fresh->Add(entry.Get(), nullptr);
        if (FAILED(hr)) return hr;
        break;
      default:
        return E_UNEXPECTED;
    }
    if (progress) {
      std::string location;
      if (SUCCEEDED(SlotText(entry.Get(), &IDeployFile::GetObject4, &location)))
        progress->SetLevelText(location.c_str(), 1);
      SetProgressText(PROGRESS_STEP_FILE);
    }
  }
  return hr;
}
