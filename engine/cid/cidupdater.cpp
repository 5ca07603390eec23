// The built-in CID update.
#include "engine/cid/cidupdater.h"

#include <algorithm>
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

#include "engine/progress/progress.h"
#include "engine/tasks/lumettasks.h"
#include "index/indexenums.h"
#include "libfiles/durable.h"
#include "libfiles/librarylock.h"
#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/types/faultpoint.h"
#include "platform/win32/win32.h"
#include "storage/arrays/arrays.h"
#include "storage/com/classreg.h"
#include "storage/db/objecttree.h"
#include "storage/streams/membytes.h"
#include "storage/strings/stringholders.h"
#include "storage/util/md5.h"
#include "storage/util/relativelocation.h"
#include "storage/util/workahead.h"
#include "storage/win32/utilcontainers.h"
#include "storage/win32/win32util.h"

namespace {

std::atomic<CCIDUpdater::SleepFunction> g_lockSleep{nullptr};
std::atomic<ULONGLONG> g_libraryBytesHashed{0};
std::atomic<bool> g_copyAhead{true};
std::atomic<ULONGLONG> g_copiesMadeAhead{0};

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
// The text a slot of an entry holds as read from the CID file list, read
// without the slot's string object being made; false when the slot holds
// an object of its own.
bool PeekedText(IDeployFile* entry, DeployFileSlot slot, std::string_view* text) {
  ComPtr<IDeployFileText> texts;
  const char* data = nullptr;
  ULONG length = 0;
  if (FAILED(entry->QueryInterface(IID_IDeployFileText, texts.PutVoid())) ||
      texts->PeekSlotText(ULONG(slot), &data, &length) != S_OK)
    return false;
  *text = std::string_view(data, length);
  return true;
}

// The text of a slot of an entry. A text read from the list in ASCII, of
// at most the 512 bytes the string readers take at once, is the slot's text
// as its string object would give it.
HRESULT SlotText(IDeployFile* entry, DeployFileSlot slot, std::string* text) {
  std::string_view peeked;
  if (PeekedText(entry, slot, &peeked) && peeked.size() <= 512 &&
      std::all_of(peeked.begin(), peeked.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    text->assign(peeked);
    return S_OK;
  }
  ComPtr<IUnknown> object;
  HRESULT hr = GetDeployFileSlot(entry, slot, IID_IUnknown, object.PutVoid());
  if (FAILED(hr)) return hr;
  return StringObjectText(object.Get(), text);
}

// An entry's key and its CID location; false when either cannot be read:
// the entry names no file.
bool KeyAndLocation(IDeployFile* entry, GUID* key, std::string* location) {
  return SUCCEEDED(entry->GetKey(key)) && SUCCEEDED(SlotText(entry, DeployFileSlot::kCidLocation, location));
}

// Whether a slot holds 8-bit string data of exactly the text (of at most
// 512 bytes).
bool SlotHoldsText(IDeployFile* entry, DeployFileSlot slot, const std::string& text) {
  std::string_view peeked;
  if (PeekedText(entry, slot, &peeked)) return text.size() <= 512 && peeked == text;
  ComPtr<IRStringData> data;
  if (FAILED(GetDeployFileSlot(entry, slot, IID_IRStringData, data.PutVoid())) || !data) return false;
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
HRESULT SetSlotText(IDeployFile* entry, bool listed, DeployFileSlot slot, const std::string& text) {
  if (listed && SlotHoldsText(entry, slot, text)) return S_OK;
  IRStringDataPtr object(text.c_str());
  return SetDeployFileSlot(entry, slot, object.Get());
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

// A component's folder in the CID: its relative path, with a separator put
// after a path that has none, so that "/Extras" holds "/Extras/ReadMe.TXT"
// and not "/ExtrasReadMe.TXT". An empty path (the CID's own folder) and
// one that ends in a separator stay as they are.
std::string ComponentFolder(const std::string& relative) {
  if (relative.empty() || relative.back() == '/' || relative.back() == '\\') return relative;
  const bool backslashes = relative.find('/') == std::string::npos && relative.find('\\') != std::string::npos;
  return relative + (backslashes ? '\\' : '/');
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

// The most room taken ahead for a CID file list's bytes.
constexpr DWORD kMaxListReserve = 256u << 20;

// Reads the CID file list as a stored-object file does, its bytes read
// first in pieces.
HRESULT LoadFileList(IWVFS* cidVfs, ComPtr<IDeployFileArray>* list, const char* file = kCidFileList) {
  ComPtr<IUnknown> name;
  HRESULT hr = NewLocator(file, &name);
  ComPtr<IRVFSFile> reader;
  if (SUCCEEDED(hr)) hr = cidVfs->OpenRead(IID_IUnknown, name.Get(), IID_IRVFSFile, reader.PutVoid());
  if (FAILED(hr)) return hr;
  std::vector<BYTE> bytes;
  // Room for the bytes the file holds now, found on disk, so that a long
  // list is not copied as its buffer grows; more arrive as they are read.
  std::string native;
  WIN32_FIND_DATAA found{};
  if (SUCCEEDED(NativePathOfText(cidVfs, file, &native, nullptr)) && FindOneFileA(native.c_str(), &found) &&
      found.nFileSizeHigh == 0 && found.nFileSizeLow <= kMaxListReserve)
    bytes.reserve(size_t(found.nFileSizeLow) + kPiece);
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
    PushEngineError(HRESULT_FROM_WIN32(GetLastError()), 1, EV_DIGEST_OPEN, path);
    return cannotOpen;
  }
  md5->Init();
  BYTE* block = PieceBuffer();
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, block, kPiece, &got, nullptr)) {
      PushEngineError(HRESULT_FROM_WIN32(GetLastError()), 1, EV_DIGEST_READ, path);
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

// Level 0's total and position as a copy begins; both 0 without them.
void CopyProgressNumbers(IWProgressEntry* progress, DWORD* total, DWORD* position) {
  *total = *position = 0;
  if (!progress) return;
  ComPtr<IRProgressEntry> numbers;
  if (FAILED(progress->QueryInterface(IID_IRProgressEntry, numbers.PutVoid())) ||
      FAILED(numbers->GetTotal(total, 0)) || FAILED(numbers->GetPosition(position, 0)))
    *total = *position = 0;
}

// The copy pass copies ahead on at most this many threads, at most this
// many entries ahead of the one it puts in place.
constexpr unsigned kMaxCopyThreads = 8;
constexpr size_t kCopiesAhead = 64;

// The key under which a CID location's copy is made ahead: its text lower
// cased, with one kind of separator. Empty for a location whose file could
// go by another spelling (other than ASCII, an empty, "." or ".." part, a
// part ending in a dot or a blank) or that names a copy's temporary: such a
// file is copied by the pass itself.
std::string AheadKey(const std::string& location) {
  std::string key;
  key.reserve(location.size());
  size_t partStart = 0;
  const auto partOk = [&](size_t end) {
    const std::string_view part(key.data() + partStart, end - partStart);
    return !part.empty() && part != "." && part != ".." && part.back() != '.' && part.back() != ' ';
  };
  for (size_t i = 0; i < location.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(location[i]);
    if (c < 0x20 || c >= 0x80) return std::string();
    if (c == '/' || c == '\\') {
      // A leading separator only roots the location.
      if (key.empty()) continue;
      if (!partOk(key.size())) return std::string();
      key.push_back('\\');
      partStart = key.size();
      continue;
    }
    key.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  if (!partOk(key.size())) return std::string();
  const std::string_view suffix(kCidCopySuffix);
  if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
    return std::string();
  return key;
}

// The judgement of an entry whose CID and library copies are both there:
// present, unless their sizes (the low 32 bits, as the size check has
// always compared them) differ and the names alone are not enough.
void JudgeSizes(IDeployFile* entry, DWORD flags, const char* cidNative, DWORD cidSize, DWORD librarySize) {
  if (!(flags & DEPLOY_NAMES_ONLY) && cidSize != librarySize) {
    PushEngineError(HRESULT_FROM_WIN32(GetLastError()), 2, EV_CID_FILE_SIZE, cidNative);
    entry->SetValue(DFS_COPY);
    return;
  }
  entry->SetValue(DFS_PRESENT);
}

// The looks for the files of a CID file list's entries, made by a few
// threads in batches of consecutive entries, ahead of a walk that asks for
// them by position. A batch no thread got to, and a file either look did
// not find, count as not found: the walk then looks itself.
class FindAhead {
 public:
  static constexpr unsigned kMaxThreads = 4;
  static constexpr size_t kBatch = 16;
  // The batches queued ahead of the one the walk takes.
  static constexpr size_t kBatchesAhead = 32;

  struct Look {
    std::string cid, library;  // the native paths
    bool found = false;        // both found
    DWORD cidSize = 0, librarySize = 0;
  };

  FindAhead(std::vector<Look> looks, unsigned threads)
      : looks_(std::move(looks)), batches_((looks_.size() + kBatch - 1) / kBatch), queue_(threads, kBatchesAhead, [] {
          return [](Batch& batch) {
            for (Look& look : batch.looks) {
              WIN32_FIND_DATAA cid{}, library{};
              look.found = !look.cid.empty() && FindOneFileA(look.cid.c_str(), &cid) &&
                           FindOneFileA(look.library.c_str(), &library);
              look.cidSize = cid.nFileSizeLow;
              look.librarySize = library.nFileSizeLow;
            }
          };
        }) {
    while (queued_ < batches_ && queued_ < kBatchesAhead) QueueNext();
    queue_.Start();
  }

  bool Found(size_t position, const std::string& cid, const std::string& library, DWORD* cidSize,
             DWORD* librarySize) {
    if (position >= looks_.size()) return false;
    while (taken_ <= position / kBatch) TakeNext();
    const Look& look = looks_[position];
    if (!look.found || look.cid != cid || look.library != library) return false;
    *cidSize = look.cidSize;
    *librarySize = look.librarySize;
    return true;
  }

 private:
  struct Batch {
    size_t first = 0;
    std::vector<Look> looks;
  };

  void QueueNext() {
    Batch batch;
    batch.first = queued_ * kBatch;
    const size_t end = std::min(looks_.size(), batch.first + kBatch);
    for (size_t i = batch.first; i < end; ++i) batch.looks.push_back(std::move(looks_[i]));
    if (!queue_.Queue(std::move(batch))) return;
    ++queued_;
  }

  // The oldest batch queued, its looks put back in their places.
  void TakeNext() {
    Batch batch;
    if (queued_ == taken_ || !queue_.Take(&batch)) {
      // Nothing to take, or not looked at: every look of it counts as not found.
      for (size_t i = taken_ * kBatch; i < std::min(looks_.size(), (taken_ + 1) * kBatch); ++i)
        looks_[i].found = false;
    }
    for (size_t i = 0; i < batch.looks.size(); ++i) looks_[batch.first + i] = std::move(batch.looks[i]);
    ++taken_;
    if (queued_ < batches_) QueueNext();
  }

  std::vector<Look> looks_;
  const size_t batches_;
  size_t queued_ = 0, taken_ = 0;
  CWorkAhead<Batch> queue_;
};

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

bool CCIDUpdater::SetCopyAhead(bool on) { return g_copyAhead.exchange(on); }

ULONGLONG CCIDUpdater::CopiesMadeAhead() { return g_copiesMadeAhead.load(); }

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
//
// At level 1 the index also looks, on a few threads ahead of the walk, for
// the files the list's entries recorded (their CID and library copies, as
// FindOneFileA finds them); the walk takes what was found for an entry's
// paths of this run and looks again itself at anything else.
class CCIDUpdater::FileListIndex {
 public:
  static constexpr size_t kNoPosition = ~size_t(0);

  // The entry, or null, with its position in the list as loaded.
  IDeployFile* Find(const GUID& key, const std::string& location, size_t* position) const {
    const Slot* slot = SlotOf(key, HashOf(key), location);
    if (!slot) return nullptr;
    *position = slot->position;
    return slot->entry;
  }
  // An entry later in list order than every entry already held, or one
  // added to the list without a match (no position); a pair already held
  // keeps its entry. The entry is not counted: the list, or the walk's
  // added entries, hold it while the index is in use.
  void Add(IDeployFile* entry, const GUID& key, const std::string& location, size_t position) {
    const size_t hash = HashOf(key);
    if (SlotOf(key, hash, location)) return;
    if ((count_ + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(64, slots_.size() * 2));
    Slot* slot = &slots_[hash & (slots_.size() - 1)];
    while (slot->entry) slot = Next(slot);
    *slot = Slot{entry, position, key, hash, texts_.size(), location.size()};
    // Each text is followed by a zero byte, as the comparison without case
    // reads it.
    texts_.append(location.c_str(), location.size() + 1);
    ++count_;
  }
  // The walk meets files in the package's order, their entries far apart in
  // memory: a file's slot of the table is brought into the cache two files
  // ahead of its judgement, and the entries of its key one file ahead.
  void PrefetchSlot(const GUID& key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[HashOf(key) & (slots_.size() - 1)]);
  }
  void PrefetchEntries(const GUID& key) const {
    if (slots_.empty()) return;
    for (const Slot* slot = &slots_[HashOf(key) & (slots_.size() - 1)]; slot->entry; slot = Next(slot)) {
      if (std::memcmp(&slot->key, &key, sizeof(GUID)) != 0) continue;
      for (int line = 0; line < 5; ++line) __builtin_prefetch(reinterpret_cast<const char*>(slot->entry) + 64 * line);
      __builtin_prefetch(texts_.data() + slot->textAt);
    }
  }
  // Room for the entries of a list of this many.
  void Reserve(size_t count) {
    size_t size = 64;
    while (size < count * 2) size *= 2;
    if (size > slots_.size()) Rehash(size);
  }
  // Begins the looks for the recorded paths of the list's entries, by
  // position (empty texts for an entry without them).
  void LookAhead(std::vector<FindAhead::Look> looks) {
    const unsigned threads = WorkAheadThreads(FindAhead::kMaxThreads);
    if (threads == 0 || looks.size() < 2 * FindAhead::kBatch) return;
    ahead_ = std::make_unique<FindAhead>(std::move(looks), threads);
  }
  // Ends the looks ahead: the walk has asked for all it will.
  void EndLooks() { ahead_.reset(); }
  // Whether both copies of the entry at the position were found ahead at
  // these paths, with their sizes.
  bool FoundAhead(size_t position, const std::string& cid, const std::string& library, DWORD* cidSize,
                  DWORD* librarySize) {
    return ahead_ && position != kNoPosition && ahead_->Found(position, cid, library, cidSize, librarySize);
  }

 private:
  // One pair in a flat table of open addressing (a free slot has no entry);
  // its location text is in texts_.
  struct Slot {
    IDeployFile* entry = nullptr;
    size_t position = kNoPosition;
    GUID key{};
    size_t hash = 0;
    size_t textAt = 0, textLength = 0;
  };
  // Keys equal in this sense have the same GUID, which alone is hashed.
  static size_t HashOf(const GUID& key) {
    uint64_t low = 0, high = 0;
    std::memcpy(&low, &key, 8);
    std::memcpy(&high, reinterpret_cast<const BYTE*>(&key) + 8, 8);
    uint64_t hash = (low ^ (high * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return size_t(hash ^ (hash >> 31));
  }
  const Slot* Next(const Slot* slot) const {
    return slot + 1 == slots_.data() + slots_.size() ? slots_.data() : slot + 1;
  }
  Slot* Next(Slot* slot) { return slot + 1 == slots_.data() + slots_.size() ? slots_.data() : slot + 1; }
  // The slot of the pair, compared without case (as the names are compared
  // everywhere else); texts of the same bytes are the same without case too.
  const Slot* SlotOf(const GUID& key, size_t hash, const std::string& location) const {
    if (slots_.empty()) return nullptr;
    for (const Slot* slot = &slots_[hash & (slots_.size() - 1)]; slot->entry; slot = Next(slot)) {
      if (slot->hash != hash || std::memcmp(&slot->key, &key, sizeof(GUID)) != 0) continue;
      const char* text = texts_.data() + slot->textAt;
      if ((slot->textLength == location.size() && std::memcmp(text, location.data(), location.size()) == 0) ||
          _mbsicmp(reinterpret_cast<const unsigned char*>(text),
                   reinterpret_cast<const unsigned char*>(location.c_str())) == 0)
        return slot;
    }
    return nullptr;
  }
  void Rehash(size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    for (const Slot& held : old) {
      if (!held.entry) continue;
      Slot* slot = &slots_[held.hash & (size - 1)];
      while (slot->entry) slot = Next(slot);
      *slot = held;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  std::string texts_;
  std::unique_ptr<FindAhead> ahead_;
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
  StringObjectText(fromLocator, &source);
  hr = StringObjectText(toLocator, &target);
  // The finished copy takes the target's place in one rename: a workstation
  // installing from the CID sees the old file or the new one, never a part.
  if (SUCCEEDED(hr)) hr = WriteFileInPlace(to, target, kCidCopySuffix, false, [&](IWVFSFile* output) {
    IWProgressEntry* progress = GetTaskProgress();
    DWORD total = 0, position = 0;
    CopyProgressNumbers(progress, &total, &position);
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
    bool asideStands = false;
    if (hr == S_OK) {
      stack.PopToMarker();
    } else if (IsGuardedName(location)) {
      // While a lock was held the setup program lay aside. When it is not
      // in its place but aside, the aside copy is judged in its stead: the
      // file is no missing one, and the records of its failed open go.
      stack.PushMarker();
      const HRESULT aside = CompareFileDigests(AsidePath(cidPath).c_str(), libraryNative, libraryChecksum);
      stack.PopToMarker();
      if (aside == S_OK || (hr == S_FALSE && aside != S_FALSE)) {
        stack.PopToMarker();
        hr = aside;
        asideStands = true;
      }
    }
    if (hr == S_OK) {
      entry->SetValue(DFS_PRESENT);
      return;
    }
    // The failed comparison's own records stay; its marker goes.
    if (!asideStands && stack.IsAttached()) KeepRecordsDropMarker(stack, marker);
    if (hr == S_FALSE)
      PushEngineError(1, 2, EV_CID_FILE_MISSING, cidNative);
    else
      PushEngineError(hr, 2, EV_CID_FILE_CORRUPT, cidNative);
    entry->SetValue(DFS_COPY);
    return;
  }
  // Names and sizes.
  WIN32_FIND_DATAA cid{};
  BOOL found = FindOneFileA(cidNative, &cid);
  if (!found && IsGuardedName(location)) found = FindOneFileA(AsidePath(cidPath).c_str(), &cid);
  if (!found) {
    PushEngineError(HRESULT_FROM_WIN32(GetLastError()), 2, EV_CID_FILE_MISSING, cidNative);
    entry->SetValue(DFS_COPY);
    return;
  }
  WIN32_FIND_DATAA library{};
  if (!FindOneFileA(libraryNative, &library)) {
    entry->SetValue(DFS_COPY);
    return;
  }
  JudgeSizes(entry, flags, cidNative, cid.nFileSizeLow, library.nFileSizeLow);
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
    PushEngineError(HRESULT_FROM_WIN32(error), 2, EV_CID_FOLDER, cidPath);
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

  // The list of the last update; a missing or damaged one is silent. Without
  // it, the list an update that stopped kept aside tells which files the
  // CID held.
  ComPtr<IDeployFileArray> list, aside;
  if (!(flags & DEPLOY_IGNORE_FILE_LIST) && (flags & DEPLOY_READ_FILE_LIST)) {
    stack.PushMarker();
    if (FAILED(LoadFileList(cidVfs, &list))) list = nullptr;
    if (!list && FAILED(LoadFileList(cidVfs, &aside, kCidListAside))) aside = nullptr;
    stack.PopToMarker();
  }
  const bool loaded = list.Get() != nullptr;
  if (!list && FAILED(NewFileList(&list))) return E_UNEXPECTED;
  list->SetAllowDuplicates(TRUE);
  list->Reset();
  // The index of the list is made once, in list order; an entry whose key
  // or location cannot be read is never matched.
  // At level 1 the copies the entries recorded are looked for ahead.
  FileListIndex index;
  ULONG listed = 0;
  if (SUCCEEDED(list->GetCount(&listed))) index.Reserve(listed);
  const bool sizes = (flags & DEPLOY_COLLECT_FILES) && integrity_ != 0 && integrity_ != 2;
  std::vector<FindAhead::Look> looks;
  std::string location;
  for (size_t position = 0;; ++position) {
    ComPtr<IDeployFile> entry;
    hr = list->Next(1, entry.Put(), nullptr);
    if (hr != S_OK) break;
    entry->SetValue(DFS_UNSEEN);
    GUID key{};
    if (KeyAndLocation(entry.Get(), &key, &location)) index.Add(entry.Get(), key, location, position);
    if (!sizes) continue;
    FindAhead::Look& look = looks.emplace_back();
    if (FAILED(SlotText(entry.Get(), DeployFileSlot::kCidNativePath, &look.cid)) ||
        FAILED(SlotText(entry.Get(), DeployFileSlot::kLibraryNativePath, &look.library)))
      look = FindAhead::Look();
  }
  if (FAILED(hr)) return hr;
  if (sizes) index.LookAhead(std::move(looks));

  // The package's files, judged against the list. A new list (always
  // sorted) takes its entries once the walk is over: added one by one, each
  // would be put in its place among all the others.
  std::vector<ComPtr<IDeployFile>> added;
  std::vector<ComPtr<IDeployFile>>* collected = loaded ? nullptr : &added;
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
      hr = StringObjectText(relativePath.Get(), &relative);
      if (FAILED(hr)) return hr;
      ComPtr<IUnknown> folder = relativePath;
      if (const std::string joined = ComponentFolder(relative); joined != relative) {
        relative = joined;
        hr = NewLocator(relative, &folder);
        if (FAILED(hr)) return hr;
      }
      // A folder in the place of one of the CID's own files would keep the
      // CID from its list or its lock for good.
      hr = IsReservedLocation(relative, LocationRoot::Cid) ? LOCATION_E_INVALID_NAME : S_OK;
      if (SUCCEEDED(hr)) hr = cidVfs->CreateDirectory(IID_IUnknown, folder.Get());
      if (FAILED(hr)) return PushEngineError(hr, 1, EV_CID_SUBDIRECTORY);
      ComPtr<IIndexFileEnum> files;
      hr = component->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
      if (FAILED(hr)) return hr;
      // The files are taken from the component two ahead of the one judged,
      // for the index to bring their entries into the cache meanwhile.
      std::vector<std::pair<ComPtr<IIndexFile>, const GUID*>> ahead;
      for (bool more = true;;) {
        while (more && ahead.size() < 3) {
          ComPtr<IIndexFile> file;
          if (files->NextTyped(1, file.Put(), nullptr) != S_OK) {
            more = false;
            break;
          }
          const GUID* id = nullptr;
          if (FAILED(file->GetMCIDID(&id))) id = nullptr;
          if (id) index.PrefetchSlot(*id);
          ahead.emplace_back(std::move(file), id);
        }
        if (ahead.empty()) break;
        if (ahead.size() > 1 && ahead[1].second) index.PrefetchEntries(*ahead[1].second);
        hr = CollectFile(cidVfs, list.Get(), &index, ahead.front().first.Get(), relative, flags, collected);
        if (FAILED(hr)) return hr;
        ahead.erase(ahead.begin());
      }
    }
    const HRESULT adding = AddCollected(list.Get(), &added);
    if (FAILED(adding)) return adding;
  }
  index.EndLooks();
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
  // to be copied again. The list read goes aside in its place (over one an
  // earlier update left), so that the next update still knows which files
  // it recorded.
  ComPtr<IUnknown> listLocator, asideLocator;
  stack.PushMarker();
  if (FAILED(NewLocator(kCidListAside, &asideLocator))) asideLocator = nullptr;
  if (SUCCEEDED(NewLocator(kCidFileList, &listLocator))) {
    bool moved = false;
    if (loaded && asideLocator) {
      cidVfs->Delete(IID_IUnknown, asideLocator.Get());
      moved = SUCCEEDED(cidVfs->Rename(IID_IUnknown, listLocator.Get(), IID_IUnknown, asideLocator.Get()));
    }
    if (!moved) cidVfs->Delete(IID_IUnknown, listLocator.Get());
  }
  stack.PopToMarker();

  ComPtr<IDeployFileArray> fresh;
  if (FAILED(NewFileList(&fresh))) return E_OUTOFMEMORY;
  list->Reset();
  if (FAILED(hr)) return hr;

  hr = RemoveStaleFiles(cidVfs, list.Get(), fresh.Get(), flags);
  if (FAILED(hr)) return hr;
  if (aside) {
    hr = RemoveFilesOfListAside(cidVfs, list.Get(), aside.Get(), fresh.Get(), flags);
    if (FAILED(hr)) return hr;
    aside = nullptr;
  }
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
    // The new list stands for any list aside.
    if (SUCCEEDED(saved) && asideLocator) {
      stack.PushMarker();
      cidVfs->Delete(IID_IUnknown, asideLocator.Get());
      stack.PopToMarker();
    }
  }
  if ((flags & DEPLOY_POST) && deployment_) {
    hr = deployment_->PostDeployment(settings_, cidPathData, cid_, &flags);
    if (FAILED(hr)) return PushEngineError(hr, 1, EV_POST_DEPLOYMENT_FAILED);
  }
  return hr;
}

HRESULT CCIDUpdater::AddCollected(IDeployFileArray* list, std::vector<ComPtr<IDeployFile>>* added) {
  // Keys all different end in the same sorted list whatever order they are
  // added in, and added in key order each goes at the end; equal keys go in
  // the order the walk found them.
  std::vector<std::pair<GUID, IDeployFile*>> keyed;
  keyed.reserve(added->size());
  for (const ComPtr<IDeployFile>& entry : *added) {
    GUID key{};
    if (FAILED(entry->GetKey(&key))) {
      keyed.clear();
      break;
    }
    keyed.emplace_back(key, entry.Get());
  }
  if (keyed.size() == added->size()) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return CompareGuidBytes(a.first, b.first) < 0; });
    for (size_t i = 1; i < keyed.size(); ++i)
      if (CompareGuidBytes(keyed[i - 1].first, keyed[i].first) == 0) {
        keyed.clear();
        break;
      }
  }
  HRESULT hr = S_OK;
  if (keyed.size() == added->size()) {
    for (size_t i = 0; i < keyed.size() && SUCCEEDED(hr); ++i) hr = list->Add(keyed[i].second, nullptr);
  } else {
    for (size_t i = 0; i < added->size() && SUCCEEDED(hr); ++i) hr = list->Add((*added)[i].Get(), nullptr);
  }
  added->clear();
  return hr;
}

HRESULT CCIDUpdater::CollectFile(IWVFS* cidVfs, IDeployFileArray* list, FileListIndex* index, IIndexFile* file,
                                 const std::string& relativePath, DWORD flags,
                                 std::vector<ComPtr<IDeployFile>>* added) {
  ComPtr<IUnknown> nameObject, location;
  const GUID* id = nullptr;
  std::string name;
  HRESULT hr = file->GetName(IID_IUnknown, nameObject.PutVoid());
  if (SUCCEEDED(hr)) hr = StringObjectText(nameObject.Get(), &name);
  if (SUCCEEDED(hr)) hr = file->GetLocation(IID_IUnknown, location.PutVoid());
  if (SUCCEEDED(hr)) hr = file->GetMCIDID(&id);
  if (FAILED(hr)) return hr;
  if (!id) return E_UNEXPECTED;
  const GUID key = *id;
  const std::string cidLocation = relativePath + name;
  // This run's native paths; a location either file system refuses has
  // none, and its file cannot be judged present. A locator the CID's path
  // needs and that cannot be made fails the update.
  std::string libraryNative, cidNative;
  CErrorStack& stack = EngineErrorStack();
  stack.PushMarker();
  HRESULT made = S_OK;
  const bool native = SUCCEEDED(NativePathOfText(cidVfs, cidLocation, &cidNative, &made)) &&
                      SUCCEEDED(NativePathOf(libraryVfs_, location.Get(), &libraryNative));
  stack.PopToMarker();
  if (FAILED(made)) return made;
  if (!native) libraryNative.clear(), cidNative.clear();

  size_t position = FileListIndex::kNoPosition;
  ComPtr<IDeployFile> entry(index->Find(key, cidLocation, &position));
  const bool found = entry.Get() != nullptr;
  if (found) {
    DWORD state = 0;
    hr = entry->GetValue(&state);
    if (FAILED(hr)) return hr;
    if (state == DFS_UNSEEN) {
      // A verified library copy's checksum stands for its digest.
      const BYTE* checksum = nullptr;
      if (file->IsInLibrary() != S_OK || file->GetChecksum(&checksum) != S_OK) checksum = nullptr;
      DWORD cidSize = 0, librarySize = 0;
      if (!native)
        entry->SetValue(DFS_COPY);
      else if (integrity_ != 0 && integrity_ != 2 &&
               index->FoundAhead(position, cidNative, libraryNative, &cidSize, &librarySize))
        JudgeSizes(entry.Get(), flags, cidNative.c_str(), cidSize, librarySize);
      else
        VerifyCidFile(entry.Get(), cidNative.c_str(), libraryNative.c_str(), integrity_, flags, cidPath_.GetBuffer(),
                      cidLocation.c_str(), checksum);
    }
  } else {
    if (FAILED(CreateLocalInstance(CLSID_CDeployFile, IID_IDeployFile, entry.PutVoid())) || !entry)
      return E_OUTOFMEMORY;
    hr = entry->SetValue(DFS_COPY);
    if (SUCCEEDED(hr)) hr = entry->SetKey(&key);
    if (SUCCEEDED(hr)) {
      if (added)
        added->push_back(entry);
      else
        hr = list->Add(entry.Get(), nullptr);
    }
    if (FAILED(hr)) return hr;
  }
  // A slot of a listed entry that holds the text already keeps its object.
  hr = SetSlotText(entry.Get(), found, DeployFileSlot::kName, name);
  if (SUCCEEDED(hr)) hr = SetDeployFileSlot(entry.Get(), DeployFileSlot::kLibraryLocation, location.Get());
  if (SUCCEEDED(hr)) hr = SetSlotText(entry.Get(), found, DeployFileSlot::kLibraryNativePath, libraryNative);
  if (SUCCEEDED(hr)) hr = SetSlotText(entry.Get(), found, DeployFileSlot::kCidLocation, cidLocation);
  if (SUCCEEDED(hr)) hr = SetSlotText(entry.Get(), found, DeployFileSlot::kCidNativePath, cidNative);
  if (SUCCEEDED(hr) && !found) index->Add(entry.Get(), key, cidLocation, FileListIndex::kNoPosition);
  return hr;
}

HRESULT CCIDUpdater::RemoveStaleFiles(IWVFS* cidVfs, IDeployFileArray* list, IDeployFileArray* fresh, DWORD flags) {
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
    hr = RemoveStaleFile(cidVfs, entry.Get(), fresh, flags);
    if (FAILED(hr)) return hr;
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CCIDUpdater::RemoveStaleFile(IWVFS* cidVfs, IDeployFile* entry, IDeployFileArray* fresh, DWORD flags) {
  if (!(flags & DEPLOY_DELETE_STALE)) return fresh->Add(entry, nullptr);
  // The CID file system refuses a recorded location outside the CID.
  ComPtr<IUnknown> location;
  const HRESULT hr = GetDeployFileSlot(entry, DeployFileSlot::kCidLocation, IID_IUnknown, location.PutVoid());
  if (FAILED(hr)) return hr;
  CErrorStack& stack = EngineErrorStack();
  // Nor is one of the CID's own files ever deleted for an entry.
  std::string recorded;
  if (SUCCEEDED(SlotText(entry, DeployFileSlot::kCidLocation, &recorded)) &&
      IsReservedLocation(recorded, LocationRoot::Cid)) {
    PushEngineError(LOCATION_E_INVALID_NAME, 1, EV_VFS_CANNOT_OPEN, recorded.c_str(), "");
    return S_OK;
  }
  std::string name;
  const bool guarded = SUCCEEDED(SlotText(entry, DeployFileSlot::kName, &name)) && IsGuardedName(name);
  if (guarded) stack.PushMarker();
  cidVfs->Delete(IID_IUnknown, location.Get());
  if (guarded) stack.PopToMarker();
  return S_OK;
}

HRESULT CCIDUpdater::RemoveFilesOfListAside(IWVFS* cidVfs, IDeployFileArray* list, IDeployFileArray* aside,
                                            IDeployFileArray* fresh, DWORD flags) {
  // The new list's files by key and location, as the walk matches them.
  FileListIndex files;
  ULONG count = 0;
  if (SUCCEEDED(list->GetCount(&count))) files.Reserve(count);
  list->Reset();
  HRESULT hr = S_OK;
  std::string location;
  for (size_t position = 0;; ++position) {
    ComPtr<IDeployFile> entry;
    hr = list->Next(1, entry.Put(), nullptr);
    if (hr != S_OK) break;
    GUID key{};
    if (KeyAndLocation(entry.Get(), &key, &location)) files.Add(entry.Get(), key, location, position);
  }
  list->Reset();
  if (FAILED(hr)) return hr;
  aside->Reset();
  for (;;) {
    ComPtr<IDeployFile> entry;
    hr = aside->Next(1, entry.Put(), nullptr);
    if (hr != S_OK) break;
    GUID key{};
    size_t position = 0;
    if (!KeyAndLocation(entry.Get(), &key, &location) || files.Find(key, location, &position)) continue;
    entry->SetValue(DFS_UNSEEN);
    hr = RemoveStaleFile(cidVfs, entry.Get(), fresh, flags);
    if (FAILED(hr)) return hr;
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CCIDUpdater::CopyEntry(IWVFS* cidVfs, IDeployFile* entry, CCidCopyAhead::Copy* made) {
  ComPtr<IUnknown> source, target;
  HRESULT hr = GetDeployFileSlot(entry, DeployFileSlot::kLibraryLocation, IID_IUnknown, source.PutVoid());
  if (SUCCEEDED(hr)) hr = GetDeployFileSlot(entry, DeployFileSlot::kCidLocation, IID_IUnknown, target.PutVoid());
  if (FAILED(hr)) return hr;
  // The CID's own files are never written for a package's file.
  std::string from, to;
  if (SUCCEEDED(StringObjectText(target.Get(), &to)) && IsReservedLocation(to, LocationRoot::Cid)) {
    StringObjectText(source.Get(), &from);
    return PushEngineError(LOCATION_E_INVALID_NAME, 1, EV_COPY_FAILED, from.c_str(), to.c_str());
  }
  if (made && made->copied && PutCopyInPlace(cidVfs, source.Get(), target.Get(), made)) return S_OK;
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

bool CCIDUpdater::PutCopyInPlace(IWVFS* cidVfs, IUnknown* source, IUnknown* target, CCidCopyAhead::Copy* made) {
  // The whole temporary a thread made takes the target's place as the
  // pass's own copy would, with the same steps of level 0 and the same
  // record. Anything amiss, and the temporary goes: the pass copies the
  // file itself.
  std::string from, to;
  const bool same = SUCCEEDED(StringObjectText(source, &from)) && SUCCEEDED(StringObjectText(target, &to)) &&
                    from == made->source && to == made->target;
  if (!same || !CCidCopyAhead::PutInPlace(*made)) {
    CCidCopyAhead::Discard(*made);
    return false;
  }
  if (DeferredFlush* deferred = DeferredFlush::Current()) {
    ComPtr<IVFSDurable> durable;
    if (SUCCEEDED(cidVfs->QueryInterface(IID_IVFSDurable, durable.PutVoid()))) deferred->Remember(durable.Get());
  }
  IWProgressEntry* progress = GetTaskProgress();
  DWORD total = 0, position = 0;
  CopyProgressNumbers(progress, &total, &position);
  for (uint64_t block = 0; block < made->blocks; ++block) StepBlock(progress, &position, total, false);
  StepBlock(progress, &position, total, true);
  PushEngineError(S_OK, 4, EV_COPIED, from.c_str(), to.c_str());
  ++g_copiesMadeAhead;
  return true;
}

bool CCIDUpdater::PlanCopiesAhead(IWVFS* cidVfs, IDeployFileArray* list, DWORD flags,
                                  std::vector<std::pair<std::string, std::string>>* plan,
                                  std::vector<size_t>* ownCopies) {
  plan->clear();
  ownCopies->clear();
  if (!g_copyAhead.load() || !(flags & (DEPLOY_COPY_NEW | DEPLOY_RECOPY_PRESENT)) ||
      WorkAheadThreads(kMaxCopyThreads) == 0)
    return false;
  // Threads open files of both file systems at once, which the local
  // provider allows; their copies become durable with the pass's flush.
  auto* library = dynamic_cast<CLocalVFS*>(libraryVfs_);
  auto* cid = dynamic_cast<CLocalVFS*>(cidVfs);
  if (!library || !cid || !DeferredFlush::Current()) return false;
  // A CID inside the library, or the library inside the CID, could make one
  // file's copy another's source: their roots are compared on disk.
  std::string libraryRoot, cidRoot;
  if (Win32NativePathA(library->Root().c_str(), &libraryRoot) != 0 ||
      Win32NativePathA(cid->Root().c_str(), &cidRoot) != 0)
    return false;
  libraryRoot = AheadKey(libraryRoot);
  cidRoot = AheadKey(cidRoot);
  if (libraryRoot.empty() || cidRoot.empty()) return false;
  libraryRoot += '\\';
  cidRoot += '\\';
  if (libraryRoot.compare(0, cidRoot.size(), cidRoot) == 0 || cidRoot.compare(0, libraryRoot.size(), libraryRoot) == 0)
    return false;
  // Two entries for one CID file are copied in order by the pass itself.
  std::unordered_map<std::string, size_t> targets;
  std::vector<std::string> keys;
  std::vector<bool> copied;
  list->Reset();
  for (;;) {
    ComPtr<IDeployFile> entry;
    if (list->Next(1, entry.Put(), nullptr) != S_OK) break;
    // An entry whose state cannot be read counts as one the pass copies.
    DWORD state = DFS_COPY;
    std::pair<std::string, std::string> copy;
    std::string key;
    const bool copies = FAILED(entry->GetValue(&state)) || (state == DFS_COPY && (flags & DEPLOY_COPY_NEW)) ||
                        (state == DFS_PRESENT && (flags & DEPLOY_RECOPY_PRESENT));
    copied.push_back(copies);
    if (copies && SUCCEEDED(SlotText(entry.Get(), DeployFileSlot::kLibraryLocation, &copy.first)) &&
        SUCCEEDED(SlotText(entry.Get(), DeployFileSlot::kCidLocation, &copy.second)) &&
        !IsReservedLocation(copy.second, LocationRoot::Cid))
      key = AheadKey(copy.second);
    if (key.empty()) copy = {};
    ++targets[key];
    keys.push_back(std::move(key));
    plan->push_back(std::move(copy));
  }
  list->Reset();
  size_t ahead = 0;
  for (size_t i = 0; i < plan->size(); ++i) {
    if (!keys[i].empty() && targets[keys[i]] == 1) {
      ++ahead;
      continue;
    }
    (*plan)[i] = {};
    if (copied[i]) ownCopies->push_back(i);
  }
  // One copy is not worth a thread.
  if (ahead < 2) plan->clear();
  return !plan->empty();
}

HRESULT CCIDUpdater::CopyFiles(IWVFS* cidVfs, IDeployFileArray* list, IDeployFileArray* fresh, DWORD flags) {
  // The copies threads make ahead of the pass, by position in the list; a
  // temporary the pass does not put in place is removed.
  std::vector<std::pair<std::string, std::string>> plan;
  std::vector<size_t> ownCopies;
  std::unique_ptr<CCidCopyAhead> ahead;
  if (PlanCopiesAhead(cidVfs, list, flags, &plan, &ownCopies)) {
    // Each copy starts on its way to the disk once made, so that the pass's
    // flush has little left to wait for.
    ahead = std::make_unique<CCidCopyAhead>(libraryVfs_, cidVfs, kCidCopySuffix, WorkAheadThreads(kMaxCopyThreads),
                                            kCopiesAhead, true);
    ahead->SetOwnCopies(std::move(ownCopies));
  }
  size_t position = 0, planned = 0;
  struct Taken {
    CCidCopyAhead::Copy copy;
    ~Taken() { CCidCopyAhead::Discard(copy); }
  };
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
    Taken made;
    if (ahead) {
      // A copy that cannot be queued is the pass's own, and so is every
      // one after it: the plan ends there.
      for (; planned < plan.size() && planned < position + kCopiesAhead; ++planned) {
        if (plan[planned].second.empty()) continue;
        if (!ahead->Queue(planned, plan[planned].first, plan[planned].second)) {
          plan.resize(planned);
          break;
        }
      }
      if (position == 0) ahead->Start();
      ahead->Passed(position);
      // Every planned copy up to here was queued.
      if (position < plan.size() && !plan[position].second.empty()) ahead->Take(&made.copy);
    }
    ++position;
    // The file's size sets level 0's total; without a task it is not looked up.
    DWORD size = 1;
    GUID key{};
    ComPtr<IIndexFile> file;
    if (progress && index && SUCCEEDED(entry->GetKey(&key)) &&
        SUCCEEDED(index->FindObject(&key, IID_IIndexFile, file.PutVoid())) && file)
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
          hr = CopyEntry(cidVfs, entry.Get(), &made.copy);
          if (SUCCEEDED(hr)) hr = fresh->Add(entry.Get(), nullptr);
          if (FAILED(hr)) return hr;
        }
        break;
      case DFS_PRESENT:
        if (flags & DEPLOY_RECOPY_PRESENT) {
          hr = CopyEntry(cidVfs, entry.Get(), &made.copy);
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
      if (SUCCEEDED(SlotText(entry.Get(), DeployFileSlot::kCidLocation, &location)))
        progress->SetLevelText(location.c_str(), 1);
      SetProgressText(PROGRESS_STEP_FILE);
    }
  }
  return hr;
}
