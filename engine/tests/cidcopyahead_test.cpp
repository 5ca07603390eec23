// The CID update's copies made ahead on threads: the same records, file
// list, files and progress reports as the copies made one at a time, for
// new, replaced, read-only, duplicated and failing copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/progress/progress.h"
#include "engine/tests/cidupdatetest.h"
#include "engine/testsupport/percenttask.h"
#include "platform/win32/win32.h"

using namespace cidtest;

namespace {

using enginetest::CPercentTask;

int g_textModule = 0;

std::string Bytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(seed + (i * 13) % 17);
  return bytes;
}

// What one way of copying left: the answer and records of each update, the
// file list, the CID's files, and the percentages reported.
struct Outcome {
  std::vector<HRESULT> answers;
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> list;
  std::map<std::string, std::string> tree;
  std::vector<float> percents;
  ULONGLONG madeAhead = 0;
};

// Sizes around the 4096-byte step and the 256 KiB piece.
const std::vector<size_t> kSizes = {0, 1, 100, 4095, 4096, 4097, 8192, 65536, 262143, 262144, 262145, 300000};

class CidCopyAhead : public CidScene {
 public:
  void SetUp() override {
    CidScene::SetUp();
    top_ = Component("/");
    sub_ = Component("/d1/");
    for (size_t i = 0; i < 36; ++i) {
      IIndexComponent* component = i % 3 == 2 ? sub_.Get() : top_.Get();
      const std::string name = "f" + std::to_string(i) + ".bin";
      const std::string location = std::string("/pkg/") + (component == sub_.Get() ? "d1/" : "") + name;
      files_.push_back(File(component, DWORD(i + 1), name.c_str(), location, Content(i, 1)));
      locations_.push_back(location);
    }
  }
  void TearDown() override {
    CCIDUpdater::SetCopyAhead(true);
    CidScene::TearDown();
  }

  // The content of file i in a version.
  std::string Content(size_t i, int version) const {
    return Bytes(kSizes[i % kSizes.size()] + size_t(version - 1) * (i % 2), char('a' + version + int(i % 5)));
  }
  void SetVersion(size_t i, int version) { SetContent(files_[i].Get(), locations_[i], Content(i, version)); }

  // Runs the updates from a CID folder made anew, the steps between them
  // in `between` (by update), with progress reported to a task.
  Outcome Run(bool ahead, int updates, const std::function<void(int)>& between) {
    CCIDUpdater::SetCopyAhead(ahead);
    std::filesystem::remove_all(cid_);
    for (size_t i = 0; i < files_.size(); ++i) SetVersion(i, 1);
    const ULONGLONG madeBefore = CCIDUpdater::CopiesMadeAhead();
    RegisterEngineStrings(&g_textModule);
    StartTaskProgress(&g_textModule);
    auto task = ComPtr<CPercentTask>::Adopt(new CPercentTask);
    SetCurrentTask(task.Get());
    cid_record_->SetIndex(index_.Get());
    Outcome outcome;
    for (int update = 0; update < updates; ++update) {
      between(update);
      outcome.answers.push_back(Update(1));
      outcome.records.push_back(Records());
    }
    cid_record_->SetIndex(nullptr);
    SetCurrentTask(nullptr);
    EndTaskProgress();
    RemoveEngineStrings(&g_textModule);
    outcome.list = CidList();
    outcome.tree = Tree();
    outcome.percents = task->percents;
    outcome.madeAhead = CCIDUpdater::CopiesMadeAhead() - madeBefore;
    return outcome;
  }

  ComPtr<IIndexComponent> top_, sub_;
  std::vector<ComPtr<IIndexFile>> files_;
  std::vector<std::string> locations_;
};

TEST_F(CidCopyAhead, NewReplacedReadOnlyAndDuplicatedCopiesComeOutAsOneAtATime) {
  // Two files of the package for one CID file: the second copy wins.
  File(top_.Get(), 100, "dup.bin", "/pkg/dup1.bin", "first of two");
  File(top_.Get(), 101, "dup.bin", "/pkg/dup2.bin", "second of two");
  const auto between = [&](int update) {
    if (update != 1) return;
    // Files of another size are copied over their old copies, one of them
    // read-only; removed copies are copied anew.
    for (size_t i = 1; i < files_.size(); i += 2) SetVersion(i, 2);
    SetFileAttributesA((cid_ + "/f3.bin").c_str(), FILE_ATTRIBUTE_READONLY);
    std::filesystem::remove(cid_ + "/f7.bin");
    std::filesystem::remove(cid_ + "/d1/f8.bin");
  };
  const Outcome alone = Run(false, 3, between);
  const Outcome ahead = Run(true, 3, between);
  EXPECT_EQ(alone.madeAhead, 0u);
  EXPECT_GT(ahead.madeAhead, 36u);
  EXPECT_EQ(ahead.answers, (std::vector<HRESULT>{S_OK, S_OK, S_OK}));
  EXPECT_EQ(ahead.records, alone.records);
  EXPECT_EQ(ahead.list, alone.list);
  EXPECT_EQ(ahead.tree, alone.tree);
  EXPECT_EQ(ahead.percents, alone.percents);
  EXPECT_EQ(ahead.tree.at("dup.bin"), "second of two");
  EXPECT_EQ(ahead.tree.at("f3.bin"), Content(3, 2));
  EXPECT_EQ(ahead.tree.at("f7.bin"), Content(7, 2));
  EXPECT_EQ(ahead.tree.at("d1/f8.bin"), Content(8, 1));
}

TEST_F(CidCopyAhead, AFailedCopyStopsThePassWithTheFilesAfterItAsTheyWere) {
  struct Row {
    const char* what;
    std::function<void(CidCopyAhead&, int)> between;
  };
  const std::vector<Row> rows = {
      {"a library copy missing in a first update",
       [](CidCopyAhead& t, int update) {
         if (update == 0) std::filesystem::remove(t.lib_ + t.locations_[13]);
       }},
      {"a changed library copy missing in a later update",
       [](CidCopyAhead& t, int update) {
         if (update != 1) return;
         for (size_t i = 0; i < t.files_.size(); ++i) t.SetVersion(i, 2);
         std::filesystem::remove(t.lib_ + t.locations_[19]);
       }},
      {"a CID folder in the way of a file",
       [](CidCopyAhead& t, int update) {
         if (update != 1) return;
         for (size_t i = 0; i < t.files_.size(); ++i) t.SetVersion(i, 2);
         std::filesystem::remove(t.cid_ + "/f9.bin");
         std::filesystem::create_directories(t.cid_ + "/f9.bin/inside");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto between = [&](int update) { row.between(*this, update); };
    const Outcome alone = Run(false, 2, between);
    for (size_t i = 0; i < files_.size(); ++i) SetVersion(i, 1);
    const Outcome ahead = Run(true, 2, between);
    EXPECT_TRUE(FAILED(ahead.answers.back()) || FAILED(ahead.answers.front())) << std::hex << ahead.answers.back();
    EXPECT_EQ(ahead.answers, alone.answers);
    EXPECT_EQ(ahead.records, alone.records);
    EXPECT_EQ(ahead.list, alone.list);
    EXPECT_EQ(ahead.tree, alone.tree);
    EXPECT_EQ(ahead.percents, alone.percents);
    for (const auto& [path, bytes] : ahead.tree) EXPECT_EQ(path.find(".~cidcopy"), std::string::npos) << path;
  }
}

}  // namespace
