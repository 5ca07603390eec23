// The package downloads: the prepare, copy and verify passes against a
// parent made by the fixture builder, the report of updated packages, the
// refused locations and the download windows.
#include "engine/tests/updatetest.h"
#include "libfiles/httpvfs.h"
#include "libfiles/localvfs.h"
#include "libfiles/tests/forwardingvfs.h"
#include "libfiles/webparent.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/util/md5.h"

#include <sys/stat.h>

#include <cstring>
#include <set>

using namespace updatetest;

namespace {

const std::string kPackage = Ids(0xE4, 1);
const std::string kOne = Ids(0xC4, 1);
const std::string kTwo = Ids(0xC4, 2);

TestFile Unlocated(const std::string& id, const std::string& location, const std::string& content) {
  TestFile file = File(id, "", content);
  file.name = LastName(location);
  file.present = false;
  return file;
}

struct Seen {
  DWORD event;
  HRESULT hr;
  DWORD type;
  std::vector<std::string> inserts;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& p) {
  out << std::hex << "{0x" << p.event << ", 0x" << uint32_t(p.hr) << std::dec << ", type " << p.type;
  for (const std::string& insert : p.inserts) out << ", \"" << insert << "\"";
  return out << "}";
}

std::vector<Seen> AllRecords() {
  std::vector<Seen> records;
  for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i) {
    const ErrorRecord& r = EngineErrorStack().GetAt(i);
    records.push_back({r.messageId, r.hr, r.type, r.inserts});
  }
  return records;
}

class Download : public UpdateTest {
 protected:
  // Opened with the parent, without a merge: the library's own index.
  ComPtr<CSyncMCIDDB> Open() {
    sync_ = OpenWithParent();
    ClearRecords();
    return sync_;
  }
  IMCIndex* Index() const { return sync_->LibraryIndex(); }
  ComPtr<IPackage> PackageOf(const std::string& id) const {
    ComPtr<IPackage> package;
    const GUID guid = IdOf(id);
    EXPECT_EQ(Index()->FindObject(&guid, IID_IPackage, package.PutVoid()), S_OK);
    return package;
  }
  ComPtr<CSyncMCIDDB> sync_;
};

// The library's file system, counting the files opened whole for reading
// and its flushes.
class CCountingLibrary final : public CForwardingVFS {
 public:
  explicit CCountingLibrary(IWVFS* inner) : CForwardingVFS(ComPtr<IWVFS>(inner)) {}
  HRESULT OpenRead(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    const HRESULT hr = inner_->OpenRead(li, l, riid, out);
    std::string text;
    if (out && hr == S_OK && SUCCEEDED(LocatorTextOf(l, &text))) ++opened[text];
    return hr;
  }
  HRESULT FlushFileSystem() override {
    ++flushes;
    return CForwardingVFS::FlushFileSystem();
  }

  std::map<std::string, int> opened;
  int flushes = 0;
};

// The verify pass judges a file this download copied by the digest of the
// bytes the copy wrote, and reads only the files it did not copy; the
// copies reach the disk in one flush before it.
TEST_F(Download, TheVerifyPassReadsOnlyTheFilesItDidNotCopy) {
  BuildParentOf({Package(kPackage, "Scanner", {File(kOne, "/s/one.bin", "first file"),
                                               File(kTwo, "/s/two.bin", "second file")})});
  BuildLibraryOf({Package(kPackage, "Scanner",
                          {Unlocated(kOne, "/s/one.bin", "first file"), File(kTwo, "/s/two.bin", "second file")})});
  Open();
  // Present but not taken for in library: looked at and verified by reading.
  ASSERT_EQ(FileOf(Index(), kTwo)->SetInLibrary(FALSE), S_OK);
  sync_->SetChanged();
  auto library = ComPtr<CCountingLibrary>::Adopt(new CCountingLibrary(sync_->LibraryFiles()));
  sync_->SetLibraryFilesForTesting(library.Get());
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  EXPECT_TRUE(LibFileIs("/s/one.bin", "first file"));
  EXPECT_TRUE(InLibrary(Index(), kOne));
  EXPECT_TRUE(InLibrary(Index(), kTwo));
  EXPECT_EQ(library->opened["/s/one.bin"], 0);
  // Judged by the copy pass's look and read again by the verify pass.
  EXPECT_EQ(library->opened["/s/two.bin"], 2);
  EXPECT_EQ(library->flushes, 1);
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), 1);
  EXPECT_EQ(Events(EV_CHECKSUM_ERROR), 0);
}

// The library's file system, counting every open for reading asked of it.
class COpenAttempts final : public CForwardingVFS {
 public:
  explicit COpenAttempts(IWVFS* inner) : CForwardingVFS(ComPtr<IWVFS>(inner)) {}
  HRESULT OpenRead(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    std::string text;
    if (out && SUCCEEDED(LocatorTextOf(l, &text))) ++asked[text];
    return inner_->OpenRead(li, l, riid, out);
  }
  std::map<std::string, int> asked;
};

// A file in a folder the copy pass has just made is known to be missing
// and is copied without a look at the disk; one the pass has already
// written there (under any way of writing its location) is looked at, and
// found.
class DownloadIntoNewFolder : public Download, public ::testing::WithParamInterface<const char*> {};

TEST_P(DownloadIntoNewFolder, LooksOnlyAtWhatThePassWroteThere) {
  const std::string kThree = Ids(0xC4, 3);
  const std::string again = GetParam();
  BuildParentOf({Package(kPackage, "Scanner",
                         {File(kOne, "/n/a.bin", "same bytes"), File(kTwo, "/n/b.bin", "other bytes"),
                          File(kThree, again, "same bytes")})});
  BuildLibraryOf({Package(kPackage, "Scanner",
                          {Unlocated(kOne, "/n/a.bin", "same bytes"), Unlocated(kTwo, "/n/b.bin", "other bytes"),
                           Unlocated(kThree, again, "same bytes")})});
  Open();
  auto library = ComPtr<COpenAttempts>::Adopt(new COpenAttempts(sync_->LibraryFiles()));
  sync_->SetLibraryFilesForTesting(library.Get());
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  EXPECT_TRUE(LibFileIs("/n/a.bin", "same bytes"));
  EXPECT_TRUE(LibFileIs("/n/b.bin", "other bytes"));
  for (const std::string& id : {kOne, kTwo, kThree}) EXPECT_TRUE(InLibrary(Index(), id)) << id;
  // The second file is known missing. The first file's look found no
  // folder; the third names the first's file: looked at too, found, never
  // copied (and judged by the digest of the first's copy).
  EXPECT_EQ(library->asked["/n/b.bin"], 0);
  const int looks = library->asked["/n/a.bin"] + (again == "/n/a.bin" ? 0 : library->asked[again]);
  EXPECT_EQ(looks, 2);
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), 2);
}

INSTANTIATE_TEST_SUITE_P(Locations, DownloadIntoNewFolder, ::testing::Values("/n/a.bin", "/N/A.BIN", "/n//a.bin"));

// A file of the parent that gives the MD5 of its content, as a body read
// ahead does: the digest of `claimed`.
class CDigestGivingFile final : public IRVFSFile, public IRVFSContentDigest, public CObjectBase {
 public:
  CDigestGivingFile(ComPtr<IRVFSFile> inner, const std::string& claimed) : inner_(std::move(inner)) {
    auto digest = ComPtr<IMd5Digest>::Adopt(new CMd5Digest);
    ULONG written = 0;
    EXPECT_EQ(digest->Init(), S_OK);
    EXPECT_EQ(digest->Update(reinterpret_cast<const BYTE*>(claimed.data()), ULONG(claimed.size())), S_OK);
    EXPECT_EQ(digest->Final(md5_, 16, &written), S_OK);
  }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRVFSFile, IRVFSContentDigest>(this, riid); }
  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override { return inner_->Read(buffer, count, read); }
  HRESULT Close() override { return inner_->Close(); }
  HRESULT GetContentMd5(BYTE* md5) override {
    std::memcpy(md5, md5_, sizeof md5_);
    return S_OK;
  }

 private:
  ComPtr<IRVFSFile> inner_;
  BYTE md5_[16] = {};
};

// A parent that reads ahead: it keeps the lists it is handed, and its
// files give a digest of their content, or of other bytes where `claims`
// says so.
class CReadAheadParent final : public CForwardingVFS, public IParentReadAhead {
 public:
  CReadAheadParent(const std::string& root, std::vector<std::vector<std::string>>* lists,
                   std::map<std::string, std::string> claims)
      : CForwardingVFS(ComPtr<IWVFS>::Adopt(new CLocalVFS(root.c_str()))), lists_(lists), claims_(std::move(claims)) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IParentReadAhead)) return static_cast<IParentReadAhead*>(this);
    return CForwardingVFS::FindInterface(riid);
  }
  HRESULT ReadAhead(const std::vector<std::string>& texts) override {
    lists_->push_back(texts);
    return texts.empty() ? S_FALSE : S_OK;
  }
  HRESULT OpenRead(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    ComPtr<IRVFSFile> file;
    std::string text;
    HRESULT hr = inner_->OpenRead(li, l, IID_IRVFSFile, file.PutVoid());
    if (FAILED(hr) || !out || FAILED(LocatorTextOf(l, &text))) return inner_->OpenRead(li, l, riid, out);
    const auto claim = claims_.find(text);
    if (claim == claims_.end()) return file->QueryInterface(riid, out);
    auto giving = ComPtr<CDigestGivingFile>::Adopt(new CDigestGivingFile(file, claim->second));
    return giving->QueryInterface(riid, out);
  }

 private:
  std::vector<std::vector<std::string>>* lists_;
  std::map<std::string, std::string> claims_;
};

// The copy pass hands a parent that reads ahead the files it is about to
// fetch, in its order, and ends the read-ahead after it; a copy from a
// file that gives its content's digest is judged by that digest.
TEST_F(Download, TheCopyPassTellsTheParentWhatItWillFetch) {
  const std::string kThree = Ids(0xC4, 3);
  BuildParentOf({Package(kPackage, "Scanner",
                         {File(kOne, "/s/one.bin", "first file"), File(kTwo, "/s/two.bin", "second file"),
                          File(kThree, "/s/three.bin", "third file")})});
  BuildLibraryOf({Package(kPackage, "Scanner",
                          {Unlocated(kOne, "/s/one.bin", "first file"), File(kTwo, "/s/two.bin", "second file"),
                           Unlocated(kThree, "/s/three.bin", "third file")})});
  std::vector<std::vector<std::string>> lists;
  sync_ = NewSync();
  const std::string root = parent_;
  sync_->SetParentConnectorForTesting([&lists, root](IUnknown*, REFIID riid, void** out) {
    auto vfs = ComPtr<CReadAheadParent>::Adopt(new CReadAheadParent(
        root, &lists, {{"/s/one.bin", "first file"}, {"/s/three.bin", "not the third file"}}));
    const HRESULT hr = vfs->Connect();
    return FAILED(hr) ? hr : vfs->QueryInterface(riid, out);
  });
  ASSERT_EQ(OpenLib(sync_.Get(), TRUE), S_OK);
  ClearRecords();
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  // two.bin is in the library already.
  EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{"/s/one.bin", "/s/three.bin"}, {}}));
  EXPECT_TRUE(LibFileIs("/s/one.bin", "first file"));
  EXPECT_TRUE(InLibrary(Index(), kOne));
  // The claimed digest is not the index's: the copy is taken for damaged.
  EXPECT_FALSE(InLibrary(Index(), kThree));
  EXPECT_EQ(Events(EV_CHECKSUM_ERROR), 1);
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), 2);
}

// Copies that a run stopped before its save left at their locations, not
// yet in the library: the pass finds them in place, so the parent is not
// asked for them ahead. A copy of the right size that the library check
// found damaged is fetched all the same, and read ahead with the others.
class DownloadReadAhead : public Download {
 protected:
  // The library opened with a parent that reads ahead, keeping the lists
  // it is handed in lists_.
  void OpenWithReadAhead() {
    sync_ = NewSync();
    const std::string root = parent_;
    auto* lists = &lists_;
    sync_->SetParentConnectorForTesting([lists, root](IUnknown*, REFIID riid, void** out) {
      auto vfs = ComPtr<CReadAheadParent>::Adopt(new CReadAheadParent(root, lists, {}));
      const HRESULT hr = vfs->Connect();
      return FAILED(hr) ? hr : vfs->QueryInterface(riid, out);
    });
    ASSERT_EQ(OpenLib(sync_.Get(), TRUE), S_OK);
    ClearRecords();
  }
  std::vector<std::vector<std::string>> lists_;
};

struct LeftInPlaceRow {
  const char* name;
  WORD level;
  bool checkFirst;
  std::vector<std::string> readAhead;
  int copied;
  bool fourRepaired;
};

class DownloadLeftInPlace : public DownloadReadAhead, public ::testing::WithParamInterface<LeftInPlaceRow> {};

TEST_P(DownloadLeftInPlace, IsNotReadAhead) {
  const LeftInPlaceRow& row = GetParam();
  const std::string kThree = Ids(0xC4, 3), kFour = Ids(0xC4, 4);
  const std::vector<TestFile> files = {File(kOne, "/s/one.bin", "first file"), File(kTwo, "/s/two.bin", "second file"),
                                       File(kThree, "/s/three.bin", "third file"),
                                       File(kFour, "/s/four.bin", "fourth file")};
  BuildParentOf({Package(kPackage, "Scanner", files)});
  std::vector<TestFile> missing = files;
  for (TestFile& file : missing) file.present = false;
  BuildLibraryOf({Package(kPackage, "Scanner", missing)});
  WriteLibFile("/s/one.bin", "first file");   // whole
  WriteLibFile("/s/three.bin", "third");      // torn short
  WriteLibFile("/s/four.bin", "FOURTH FILE");  // the right size, damaged
  OpenWithReadAhead();
  if (row.checkFirst) {
    ASSERT_EQ(sync_->CheckLibraryFiles(row.level), S_OK);
  }
  EXPECT_EQ(sync_->DownloadPackages(row.level), S_FALSE);
  EXPECT_EQ(lists_, (std::vector<std::vector<std::string>>{row.readAhead, {}}));
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), row.copied);
  for (const TestFile& file : files) {
    // Else the verify pass finds the damage, and the copy goes.
    const bool whole = file.id != kFour || row.fourRepaired;
    EXPECT_EQ(LibFileIs(file.location, file.content), whole) << file.location;
    EXPECT_EQ(InLibrary(Index(), file.id), whole) << file.location;
  }
  EXPECT_EQ(Events(EV_CHECKSUM_ERROR), row.fourRepaired ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, DownloadLeftInPlace,
    ::testing::Values(
        // At level 1 the damaged copy passes the copy pass by its size.
        LeftInPlaceRow{"BySize", 1, false, {"/s/two.bin", "/s/three.bin"}, 2, false},
        // At level 2 the pass's own look finds the damage: fetched, not ahead.
        LeftInPlaceRow{"ByChecksum", 2, false, {"/s/two.bin", "/s/three.bin"}, 3, true},
        LeftInPlaceRow{"AfterTheCheck", 2, true, {"/s/two.bin", "/s/three.bin", "/s/four.bin"}, 3, true}),
    [](const ::testing::TestParamInfo<LeftInPlaceRow>& info) { return std::string(info.param.name); });

// A copy left under a name spelled in another case is in place as the pass
// finds it, through the path layer: the read-ahead does not ask for it
// either.
TEST_F(DownloadReadAhead, ACopyLeftUnderAnotherCaseIsNotReadAhead) {
  const std::string kThree = Ids(0xC4, 3);
  const std::vector<TestFile> files = {File(kOne, "/s/one.bin", "first file"), File(kTwo, "/s/two.bin", "second file"),
                                       File(kThree, "/s/three.bin", "third file")};
  BuildParentOf({Package(kPackage, "Scanner", files)});
  std::vector<TestFile> missing = files;
  for (TestFile& file : missing) file.present = false;
  BuildLibraryOf({Package(kPackage, "Scanner", missing)});
  WriteLibFile("/s/TWO.BIN", "second file");
  OpenWithReadAhead();
  EXPECT_EQ(sync_->DownloadPackages(1), S_FALSE);
  EXPECT_EQ(lists_, (std::vector<std::vector<std::string>>{{"/s/one.bin", "/s/three.bin"}, {}}));
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), 2);
  for (const TestFile& file : files) EXPECT_TRUE(InLibrary(Index(), file.id)) << file.location;
  EXPECT_EQ(Contents(lib_ + "/s/TWO.BIN"), "second file");
}

class DownloadNewFile : public Download, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadNewFile, IsLocatedCopiedReportedAndMarked) {
  const bool latest = GetParam();
  TestPackage parent = Package(kPackage, "Scanner", {File(kOne, "/s/one.bin", "first file")});
  parent.latest = latest;
  BuildParentOf({parent});
  TestPackage library = Package(kPackage, "Scanner", {Unlocated(kOne, "/s/one.bin", "first file")});
  library.latest = latest;
  BuildLibraryOf({library});
  Open();
  ASSERT_EQ(LocationText(Index(), kOne), "<none>");
  ASSERT_NE(PackageOf(kPackage)->IsComplete(), S_OK);

  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  EXPECT_EQ(LocationText(Index(), kOne), "/s/one.bin");
  EXPECT_TRUE(LibFileIs("/s/one.bin", "first file"));
  EXPECT_TRUE(InLibrary(Index(), kOne));
  EXPECT_EQ(PackageOf(kPackage)->IsComplete(), S_OK);
  EXPECT_TRUE(sync_->IsChanged());
  const DWORD heading = latest ? EV_PACKAGE_LATEST_UPDATED : EV_PACKAGE_UPDATED;
  EXPECT_EQ(AllRecords(), (std::vector<Seen>{{EV_PARENT_FILE_COPIED, S_OK, 4, {"/s/one.bin", "one.bin"}},
                                              {heading, S_OK, 6, {"Scanner", "4.5"}},
                                              {EV_PACKAGE_FILE, S_OK, 6, {"one.bin"}}}));
  // What the verify pass marked is saved by the caller's Commit.
  ASSERT_EQ(sync_->Commit(), S_OK);
  auto again = NewSync();
  ASSERT_EQ(OpenLib(again.Get(), FALSE), S_OK);
  EXPECT_TRUE(InLibrary(again->LibraryIndex(), kOne));
}

INSTANTIATE_TEST_SUITE_P(Heading, DownloadNewFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Latest" : "Plain"; });

TEST_F(Download, NothingToDoCopiesNothingAndReportsNothing) {
  const TestPackage package = Package(kPackage, "Scanner", {File(kOne, "/s/one.bin", "first file")});
  BuildParentOf({package});
  BuildLibraryOf({package});
  Open();
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  EXPECT_EQ(TypeCount(6), 0);
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), 0);
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
  EXPECT_EQ(PackageOf(kPackage)->IsComplete(), S_OK);
}

TEST_F(Download, AChecksumMismatchAfterTheCopyLeavesTheFileOut) {
  BuildParentOf({Package(kPackage, "Scanner", {File(kOne, "/s/one.bin", "parent's content")})});
  TestFile expected = File(kOne, "/s/one.bin", "library's idea");
  expected.present = false;
  BuildLibraryOf({Package(kPackage, "Scanner", {expected})});
  Open();
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  // The damaged copy is gone, so that the next download fetches it again.
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/s/one.bin"));
  EXPECT_FALSE(InLibrary(Index(), kOne));
  EXPECT_NE(PackageOf(kPackage)->IsComplete(), S_OK);
  ASSERT_EQ(Records(EV_CHECKSUM_ERROR, S_FALSE), 1);
  EXPECT_EQ(Record(EV_CHECKSUM_ERROR)->type, 1u);
  EXPECT_EQ(Record(EV_CHECKSUM_ERROR)->inserts, std::vector<std::string>{"one.bin"});
}

// A located file for which the parent's index has no entry ends the copy
// pass with the look-up's failure: nothing after it is copied or verified,
// and the download reports the failure.
TEST_F(Download, ALocatedFileTheParentDoesNotListEndsTheCopyPass) {
  BuildParentOf({Package(kPackage, "Scanner", {File(kTwo, "/s/two.bin", "second file")})});
  TestFile unknown = File(kOne, "/s/unknown.bin", "not at the parent");
  unknown.present = false;
  TestFile known = File(kTwo, "/s/two.bin", "second file");
  known.present = false;
  BuildLibraryOf({Package(kPackage, "Scanner", {unknown, known})});
  Open();
  // The unknown file comes first.
  ComPtr<IIndexFileEnum> files;
  ASSERT_EQ(Index()->EnumFiles(IID_IIndexFileEnum, files.PutVoid()), S_OK);
  ComPtr<IIndexFile> first;
  ASSERT_EQ(files->NextTyped(1, first.Put(), nullptr), S_OK);
  EXPECT_TRUE(IsEqualGUID(*[&] {
    const GUID* id = nullptr;
    first->GetMCIDID(&id);
    return id;
  }(), IdOf(kOne)));

  EXPECT_EQ(sync_->DownloadPackages(2), HS_E_ABSENT);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/s/two.bin"));
  EXPECT_FALSE(InLibrary(Index(), kTwo));
  EXPECT_FALSE(InLibrary(Index(), kOne));
  EXPECT_EQ(Events(EV_PARENT_COPY_FAILED), 0);
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), 0);
}

// A file without an identifier is never found at the parent, so the
// prepare pass cannot give it a location and the download fails; the
// failure's record names the file: where the parent keeps the one file of
// that name without an identifier, else the name alone.
TEST_F(Download, AFileWithoutAnIdentifierFailsTheDownloadNamingIt) {
  for (const bool twoOfThatName : {false, true}) {
    SCOPED_TRACE(twoOfThatName);
    TearDown();
    SetUp();
    std::vector<TestFile> parents = {File(kOne, "/s/one.bin", "first file"), File("", "/s/notes.txt", "notes")};
    if (twoOfThatName) parents.push_back(File("", "/t/notes.txt", "other notes"));
    BuildParentOf({Package(kPackage, "Scanner", parents)});
    BuildLibraryOf({Package(kPackage, "Scanner",
                            {Unlocated(kOne, "/s/one.bin", "first file"), Unlocated("", "/s/notes.txt", "notes")})});
    Open();
    EXPECT_EQ(sync_->DownloadPackages(2), HS_E_ABSENT);
    const std::string where = twoOfThatName ? "notes.txt" : "/s/notes.txt";
    EXPECT_EQ(AllRecords(), (std::vector<Seen>{{EV_PARENT_COPY_FAILED, HS_E_ABSENT, 1, {where, "notes.txt"}}}));
  }
}

// One update of a library whose check level is 2: a library file of the
// right size with one byte changed is found by the check and copied again.
TEST_F(Download, TheStoredLevelRepairsADamagedFileInOneUpdate) {
  const TestPackage package = Package(kPackage, "Scanner", {File(kOne, "/s/one.bin", "first file")});
  BuildParentOf({package});
  BuildLibraryOf({package});
  {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    ASSERT_EQ(SetNodePathValue(sync->LibraryRoot(), HSSetU16(2), {9}), S_OK);
    sync->SetChanged();
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  WriteLibFile("/s/one.bin", "first filE");
  auto sync = OpenWithParent();
  ASSERT_EQ(sync->UpdateFromParent(FALSE, 1), S_OK);
  ASSERT_EQ(sync->Commit(), S_OK);
  ASSERT_EQ(sync->Reload(), S_OK);
  ASSERT_EQ(sync->CheckLibraryFiles(3), S_OK);
  EXPECT_EQ(Events(EV_LIBRARY_FILE_CORRUPT), 1);
  EXPECT_EQ(sync->DownloadPackages(3), S_FALSE);
  EXPECT_EQ(Events(EV_PARENT_FILE_COPIED), 1);
  ASSERT_EQ(sync->Commit(), S_OK);
  EXPECT_TRUE(LibFileIs("/s/one.bin", "first file"));
  auto after = NewSync();
  ASSERT_EQ(OpenLib(after.Get(), FALSE), S_OK);
  EXPECT_TRUE(InLibrary(after->LibraryIndex(), kOne));
}

// ---- Refused locations and names -------------------------------------------------

struct RefusedRow {
  const char* name;
  const char* text;
  bool asName;  // the auto-deploy name, else the parent's location
};

class DownloadRefused : public Download, public ::testing::WithParamInterface<RefusedRow> {
 protected:
  void SetUp() override {
    Download::SetUp();
    // The library and its parent in a box of their own, which the test
    // lists before and after.
    box_ = Root() + "/box";
    lib_ = box_ + "/Lib";
    parent_ = box_ + "/P";
  }
  std::map<std::string, std::string> OutsideTheLibrary() const {
    std::map<std::string, std::string> tree = Tree(box_);
    std::erase_if(tree, [&](const auto& entry) { return entry.first.rfind(lib_ + "/", 0) == 0; });
    return tree;
  }
  std::string box_;
};

TEST_P(DownloadRefused, IsNeverUsedAndTheOtherFilesStillCome) {
  const RefusedRow& row = GetParam();
  TestFile refused = File(kOne, row.asName ? "/s/deploy.bin" : row.text, "deployed");
  refused.present = row.asName;
  refused.autoDeploy = row.asName;
  if (row.asName) refused.name = row.text;
  BuildParentOf({Package(kPackage, "Scanner", {refused, File(kTwo, "/s/two.bin", "second file")})});
  TestFile wanted = Unlocated(kOne, "/s/deploy.bin", "deployed");
  wanted.autoDeploy = row.asName;
  if (row.asName) wanted.name = row.text;
  BuildLibraryOf({Package(kPackage, "Scanner", {wanted, Unlocated(kTwo, "/s/two.bin", "second file")})});
  const auto before = OutsideTheLibrary();
  Open();

  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  ASSERT_EQ(Records(EV_PARENT_COPY_FAILED, LOCATION_E_INVALID_NAME), 1);
  const ErrorRecord* r = Record(EV_PARENT_COPY_FAILED);
  EXPECT_EQ(r->type, 2u);
  if (row.asName) {
    EXPECT_EQ(r->inserts, (std::vector<std::string>{"/s/deploy.bin", row.text}));
    // The file itself came; its second copy did not.
    EXPECT_TRUE(LibFileIs("/s/deploy.bin", "deployed"));
    EXPECT_TRUE(InLibrary(Index(), kOne));
    EXPECT_NE(FileOf(Index(), kOne)->GetFlag08(), S_OK);
  } else {
    EXPECT_EQ(r->inserts, (std::vector<std::string>{row.text, LastName(row.text)}));
    EXPECT_EQ(LocationText(Index(), kOne), "<none>");
  }
  EXPECT_TRUE(LibFileIs("/s/two.bin", "second file"));
  EXPECT_TRUE(InLibrary(Index(), kTwo));
  EXPECT_EQ(OutsideTheLibrary(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadRefused,
    ::testing::Values(RefusedRow{"UpLocation", "/../x", false}, RefusedRow{"BackslashUpLocation", "..\\x", false},
                      RefusedRow{"DriveLocation", "C:\\x", false},
                      RefusedRow{"UncLocation", "\\\\srv\\s\\x", false},
                      RefusedRow{"WildcardLocation", "/a/*.bin", false}, RefusedRow{"UpName", "/../x", true},
                      RefusedRow{"BackslashUpName", "..\\x", true}, RefusedRow{"DriveName", "C:\\x", true},
                      RefusedRow{"UncName", "\\\\srv\\s\\x", true}, RefusedRow{"WildcardName", "/a/*.bin", true}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

// ---- The library's own files ------------------------------------------------------

// The parent of the reserved-name table: its database is read as it lies,
// and once `routed` is set the files at the routed locations are read from
// the place the table gives, as a hostile parent would serve them.
class CRoutingParent final : public CForwardingVFS {
 public:
  CRoutingParent(const std::string& root, const std::map<std::string, std::string>* routes, const bool* routed)
      : CForwardingVFS(ComPtr<IWVFS>::Adopt(new CLocalVFS(root.c_str()))), routes_(routes), routed_(routed) {}
  HRESULT OpenRead(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    std::string text;
    const auto route = *routed_ && SUCCEEDED(LocatorTextOf(l, &text)) ? routes_->find(text) : routes_->end();
    if (route == routes_->end()) return inner_->OpenRead(li, l, riid, out);
    ComPtr<IUnknown> routed;
    const HRESULT hr = CreateLocator(route->second.c_str(), routed.Put());
    return FAILED(hr) ? hr : inner_->OpenRead(li, routed.Get(), riid, out);
  }

 private:
  const std::map<std::string, std::string>* routes_;
  const bool* routed_;
};

// What a file of the library is on disk: its inode and its bytes.
struct OnDisk {
  ino_t inode = 0;
  std::string bytes;
  bool operator==(const OnDisk&) const = default;
};

std::map<std::string, OnDisk> OwnFilesOf(const std::string& lib) {
  std::map<std::string, OnDisk> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(lib + "/index"))
    if (e.is_regular_file()) files[e.path().string()] = {};
  files[lib + "/mcid.lok"] = {};
  for (auto& [path, disk] : files) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) disk.inode = st.st_ino;
    std::ifstream in(path, std::ios::binary);
    disk.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Every name the library keeps for itself, in each spelling a parent could
// give: each generation number with both cases of its digits, the pointer
// files, the lock file and the index folder itself, with "/", "\" and
// doubled separators.
std::vector<std::string> ReservedLocations() {
  std::vector<std::string> names = {"/index/db.inf", "/index/db2.inf", "/mcid.lok", "/index"};
  for (unsigned n = 0; n <= 10; ++n) {
    char lower[32], upper[32];
    std::snprintf(lower, sizeof lower, "/index/%08x.db", n);
    std::snprintf(upper, sizeof upper, "/index/%08X.db", n);
    names.push_back(lower);
    if (std::strcmp(lower, upper) != 0) names.push_back(upper);
  }
  std::vector<std::string> spelled;
  for (const std::string& name : names) {
    std::string backslashes = name, doubled = "/";
    for (char& c : backslashes)
      if (c == '/') c = '\\';
    for (size_t i = 1; i < name.size(); ++i) doubled += name[i] == '/' ? "//" : name.substr(i, 1);
    spelled.insert(spelled.end(), {name, backslashes});
    if (doubled != name) spelled.push_back(doubled);
  }
  return spelled;
}

// A parent whose files name the library's own files: each is refused with
// the location record, nothing of the library's own is written, and once
// the parent is mended the next update brings every file.
TEST_F(Download, AParentsFilesNeverTakeTheLibrarysOwnNames) {
  const std::vector<std::string> reserved = ReservedLocations();
  std::vector<TestFile> hostile, wanted, mended;
  std::map<std::string, std::string> routes;
  for (size_t i = 0; i < reserved.size(); ++i) {
    const std::string id = Ids(0xC7, unsigned(i + 1)), content = "hostile bytes " + std::to_string(i);
    TestFile file = File(id, reserved[i], content);
    file.present = false;  // served from /hostile/, as the routes say
    file.name = "f" + std::to_string(i) + ".bin";
    hostile.push_back(file);
    wanted.push_back(Unlocated(id, "/f/" + file.name, content));
    mended.push_back(File(id, "/f/" + file.name, content));
    routes[reserved[i]] = "/hostile/" + file.name;
  }
  hostile.push_back(File(kTwo, "/s/two.bin", "second file"));
  wanted.push_back(Unlocated(kTwo, "/s/two.bin", "second file"));
  mended.push_back(File(kTwo, "/s/two.bin", "second file"));
  BuildParentOf({Package(kPackage, "Scanner", hostile)});
  std::filesystem::create_directories(parent_ + "/hostile");
  for (const TestFile& file : hostile) std::ofstream(parent_ + "/hostile/" + file.name, std::ios::binary) << file.content;
  {
    // The parent holds every file, as far as its index tells.
    auto parent = NewSync();
    ASSERT_EQ(parent->Open(nullptr, StringObject(parent_).Get(), nullptr, FALSE), S_OK);
    for (const TestFile& file : hostile) ASSERT_EQ(FileOf(parent->LibraryIndex(), file.id)->SetInLibrary(TRUE), S_OK);
    parent->SetChanged();
    ASSERT_EQ(parent->Commit(), S_OK);
  }
  BuildLibraryOf({Package(kPackage, "Scanner", wanted)});

  bool routed = false;
  sync_ = NewSync();
  const std::string root = parent_;
  sync_->SetParentConnectorForTesting([&](IUnknown*, REFIID riid, void** out) {
    auto vfs = ComPtr<CRoutingParent>::Adopt(new CRoutingParent(root, &routes, &routed));
    const HRESULT hr = vfs->Connect();
    return FAILED(hr) ? hr : vfs->QueryInterface(riid, out);
  });
  ASSERT_EQ(OpenLib(sync_.Get(), TRUE), S_OK);
  ASSERT_EQ(sync_->Commit(), S_OK);  // the parent's identity, kept
  ASSERT_EQ(OpenLib(sync_.Get(), TRUE), S_OK);
  ClearRecords();
  routed = true;
  const auto before = OwnFilesOf(lib_);
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  ASSERT_EQ(sync_->Commit(), S_OK);

  std::set<std::vector<std::string>> refused;
  for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i) {
    const ErrorRecord& r = EngineErrorStack().GetAt(i);
    if (r.messageId == EV_PARENT_COPY_FAILED && r.hr == LOCATION_E_INVALID_NAME && r.type == 2)
      refused.insert(r.inserts);
  }
  for (size_t i = 0; i < reserved.size(); ++i)
    EXPECT_TRUE(refused.count({reserved[i], hostile[i].name})) << reserved[i];
  EXPECT_EQ(refused.size(), reserved.size());
  // The library's own files: what was there keeps its inode and bytes, but
  // the pointers that the save rewrote; nothing the parent served is among
  // them, and both pointers name the generation the save wrote.
  const auto after = OwnFilesOf(lib_);
  for (const auto& [path, disk] : before) {
    if (path.ends_with("/db.inf") || path.ends_with("/db2.inf")) continue;
    ASSERT_TRUE(after.count(path)) << path;
    EXPECT_EQ(after.at(path), disk) << path;
  }
  for (const auto& [path, disk] : after)
    EXPECT_EQ(disk.bytes.find("hostile bytes"), std::string::npos) << path;
  auto library = ComPtr<IWVFS>::Adopt(new CLocalVFS(lib_.c_str()));
  ASSERT_EQ(library->Connect(), S_OK);
  const PointerFileState primary = ReadPointerFile(library.Get(), "/index/db.inf");
  const PointerFileState secondary = ReadPointerFile(library.Get(), "/index/db2.inf");
  EXPECT_TRUE(primary.valid && secondary.valid);
  EXPECT_EQ(primary.generation, secondary.generation);
  for (const TestFile& file : hostile) {
    if (file.id == kTwo) continue;
    EXPECT_EQ(LocationText(sync_->LibraryIndex(), file.id), "<none>") << file.location;
  }
  EXPECT_TRUE(LibFileIs("/s/two.bin", "second file"));

  // The parent mended: the next update gives every file its location.
  std::filesystem::remove_all(parent_);
  BuildParentOf({Package(kPackage, "Scanner", mended)});
  routed = false;
  ASSERT_EQ(OpenLib(sync_.Get(), TRUE), S_OK);
  ClearRecords();
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  ASSERT_EQ(sync_->Commit(), S_OK);
  EXPECT_EQ(Events(EV_PARENT_COPY_FAILED), 0);
  auto reopened = NewSync();
  ASSERT_EQ(OpenLib(reopened.Get(), FALSE), S_OK);
  for (const TestFile& file : mended) {
    EXPECT_TRUE(LibFileIs(file.location, file.content)) << file.location;
    EXPECT_TRUE(InLibrary(reopened->LibraryIndex(), file.id)) << file.location;
    EXPECT_EQ(LocationText(reopened->LibraryIndex(), file.id), file.location);
  }
}

// A location the library kept from before, that the check now refuses or
// that names no path below the library, is not kept: the entry goes on
// without one, so the next update from a mended parent gives it the
// parent's location, as to any file that lacks one.
class DownloadKeptLocation : public Download, public ::testing::WithParamInterface<std::string> {};

TEST_P(DownloadKeptLocation, IsDroppedAndAMendedParentsLocationTakesItsPlace) {
  const std::string kept = GetParam();
  BuildParentOf({Package(kPackage, "Scanner", {File(kOne, "/s/one.bin", "first file")})});
  BuildLibraryOf({Package(kPackage, "Scanner", {Unlocated(kOne, "/s/one.bin", "first file")})});
  {
    // What an update before the check left: the location, and the file
    // taken for copied.
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    auto file = FileOf(sync->LibraryIndex(), kOne);
    ASSERT_EQ(file->SetLocation(StringObject(kept).Get()), S_OK);
    ASSERT_EQ(file->SetInLibrary(TRUE), S_OK);
    sync->SetChanged();
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  for (int run = 1; run <= 2; ++run) {
    Open();
    EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
    ASSERT_EQ(sync_->Commit(), S_OK);
    // The kept location is reported once, by the run that drops it.
    EXPECT_EQ(Events(EV_PARENT_COPY_FAILED), run == 1 ? 1 : 0) << "run " << run;
    if (run == 1 && Record(EV_PARENT_COPY_FAILED)) {
      EXPECT_EQ(Record(EV_PARENT_COPY_FAILED)->inserts, (std::vector<std::string>{kept, "one.bin"}));
    }
  }
  auto after = NewSync();
  ASSERT_EQ(OpenLib(after.Get(), FALSE), S_OK);
  EXPECT_EQ(LocationText(after->LibraryIndex(), kOne), "/s/one.bin");
  EXPECT_TRUE(InLibrary(after->LibraryIndex(), kOne));
  EXPECT_TRUE(LibFileIs("/s/one.bin", "first file"));
  ComPtr<IPackage> package;
  const GUID id = IdOf(kPackage);
  ASSERT_EQ(after->LibraryIndex()->FindObject(&id, IID_IPackage, package.PutVoid()), S_OK);
  EXPECT_EQ(package->IsComplete(), S_OK);
}

// A parent's location that names no path below the library is never kept.
TEST_F(Download, AParentsLocationTooLongForTheLibraryIsNotKept) {
  const std::string tooLong = "/" + std::string(300, 'x');
  TestFile file = File(kOne, tooLong, "first file");
  file.present = false;
  file.name = "one.bin";
  BuildParentOf({Package(kPackage, "Scanner", {file})});
  BuildLibraryOf({Package(kPackage, "Scanner", {Unlocated(kOne, "/s/one.bin", "first file")})});
  Open();
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  EXPECT_EQ(Records(EV_PARENT_COPY_FAILED, MakeHr(0x80040401u)), 1);
  EXPECT_EQ(LocationText(Index(), kOne), "<none>");
}

// A parent's file longer than the size its index gives stops the copy
// with a failure of its own once it passes that size: nothing of it stays,
// and the other files still come.
TEST_F(Download, AParentFileLongerThanItsSizeIsRefusedAndLeavesNothing) {
  BuildParentOf({Package(kPackage, "Scanner",
                         {File(kOne, "/s/one.bin", "first file"), File(kTwo, "/s/two.bin", "second file")})});
  std::ofstream(parent_ + "/s/one.bin", std::ios::binary | std::ios::trunc) << std::string(300000, 'z');
  BuildLibraryOf({Package(kPackage, "Scanner",
                          {Unlocated(kOne, "/s/one.bin", "first file"), Unlocated(kTwo, "/s/two.bin", "second file")})});
  Open();
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  EXPECT_EQ(Records(EV_PARENT_COPY_FAILED, MakeHr(0x80040492u)), 1);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/s/one.bin"));
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/s/one.bin.~copy~"));
  EXPECT_FALSE(InLibrary(Index(), kOne));
  EXPECT_TRUE(LibFileIs("/s/two.bin", "second file"));
}

std::string KeptLocationName(const ::testing::TestParamInfo<std::string>& info) {
  static const char* const kNames[] = {"Of300Characters", "Of5200Characters", "AGeneration", "TheLockFile",
                                       "APointer"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Kept, DownloadKeptLocation,
                         ::testing::Values("/" + std::string(300, 'x'), "/" + std::string(5200, 'y'),
                                           "/index/00000009.db", "\\MCID.LOK", "/index//db.inf"),
                         KeptLocationName);

TEST_F(Download, AnAutoDeployFileGetsItsSecondCopyAndItsFlag) {
  TestFile deployed = File(kOne, "/s/deploy.bin", "deployed");
  deployed.autoDeploy = true;
  deployed.name = "setup.bin";
  BuildParentOf({Package(kPackage, "Scanner", {deployed})});
  TestFile wanted = Unlocated(kOne, "/s/deploy.bin", "deployed");
  wanted.autoDeploy = true;
  wanted.name = "setup.bin";
  BuildLibraryOf({Package(kPackage, "Scanner", {wanted})});
  Open();
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  EXPECT_TRUE(LibFileIs("/s/deploy.bin", "deployed"));
  EXPECT_TRUE(LibFileIs("/setup.bin", "deployed"));
  EXPECT_EQ(Records(EV_AUTODEPLOY_COPIED, S_OK), 1);
  EXPECT_EQ(Record(EV_AUTODEPLOY_COPIED)->type, 4u);
  EXPECT_EQ(FileOf(Index(), kOne)->GetFlag08(), S_OK);
}

// ---- Download windows ------------------------------------------------------------

constexpr DWORD kNone = 0xFFFFFFFFu;
constexpr DWORD kHour = 3600;
constexpr DWORD kStart = 1012557600;  // 1 February 2002 10:00 UTC
constexpr DWORD kEnd = kStart + 2 * kHour;

struct WindowRow {
  const char* name;
  DWORD now;
  DWORD start, end;
  DWORD state, scheduled, windowNumber, downloadTime;
  uint32_t draw;
  bool prepare, write;
  DWORD lowest, highest;  // the download time afterwards
  DWORD stateAfter, scheduledAfter;
};

class DownloadWindowTable : public ::testing::TestWithParam<WindowRow> {};

TEST_P(DownloadWindowTable, DecidesAndWrites) {
  const WindowRow& row = GetParam();
  DownloadWindow window;
  window.start = row.start;
  window.end = row.end;
  window.state = row.state;
  window.scheduledWindow = row.scheduled;
  window.windowNumber = row.windowNumber;
  window.downloadTime = row.downloadTime;
  window.spare = 77;
  uint32_t seed = 0;
  const WindowDecision decision = DecideDownloadWindow(&window, row.now, [&](uint32_t s) {
    seed = s;
    return row.draw;
  });
  EXPECT_EQ(decision.prepare, row.prepare);
  EXPECT_EQ(decision.write, row.write);
  EXPECT_GE(window.downloadTime, row.lowest);
  EXPECT_LE(window.downloadTime, row.highest);
  EXPECT_EQ(window.state, row.stateAfter);
  EXPECT_EQ(window.scheduledWindow, row.scheduledAfter);
  EXPECT_EQ(window.spare, 77u);
  if (seed) {
    EXPECT_EQ(seed, row.now);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadWindowTable,
    ::testing::Values(
        // No window, or a state other than 0 and 1: prepared at once, nothing written.
        WindowRow{"NoWindow", kStart, 0, 0, 1, kNone, kNone, 0, 0, true, false, 0, 0, 1, kNone},
        WindowRow{"Prepared", kStart, kStart, kEnd, 2, 5, 5, 1, 0, true, false, 1, 1, 2, 5},
        WindowRow{"NotStored", kStart, kStart, kEnd, kNone, kNone, 5, 0, 0, true, false, 0, 0, kNone, kNone},
        // A run at 09:00 against 10:00-12:00: a time inside the window.
        WindowRow{"NineOClockLow", kStart - kHour, kStart, kEnd, 1, kNone, 5, 0, 0, false, true, kStart, kStart, 1, 5},
        WindowRow{"NineOClockHigh", kStart - kHour, kStart, kEnd, 1, kNone, 5, 0, 32767, false, true, kEnd, kEnd, 1,
                  5},
        WindowRow{"NineOClockMiddle", kStart - kHour, kStart, kEnd, 0, kNone, 5, 0, 16384, false, true,
                  kStart + kHour, kStart + kHour + 1, 1, 5},
        // A time chosen for this window stays until it has come.
        WindowRow{"Waiting", kStart + 10, kStart, kEnd, 1, 5, 5, kStart + kHour, 0, false, true, kStart + kHour,
                  kStart + kHour, 1, 5},
        WindowRow{"TimeHasCome", kStart + kHour + 1, kStart, kEnd, 1, 5, 5, kStart + kHour, 0, true, true, 1, 1, 2,
                  5},
        WindowRow{"WindowOver", kEnd + 1, kStart, kEnd, 0, kNone, 5, 0, 0, true, true, 1, 1, 2, 5},
        // A new window number: a new time.
        WindowRow{"NewWindow", kStart - kHour, kStart, kEnd, 1, 4, 5, kStart + kHour, 0, false, true, kStart, kStart,
                  1, 5},
        // Inside the window the earliest time is a minute from now.
        WindowRow{"LateStart", kStart + 30 * 60, kStart, kEnd, 1, kNone, 6, 0, 0, false, true, kStart + 31 * 60,
                  kStart + 31 * 60, 1, 6},
        // Less than a minute left: the window's end.
        WindowRow{"LastMinute", kEnd - 30, kStart, kEnd, 1, kNone, 5, 0, 12345, false, true, kEnd, kEnd, 1, 5}),
    [](const ::testing::TestParamInfo<WindowRow>& info) { return std::string(info.param.name); });

TEST(DownloadWindowRandom, IsTheRunTimeGeneratorOfTheThread) {
  // Seeded with 1, the generator gives 41, then 18467.
  EXPECT_EQ(RunTimeRandomDraw(1), 18467u);
  for (uint32_t seed : {0u, 7u, 1012557600u, 0xFFFFFFFFu}) EXPECT_LE(RunTimeRandomDraw(seed), 32767u) << seed;
  EXPECT_EQ(RunTimeRandomDraw(1), 18467u);
}

// A package the library does not subscribe to, with a window from 10:00 to
// 12:00: a run at 09:00 chooses a time and prepares nothing, a run after
// that time prepares it.
TEST_F(Download, AnUnsubscribedPackageWaitsForItsWindow) {
  const std::string windowPdl = R"(
window = new Attribute().SetMCIDID({A4000001-0000-4000-8000-000000000001})
    .SetDescription("01/02/2002:10:00-01/02/2002:12:00").SetRolloutNumber(5);
state = new Attribute().SetMCIDID({A4000002-0000-4000-8000-000000000002}).SetDescription("").SetRolloutNumber(1);
windows = new AttributesSet().SetMCIDID({3A355723-61A1-49A7-8824-8868DA0A4958}).AddAttribute(window);
states = new AttributesSet().SetMCIDID({16930CA1-1E3F-409E-933A-AFF4E10A6297}).AddAttribute(state);
p1.AddAttribute(window, state);
)";
  BuildParentOf({Package(kPackage, "Scanner", {File(kOne, "/s/one.bin", "first file")})});
  LibraryPlan plan = PlanOf({Package(kPackage, "Scanner", {Unlocated(kOne, "/s/one.bin", "first file")})});
  plan.pdl += windowPdl;
  plan.parents = {{2, parent_}};
  ASSERT_EQ(enginetest::BuildLibrary(lib_, plan), S_OK);
  Unsubscribe(kPackage, true);
  const auto stateText = [&](IMCIndex* index, DWORD* rollout) {
    ComPtr<IAttribute> state;
    const GUID id = MakeGuid("{A4000002-0000-4000-8000-000000000002}");
    EXPECT_EQ(index->FindObject(&id, IID_IAttribute, state.PutVoid()), S_OK);
    ComPtr<IUnknown> description;
    std::string text;
    state->GetRolloutNumber(rollout);
    if (SUCCEEDED(state->GetDescription(IID_IUnknown, description.PutVoid())))
      StringObjectText(description.Get(), &text);
    return text;
  };

  DWORD now = kStart - kHour;
  Open();
  sync_->SetDownloadClockForTesting([&] { return now; });
  sync_->SetRandomDrawForTesting([](uint32_t) { return 0u; });
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  DWORD rollout = 0;
  EXPECT_EQ(stateText(Index(), &rollout), "5/4294967295/" + std::to_string(kStart));
  EXPECT_EQ(rollout, 1u);
  EXPECT_EQ(LocationText(Index(), kOne), "<none>");
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/s/one.bin"));
  ASSERT_EQ(sync_->Commit(), S_OK);

  now = kStart + 1;
  Open();
  sync_->SetDownloadClockForTesting([&] { return now; });
  EXPECT_EQ(sync_->DownloadPackages(2), S_FALSE);
  EXPECT_EQ(stateText(Index(), &rollout), "5/4294967295/1");
  EXPECT_EQ(rollout, 2u);
  EXPECT_TRUE(LibFileIs("/s/one.bin", "first file"));
  EXPECT_TRUE(InLibrary(Index(), kOne));
}

TEST_F(Download, DownloadPackageOfAnUnknownIdentifierDoesNothing) {
  const TestPackage package = Package(kPackage, "Scanner", {File(kOne, "/s/one.bin", "first file")});
  BuildParentOf({package});
  BuildLibraryOf({Package(kPackage, "Scanner", {Unlocated(kOne, "/s/one.bin", "first file")})});
  Open();
  const GUID unknown = IdOf(Ids(0xE4, 99));
  EXPECT_EQ(sync_->DownloadPackage(&unknown), S_FALSE);
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
  EXPECT_EQ(LocationText(Index(), kOne), "<none>");
  // The package itself is fetched whole and is then complete.
  const GUID id = IdOf(kPackage);
  EXPECT_EQ(sync_->DownloadPackage(&id), S_OK);
  EXPECT_TRUE(LibFileIs("/s/one.bin", "first file"));
  EXPECT_TRUE(InLibrary(Index(), kOne));
}

}  // namespace
