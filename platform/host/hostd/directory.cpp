// The object directory of the computer: one collection per key, shared by
// every process of the computer (and by no caller of another computer),
// that passes each update to its members in the order they were added. A member whose process has gone (its connection ended, or a
// call to it fails so) is dropped; an update never waits on a member longer
// than a call may take ("RpcTimeout").
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host/hostd/hostd.h"
#include "platform/host/hostwire.h"
#include "platform/host/objectdirectory.h"
#include "platform/rpc/rpc.h"

namespace hostd {
namespace {

// Whether the call this thread serves comes from a process of this
// computer; the directory is theirs alone.
bool FromThisComputer() {
  Principal p;
  return CurrentCaller(&p) && p.local;
}

struct Member {
  IUnknown* object = nullptr;  // as it was added
  IProgressSink* sink = nullptr;
};

class Collection final : public IObjectCollection, public IProgressSink {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IObjectCollection))
      *ppv = static_cast<IObjectCollection*>(this);
    else if (IsEqualIID(riid, IID_IProgressSink))
      *ppv = static_cast<IProgressSink*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // the directory keeps every collection

  HRESULT Add(IUnknown* member) override {
    if (!FromThisComputer()) return E_ACCESSDENIED;
    if (!member) return E_INVALIDARG;
    IProgressSink* sink = nullptr;
    member->QueryInterface(IID_IProgressSink, reinterpret_cast<void**>(&sink));
    std::lock_guard<std::mutex> guard(lock_);
    for (const Member& m : members_) {
      if (RpcSameObject(m.object, member)) {
        if (sink) sink->Release();
        return S_OK;
      }
    }
    member->AddRef();
    members_.push_back({member, sink});
    return S_OK;
  }

  HRESULT Remove(IUnknown* member) override {
    if (!FromThisComputer()) return E_ACCESSDENIED;
    Member gone;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (RpcSameObject(it->object, member)) {
          gone = *it;
          members_.erase(it);
          break;
        }
      }
    }
    if (!gone.object) return S_FALSE;
    Drop(gone);
    return S_OK;
  }

  HRESULT UpdateEntry(IUnknown* entry) override {
    if (!FromThisComputer()) return E_ACCESSDENIED;
    // One update at a time reaches the members, each in the order added.
    std::lock_guard<std::mutex> order(delivery_);
    std::vector<Member> now;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (const Member& m : members_) {
        if (m.sink) m.sink->AddRef();
        now.push_back(m);
      }
    }
    for (const Member& m : now) {
      if (!m.sink) continue;
      const HRESULT hr = m.sink->UpdateEntry(entry);
      if (hostwire::Unreachable(hr)) Forget(m.object);
      m.sink->Release();
    }
    return S_OK;
  }

  // Drops the members whose connections ended.
  void Sweep() {
    std::vector<Member> gone;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto it = members_.begin(); it != members_.end();) {
        if (RpcProxyConnected(it->object)) {
          ++it;
        } else {
          gone.push_back(*it);
          it = members_.erase(it);
        }
      }
    }
    for (const Member& m : gone) Drop(m);
  }

 private:
  static void Drop(const Member& m) {
    if (m.sink) m.sink->Release();
    m.object->Release();
  }
  void Forget(IUnknown* object) {
    Member gone;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->object == object) {
          gone = *it;
          members_.erase(it);
          break;
        }
      }
    }
    if (gone.object) Drop(gone);
  }

  std::atomic<ULONG> refs_{1};
  std::mutex lock_;      // guards members_
  std::mutex delivery_;  // one update at a time
  std::vector<Member> members_;
};

struct CollectionKey {
  LONG kind;
  GUID key;
  bool operator<(const CollectionKey& o) const {
    if (kind != o.kind) return kind < o.kind;
    return std::memcmp(&key, &o.key, sizeof key) < 0;
  }
};

class Directory final : public IObjectDirectory, public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory))
      *ppv = static_cast<IClassFactory*>(this);
    else if (IsEqualIID(riid, IID_IObjectDirectory))
      *ppv = static_cast<IObjectDirectory*>(this);
    else
      return E_NOINTERFACE;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  // One directory per computer: every instance is this one.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IObjectDirectory)) return E_NOINTERFACE;
    *ppv = static_cast<IObjectDirectory*>(this);
    return S_OK;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  HRESULT GetCollection(LONG kind, REFGUID key, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!FromThisComputer()) return E_ACCESSDENIED;
    Collection* c;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto& slot = collections_[CollectionKey{kind, key}];
      if (!slot) slot = std::make_unique<Collection>();
      c = slot.get();
    }
    return c->QueryInterface(riid, ppv);
  }

  void Sweep() {
    std::vector<Collection*> all;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& [k, c] : collections_) all.push_back(c.get());
    }
    for (Collection* c : all) c->Sweep();
  }

 private:
  std::mutex lock_;
  std::map<CollectionKey, std::unique_ptr<Collection>> collections_;
};

Directory& TheDirectory() {
  static Directory directory;
  return directory;
}

}  // namespace

IUnknown* NewDirectoryClassObject() { return static_cast<IClassFactory*>(&TheDirectory()); }

void SweepDirectory() { TheDirectory().Sweep(); }

}  // namespace hostd
