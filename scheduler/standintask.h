// The task class the job store accepts until the task library's classes
// join its allow-list: a storable task whose run gives back the result it
// was made with. It lets the store, its tools and its tests hold real jobs.
#pragma once

#include "storage/com/registrations.h"
#include "storage/interfaces.h"
#include "tasks/minitask.h"

inline constexpr CLSID CLSID_CSSStandInTask = MakeGuid("{79586B63-34A3-4BDC-B5B9-B4849291CFEA}");

class CSSStandInTask final : public CMiniTask, public IHSStorable, public IStreamable {
 public:
  CSSStandInTask() = default;
  ~CSSStandInTask() override { WaitForThreadEnd(); }

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT Run() override { return runResult_; }

  void SetRunResult(HRESULT result) { runResult_ = result; }
  HRESULT RunResult() const { return runResult_; }

  // Node: the run's result as a U32 value at key 1. Stream: u32 form
  // version 1, then the result. Another form version is damage (0x80040503).
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

 private:
  HRESULT runResult_ = S_OK;
};

DECLARE_CLASS_REGISTRATION(CSSStandInTask);
