// The stand-in task's stored forms: its node and stream forms byte for
// byte, round trips with and without its paths, and the forms it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comptr.h"
#include "scheduler/standintask.h"
#include "storage/com/classreg.h"
#include "storage/nodes/node.h"
#include "storage/status.h"
#include "storage/streams/streams.h"

namespace {

using Bytes = std::vector<BYTE>;

// Takes the getter as a member pointer so that one helper serves both paths. An absent path and an
// empty one both return an empty string; only *present, true for S_OK alone, tells them apart.
std::u16string PathOf(HRESULT (CMiniTask::*get)(BSTR*), CSSStandInTask* task, bool* present) {
  BSTR text = nullptr;
  *present = (task->*get)(&text) == S_OK;
  std::u16string out = text ? std::u16string(text) : std::u16string();
  SysFreeString(text);
  return out;
}

// A null library or parent means that the task has no such path, which is different from an empty
// string.
ComPtr<CSSStandInTask> Task(HRESULT result, DWORD milliseconds, const char16_t* library, const char16_t* parent) {
  auto task = ComPtr<CSSStandInTask>::Adopt(new CSSStandInTask);
  task->SetRunResult(result);
  task->SetRunMilliseconds(milliseconds);
  EXPECT_EQ(task->SetLibraryPath(library), S_OK);
  EXPECT_EQ(task->SetParentOverridePath(parent), S_OK);
  return task;
}

// The bytes are copied into the vector before the buffer goes out of scope.
Bytes StreamFormOf(CSSStandInTask* task) {
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  EXPECT_EQ(task->Save(static_cast<IoutStream*>(buffer.Get())), S_OK);
  return Bytes(buffer->Data(), buffer->Data() + buffer->Length());
}

HRESULT LoadStream(const Bytes& bytes, CSSStandInTask* into) {
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  EXPECT_EQ(buffer->Write(bytes.data(), ULONG(bytes.size()), nullptr), S_OK);
  // The cast picks the stream overload of Load, since the task also has one that takes a node.
  return into->Load(static_cast<IinStream*>(buffer.Get()));
}

void PutU32(Bytes* b, DWORD v) {
  // Low byte first on any host: 1500 is 0x5DC and comes out as DC 05 00 00.
  for (int i = 0; i < 4; ++i) b->push_back(BYTE(v >> (8 * i)));
}

// A UTF-16 string as the streams write one: its byte count, then the units
// little-endian.
void PutText(Bytes* b, const std::u16string& text) {
  // The count is in bytes and no terminator follows: the 6 units of C:\Lib give 12, then 12 bytes
  // of text.
  PutU32(b, DWORD(text.size() * 2));
  for (char16_t c : text) {
    b->push_back(BYTE(c));
    b->push_back(BYTE(c >> 8));
  }
}

TEST(StandInTaskForms, TheStreamFormIsWrittenByteForByte) {
  auto task = Task(MakeHr(0x80004005u), 1500, u"C:\\Lib", nullptr);
  Bytes expected;
  // The order is version 2, result, milliseconds, one flag byte, then the paths the flags
  // announce. Bit 0x01 stands for the library path, so this form is 4 + 4 + 4 + 1 + 4 + 12 = 29
  // bytes.
  PutU32(&expected, 2);
  PutU32(&expected, 0x80004005u);
  PutU32(&expected, 1500);
  expected.push_back(0x01);
  PutText(&expected, u"C:\\Lib");
  EXPECT_EQ(StreamFormOf(task.Get()), expected);

  // Without paths: the flag byte is 0 and nothing follows it.
  Bytes bare;
  PutU32(&bare, 2);
  PutU32(&bare, 0);
  PutU32(&bare, 0);
  bare.push_back(0x00);
  EXPECT_EQ(StreamFormOf(Task(S_OK, 0, nullptr, nullptr).Get()), bare);
}

TEST(StandInTaskForms, BothFormsRoundTripWithAndWithoutPaths) {
  const struct {
    const char* name;
    const char16_t* library;
    const char16_t* parent;
  } cases[] = {
      {"no paths", nullptr, nullptr},
      {"a library only", u"\\\\SERVER\\Lib", nullptr},
      {"a parent only", nullptr, u"/srv/parent"},
      {"both, one of them empty", u"", u"D:\\Parent\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result and the time are both non-zero, so a field dropped by either form would not pass
    // as a zero.
    auto task = Task(E_ABORT, 250, c.library, c.parent);
    for (bool stream : {false, true}) {
      SCOPED_TRACE(stream ? "stream" : "node");
      auto back = ComPtr<CSSStandInTask>::Adopt(new CSSStandInTask);
      if (stream) {
        ASSERT_EQ(LoadStream(StreamFormOf(task.Get()), back.Get()), S_OK);
      } else {
        ComPtr<IWHSNode> node;
        // Creating the node by class ID relies on the storage registrations, which startup.cpp
        // reads as the test binary starts.
        ASSERT_EQ(CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid()), S_OK);
        ASSERT_EQ(task->SaveWithClassId(node.Get()), S_OK);
        ComPtr<IRHSNode> read;
        // The same node object is written through one interface and read back through the other.
        ASSERT_EQ(node.As(&read), S_OK);
        ASSERT_EQ(back->Load(read.Get()), S_OK);
      }
      EXPECT_EQ(back->RunResult(), E_ABORT);
      EXPECT_EQ(back->RunMilliseconds(), 250u);
      bool present = false;
      const std::u16string library = PathOf(&CMiniTask::GetLibraryPath, back.Get(), &present);
      // Presence is checked apart from the text, because the last row's empty library must come
      // back as present and not as missing.
      EXPECT_EQ(present, c.library != nullptr);
      if (c.library) {
        EXPECT_EQ(library, c.library);
      }
      const std::u16string parent = PathOf(&CMiniTask::GetParentOverridePath, back.Get(), &present);
      EXPECT_EQ(present, c.parent != nullptr);
      if (c.parent) {
        EXPECT_EQ(parent, c.parent);
      }
    }
  }
}

TEST(StandInTaskForms, TheFirstStreamFormStillReadsAndDamageIsRefused) {
  // Version 1 holds just the version and the result, 8 bytes in all, with no time, flags or paths.
  Bytes first;
  PutU32(&first, 1);
  PutU32(&first, 0x80070005u);
  auto task = ComPtr<CSSStandInTask>::Adopt(new CSSStandInTask);
  ASSERT_EQ(LoadStream(first, task.Get()), S_OK);
  EXPECT_EQ(task->RunResult(), E_ACCESSDENIED);

  Bytes unknownVersion;
  PutU32(&unknownVersion, 3);
  PutU32(&unknownVersion, 0);
  Bytes unknownFlag;
  PutU32(&unknownFlag, 2);
  PutU32(&unknownFlag, 0);
  PutU32(&unknownFlag, 0);
  // The form is complete apart from this bit, so the unknown flag alone must cause the refusal.
  unknownFlag.push_back(0x04);
  Bytes tooLong;
  PutU32(&tooLong, 2);
  PutU32(&tooLong, 0);
  PutU32(&tooLong, 0);
  tooLong.push_back(0x01);
  // One unit over the limit, with all of its text present, so the length is refused and not a
  // short read.
  PutText(&tooLong, std::u16string(kStandInMaxPath + 1, u'a'));
  Bytes cut = StreamFormOf(Task(S_OK, 0, u"C:\\Lib", nullptr).Get());
  // Leaves 26 of 29 bytes: the count still promises 12 bytes of text, but 9 follow.
  cut.resize(cut.size() - 3);
  for (const Bytes* bad : {&unknownVersion, &unknownFlag, &tooLong, &cut}) {
    // A new task for each form keeps one failed load from affecting the next, and lets the check
    // below show that a refused load leaves no library path.
    auto fresh = ComPtr<CSSStandInTask>::Adopt(new CSSStandInTask);
    EXPECT_EQ(LoadStream(*bad, fresh.Get()), HS_E_DAMAGED);
    bool present = true;
    PathOf(&CMiniTask::GetLibraryPath, fresh.Get(), &present);
    EXPECT_FALSE(present);
  }
}

TEST(StandInTaskForms, ItRunsForItsTimeShowingItsProgress) {
  auto task = Task(E_ABORT, 300, nullptr, nullptr);
  // Execute returns while the task is still running, so the state read next depends on the 300 ms
  // being longer than the time to reach it.
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  LONG state = 0;
  ASSERT_EQ(task->GetState(&state), S_OK);
  EXPECT_EQ(state, TASK_STATE_RUNNING);
  BSTR text = nullptr;
  float percent = 0;
  // Polls for up to 100 x 5 ms, as the text may not be there at first. Stopping at the first
  // non-null text also means that just one string has to be freed.
  for (int i = 0; i < 100 && !text; ++i) {
    ASSERT_EQ(task->GetProgress(&text, &percent), S_OK);
    if (!text) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), kStandInProgressText);
  EXPECT_EQ(percent, kStandInProgressPercent);
  SysFreeString(text);
  // The wait is bounded at about 2 seconds, so a task that never ends fails the check below
  // instead of hanging the test.
  for (int i = 0; i < 200 && state == TASK_STATE_RUNNING; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    task->GetState(&state);
  }
  // A failing run result ends in the failed state, while GetResult itself succeeds and hands the
  // code over.
  EXPECT_EQ(state, TASK_STATE_FAILED);
  LONG result = 0;
  EXPECT_EQ(task->GetResult(&result), S_OK);
  EXPECT_EQ(result, E_ABORT);
}

}  // namespace
