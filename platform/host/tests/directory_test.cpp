// The object directory a daemon serves: one collection per key, updates
// passed to the members in the order they were added, and no caller of
// another computer.
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/host/objectdirectory.h"
#include "platform/host/tests/hostfixture.h"

namespace {

using namespace hosttest;
using HostDirectory = HostFixture;

constexpr GUID kKey = MakeGuid("{6C1D3F7A-52B8-4E0D-9A61-3B2F8C4D7E15}");
constexpr GUID kOtherKey = MakeGuid("{0A9E4B2C-7D31-4F68-B5C0-8E1D2A3F4B67}");

// A member that notes, in one list shared by all, which member heard an
// update.
class Sink final : public CountedObject<IProgressSink> {
 public:
  Sink(std::string name, std::vector<std::string>* heard, std::mutex* lock)
      : name_(std::move(name)), heard_(heard), lock_(lock) {}
  HRESULT UpdateEntry(IUnknown* entry) override {
    std::lock_guard<std::mutex> guard(*lock_);
    heard_->push_back(name_ + (entry ? "" : " (no entry)"));
    return S_OK;
  }

 private:
  std::string name_;
  std::vector<std::string>* heard_;
  std::mutex* lock_;
};

// Something to pass as the entry.
class Entry final : public CountedObject<IUnknown> {};

HRESULT Directory(const char16_t* computer, IObjectDirectory** directory) {
  COSERVERINFO info{0, const_cast<OLECHAR*>(computer), nullptr, 0};
  MULTI_QI qi{&IID_IObjectDirectory, nullptr, S_OK};
  const HRESULT hr = CoCreateInstanceEx(CLSID_ObjectDirectory, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                        computer ? &info : nullptr, 1, &qi);
  *directory = static_cast<IObjectDirectory*>(qi.pItf);
  return FAILED(hr) ? hr : qi.hr;
}

TEST_F(HostDirectory, UpdatesReachTheMembersOfOneKeyInTheOrderTheyWereAdded) {
  MakeComputers(1);
  On(A());
  ComPtr<IObjectDirectory> directory;
  ASSERT_EQ(Directory(nullptr, directory.Put()), S_OK);
  ComPtr<IObjectCollection> collection, again, other;
  ASSERT_EQ(directory->GetCollection(1, kKey, IID_IObjectCollection, collection.PutVoid()), S_OK);
  ASSERT_EQ(directory->GetCollection(1, kKey, IID_IObjectCollection, again.PutVoid()), S_OK);
  ASSERT_EQ(directory->GetCollection(1, kOtherKey, IID_IObjectCollection, other.PutVoid()), S_OK);

  std::mutex lock;
  std::vector<std::string> heard;
  auto first = ComPtr<Sink>::Adopt(new Sink("first", &heard, &lock));
  auto second = ComPtr<Sink>::Adopt(new Sink("second", &heard, &lock));
  auto elsewhere = ComPtr<Sink>::Adopt(new Sink("elsewhere", &heard, &lock));
  ASSERT_EQ(collection->Add(static_cast<IProgressSink*>(second.Get())), S_OK);
  // The same key is the same collection, whoever asks for it.
  ASSERT_EQ(again->Add(static_cast<IProgressSink*>(first.Get())), S_OK);
  ASSERT_EQ(other->Add(static_cast<IProgressSink*>(elsewhere.Get())), S_OK);

  ComPtr<IProgressSink> updates;
  ASSERT_EQ(collection.As(&updates), S_OK);
  auto entry = ComPtr<Entry>::Adopt(new Entry);
  ASSERT_EQ(updates->UpdateEntry(entry.Get()), S_OK);
  ASSERT_EQ(updates->UpdateEntry(entry.Get()), S_OK);
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(heard, (std::vector<std::string>{"second", "first", "second", "first"}));
    heard.clear();
  }
  // A member that leaves hears no more; one that is not there is no member.
  EXPECT_EQ(collection->Remove(static_cast<IProgressSink*>(second.Get())), S_OK);
  EXPECT_EQ(collection->Remove(static_cast<IProgressSink*>(second.Get())), S_FALSE);
  ASSERT_EQ(updates->UpdateEntry(entry.Get()), S_OK);
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(heard, std::vector<std::string>{"first"});
}

TEST_F(HostDirectory, ACallerOfAnotherComputerGetsNoCollection) {
  MakeComputers(2);
  On(A());
  ComPtr<IObjectDirectory> directory;
  // B's daemon hands out its directory, as it does every class it
  // publishes, but none of its collections.
  ASSERT_EQ(Directory(u"B", directory.Put()), S_OK);
  ComPtr<IObjectCollection> collection;
  EXPECT_EQ(directory->GetCollection(1, kKey, IID_IObjectCollection, collection.PutVoid()), E_ACCESSDENIED);
  EXPECT_EQ(collection.Get(), nullptr);
}

}  // namespace
