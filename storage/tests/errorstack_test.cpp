/*
 * Tests an error stack whose records are kept apart by thread and by stack object. A thread must
 * attach before its pushes are kept; markers divide the records, and a pop removes everything down
 * to and including the nearest one. The tests run these calls in sequence and read the records
 * back from index 0, the oldest.
 */
#include <gtest/gtest.h>

#include <thread>

#include "storage/errors/errorstack.h"

namespace {

// All bits set, which is -1 as a signed HRESULT; the expected lists below show a marker by this
// value.
constexpr HRESULT kMarkerHr = static_cast<HRESULT>(0xFFFFFFFFu);

std::vector<HRESULT> Hrs(const CErrorStack& stack) {
  std::vector<HRESULT> out;
  for (ULONG i = 0; i < stack.GetCount(); ++i) out.push_back(stack.GetAt(i).hr);
  return out;
}

// A, B and C push HRESULTs 1, 2 and 3, so left names the survivors. In the two-pop row the stack
// is 1, marker, 2, marker, 3; the first pop leaves 1, marker, 2 and the second leaves 1.
TEST(ErrorStack, MarkerScenarios) {
  enum Op { A, B, C, Mark, Pop, MarkerLike };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<HRESULT> left;
  } cases[] = {
      {"records above the marker go", {A, Mark, B, C, Pop}, {1}},
      {"only the last marker goes", {A, Mark, B, Mark, C, Pop}, {1, kMarkerHr, 2}},
      {"two pops take both markers", {A, Mark, B, Mark, C, Pop, Pop}, {1}},
      {"no marker empties the stack", {A, B, Pop}, {}},
      {"a record equal to a marker is one", {A, MarkerLike, B, Pop}, {1}},
      {"pop on an empty stack", {Pop}, {}},
  };
  for (const auto& c : cases) {
    CErrorStack stack;
    ASSERT_TRUE(stack.AttachThread());
    for (Op op : c.ops) {
      switch (op) {
        case A: stack.Push(1, 100, 1); break;
        case B: stack.Push(2, 200, 2); break;
        case C: stack.Push(3, 300, 4); break;
        case Mark: stack.PushMarker(); break;
        case Pop: stack.PopToMarker(); break;
        // An ordinary push with the marker's HRESULT ends a pop just as PushMarker does, so a real
        // error must not use that value.
        case MarkerLike: stack.Push(kMarkerHr, 0x12345, 0xFFFFFFFFu); break;
      }
    }
    EXPECT_EQ(Hrs(stack), c.left) << c.name;
  }
}

// Null inserts are left out, not kept as empty strings, so "z" moves up to second place. Push
// returns the HRESULT it was given, success included, which lets a caller return the call
// directly.
TEST(ErrorStack, PushKeepsNonNullInsertsInOrderAndReturnsHr) {
  CErrorStack stack;
  ASSERT_TRUE(stack.AttachThread());
  EXPECT_EQ(stack.Push(E_FAIL, 0xC0000700u, 1, nullptr, "a", nullptr), E_FAIL);
  EXPECT_EQ(stack.Push(S_OK, 7, 4, "x", nullptr, "z"), S_OK);
  ASSERT_EQ(stack.GetCount(), 2u);
  const auto& first = stack.GetAt(0);
  EXPECT_EQ(first.messageId, 0xC0000700u);
  EXPECT_EQ(first.type, 1u);
  EXPECT_EQ(first.inserts, std::vector<std::string>{"a"});
  EXPECT_EQ(stack.GetAt(1).inserts, (std::vector<std::string>{"x", "z"}));
}

TEST(ErrorStack, UnattachedThreadRecordsNothing) {
  CErrorStack stack;
  EXPECT_FALSE(stack.IsAttached());
  EXPECT_EQ(stack.Push(E_INVALIDARG, 1, 1, "lost"), E_INVALIDARG);
  EXPECT_EQ(stack.GetCount(), 0u);
  EXPECT_FALSE(stack.DetachThread());

  ASSERT_TRUE(stack.AttachThread());
  stack.Push(E_FAIL, 1, 1);
  EXPECT_TRUE(stack.AttachThread());  // an existing array counts
  EXPECT_EQ(stack.GetCount(), 1u);
  EXPECT_TRUE(stack.DetachThread());
  stack.Push(E_FAIL, 1, 1);
  EXPECT_EQ(stack.GetCount(), 0u);
  ASSERT_TRUE(stack.AttachThread());
  EXPECT_EQ(stack.GetCount(), 0u);  // a new attach starts empty
}

TEST(ErrorStack, ThreadsSeeOnlyTheirOwnRecords) {
  CErrorStack stack;
  ASSERT_TRUE(stack.AttachThread());
  stack.Push(1, 1, 1);
  // The start values differ from the expected ones, so a thread body that did not run fails the
  // checks. join must come before they are read.
  ULONG otherCountBefore = 99, otherCountAfter = 0;
  bool otherAttachedAtStart = true;
  std::thread other([&] {
    otherAttachedAtStart = stack.IsAttached();
    stack.AttachThread();
    otherCountBefore = stack.GetCount();
    stack.Push(2, 2, 2);
    stack.Push(3, 3, 2);
    otherCountAfter = stack.GetCount();
    // The thread ends attached: its array goes with it.
  });
  other.join();
  EXPECT_FALSE(otherAttachedAtStart);
  EXPECT_EQ(otherCountBefore, 0u);
  EXPECT_EQ(otherCountAfter, 2u);
  EXPECT_EQ(Hrs(stack), std::vector<HRESULT>{1});
}

TEST(ErrorStack, TwoStacksOnOneThreadShareNothing) {
  CErrorStack first, second;
  ASSERT_TRUE(first.AttachThread());
  EXPECT_FALSE(second.IsAttached());
  first.Push(1, 1, 1);
  // Dropped, as second is not attached yet; its final count of 2 is record 3 and the marker.
  second.Push(2, 2, 2);
  ASSERT_TRUE(second.AttachThread());
  second.Push(3, 3, 3);
  second.PushMarker();
  first.PopToMarker();  // no marker in the first: empties it alone
  EXPECT_EQ(first.GetCount(), 0u);
  EXPECT_EQ(second.GetCount(), 2u);
}

TEST(ErrorStack, PushWideNarrowsInserts) {
  CErrorStack stack;
  ASSERT_TRUE(stack.AttachThread());
  // The null entry is dropped, and U+00E9 becomes the single byte E9, not two bytes of UTF-8.
  const ErrorRecordW record{E_ACCESSDENIED, 42, 2, {u"lib", nullptr, u"caf\u00e9"}};
  EXPECT_EQ(stack.PushWide(record), E_ACCESSDENIED);
  ASSERT_EQ(stack.GetCount(), 1u);
  EXPECT_EQ(stack.GetAt(0).inserts, (std::vector<std::string>{"lib", "caf\xE9"}));
}

TEST(ErrorStack, SetThreadRecordsReplacesTheArray) {
  CErrorStack stack;
  auto* records = new ErrorRecordArray;
  records->push_back(ErrorRecord{5, 6, 1, {}});
  EXPECT_TRUE(stack.SetThreadRecords(records));
  EXPECT_TRUE(stack.IsAttached());
  EXPECT_EQ(Hrs(stack), std::vector<HRESULT>{5});
  EXPECT_TRUE(stack.SetThreadRecords(new ErrorRecordArray));
  EXPECT_EQ(stack.GetCount(), 0u);
  EXPECT_TRUE(stack.SetThreadRecords(nullptr));
  EXPECT_FALSE(stack.IsAttached());
}

}  // namespace
