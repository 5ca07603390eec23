#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "storage/tests/test_objects.h"

namespace {

// A test object whose count can be set directly, to reach the limits.
class CCountedThing final : public ITestThing, public CObjectBase {
 public:
  explicit CCountedThing(bool* destroyed) : destroyed_(destroyed) {}
  ~CCountedThing() override { *destroyed_ = true; }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ITestThing>(this, riid); }
  int Tag() override { return 0; }
  void SetCount(LONG count) { SetReferenceCountForTest(count); }

 private:
  bool* destroyed_;
};

TEST(ObjectBase, FirstReleaseDestroysAndLowersModuleCount) {
  const LONG before = CObjectBase::ModuleObjectCount();
  bool destroyed = false;
  auto* thing = new CCountedThing(&destroyed);
  EXPECT_EQ(CObjectBase::ModuleObjectCount(), before + 1);
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(CObjectBase::ModuleObjectCount(), before);
}

TEST(ObjectBase, CountLimits) {
  bool destroyed = false;
  auto* thing = new CCountedThing(&destroyed);
  thing->SetCount(0x7FFFFFFE);
  EXPECT_EQ(thing->AddRef(), 0x7FFFFFFFu);
  EXPECT_EQ(thing->AddRef(), 0x8000FFFFu);  // at the limit: refused, count kept
  EXPECT_EQ(thing->Release(), 0x7FFFFFFEu);
  EXPECT_FALSE(destroyed);
  thing->SetCount(1);
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST(ObjectBase, ReleaseAtZeroLeavesTheCount) {
  // An object whose DeleteThis only counts, so it can be released past zero.
  struct Shell final : ITestThing, CObjectBase {
    OBJECT_BASE_UNKNOWN
    void* FindInterface(REFIID riid) override { return FindInterfaceOf<ITestThing>(this, riid); }
    int Tag() override { return 1; }
    void DeleteThis() override { ++deletes; }
    int deletes = 0;
  } shell;
  EXPECT_EQ(shell.Release(), 0u);
  EXPECT_EQ(shell.deletes, 1);
  EXPECT_EQ(shell.Release(), 0x8000FFFFu);
  EXPECT_EQ(shell.deletes, 1);
  EXPECT_EQ(shell.AddRef(), 1u);  // the count stayed at 0
  EXPECT_EQ(shell.Release(), 0u);
  EXPECT_EQ(shell.deletes, 2);
}

TEST(ObjectBase, QueryInterface) {
  bool destroyed = false;
  auto* thing = new CCountedThing(&destroyed);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(thing->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(thing->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<ITestThing*>(thing));
  EXPECT_EQ(thing->Release(), 1u);
  thing->Release();
  EXPECT_TRUE(destroyed);
}

TEST(ObjectBase, CountsAreSafeAcrossThreads) {
  bool destroyed = false;
  auto* thing = new CCountedThing(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([thing] {
      for (int i = 0; i < 100000; ++i) {
        thing->AddRef();
        thing->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(thing->AddRef(), 2u);
  thing->Release();
  thing->Release();
  EXPECT_TRUE(destroyed);
}

}  // namespace
