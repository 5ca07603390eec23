// The scheduler's task as the engine's tests and benchmarks see it: every
// percentage reported is kept; the run option, the stop request and the
// task option answer what the maker chose.
#pragma once

#include <vector>

#include "engine/tasks/sstaskex.h"
#include "storage/com/objectbase.h"

namespace enginetest {

class CPercentTask final : public ISSTaskEx, public CObjectBase {
 public:
  explicit CPercentTask(HRESULT others = S_OK) : others_(others) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISSTaskEx>(this, riid); }
  HRESULT Reserved(LONG) override { return E_NOTIMPL; }
  HRESULT GetRunOption(SHORT*) override { return others_; }
  HRESULT GetStopRequest(LONG*) override { return others_; }
  HRESULT SetProgress(BSTR, float percent) override {
    percents.push_back(percent);
    return S_OK;
  }
  HRESULT SetTaskOption(LONG) override { return others_; }

  std::vector<float> percents;

 private:
  HRESULT others_;
};

}  // namespace enginetest
