// What the sample and benchmark programs share to build indexes in a few
// lines: the first failure of a sequence of calls, and a new object with
// its identity.
#pragma once

#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"

// Keeps the first failure of the calls it is given.
class CallSteps {
 public:
  void operator()(HRESULT hr) {
    if (SUCCEEDED(hr_)) hr_ = hr;
  }
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_ = S_OK;
};

// A new object of index, made by one of its Create slots, with that MCIDID
// and rollout number; empty when the creation failed.
template <typename I>
ComPtr<I> CreateIdentified(CallSteps& step, IMCIndex* index, HRESULT (IMCIndex::*create)(REFIID, void**),
                           const GUID& id, DWORD rollout) {
  ComPtr<I> object;
  step((index->*create)(IidOf<I>(), object.PutVoid()));
  if (!object) return object;
  step(object->SetMCIDID(&id));
  step(object->SetRolloutNumber(rollout));
  return object;
}
