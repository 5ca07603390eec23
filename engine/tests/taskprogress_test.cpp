// The engine's task progress: progress codes, texts and what the running
// task receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/progress/progress.h"
#include "platform/win32/stringtable.h"

namespace {

// A running task that records every SetProgress.
class RecordingTask final : public ISSTaskEx, public CObjectBase {
 public:
  struct Call {
    bool nullText;
    std::u16string text;
    float percent;
  };

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISSTaskEx>(this, riid); }

  HRESULT Reserved(LONG) override { return E_NOTIMPL; }
  HRESULT GetRunOption(SHORT*) override { return S_OK; }
  HRESULT GetStopRequest(LONG*) override { return S_OK; }
  HRESULT SetProgress(BSTR text, float percent) override {
    Call call{text == nullptr, {}, percent};
    if (text) call.text.assign(text, SysStringLen(text));
    calls.push_back(std::move(call));
    return text ? S_OK : E_INVALIDARG;
  }
  HRESULT SetTaskOption(LONG) override { return S_OK; }

  std::vector<Call> calls;
};

// The handle under which the tests give the engine's string table.
int g_textModule = 0;
HINSTANCE TextModule() { return &g_textModule; }

class TaskProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineStrings(TextModule());
    task_ = ComPtr<RecordingTask>::Adopt(new RecordingTask);
  }
  void TearDown() override {
    SetCurrentTask(nullptr);
    EndTaskProgress();
    RemoveEngineStrings(TextModule());
    SetProgressModule(kBuiltInProgressTable);
  }
  // An entry of the engine's update: level 2 at 150 of 1000, steps of 100;
  // level 1 at 1 of 4, steps of 1.
  void StartUpdate() {
    StartTaskProgress(TextModule());
    ASSERT_NE(GetTaskProgress(), nullptr);
    GetTaskProgress()->SetTotal(1000, 2);
    GetTaskProgress()->SetStep(100, 2);
    GetTaskProgress()->SetPosition(150, 2);
    GetTaskProgress()->SetTotal(4, 1);
    GetTaskProgress()->SetStep(1, 1);
    GetTaskProgress()->SetPosition(1, 1);
    SetCurrentTask(task_.Get());
  }
  std::string LevelText(BYTE level) {
    ComPtr<IRProgressEntry> reader;
    EXPECT_EQ(GetTaskProgress()->QueryInterface(IID_IRProgressEntry, reader.PutVoid()), S_OK);
    char* text = nullptr;
    reader->GetLevelText(&text, level);
    std::string result = text ? text : "";
    CoTaskMemFree(text);
    return result;
  }
  DWORD Position(BYTE level) {
    ComPtr<IRProgressEntry> reader;
    GetTaskProgress()->QueryInterface(IID_IRProgressEntry, reader.PutVoid());
    DWORD position = 0;
    reader->GetPosition(&position, level);
    return position;
  }

  ComPtr<RecordingTask> task_;
};

struct CodeCase {
  DWORD code;
  HRESULT result;
  const char16_t* sent;  // the text the task receives; null for a null BSTR
  float percent;
  BYTE level;  // the level whose text and position the code changes
  std::string levelText;
  DWORD position;
};

TEST_F(TaskProgress, ProgressCodesTextsStepsAndPercentages) {
  const CodeCase cases[] = {
      // Not in the table: no text, no step; the percentage with a null text.
      {0x12345, E_INVALIDARG, nullptr, 17.5f, 2, "", 150},
      {PROGRESS_STEP_PHASE, S_OK, u"", 27.5f, 2, "", 250},
      {PROGRESS_LOOKING_FOR_UPDATES, E_INVALIDARG, nullptr, 20.0f, 1, "Looking for updates...", 2},
      {PROGRESS_OPENING_LIBRARY, S_OK, u"Opening library...", 17.5f, 2, "Opening library...", 150},
      {PROGRESS_UPDATING_CIDS, S_OK, u"Updating central installation directories...", 17.5f, 2,
       "Updating central installation directories...", 150},
      {PROGRESS_STEP_FILE, E_INVALIDARG, nullptr, 20.0f, 1, "", 2},
      {PROGRESS_STEP_BLOCK, E_INVALIDARG, nullptr, 17.5f, 0, "", 0},
  };
  for (const CodeCase& c : cases) {
    StartUpdate();
    task_->calls.clear();
    EXPECT_EQ(SetProgressText(c.code), c.result) << std::hex << c.code;
    ASSERT_EQ(task_->calls.size(), 1u) << std::hex << c.code;
    EXPECT_EQ(task_->calls[0].nullText, c.sent == nullptr) << std::hex << c.code;
    EXPECT_EQ(task_->calls[0].text, c.sent ? c.sent : u"") << std::hex << c.code;
    EXPECT_FLOAT_EQ(task_->calls[0].percent, c.percent) << std::hex << c.code;
    EXPECT_EQ(LevelText(c.level), c.levelText) << std::hex << c.code;
    EXPECT_EQ(Position(c.level), c.position) << std::hex << c.code;
    EndTaskProgress();
  }
}

TEST_F(TaskProgress, TheBuiltInTableHasEveryRow) {
  struct Row {
    DWORD code;
    const char* text;
    BYTE level;
    BOOL step;
  };
  const Row rows[] = {
      {0x40d17, "Opening library...", 2, FALSE},
      {0x40d18, nullptr, 2, TRUE},
      {0x40d19, nullptr, 1, TRUE},
      {0x40d1a, nullptr, 0, TRUE},
      {0x40d1b, "Checking for new and updated packages...", 2, FALSE},
      {0x40d1c, "Closing library...", 2, FALSE},
      {0x40d1d, "Looking for updates...", 1, TRUE},
      {0x40d20, "Building list of files to download...", 2, FALSE},
      {0x40d21, "Downloading files from parent...", 2, FALSE},
      {0x40d22, "Updating library...", 2, FALSE},
      {0x40d28, "Updating central installation directories...", 2, FALSE},
  };
  const ProgressRow* table = ProgressModuleTable();
  ASSERT_EQ(table, kBuiltInProgressTable);
  size_t i = 0;
  for (; table[i].code != 0; ++i) {
    ASSERT_LT(i, std::size(rows));
    EXPECT_EQ(table[i].code, rows[i].code);
    EXPECT_EQ(table[i].level, rows[i].level) << i;
    EXPECT_EQ(table[i].step, rows[i].step) << i;
    char text[512] = {};
    if (rows[i].text) {
      EXPECT_GT(LoadStringA(TextModule(), table[i].stringId, text, sizeof text), 0) << i;
      EXPECT_STREQ(text, rows[i].text) << i;
    } else {
      EXPECT_EQ(table[i].stringId, 0u) << i;
    }
  }
  EXPECT_EQ(i, std::size(rows));
  EXPECT_EQ(table[i].stringId, 0u);
  EXPECT_EQ(table[i].level, 0);
  EXPECT_EQ(table[i].step, FALSE);

  // The headings of the notifications share the table.
  char text[64] = {};
  LoadStringA(TextModule(), IDS_NOTIFICATIONS_FOR, text, sizeof text);
  EXPECT_STREQ(text, "Notifications for ");
  LoadStringA(TextModule(), IDS_GLOBAL_NOTIFICATIONS, text, sizeof text);
  EXPECT_STREQ(text, "Global notifications: \r\n");
}

TEST_F(TaskProgress, LongTextsAreCutTo511Bytes) {
  int module = 0;
  const std::string longText(600, 'p');
  const StringTableEntry entries[] = {{7, longText.c_str()}};
  ASSERT_EQ(Win32SetStringTable(&module, kEngineStringLanguage, entries, 1), NO_ERROR);
  const ProgressRow table[] = {{0x50001, 7, 2, FALSE}, {0, 0, 0, FALSE}};
  SetProgressModule(table);
  StartTaskProgress(&module);
  SetCurrentTask(task_.Get());
  EXPECT_EQ(SetProgressText(0x50001), S_OK);
  ASSERT_EQ(task_->calls.size(), 1u);
  EXPECT_FALSE(task_->calls[0].nullText);
  EXPECT_EQ(task_->calls[0].text, std::u16string(511, u'p'));
  EXPECT_EQ(LevelText(2), std::string(511, 'p'));
  Win32RemoveStringTables(&module);
}

TEST_F(TaskProgress, WithoutAnEntryNothingIsWrittenOrSent) {
  SetCurrentTask(task_.Get());
  ASSERT_EQ(GetTaskProgress(), nullptr);
  for (const DWORD code : {PROGRESS_OPENING_LIBRARY, PROGRESS_STEP_PHASE, PROGRESS_LOOKING_FOR_UPDATES, 0x12345u}) {
    EXPECT_EQ(SetProgressText(code), S_OK) << std::hex << code;
  }
  EXPECT_TRUE(task_->calls.empty());
  EXPECT_EQ(ResetTaskProgress(), E_FAIL);
  EXPECT_EQ(ResetTaskProgressLevel(1), E_FAIL);
}

TEST_F(TaskProgress, WithoutATaskTheEntryStillChanges) {
  StartUpdate();
  SetCurrentTask(nullptr);
  EXPECT_EQ(SetProgressText(PROGRESS_LOOKING_FOR_UPDATES), S_OK);
  EXPECT_EQ(LevelText(1), "Looking for updates...");
  EXPECT_EQ(Position(1), 2u);
  EXPECT_TRUE(task_->calls.empty());
}

TEST_F(TaskProgress, StartGivesANewIdentifierAndResetsClearLevels) {
  StartTaskProgress(TextModule());
  ASSERT_NE(GetTaskProgress(), nullptr);
  ComPtr<IRProgressEntry> reader;
  GetTaskProgress()->QueryInterface(IID_IRProgressEntry, reader.PutVoid());
  GUID first{};
  reader->GetId(&first);
  EXPECT_FALSE(IsEqualGUID(first, GUID{}));
  StartTaskProgress(TextModule());
  GetTaskProgress()->QueryInterface(IID_IRProgressEntry, reader.PutVoid());
  GUID second{};
  reader->GetId(&second);
  EXPECT_FALSE(IsEqualGUID(first, second));

  GetTaskProgress()->SetTotal(4, 1);
  GetTaskProgress()->SetTotal(1000, 2);
  EXPECT_EQ(ResetTaskProgressLevel(1), S_OK);
  DWORD total = 0;
  reader.Reset();
  GetTaskProgress()->QueryInterface(IID_IRProgressEntry, reader.PutVoid());
  reader->GetTotal(&total, 1);
  EXPECT_EQ(total, 0u);
  reader->GetTotal(&total, 2);
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(ResetTaskProgressLevel(10), E_UNEXPECTED);
  EXPECT_EQ(ResetTaskProgress(), S_OK);
  reader->GetTotal(&total, 2);
  EXPECT_EQ(total, 0u);

  EXPECT_EQ(EndTaskProgress(), S_OK);
  EXPECT_EQ(GetTaskProgress(), nullptr);
}

}  // namespace
