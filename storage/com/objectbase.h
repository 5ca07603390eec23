// The common base of every COM object of the library: the reference count,
// the module's live-object count and the lookup of an interface by IID.
#pragma once

#include <atomic>

#include "platform/com/unknwn.h"

class CObjectBase {
 public:
  CObjectBase();
  CObjectBase(const CObjectBase&) = delete;
  CObjectBase& operator=(const CObjectBase&) = delete;
  virtual ~CObjectBase();

  // Deletes the object through its virtual destructor.
  virtual void DeleteThis();
  // The object's pointer for riid, already adjusted to that interface, or null.
  virtual void* FindInterface(REFIID riid) = 0;

  HRESULT QueryInterface(REFIID riid, void** ppv);
  ULONG AddRef();
  ULONG Release();

  // The number of live objects of this module.
  static LONG ModuleObjectCount();

 protected:
  // Sets the reference count directly; only for tests of the count's limits.
  void SetReferenceCountForTest(LONG count) { refs_ = count; }

 private:
  std::atomic<LONG> refs_;
};

// The IUnknown entries of a class built on CObjectBase: one set overrides
// the entries of every interface the class derives from.
#define OBJECT_BASE_UNKNOWN                                                                  \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CObjectBase::QueryInterface(riid, ppv); } \
  ULONG AddRef() override { return CObjectBase::AddRef(); }                                   \
  ULONG Release() override { return CObjectBase::Release(); }

// FindInterface for a class whose interfaces each answer their own IID;
// IUnknown answers the first of them.
template <typename First, typename... Rest, typename Self>
void* FindInterfaceOf(Self* self, REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IidOf<First>())) return static_cast<First*>(self);
  void* found = nullptr;
  ((found == nullptr && IsEqualIID(riid, IidOf<Rest>()) ? (found = static_cast<Rest*>(self)) : nullptr), ...);
  return found;
}
