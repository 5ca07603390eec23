// The library file check: each file entry against its copy in the library,
// at the levels of the task and of store node 9.
#include "engine/tests/updatetest.h"

using namespace updatetest;

namespace {

const std::string kFileId = Ids(0xC3, 1);
const std::string kContent = "0123456789";
constexpr int kAbsent = -1;

enum class Copy { kMissing, kWrongSize, kDamaged, kIntact };

struct CheckRow {
  const char* name;
  Copy copy;
  WORD level;
  int node9Before;  // kAbsent: no node 9
  DWORD event;      // 0: no record
  HRESULT recordHr;
  bool cleared;
  int node9After;
  bool changed;
};

class LibraryCheck : public UpdateTest {
 protected:
  void Build(std::vector<TestFile> files) {
    BuildLibraryOf({Package(Ids(0xE3, 1), "Checked", std::move(files))});
    sync_ = NewSync();
    ASSERT_EQ(OpenLib(sync_.Get(), FALSE), S_OK);
  }
  ComPtr<IIndexFile> Entry(const std::string& id) {
    auto file = FileOf(sync_->LibraryIndex(), id);
    EXPECT_TRUE(file);
    return file;
  }
  int Node9() {
    WORD value = 0;
    return SUCCEEDED(GetNodePathValue(sync_->LibraryRoot(), HSGetU16(&value), {9})) ? int(value) : kAbsent;
  }
  ComPtr<CSyncMCIDDB> sync_;
};

class LibraryCheckTable : public LibraryCheck, public ::testing::WithParamInterface<CheckRow> {};

TEST_P(LibraryCheckTable, ReportsAndClearsWhatTheLevelFinds) {
  const CheckRow& row = GetParam();
  Build({File(kFileId, "/pkg/f.bin", kContent)});
  auto file = Entry(kFileId);
  ASSERT_EQ(file->IsInLibrary(), S_OK);
  if (row.node9Before != kAbsent) {
    ASSERT_EQ(SetNodePathValue(sync_->LibraryRoot(), HSSetU16(WORD(row.node9Before)), {9}), S_OK);
  }
  switch (row.copy) {
    case Copy::kMissing: std::filesystem::remove(lib_ + "/pkg/f.bin"); break;
    case Copy::kWrongSize: WriteLibFile("/pkg/f.bin", "012345678"); break;
    case Copy::kDamaged: WriteLibFile("/pkg/f.bin", "0123456780"); break;
    case Copy::kIntact: break;
  }
  ClearRecords();
  ASSERT_EQ(sync_->CheckLibraryFiles(row.level), S_OK);
  if (row.event) {
    ASSERT_EQ(EngineErrorStack().GetCount(), 1u);
    const ErrorRecord& r = EngineErrorStack().GetAt(0);
    EXPECT_EQ(r.messageId, row.event);
    EXPECT_EQ(r.hr, row.recordHr);
    EXPECT_EQ(r.type, 2u);
    EXPECT_EQ(r.inserts, std::vector<std::string>{"/pkg/f.bin"});
  } else {
    EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
  }
  EXPECT_EQ(file->IsInLibrary(), row.cleared ? S_FALSE : S_OK);
  EXPECT_EQ(Node9(), row.node9After);
  EXPECT_EQ(sync_->IsChanged(), row.changed);
}

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr DWORD kNoEvent = 0;

// Levels 0, 1 and 2 leave node 9 alone; level 3 reads it, and writes 1
// where it holds no valid level.
INSTANTIATE_TEST_SUITE_P(
    Table, LibraryCheckTable,
    ::testing::Values(
        CheckRow{"Missing0", Copy::kMissing, 0, kAbsent, kNoEvent, S_OK, false, kAbsent, false},
        CheckRow{"WrongSize0", Copy::kWrongSize, 0, kAbsent, kNoEvent, S_OK, false, kAbsent, false},
        CheckRow{"Damaged0", Copy::kDamaged, 0, kAbsent, kNoEvent, S_OK, false, kAbsent, false},
        CheckRow{"Intact0", Copy::kIntact, 0, kAbsent, kNoEvent, S_OK, false, kAbsent, false},
        CheckRow{"Missing1", Copy::kMissing, 1, kAbsent, EV_LIBRARY_FILE_MISSING, kNotFound, true, kAbsent, true},
        CheckRow{"WrongSize1", Copy::kWrongSize, 1, kAbsent, EV_LIBRARY_FILE_SIZE, S_OK, true, kAbsent, true},
        CheckRow{"Damaged1", Copy::kDamaged, 1, kAbsent, kNoEvent, S_OK, false, kAbsent, true},
        CheckRow{"Intact1", Copy::kIntact, 1, kAbsent, kNoEvent, S_OK, false, kAbsent, true},
        CheckRow{"Missing2", Copy::kMissing, 2, kAbsent, EV_LIBRARY_FILE_CORRUPT, S_FALSE, true, kAbsent, true},
        CheckRow{"WrongSize2", Copy::kWrongSize, 2, kAbsent, EV_LIBRARY_FILE_CORRUPT, SYNC_S_CHECKSUM_DIFFERS, true,
                 kAbsent, true},
        CheckRow{"Damaged2", Copy::kDamaged, 2, kAbsent, EV_LIBRARY_FILE_CORRUPT, SYNC_S_CHECKSUM_DIFFERS, true,
                 kAbsent, true},
        CheckRow{"Intact2", Copy::kIntact, 2, kAbsent, kNoEvent, S_OK, false, kAbsent, true},
        CheckRow{"Missing3NoNode", Copy::kMissing, 3, kAbsent, EV_LIBRARY_FILE_MISSING, kNotFound, true, 1, true},
        CheckRow{"WrongSize3NoNode", Copy::kWrongSize, 3, kAbsent, EV_LIBRARY_FILE_SIZE, S_OK, true, 1, true},
        CheckRow{"Damaged3NoNode", Copy::kDamaged, 3, kAbsent, kNoEvent, S_OK, false, 1, true},
        CheckRow{"Intact3NoNode", Copy::kIntact, 3, kAbsent, kNoEvent, S_OK, false, 1, true},
        CheckRow{"Missing3Node0", Copy::kMissing, 3, 0, kNoEvent, S_OK, false, 0, false},
        CheckRow{"WrongSize3Node0", Copy::kWrongSize, 3, 0, kNoEvent, S_OK, false, 0, false},
        CheckRow{"Damaged3Node0", Copy::kDamaged, 3, 0, kNoEvent, S_OK, false, 0, false},
        CheckRow{"Intact3Node0", Copy::kIntact, 3, 0, kNoEvent, S_OK, false, 0, false},
        CheckRow{"Missing3Node2", Copy::kMissing, 3, 2, EV_LIBRARY_FILE_CORRUPT, S_FALSE, true, 2, true},
        CheckRow{"WrongSize3Node2", Copy::kWrongSize, 3, 2, EV_LIBRARY_FILE_CORRUPT, SYNC_S_CHECKSUM_DIFFERS, true, 2,
                 true},
        CheckRow{"Damaged3Node2", Copy::kDamaged, 3, 2, EV_LIBRARY_FILE_CORRUPT, SYNC_S_CHECKSUM_DIFFERS, true, 2,
                 true},
        CheckRow{"Intact3Node2", Copy::kIntact, 3, 2, kNoEvent, S_OK, false, 2, true},
        CheckRow{"Missing3Node7", Copy::kMissing, 3, 7, EV_LIBRARY_FILE_MISSING, kNotFound, true, 1, true},
        CheckRow{"WrongSize3Node7", Copy::kWrongSize, 3, 7, EV_LIBRARY_FILE_SIZE, S_OK, true, 1, true},
        CheckRow{"Damaged3Node7", Copy::kDamaged, 3, 7, kNoEvent, S_OK, false, 1, true},
        CheckRow{"Intact3Node7", Copy::kIntact, 3, 7, kNoEvent, S_OK, false, 1, true}),
    [](const ::testing::TestParamInfo<CheckRow>& info) { return std::string(info.param.name); });

TEST_F(LibraryCheck, OnlyTheLow32BitsOfTheSizeAreCompared) {
  Build({File(kFileId, "/pkg/f.bin", kContent)});
  // A sparse file of 4 GiB and 10 bytes.
  std::filesystem::resize_file(lib_ + "/pkg/f.bin", (uint64_t(1) << 32) + 10);
  ClearRecords();
  EXPECT_EQ(sync_->ScanLibraryFile(Entry(kFileId).Get(), 1), S_OK);
  EXPECT_EQ(sync_->CheckLibraryFiles(1), S_OK);
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
  EXPECT_EQ(Entry(kFileId)->IsInLibrary(), S_OK);
}

TEST_F(LibraryCheck, AWildcardLocationIsPassedOverAndNeverMatched) {
  TestFile wild = File(kFileId, "/pkgA/*.bin", kContent);
  wild.present = false;
  Build({wild});
  WriteLibFile("/pkgA/x.bin", "another size");
  auto file = Entry(kFileId);
  ASSERT_EQ(file->SetInLibrary(TRUE), S_OK);
  ClearRecords();
  for (WORD level : {0, 1, 2}) EXPECT_EQ(sync_->ScanLibraryFile(file.Get(), level), S_OK) << level;
  EXPECT_EQ(sync_->CheckLibraryFiles(1), S_OK);
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
  EXPECT_EQ(file->IsInLibrary(), S_OK);
  EXPECT_EQ(Contents(lib_ + "/pkgA/x.bin"), "another size");
}

TEST_F(LibraryCheck, AnIndexWithoutFilesIsCheckedAndChanged) {
  Build({});
  EXPECT_EQ(sync_->CheckLibraryFiles(2), S_OK);
  EXPECT_TRUE(sync_->IsChanged());
}

}  // namespace
