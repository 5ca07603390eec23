// The update from the parent: the merge replaces the library's index, and
// the files it withdrew are deleted by the Commit that saves it.
#include <fstream>

#include "engine/tests/updatetest.h"

using namespace updatetest;

namespace {

const std::string kKept = Ids(0xE1, 1);
const std::string kWithdrawn = Ids(0xE1, 2);

// The library's own file system, except that nothing can be written, or,
// with `deletes`, that nothing can be deleted.
class CNoWritesVFS final : public IWVFS, public CObjectBase {
 public:
  explicit CNoWritesVFS(const std::string& root, bool deletes = false)
      : inner_(ComPtr<IWVFS>::Adopt(new CLocalVFS(root.c_str()))), deletes_(deletes) {
    inner_->Connect();
  }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IWVFS, IRVFS>(this, riid); }
  HRESULT Connect() override { return S_OK; }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT OpenRead(REFIID li, IUnknown* l, REFIID riid, void** out) override { return inner_->OpenRead(li, l, riid, out); }
  HRESULT OpenDirectory(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    return inner_->OpenDirectory(li, l, riid, out);
  }
  HRESULT GetNativePath(IUnknown* l, REFIID riid, IUnknown** result) override {
    return inner_->GetNativePath(l, riid, result);
  }
  HRESULT OpenWrite(REFIID li, IUnknown* l, BOOL create, REFIID riid, void** out) override {
    if (deletes_) return inner_->OpenWrite(li, l, create, riid, out);
    if (out) *out = nullptr;
    return E_ACCESSDENIED;
  }
  HRESULT Delete(REFIID li, IUnknown* l) override { return deletes_ ? E_ACCESSDENIED : inner_->Delete(li, l); }
  HRESULT CreateDirectory(REFIID li, IUnknown* l) override {
    return deletes_ ? inner_->CreateDirectory(li, l) : E_ACCESSDENIED;
  }
  HRESULT RemoveDirectory(REFIID, IUnknown*) override { return E_ACCESSDENIED; }
  HRESULT Rename(REFIID li, IUnknown* l, REFIID ni, IUnknown* n) override {
    return deletes_ ? inner_->Rename(li, l, ni, n) : E_ACCESSDENIED;
  }

 private:
  ComPtr<IWVFS> inner_;
  bool deletes_;
};

class UpdateFromParent : public UpdateTest {
 protected:
  // The parent offers only the kept package; the library also holds the
  // withdrawn one, which it no longer subscribes to.
  void Build(std::vector<TestFile> withdrawnFiles) {
    const TestPackage kept = Package(kKept, "Kept", {File(Ids(0xC1, 1), "/kept/a.bin", "kept a")});
    BuildParentOf({kept});
    BuildLibraryOf({kept, Package(kWithdrawn, "Withdrawn", std::move(withdrawnFiles))});
    Unsubscribe(kWithdrawn);
  }
  static std::vector<TestFile> TwoFiles() {
    return {File(Ids(0xC2, 1), "/gone/w1.bin", "withdrawn 1"), File(Ids(0xC2, 2), "/gone/w2.bin", "withdrawn 2")};
  }
};

TEST_F(UpdateFromParent, DepartureWithdrawnFilesGoWithTheCommitAndTheOthersStay) {
  Build(TwoFiles());
  auto sync = OpenWithParent();
  IMCIndex* old = sync->LibraryIndex();
  ClearRecords();
  ASSERT_EQ(sync->UpdateFromParent(FALSE, 1), S_OK);
  EXPECT_NE(sync->LibraryIndex(), old);
  EXPECT_TRUE(sync->IsChanged());
  EXPECT_FALSE(HasPackage(sync->LibraryIndex(), IdOf(kWithdrawn)));
  EXPECT_FALSE(FileOf(sync->LibraryIndex(), Ids(0xC2, 1)));
  // Nothing is deleted before the index that no longer lists them is saved.
  EXPECT_TRUE(LibFileIs("/gone/w1.bin", "withdrawn 1"));
  const std::string before = Current(lib_);
  ASSERT_EQ(sync->Commit(), S_OK);
  EXPECT_NE(Current(lib_), before);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/gone/w1.bin"));
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/gone/w2.bin"));
  EXPECT_TRUE(LibFileIs("/kept/a.bin", "kept a"));
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
}

TEST_F(UpdateFromParent, AFileWithoutIdentifierIsNeverDeleted) {
  std::vector<TestFile> files = TwoFiles();
  files[1].id.clear();
  Build(files);
  auto sync = OpenWithParent();
  ASSERT_EQ(sync->UpdateFromParent(FALSE, 1), S_OK);
  ASSERT_EQ(sync->Commit(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/gone/w1.bin"));
  EXPECT_TRUE(LibFileIs("/gone/w2.bin", "withdrawn 2"));
}

TEST_F(UpdateFromParent, AFileMissingAlreadyIsNoFailure) {
  std::vector<TestFile> files = TwoFiles();
  files[0].present = false;
  Build(files);
  auto sync = OpenWithParent();
  ClearRecords();
  EXPECT_EQ(sync->UpdateFromParent(FALSE, 1), S_OK);
  EXPECT_EQ(sync->Commit(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/gone/w2.bin"));
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
}

TEST_F(UpdateFromParent, WithoutAParentIndexNothingChanges) {
  Build(TwoFiles());
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
  IMCIndex* old = sync->LibraryIndex();
  ClearRecords();
  EXPECT_EQ(sync->UpdateFromParent(FALSE, 1), E_UNEXPECTED);
  EXPECT_EQ(Records(EV_UPDATE_NO_PARENT, E_UNEXPECTED), 1);
  EXPECT_EQ(sync->LibraryIndex(), old);
  EXPECT_FALSE(sync->IsChanged());
  const std::string before = Current(lib_);
  EXPECT_EQ(sync->Commit(), S_OK);
  EXPECT_EQ(Current(lib_), before);
  EXPECT_TRUE(LibFileIs("/gone/w1.bin", "withdrawn 1"));
}

// A parent's record whose link leads to no record makes the merge fail
// with the look-up's 0x80040203; the library keeps its index and withdraws
// nothing.
TEST_F(UpdateFromParent, AMergeThatMeetsALinkToNoRecordFailsAndIsRecorded) {
  Build(TwoFiles());
  auto sync = OpenWithParent();
  const GUID kept = IdOf(kKept);
  ComPtr<IHSDataBaseObject> package;
  ComPtr<IHSDataBaseRecord> record;
  ASSERT_EQ(sync->ParentIndex()->FindObject(&kept, IID_IHSDataBaseObject, package.PutVoid()), S_OK);
  ASSERT_EQ(package->QueryRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  DWORD key = 0;
  ASSERT_EQ(record->SetLink(&key, 0xFFFF0000u, 0), S_OK);  // no record holds that id
  IMCIndex* old = sync->LibraryIndex();
  ClearRecords();
  EXPECT_EQ(sync->UpdateFromParent(FALSE, 1), HS_E_ABSENT);
  EXPECT_EQ(Records(EV_UPDATE_MERGE_FAILED, HS_E_ABSENT), 1);
  EXPECT_EQ(sync->LibraryIndex(), old);
  EXPECT_TRUE(HasPackage(sync->LibraryIndex(), IdOf(kWithdrawn)));
  EXPECT_EQ(sync->Commit(), S_OK);
  EXPECT_TRUE(LibFileIs("/gone/w1.bin", "withdrawn 1"));
}

TEST_F(UpdateFromParent, DepartureACommitWhoseSaveFailsDeletesNothing) {
  Build(TwoFiles());
  auto sync = OpenWithParent();
  ASSERT_EQ(sync->UpdateFromParent(FALSE, 1), S_OK);
  auto readOnly = ComPtr<CNoWritesVFS>::Adopt(new CNoWritesVFS(lib_));
  sync->SetLibraryFilesForTesting(readOnly.Get());
  EXPECT_TRUE(FAILED(sync->Commit()));
  EXPECT_TRUE(LibFileIs("/gone/w1.bin", "withdrawn 1"));
  EXPECT_TRUE(LibFileIs("/gone/w2.bin", "withdrawn 2"));
  // The list went with the failed save: a later Commit deletes nothing.
  auto writable = ComPtr<IWVFS>::Adopt(new CLocalVFS(lib_.c_str()));
  ASSERT_EQ(writable->Connect(), S_OK);
  sync->SetLibraryFilesForTesting(writable.Get());
  ASSERT_EQ(sync->Reload(), S_OK);
  sync->SetChanged();
  EXPECT_EQ(sync->Commit(), S_OK);
  EXPECT_TRUE(LibFileIs("/gone/w1.bin", "withdrawn 1"));
}

// An update that stops after its Commit saved the index and before the
// withdrawn files are gone (here: they cannot be deleted) leaves their
// locations aside; the next Open deletes those the index it loads does not
// list, and the list aside goes.
TEST_F(UpdateFromParent, DepartureWithdrawnFilesLeftByAStoppedCommitGoWithTheNextOpen) {
  Build(TwoFiles());
  {
    auto sync = OpenWithParent();
    ASSERT_EQ(sync->UpdateFromParent(FALSE, 1), S_OK);
    auto noDeletes = ComPtr<CNoWritesVFS>::Adopt(new CNoWritesVFS(lib_, true));
    sync->SetLibraryFilesForTesting(noDeletes.Get());
    ASSERT_EQ(sync->Commit(), S_OK);
  }
  EXPECT_TRUE(LibFileIs("/gone/w1.bin", "withdrawn 1"));
  const std::string aside = lib_ + "/index/withdrawn.lst";
  ASSERT_EQ(Contents(aside), "/gone/w1.bin\n/gone/w2.bin\n");
  // A location the index lists again by then, in any case, stays.
  std::ofstream(aside, std::ios::app) << "/KEPT/a.bin\n";

  ClearRecords();
  auto sync = NewSync();
  ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/gone/w1.bin"));
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/gone/w2.bin"));
  EXPECT_TRUE(LibFileIs("/kept/a.bin", "kept a"));
  EXPECT_FALSE(std::filesystem::exists(aside));
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
}

TEST_F(UpdateFromParent, ACommitThatDeletesItsWithdrawnFilesLeavesNothingAside) {
  Build(TwoFiles());
  auto sync = OpenWithParent();
  ASSERT_EQ(sync->UpdateFromParent(FALSE, 1), S_OK);
  ASSERT_EQ(sync->Commit(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/index/withdrawn.lst"));
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/index/withdrawn.lst.new"));
}

TEST_F(UpdateFromParent, AnOldLocationOutsideTheLibraryDeletesNothing) {
  std::vector<TestFile> files = TwoFiles();
  files[1].location = "/../outside.txt";
  files[1].content = "outside";
  Build(files);
  ASSERT_EQ(Contents(Root() + "/outside.txt"), "outside");
  auto sync = OpenWithParent();
  ASSERT_EQ(sync->UpdateFromParent(FALSE, 1), S_OK);
  ASSERT_EQ(sync->Commit(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/gone/w1.bin"));
  EXPECT_EQ(Contents(Root() + "/outside.txt"), "outside");
}

}  // namespace
