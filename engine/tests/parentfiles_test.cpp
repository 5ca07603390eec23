// Copies into the library and the check of a library file.
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/tests/synctest.h"
#include "libfiles/tests/forwardingvfs.h"
#include "libfiles/webparent.h"
#include "platform/registry/registry.h"
#include "platform/win32/paths.h"
#include "storage/com/classreg.h"
#include "storage/strings/stringbuffers.h"

using namespace synctest;

namespace {

// Runs copies into a library, checks of library files and connections to a parent against real
// directories, and compares return codes, file contents and error records. To see inside a copy,
// the tests put CCountingVFS between the sync object and the local files; its opens and the reads
// of the CCountingFile objects it hands out go into one Counts held by the fixture. That Counts
// also works in the other direction, since a test sets failReadAt to make a chosen read fail. A
// library is opened first and the counts are cleared afterwards, so a fault is set after opening.
// ParentFilesVerify puts the same wrapper over the library instead of the parent.
struct Counts {
  std::vector<ULONG> readSizes;
  int opens = 0;
  int applied = 0;
  int failReadAt = 0;  // the Nth read fails (0: never)
};

class CCountingFile final : public IRVFSFile, public CObjectBase {
 public:
  CCountingFile(IRVFSFile* inner, Counts* counts) : inner_(inner), counts_(counts) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRVFSFile>(this, riid); }
  // The requested size is recorded before the failure is decided, so a failed read is counted too.
  // With failReadAt = 2 the first read reaches the inner file, the second returns VFS_E_READ with
  // 0 bytes, and a third would reach the inner file again because the test is for equality.
  HRESULT Read(BYTE* data, ULONG size, ULONG* read) override {
    counts_->readSizes.push_back(size);
    if (counts_->failReadAt && int(counts_->readSizes.size()) == counts_->failReadAt) {
      if (read) *read = 0;
      return VFS_E_READ;
    }
    return inner_->Read(data, size, read);
  }
  HRESULT Close() override { return inner_->Close(); }

 private:
  ComPtr<IRVFSFile> inner_;
  // Not owned. Tests reset the counts by assigning a new value to the same object, so this pointer
  // stays valid and the numbering of reads starts again from 1.
  Counts* counts_;
};

// A local file system that counts what is read through it and, when asked,
// answers IWebParent.
class CCountingVFS final : public CForwardingVFS, public IWebParent {
 public:
  CCountingVFS(const std::string& root, Counts* counts, bool web)
      : CForwardingVFS(ComPtr<IWVFS>::Adopt(new CLocalVFS(root.c_str()))), counts_(counts), web_(web) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    // Without web_ the answer is null straight away and the base class is not asked, which makes
    // the wrapper look like a plain path parent.
    if (IsEqualIID(riid, IID_IWebParent)) return web_ ? static_cast<IWebParent*>(this) : nullptr;
    return CForwardingVFS::FindInterface(riid);
  }
  HRESULT OpenRead(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    // A null out asks whether the file can be opened and wants no object back. There is nothing to
    // wrap, so the call passes through and is not counted.
    if (!out) return inner_->OpenRead(li, l, riid, out);
    // Counted before the inner call, so an open that fails counts as well.
    ++counts_->opens;
    ComPtr<IRVFSFile> file;
    // The inner file is requested as IRVFSFile whatever riid says, because the wrapper forwards to
    // that interface. The caller's riid is answered by the wrapper below.
    HRESULT hr = inner_->OpenRead(li, l, IID_IRVFSFile, file.PutVoid());
    if (FAILED(hr)) return hr;
    auto counting = ComPtr<CCountingFile>::Adopt(new CCountingFile(file.Get(), counts_));
    // The caller gets its own reference here; the one held by the local pointer goes when the
    // function returns.
    return counting->QueryInterface(riid, out);
  }
  // Fails on purpose and leaves an error record, so a test that finds the copy successful and the
  // error stack empty has shown that neither reaches the caller.
  HRESULT ApplyServerInfo(const char* fileName) override {
    ++counts_->applied;
    EXPECT_STREQ(fileName, "/index/server.inf");
    // What it pushes is dropped by the caller.
    return EngineErrorStack().Push(E_FAIL, 0x40000999, 1);
  }

 private:
  Counts* counts_;
  bool web_;
};

class ParentFilesTest : public SyncTest {
 protected:
  // Lib opened with P as its parent, seen through a counting file system.
  ComPtr<CSyncMCIDDB> OpenWithCountingParent(bool web = false, bool build = true) {
    // Pass build = false to open the library that an earlier call in the same test has already
    // built.
    if (build) BuildAll();
    auto sync = NewSync();
    const std::string root = parent_;
    Counts* counts = &counts_;
    // Runs whenever an open connects a parent, so one sync object that is opened twice gets two
    // wrappers, both adding to the same Counts. The root is captured by value and the counts by
    // pointer.
    sync->SetParentConnectorForTesting([root, counts, web](IUnknown*, REFIID riid, void** out) {
      auto vfs = ComPtr<CCountingVFS>::Adopt(new CCountingVFS(root, counts, web));
      HRESULT hr = vfs->Connect();
      return FAILED(hr) ? hr : vfs->QueryInterface(riid, out);
    });
    EXPECT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
    // Ensures that the parent was really connected; otherwise a later count of 0 could mean that
    // the wrapper was never in use.
    EXPECT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
    // Drops whatever opening the library did through the wrapper, so that the counts belong to the
    // test's own copies. A failReadAt set before this call would be lost.
    counts_ = Counts{};
    return sync;
  }
  // The location starts with a slash and is appended to the parent's root as it is. The stream is
  // a temporary that closes at the end of its statement, so the bytes are on disk before the next
  // copy reads them.
  void PutParentFile(const std::string& location, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(parent_ + location).parent_path());
    std::ofstream(parent_ + location, std::ios::binary) << bytes;
  }
  // Null writes nothing, which is how a table row asks for the missing value. An ASSERT that fails
  // here leaves this function but not the test that called it.
  static void SetBufferSize(const DWORD* value) {
    if (!value) return;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "InternetBufferSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(value),
                             sizeof *value),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Finds temporaries by the "~copy~" in their names. The search does not go into subfolders, so
  // pass the folder of the destination itself.
  std::vector<std::string> LeftOvers(const std::string& directory) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory))
      if (e.path().filename().string().find("~copy~") != std::string::npos) names.push_back(e.path().string());
    return names;
  }
  static std::string Bytes(size_t n) {
    std::string text(n, '\0');
    // Gives a, h, o, v, c and so on, with a period of 26 because 7 and 26 share no factor. Neither
    // 4096 nor 65536 is a multiple of 26, so neighbouring pieces start at different letters and
    // two swapped pieces would change the content.
    for (size_t i = 0; i < n; ++i) text[i] = char('a' + (i * 7) % 26);
    return text;
  }
  Counts counts_;
};

struct BufferRow {
  const char* name;
  // Tells a missing value from a stored 0; both must lead to the same size, but by different
  // inputs.
  bool set;
  DWORD value;
  ULONG expected;
};

class ParentFilesBuffer : public ParentFilesTest, public ::testing::WithParamInterface<BufferRow> {};

TEST_P(ParentFilesBuffer, ReadsInPiecesOfTheConfiguredSize) {
  const BufferRow& row = GetParam();
  // Written before the sync object exists, so the setting is in place whenever it is read.
  SetBufferSize(row.set ? &row.value : nullptr);
  auto sync = OpenWithCountingParent();
  const std::string content = Bytes(150000);
  PutParentFile("/pkg/big.dat", content);
  ASSERT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/big.dat").Get(), StringObject("/pkg/big.dat").Get(), TRUE),
            S_OK);
  EXPECT_EQ(Contents(lib_ + "/pkg/big.dat"), content);
  ASSERT_FALSE(counts_.readSizes.empty());
  // The last read also asks for a full piece, although fewer bytes are left.
  for (ULONG size : counts_.readSizes) EXPECT_EQ(size, row.expected);
  // A short read ends the copy. At 65536 the 150000 bytes take 150000 / 65536 + 1 = 3 reads, the
  // last one giving 18928 bytes; at 4096 they take 36 + 1 = 37.
  EXPECT_EQ(counts_.readSizes.size(), content.size() / row.expected + 1);
  EXPECT_TRUE(LeftOvers(lib_ + "/pkg").empty());
}

// Zero and values above 65536 fall back to 65536, while 65535 is still taken as it is. The row
// names become part of the test names, so keep them to letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, ParentFilesBuffer,
                         ::testing::Values(BufferRow{"Missing", false, 0, 65536}, BufferRow{"Zero", true, 0, 65536},
                                           BufferRow{"Exactly64K", true, 65536, 65536},
                                           BufferRow{"Above64K", true, 70000, 65536},
                                           BufferRow{"Small", true, 4096, 4096},
                                           BufferRow{"Largest", true, 65535, 65535}),
                         [](const ::testing::TestParamInfo<BufferRow>& info) { return std::string(info.param.name); });

TEST_F(ParentFilesTest, ServerInformationIsAppliedOnceAndOnlyForCopiesFromTheParent) {
  auto sync = OpenWithCountingParent(true);
  PutParentFile("/pkg/one.dat", "one");
  // Records left by opening the library would otherwise spoil the check for an empty error stack
  // below.
  ClearRecords();
  // A copy inside the library never asks.
  EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/pkg/b.dat").Get(), FALSE), S_OK);
  EXPECT_EQ(counts_.applied, 0);
  EXPECT_EQ(Contents(lib_ + "/pkg/b.dat"), "library");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/one.dat").Get(), StringObject("/pkg/one.dat").Get(), TRUE),
              S_OK);
  // Three copies, one call: the failure that ApplyServerInfo returns does not make the next copy
  // try again.
  EXPECT_EQ(counts_.applied, 1);
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
  EXPECT_EQ(Contents(lib_ + "/pkg/one.dat"), "one");
  // A path parent has no server information: nothing to apply.
  ASSERT_EQ(sync->Commit(), S_OK);
  // This second sync object opens the library built above. The helper clears the counts, so the 0
  // expected below does not include the call made for the first object.
  auto plain = OpenWithCountingParent(false, false);
  EXPECT_EQ(plain->CopyFileToLibrary(StringObject("/pkg/one.dat").Get(), StringObject("/pkg/one.dat").Get(), TRUE),
            S_OK);
  EXPECT_EQ(counts_.applied, 0);
}

// Each parent file system that Open connects applies its own server
// information, once.
TEST_F(ParentFilesTest, ServerInformationIsAppliedAgainAfterOpenConnectsAParent) {
  auto sync = OpenWithCountingParent(true);
  PutParentFile("/pkg/one.dat", "one");
  EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/one.dat").Get(), StringObject("/pkg/one.dat").Get(), TRUE),
            S_OK);
  EXPECT_EQ(counts_.applied, 1);
  ASSERT_EQ(sync->Commit(), S_OK);
  // Connects a new wrapper but keeps the counts, so the total of 2 below is one call for the first
  // parent and one for the second.
  ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/one.dat").Get(), StringObject("/pkg/one.dat").Get(), TRUE),
              S_OK);
  EXPECT_EQ(counts_.applied, 2);
}

TEST_F(ParentFilesTest, AnEmptySourceCopiesAsAnEmptyFile) {
  auto sync = OpenWithCountingParent();
  PutParentFile("/pkg/empty.dat", "");
  // The destination already has bytes, so a copy that skipped the replacement because nothing was
  // read would be noticed.
  std::ofstream(lib_ + "/pkg/empty.dat", std::ios::binary) << "old content";
  EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/empty.dat").Get(), StringObject("/pkg/empty.dat").Get(), TRUE),
            S_OK);
  EXPECT_TRUE(std::filesystem::exists(lib_ + "/pkg/empty.dat"));
  EXPECT_EQ(std::filesystem::file_size(lib_ + "/pkg/empty.dat"), 0u);
}

TEST_F(ParentFilesTest, AFailedCopyLeavesTheOldFileAndNoTemporary) {
  auto sync = OpenWithCountingParent();
  // Takes four reads at the default size. The second one fails, when 65536 bytes have already been
  // read from the source.
  PutParentFile("/pkg/a.dat", Bytes(200000));
  counts_.failReadAt = 2;
  const HRESULT hr =
      sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/pkg/a.dat").Get(), TRUE);
  EXPECT_EQ(hr, VFS_E_READ);
  // The old content survives because the bytes go to a temporary beside the destination, which
  // takes its place only after a complete copy.
  EXPECT_EQ(Contents(lib_ + "/pkg/a.dat"), "library");
  EXPECT_TRUE(LeftOvers(lib_ + "/pkg").empty());
  // A source that cannot be opened fails at once and touches nothing.
  EXPECT_TRUE(FAILED(
      sync->CopyFileToLibrary(StringObject("/pkg/none.dat").Get(), StringObject("/pkg/a.dat").Get(), TRUE)));
  EXPECT_EQ(Contents(lib_ + "/pkg/a.dat"), "library");
  // The temporary's own name is never a destination.
  EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/pkg/a.dat.~copy~").Get(), FALSE),
            HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  EXPECT_TRUE(LeftOvers(lib_ + "/pkg").empty());
}

// ---- The digest of a copy --------------------------------------------------------------

struct DigestRow {
  const char* name;
  size_t size;
  DWORD bufferSize;  // 0: not set
};

class ParentFilesDigest : public ParentFilesTest, public ::testing::WithParamInterface<DigestRow> {};

// The digest is of the bytes written, whether the file takes one read or
// many (more than the pieces digested behind the copy, and more than the
// span after which a long copy is flushed as it goes).
TEST_P(ParentFilesDigest, IsTheMd5OfTheBytesWritten) {
  const DigestRow& row = GetParam();
  SetBufferSize(row.bufferSize ? &row.bufferSize : nullptr);
  auto sync = OpenWithCountingParent();
  const std::string content = Bytes(row.size);
  PutParentFile("/pkg/d.dat", content);
  CopiedDigest digest;
  ASSERT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/d.dat").Get(), StringObject("/pkg/d.dat").Get(), TRUE,
                                    &digest),
            S_OK);
  EXPECT_EQ(Contents(lib_ + "/pkg/d.dat"), content);
  // Checked first, because md5 means something only when known is set.
  ASSERT_TRUE(digest.known);
  BYTE expected[16];
  Md5Bytes(content, expected);
  EXPECT_EQ(std::memcmp(digest.md5, expected, 16), 0);
  const ULONG piece = row.bufferSize ? row.bufferSize : 65536;
  // The + 1 also holds at the edges: an empty file takes one read that gives nothing, and a file
  // of exactly 65536 bytes takes a second one to find the end. 65535 bytes need just one, since
  // that read is already short.
  EXPECT_EQ(counts_.readSizes.size(), row.size / piece + 1);
  for (ULONG size : counts_.readSizes) EXPECT_EQ(size, piece);
  EXPECT_TRUE(LeftOvers(lib_ + "/pkg").empty());
}

// The sizes sit on both sides of one full piece and then go far beyond it: 40 * 65536 + 123 bytes
// take 41 reads, and 17 MB + 5 bytes take 273.
INSTANTIATE_TEST_SUITE_P(Table, ParentFilesDigest,
                         ::testing::Values(DigestRow{"Empty", 0, 0}, DigestRow{"OneByte", 1, 0},
                                           DigestRow{"OneReadShort", 65535, 0}, DigestRow{"OneFullRead", 65536, 0},
                                           DigestRow{"TwoReads", 65537, 0},
                                           DigestRow{"ManySmallReads", 150000, 4096},
                                           DigestRow{"RingWrapsAround", 40 * 65536 + 123, 0},
                                           DigestRow{"FlushedAsItGoes", (size_t(17) << 20) + 5, 0}),
                         [](const ::testing::TestParamInfo<DigestRow>& info) { return std::string(info.param.name); });

TEST_F(ParentFilesTest, AFailedCopyHasNoDigest) {
  auto sync = OpenWithCountingParent();
  PutParentFile("/pkg/a.dat", Bytes(10 * 65536));
  // A complete copy would take 11 reads, so these fail at the first, at the second and in the
  // middle of the file.
  for (const int failAt : {1, 2, 6}) {
    // Without the reset the reads of the previous round would count towards failAt, and the wrong
    // read would fail or none at all.
    counts_ = Counts{};
    counts_.failReadAt = failAt;
    CopiedDigest digest;
    // Preset to true so that the check below proves that the copy itself clears it.
    digest.known = true;
    EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/pkg/a.dat").Get(), TRUE,
                                      &digest),
              VFS_E_READ)
        << failAt;
    EXPECT_FALSE(digest.known) << failAt;
    EXPECT_EQ(Contents(lib_ + "/pkg/a.dat"), "library") << failAt;
    EXPECT_TRUE(LeftOvers(lib_ + "/pkg").empty()) << failAt;
  }
}

// A copy that leaves its folders to a callback calls it, and opens the
// destination again, only when the destination cannot be created; the
// records of the first try are gone.
TEST_F(ParentFilesTest, FoldersAreMadeOnlyWhenTheDestinationCannotBeCreated) {
  auto sync = OpenWithCountingParent();
  PutParentFile("/pkg/a.dat", "parent's bytes");
  int made = 0;
  // Counts its calls and makes the one folder the first two copies need; /none is left out on
  // purpose.
  const auto make = [&] {
    ++made;
    std::filesystem::create_directories(lib_ + "/fresh/deep");
  };
  ClearRecords();
  CopiedDigest digest;
  EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/fresh/deep/a.dat").Get(), TRUE,
                                    &digest, make),
            S_OK);
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(digest.known);
  EXPECT_EQ(Contents(lib_ + "/fresh/deep/a.dat"), "parent's bytes");
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
  // Just the destination is tried twice; the source stays open across the call to the callback.
  EXPECT_EQ(counts_.opens, 1);  // the source is opened once
  // The folder is there: no call.
  EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/fresh/deep/b.dat").Get(), TRUE,
                                    &digest, make),
            S_OK);
  EXPECT_EQ(made, 1);
  // A folder the callback does not make fails the copy with the records of
  // the second try alone.
  ClearRecords();
  // This callback returns without making the folder, so the second try fails in the same way as
  // the first.
  EXPECT_TRUE(FAILED(sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/none/a.dat").Get(),
                                             TRUE, &digest, [&] { ++made; })));
  EXPECT_EQ(made, 2);
  const ULONG records = EngineErrorStack().GetCount();
  ClearRecords();
  // The same copy without a callback has a single try, and its record count is the measure. An
  // equal count means that the first try's records were removed before the second.
  EXPECT_TRUE(
      FAILED(sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/none/a.dat").Get(), TRUE)));
  EXPECT_EQ(EngineErrorStack().GetCount(), records);
  // A copy that failed after its first read keeps its records and makes no
  // folder.
  counts_ = Counts{};
  // The assignment before it matters, since the earlier copies have already recorded reads and the
  // first read of this copy would not be number 1.
  counts_.failReadAt = 1;
  ClearRecords();
  EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/fresh/deep/c.dat").Get(), TRUE,
                                    &digest, make),
            VFS_E_READ);
  // The destination could be created here, so a failed read is no reason to call the callback.
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(digest.known);
}

// ---- VerifyLibraryFile -----------------------------------------------------------------

class ParentFilesVerify : public ParentFilesTest {
 protected:
  void SetUp() override {
    ParentFilesTest::SetUp();
    BuildAll();
    sync_ = NewSync();
    ASSERT_EQ(OpenLib(sync_.Get(), FALSE), S_OK);
    // Put in after the library is opened, so opening is not counted, and without web support,
    // which a library does not need here.
    library_ = ComPtr<CCountingVFS>::Adopt(new CCountingVFS(lib_, &counts_, false));
    ASSERT_EQ(library_->Connect(), S_OK);
    sync_->SetLibraryFilesForTesting(library_.Get());
    // A new index file has no checksum. Tests that need one call SetChecksumOf first.
    ASSERT_EQ(sync_->LibraryIndex()->CreateFile(IID_IIndexFile, file_.PutVoid()), S_OK);
  }
  void SetChecksumOf(const std::string& bytes) {
    BYTE digest[16];
    Md5Bytes(bytes, digest);
    ASSERT_EQ(file_->SetChecksum(digest), S_OK);
  }
  HRESULT Verify(const std::string& location) {
    return sync_->VerifyLibraryFile(StringObject(location).Get(), file_.Get());
  }
  // These members are destroyed before counts_, which belongs to the base class and which library_
  // points to.
  ComPtr<CSyncMCIDDB> sync_;
  ComPtr<CCountingVFS> library_;
  ComPtr<IIndexFile> file_;
};

TEST_F(ParentFilesVerify, AnUnsetChecksumVerifiesWithoutReading) {
  EXPECT_EQ(Verify("/pkg/a.dat"), S_OK);
  EXPECT_TRUE(counts_.readSizes.empty());
  // A missing file is found even when there is no checksum to compare. S_FALSE is a success code,
  // so a caller that tests with SUCCEEDED alone would take the file for present and good.
  EXPECT_EQ(Verify("/pkg/missing.dat"), S_FALSE);
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);  // the failed open's records are dropped
  EXPECT_EQ(sync_->VerifyLibraryFile(StringObject("/pkg/a.dat").Get(), nullptr), E_INVALIDARG);
}

TEST_F(ParentFilesVerify, ChecksumsCompareInPiecesOf4096Bytes) {
  const std::string content = Bytes(10000);
  std::ofstream(lib_ + "/pkg/big.dat", std::ios::binary) << content;
  SetChecksumOf(content);
  EXPECT_EQ(Verify("/pkg/big.dat"), S_OK);
  for (ULONG size : counts_.readSizes) EXPECT_EQ(size, 4096u);
  // 4096 + 4096 + 1808 = 10000, and the short third read ends the file.
  EXPECT_EQ(counts_.readSizes.size(), 3u);
  EXPECT_EQ(Verify("/pkg/missing.dat"), S_FALSE);
  // The first byte, both sides of the border between two pieces, and the last byte of the short
  // final piece.
  for (size_t at : {size_t(0), size_t(4095), size_t(4096), size_t(9999)}) {
    std::string changed = content;
    changed[at] = char(changed[at] ^ 1);
    std::ofstream(lib_ + "/pkg/big.dat", std::ios::binary | std::ios::trunc) << changed;
    EXPECT_EQ(Verify("/pkg/big.dat"), SYNC_S_CHECKSUM_DIFFERS) << at;
  }
  // The file now ends exactly on a piece border and every byte left is right, so the difference
  // shows only because the digest covers the whole content.
  std::ofstream(lib_ + "/pkg/big.dat", std::ios::binary | std::ios::trunc) << content.substr(0, 8192);
  EXPECT_EQ(Verify("/pkg/big.dat"), SYNC_S_CHECKSUM_DIFFERS);
  std::ofstream(lib_ + "/pkg/empty.dat", std::ios::binary) << "";
  // The MD5 of no bytes is still a checksum that is set, unlike the unset state tested above.
  SetChecksumOf("");
  EXPECT_EQ(Verify("/pkg/empty.dat"), S_OK);
}

TEST_F(ParentFilesVerify, AKnownDigestComparesWithTheChecksumWithoutReading) {
  const std::string content = Bytes(10000);
  BYTE digest[16];
  Md5Bytes(content, digest);
  EXPECT_EQ(sync_->CompareWithChecksum(file_.Get(), digest), S_OK);  // no checksum
  SetChecksumOf(content);
  EXPECT_EQ(sync_->CompareWithChecksum(file_.Get(), digest), S_OK);
  // The first, a middle and the last byte, so a comparison that stops early would be caught.
  for (int at : {0, 7, 15}) {
    BYTE changed[16];
    std::memcpy(changed, digest, 16);
    changed[at] ^= 0x80;
    EXPECT_EQ(sync_->CompareWithChecksum(file_.Get(), changed), SYNC_S_CHECKSUM_DIFFERS) << at;
  }
  EXPECT_TRUE(counts_.readSizes.empty());
  // The caller already has the digest, so the library file is not even opened.
  EXPECT_EQ(counts_.opens, 0);
  EXPECT_EQ(sync_->CompareWithChecksum(nullptr, digest), E_INVALIDARG);
  EXPECT_EQ(sync_->CompareWithChecksum(file_.Get(), nullptr), E_INVALIDARG);
}

TEST_F(ParentFilesVerify, AFailedReadIsReturned) {
  const std::string content = Bytes(10000);
  std::ofstream(lib_ + "/pkg/big.dat", std::ios::binary) << content;
  SetChecksumOf(content);
  // The file takes three reads. The error must come back as it is and not as a checksum
  // difference, which would say something about the content.
  counts_.failReadAt = 2;
  EXPECT_EQ(Verify("/pkg/big.dat"), VFS_E_READ);
}

}  // namespace

namespace {

// A library on a drive path: the copy's rename goes through the path layer.
TEST_F(ParentFilesTest, ACopyIntoALibraryOnADrivePathReplacesTheFile) {
  ComputerTableRead(ComputerTable::Drives);  // C: is <root>/drives/c
  // The same folder as the native file system sees it. The checks below use this path, while the
  // library is addressed by its drive path.
  const std::string native = Root() + "/drives/c/Lib";
  lib_ = "C:\\Lib";
  // BuildAll is not used, because the library must be built at the drive path set above.
  BuildParents();
  LibraryPlan plan = PackageLibrary(kLibraryPackage, "library");
  // Kind 2 is a parent given by a path, as in the table of parent settings below.
  plan.parents = {{2, parent_}};
  ASSERT_EQ(BuildLibrary(lib_, plan), S_OK);
  ASSERT_EQ(Contents(native + "/pkg/a.dat"), "library");
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
  ASSERT_TRUE(HasPackage(sync->ParentIndex(), kParentPackage));
  EXPECT_EQ(sync->CopyFileToLibrary(StringObject("/pkg/a.dat").Get(), StringObject("/pkg/a.dat").Get(), TRUE), S_OK);
  EXPECT_EQ(Contents(native + "/pkg/a.dat"), "parent");
  EXPECT_TRUE(LeftOvers(native + "/pkg").empty());
  EXPECT_TRUE(std::filesystem::exists(native + "/index/cache1.dat"));
}

}  // namespace

namespace {

TEST_F(ParentFilesTest, ParentSettingsGiveAFileSystemOnlyForAPathOrAWebsite) {
  BuildParents();
  struct Row {
    const char* name;
    int kind;  // -1: no kind stored
    bool path;
    // S_FALSE can serve as the marker for any failure because it is itself a success code and so
    // never a failure to expect.
    HRESULT result;  // S_FALSE: any failure
  };
  const Row rows[] = {
      {"path", 2, true, S_OK},
      {"no kind", -1, true, S_FALSE},
      {"kind 0", 0, true, MakeHr(0x80040203u)},
      {"product CD", 1, true, MakeHr(0x80040203u)},
      {"website without its address (key 3)", 3, true, S_FALSE},
      {"unknown kind", 9, true, MakeHr(0x80040203u)},
      {"path kind without a path", 2, false, S_FALSE},
  };
  auto sync = NewSync();
  for (const Row& row : rows) {
    ComPtr<IWHSNode> settings;
    ASSERT_EQ(CreateLocalInstance(CLSID_CHSNode, IID_IWHSNode, settings.PutVoid()), S_OK);
    // The kind is one byte under key 1. With -1 the key stays absent, which is a different case
    // from a stored 0.
    if (row.kind >= 0) {
      ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU08(BYTE(row.kind)), {1}), S_OK);
    }
    if (row.path) {
      ASSERT_EQ(SetMBCSStringAt(settings.Get(), 2, CMBCSString(parent_.c_str())), S_OK);
    }
    ComPtr<IRVFS> vfs;
    const HRESULT hr = sync->ConnectParent(settings.Get(), IID_IRVFS, vfs.PutVoid());
    if (row.result == S_FALSE) {
      EXPECT_TRUE(FAILED(hr)) << row.name;
    } else {
      EXPECT_EQ(hr, row.result) << row.name;
    }
    // A failed connection must leave the output null, so callers can test either the result or the
    // pointer.
    EXPECT_EQ(vfs.Get() != nullptr, SUCCEEDED(hr)) << row.name;
    if (vfs) {
      ComPtr<IWebParent> web;
      EXPECT_EQ(vfs->QueryInterface(IID_IWebParent, web.PutVoid()), E_NOINTERFACE);
      // A null output makes this a test that the file can be opened, which shows that the file
      // system is connected to the right root.
      EXPECT_EQ(vfs->OpenRead(IID_IUnknown, StringObject("/pkg/a.dat").Get(), IID_IRVFSFile, nullptr), S_OK);
    }
  }
}

}  // namespace
