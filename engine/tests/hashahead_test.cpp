// The library file check at level 2 with its files opened and hashed ahead
// on threads: the records, their order, the in-library flags and the answer
// are those of checking one file at a time.
#include <array>
#include <mutex>
#include <set>
#include <thread>

#include "engine/downloads/hashahead.h"
#include "engine/tests/updatetest.h"
#include "libfiles/liberrors.h"
#include "platform/win32/fileapi.h"

using namespace updatetest;

namespace {

constexpr DWORD kReadFailedEvent = 0x40000999;
constexpr size_t kFiles = 90;

// A record as the comparisons print it.
std::string TextOf(const ErrorRecord& r) {
  char head[48];
  std::snprintf(head, sizeof head, "%08X %08X %u", unsigned(r.hr), unsigned(r.messageId), unsigned(r.type));
  std::string text = head;
  for (const std::string& insert : r.inserts) text += " [" + insert + "]";
  return text;
}

std::vector<std::string> RecordTexts() {
  std::vector<std::string> texts;
  for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i) texts.push_back(TextOf(EngineErrorStack().GetAt(i)));
  return texts;
}

std::string Corrupt(HRESULT hr, const std::string& location) {
  return TextOf(ErrorRecord{hr, EV_LIBRARY_FILE_CORRUPT, 2, {location}});
}

// A file whose every read fails, with a record of its own.
class CFailingFile final : public IRVFSFile, public CObjectBase {
 public:
  CFailingFile(IRVFSFile* inner, std::string location) : inner_(inner), location_(std::move(location)) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRVFSFile>(this, riid); }
  HRESULT Read(BYTE*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return LibraryErrorStack().Push(VFS_E_READ, kReadFailedEvent, 1, location_.c_str());
  }
  HRESULT Close() override { return inner_->Close(); }

 private:
  ComPtr<IRVFSFile> inner_;
  std::string location_;
};

// The library's own file system, whose reads of some locations fail, and
// which notes the threads that open files through it. Safe on several
// threads: the failing locations are fixed before any open.
class CFaultingLibrary final : public IWVFS, public CObjectBase {
 public:
  CFaultingLibrary(const std::string& root, std::set<std::string> failingReads)
      : inner_(ComPtr<IWVFS>::Adopt(new CLocalVFS(root.c_str()))), failingReads_(std::move(failingReads)) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IWVFS, IRVFS>(this, riid); }
  HRESULT Connect() override { return inner_->Connect(); }
  HRESULT Disconnect() override { return inner_->Disconnect(); }
  HRESULT OpenRead(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    if (!out) return inner_->OpenRead(li, l, riid, out);
    {
      std::lock_guard<std::mutex> guard(lock_);
      openers_.insert(std::this_thread::get_id());
    }
    ComPtr<IRVFSFile> file;
    const HRESULT hr = inner_->OpenRead(li, l, IID_IRVFSFile, file.PutVoid());
    if (FAILED(hr)) return hr;
    std::string text;
    if (SUCCEEDED(LocatorTextOf(l, &text)) && failingReads_.count(text))
      file = ComPtr<IRVFSFile>::Adopt(new CFailingFile(file.Get(), text));
    return file->QueryInterface(riid, out);
  }
  HRESULT GetNativePath(IUnknown* l, REFIID riid, IUnknown** result) override {
    return inner_->GetNativePath(l, riid, result);
  }
  // The check lists no directory and writes nothing.
  HRESULT OpenDirectory(REFIID, IUnknown*, REFIID, void** out) override { return Refused(out); }
  HRESULT OpenWrite(REFIID, IUnknown*, BOOL, REFIID, void** out) override { return Refused(out); }
  HRESULT Delete(REFIID, IUnknown*) override { return E_NOTIMPL; }
  HRESULT CreateDirectory(REFIID, IUnknown*) override { return E_NOTIMPL; }
  HRESULT RemoveDirectory(REFIID, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Rename(REFIID, IUnknown*, REFIID, IUnknown*) override { return E_NOTIMPL; }

  static HRESULT Refused(void** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // Whether a thread other than the caller's opened a file.
  bool OpenedElsewhere() {
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::thread::id& id : openers_)
      if (id != std::this_thread::get_id()) return true;
    return false;
  }

 private:
  ComPtr<IWVFS> inner_;
  const std::set<std::string> failingReads_;
  std::mutex lock_;
  std::set<std::thread::id> openers_;
};

// What one check left: its answer, its records, and the entries whose
// in-library flag it cleared.
struct CheckResult {
  HRESULT hr = E_FAIL;
  std::vector<std::string> records;
  std::vector<std::string> cleared;
  bool changed = false;
};

enum class Damage { kMissing, kFlipped, kShort, kHeldOpen, kUnchecked, kUncheckedMissing, kReadFails };

class HashAheadCheck : public UpdateTest {
 protected:
  // kFiles files of several sizes, one of them larger than two pieces of
  // a thread's reads, one empty; and one whose location is too long for
  // the library's root, which the check passes over with a record.
  void Build() {
    std::vector<TestFile> files;
    for (size_t n = 0; n < kFiles; ++n) {
      size_t size = (n * 7919) % 40000;
      if (n == 1) size = 2 * CHashAhead::kPiece + 7;
      if (n == 2) size = 0;
      std::string content(size, '\0');
      for (size_t i = 0; i < size; ++i) content[i] = char((i * 31 + n * 17) & 0xFF);
      char location[32];
      std::snprintf(location, sizeof location, "/pkg/f%03zu.bin", n);
      files.push_back(File(Ids(0xC5, unsigned(n + 1)), location, content));
    }
    // The root and the location together reach MAX_PATH.
    const size_t length = lib_.size() < MAX_PATH - 10 ? MAX_PATH + 4 - lib_.size() : 10;
    tooLong_ = "/pkg/" + std::string(length - 9, 'x') + ".bin";
    files.push_back(File(Ids(0xC5, 0xFFF), tooLong_, "long"));
    BuildLibraryOf({Package(Ids(0xE5, 1), "Ahead", std::move(files))});
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    ForEachEntry(sync.Get(), [&](IIndexFile*, const std::string& location) { order_.push_back(location); });
    ASSERT_EQ(order_.size(), kFiles + 1);
    ASSERT_EQ(sync->Rollback(), S_OK);
  }
  // The n-th location of the index's order that the test may damage.
  std::string At(size_t n) const {
    size_t seen = 0;
    for (const std::string& location : order_)
      if (location != tooLong_ && seen++ == n) return location;
    return "";
  }
  void Apply(const std::map<std::string, Damage>& damage) {
    for (const auto& [location, kind] : damage) {
      const std::string path = lib_ + location;
      const std::string content = Contents(path);
      switch (kind) {
        case Damage::kMissing:
        case Damage::kUncheckedMissing: std::filesystem::remove(path); break;
        case Damage::kFlipped:
          ASSERT_FALSE(content.empty());
          WriteLibFile(location, std::string(1, char(content[0] ^ 0x40)) + content.substr(1));
          break;
        case Damage::kShort: WriteLibFile(location, content.substr(0, content.size() / 2)); break;
        case Damage::kUnchecked: WriteLibFile(location, content + "changed, but the entry has no checksum"); break;
        case Damage::kHeldOpen:
        case Damage::kReadFails: break;
      }
    }
  }
  // The library opened, the entries without checksums made so, and the
  // check run by `check`; the object rolled back afterwards.
  template <typename Check>
  CheckResult Run(const std::map<std::string, Damage>& damage, Check check, const std::set<std::string>& failing = {},
                  bool ahead = false, bool* threads = nullptr) {
    CheckResult result;
    auto sync = NewSync();
    EXPECT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    ComPtr<CFaultingLibrary> faulting;
    if (!failing.empty() || threads) {
      faulting = ComPtr<CFaultingLibrary>::Adopt(new CFaultingLibrary(lib_, failing));
      EXPECT_EQ(faulting->Connect(), S_OK);
      sync->SetLibraryFilesForTesting(faulting.Get());
      sync->SetReadsAheadForTesting(ahead);
    }
    std::vector<HANDLE> held;
    const auto unset = GuidToBytes(UNSET_GUID);  // the checksum of an entry without one
    std::map<std::string, ComPtr<IIndexFile>> entries;
    ForEachEntry(sync.Get(), [&](IIndexFile* file, const std::string& location) {
      entries[location] = ComPtr<IIndexFile>(file);
    });
    for (const auto& [location, kind] : damage) {
      if (kind == Damage::kUnchecked || kind == Damage::kUncheckedMissing) {
        EXPECT_EQ(entries[location]->SetChecksum(unset.data()), S_OK);
      }
      if (kind == Damage::kHeldOpen) {
        // Opened here without sharing: the check cannot open it.
        held.push_back(CreateFileA((lib_ + location).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_NE(held.back(), INVALID_HANDLE_VALUE);
      }
    }
    ClearRecords();
    result.hr = check(sync.Get());
    result.records = RecordTexts();
    for (const std::string& location : order_)
      if (entries[location]->IsInLibrary() != S_OK) result.cleared.push_back(location);
    result.changed = sync->IsChanged();
    if (threads) *threads = faulting->OpenedElsewhere();
    for (HANDLE h : held) CloseHandle(h);
    entries.clear();
    EXPECT_EQ(sync->Rollback(), S_OK);
    return result;
  }
  template <typename Visit>
  static void ForEachEntry(CSyncMCIDDB* sync, Visit visit) {
    ComPtr<IIndexFileEnum> files;
    ASSERT_EQ(sync->LibraryIndex()->EnumFiles(IID_IIndexFileEnum, files.PutVoid()), S_OK);
    ASSERT_EQ(files->Reset(), S_OK);
    for (;;) {
      ComPtr<IIndexFile> file;
      if (files->NextTyped(1, file.Put(), nullptr) != S_OK || !file) break;
      ComPtr<IUnknown> location;
      std::string text;
      ASSERT_EQ(file->GetLocation(IID_IUnknown, location.PutVoid()), S_OK);
      ASSERT_EQ(StringObjectText(location.Get(), &text), S_OK);
      visit(file.Get(), text);
    }
  }
  // The check one entry at a time, in the index's order, as the walk
  // without threads does it.
  static HRESULT OneAtATime(CSyncMCIDDB* sync) {
    HRESULT hr = S_OK;
    ForEachEntry(sync, [&](IIndexFile* file, const std::string&) {
      if (SUCCEEDED(hr)) hr = sync->ScanLibraryFile(file, kIntegrityChecksums);
    });
    return FAILED(hr) ? hr : S_OK;
  }
  static HRESULT Check(CSyncMCIDDB* sync) { return sync->CheckLibraryFiles(kIntegrityChecksums); }

  std::vector<std::string> order_;
  std::string tooLong_;
};

TEST_F(HashAheadCheck, TheRecordsAndFlagsAreThoseOfOneFileAtATime) {
  Build();
  const std::map<std::string, Damage> damage = {
      {At(3), Damage::kMissing},   {At(9), Damage::kFlipped},    {At(10), Damage::kHeldOpen},
      {At(20), Damage::kShort},    {At(41), Damage::kUnchecked}, {At(42), Damage::kUncheckedMissing},
      {At(60), Damage::kFlipped},  {At(89), Damage::kMissing},
  };
  Apply(damage);
  const CheckResult ahead = Run(damage, Check);
  const CheckResult single = Run(damage, OneAtATime);
  EXPECT_EQ(ahead.hr, S_OK);
  EXPECT_EQ(single.hr, S_OK);
  EXPECT_EQ(ahead.records, single.records);
  EXPECT_EQ(ahead.cleared, single.cleared);
  EXPECT_TRUE(ahead.changed);

  // The records of the damaged files, in the index's order, with the one
  // of the location too long among them.
  std::vector<std::string> corrupt, cleared;
  size_t longAt = 0;
  for (const std::string& location : order_) {
    if (location == tooLong_) longAt = corrupt.size();
    const auto found = damage.find(location);
    if (found == damage.end() || found->second == Damage::kUnchecked) continue;
    const bool opens = found->second == Damage::kFlipped || found->second == Damage::kShort;
    corrupt.push_back(Corrupt(opens ? SYNC_S_CHECKSUM_DIFFERS : S_FALSE, location));
    cleared.push_back(location);
  }
  corrupt.insert(corrupt.begin() + long(longAt), TextOf(ErrorRecord{VFS_E_PATH_TOO_LONG, EV_VFS_PATH_TOO_LONG, 1, {lib_}}));
  EXPECT_EQ(ahead.records, corrupt);
  EXPECT_EQ(ahead.cleared, cleared);
}

TEST_F(HashAheadCheck, AFailedReadEndsTheWalkThereAndTheFilesAfterItDoNotCount) {
  Build();
  const std::map<std::string, Damage> damage = {
      {At(2), Damage::kMissing},  {At(7), Damage::kFlipped}, {At(30), Damage::kReadFails},
      {At(31), Damage::kFlipped}, {At(50), Damage::kMissing}, {At(80), Damage::kShort},
  };
  Apply(damage);
  const std::set<std::string> failing = {At(30)};
  bool threads = false;
  const CheckResult ahead = Run(damage, Check, failing, true, &threads);
  const CheckResult single = Run(damage, Check, failing, false);
  EXPECT_TRUE(threads);
  EXPECT_EQ(ahead.hr, VFS_E_READ);
  EXPECT_EQ(single.hr, VFS_E_READ);
  EXPECT_EQ(ahead.records, single.records);
  EXPECT_EQ(ahead.cleared, single.cleared);
  EXPECT_FALSE(ahead.changed);
  // The failing read's own record once, at its file; nothing after it.
  const std::vector<std::string> expected = {
      Corrupt(S_FALSE, At(2)),
      Corrupt(SYNC_S_CHECKSUM_DIFFERS, At(7)),
      TextOf(ErrorRecord{VFS_E_READ, kReadFailedEvent, 1, {At(30)}}),
      Corrupt(VFS_E_READ, At(30)),
  };
  EXPECT_EQ(ahead.records, expected);
  EXPECT_EQ(ahead.cleared, (std::vector<std::string>{At(2), At(7), At(30)}));
}

TEST_F(HashAheadCheck, OneFileIsCheckedWithoutThreads) {
  BuildLibraryOf({Package(Ids(0xE5, 2), "One", {File(Ids(0xC5, 1), "/pkg/one.bin", "0123456789")})});
  order_ = {"/pkg/one.bin"};
  WriteLibFile("/pkg/one.bin", "0123456780");
  bool threads = true;
  const CheckResult result = Run({}, Check, {}, true, &threads);
  EXPECT_FALSE(threads);
  EXPECT_EQ(result.hr, S_OK);
  EXPECT_EQ(result.records, (std::vector<std::string>{Corrupt(SYNC_S_CHECKSUM_DIFFERS, "/pkg/one.bin")}));
  EXPECT_EQ(result.cleared, (std::vector<std::string>{"/pkg/one.bin"}));
}

// ---- CHashAhead ------------------------------------------------------------------------

class HashAheadQueue : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    dir_ = Root() + "/files";
    std::filesystem::create_directories(dir_);
    vfs_ = ComPtr<IWVFS>::Adopt(new CLocalVFS(dir_.c_str()));
    ASSERT_EQ(vfs_->Connect(), S_OK);
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  static ComPtr<IUnknown> Locator(const std::string& text) {
    ComPtr<IUnknown> locator;
    EXPECT_EQ(CreateLocator(text.c_str(), locator.Put()), S_OK);
    return locator;
  }
  static std::array<BYTE, 16> Md5Of(const std::string& bytes) {
    std::array<BYTE, 16> digest{};
    Md5Bytes(bytes, digest.data());
    return digest;
  }
  std::string dir_;
  ComPtr<IWVFS> vfs_;
};

using Outcome = CHashAhead::Outcome;

TEST_F(HashAheadQueue, OutcomesComeInTheOrderQueued) {
  const std::string big(2 * CHashAhead::kPiece + 1, 'b');
  std::string bigChanged = big;
  bigChanged[CHashAhead::kPiece] = 'c';
  Put("/big", big);
  Put("/changed", bigChanged);
  Put("/empty", "");
  Put("/small", "small");
  struct Row {
    std::string name, expected;
    bool checksum;
    Outcome outcome;
  };
  const std::vector<Row> rows = {
      {"/big", big, true, Outcome::kMatches},        {"/missing", "", true, Outcome::kRedo},
      {"/changed", big, true, Outcome::kDiffers},    {"/empty", "", true, Outcome::kMatches},
      {"/small", "other", false, Outcome::kOpened},  {"/missing", "", false, Outcome::kRedo},
      {"/small", "small", true, Outcome::kMatches},  {"/small", "smalL", true, Outcome::kDiffers},
  };
  CHashAhead ahead(vfs_.Get(), 3, 16);
  for (int round = 0; round < 3; ++round) {
    for (const Row& row : rows) {
      const auto digest = Md5Of(row.expected);
      ASSERT_TRUE(ahead.Queue(Locator(row.name).Get(), row.checksum ? digest.data() : nullptr));
    }
    if (round == 0) {
      ASSERT_TRUE(ahead.Start());
    }
    for (const Row& row : rows) EXPECT_EQ(ahead.Take(), row.outcome) << row.name << " in round " << round;
  }
  EXPECT_EQ(ahead.Take(), Outcome::kRedo);  // nothing queued
}

TEST_F(HashAheadQueue, WithoutThreadsEveryFileIsLeftToTheWalk) {
  Put("/small", "small");
  const auto digest = Md5Of("small");
  CHashAhead ahead(vfs_.Get(), 2, 2);
  ASSERT_TRUE(ahead.Queue(Locator("/small").Get(), digest.data()));
  ASSERT_TRUE(ahead.Queue(Locator("/small").Get(), nullptr));
  EXPECT_FALSE(ahead.Queue(Locator("/small").Get(), nullptr));  // full
  EXPECT_EQ(ahead.Take(), Outcome::kRedo);
  EXPECT_TRUE(ahead.Queue(Locator("/small").Get(), nullptr));
  EXPECT_EQ(ahead.Take(), Outcome::kRedo);
  EXPECT_EQ(ahead.Take(), Outcome::kRedo);
  EXPECT_EQ(ahead.Take(), Outcome::kRedo);

  CHashAhead none(nullptr, 2, 2);
  EXPECT_FALSE(none.Start());
}

TEST_F(HashAheadQueue, FilesLeftUntakenAreDroppedWhenItEnds) {
  const std::string big(4 * CHashAhead::kPiece, 'z');
  Put("/big", big);
  const auto digest = Md5Of(big);
  {
    CHashAhead ahead(vfs_.Get(), 2, 8);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(ahead.Queue(Locator("/big").Get(), digest.data()));
    ASSERT_TRUE(ahead.Start());
    EXPECT_EQ(ahead.Take(), Outcome::kMatches);
  }
  // Every thread has ended and let go of the file.
  HANDLE alone = CreateFileA((dir_ + "/big").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(alone, INVALID_HANDLE_VALUE);
  CloseHandle(alone);
}

}  // namespace
