// The task class the job store accepts until the task library's classes
// join its allow-list: a storable task that works on a library path (and a
// parent that overrides the library's own) as the real tasks do, runs for
// a given time and gives back the result it was made with. It lets the
// store, the service, their tools and their tests hold and run real jobs.
#pragma once

#include <atomic>

#include "storage/com/registrations.h"
#include "storage/interfaces.h"
#include "tasks/minitask.h"

inline constexpr CLSID CLSID_CSSStandInTask = MakeGuid("{79586B63-34A3-4BDC-B5B9-B4849291CFEA}");

// The longest path the stand-in keeps, in UTF-16 units.
constexpr ULONG kStandInMaxPath = 32767;
// The status text of a running stand-in.
inline constexpr char16_t kStandInProgressText[] = u"Stand-in task at work";
constexpr float kStandInProgressPercent = 50.0f;

class CSSStandInTask final : public CMiniTask, public IHSStorable, public IStreamable {
 public:
  CSSStandInTask() = default;
  ~CSSStandInTask() override { WaitForThreadEnd(); }

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  // Shows kStandInProgressText at kStandInProgressPercent, waits the run
  // time (or until it is told to stop), and gives the run result.
  HRESULT Run() override;

  void SetRunResult(HRESULT result) { runResult_ = result; }
  HRESULT RunResult() const { return runResult_; }
  void SetRunMilliseconds(DWORD milliseconds) { runMilliseconds_ = milliseconds; }
  DWORD RunMilliseconds() const { return runMilliseconds_; }

  // Node: the run's result as a U32 value at key 1; when they are set, the
  // library path (a UTF-16 string) at key 2, the parent override's path at
  // key 3 and the run time in milliseconds (U32) at key 4. Stream: u32
  // form version 2, the result, the run time, a byte whose bit 0 says a
  // library path follows and bit 1 a parent override's, then those paths
  // as UTF-16 strings; version 1 (the result alone) still reads. Another
  // form version, or a path longer than kStandInMaxPath, is damage
  // (0x80040503).
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

 private:
  std::atomic<HRESULT> runResult_{S_OK};
  std::atomic<DWORD> runMilliseconds_{0};
};

DECLARE_CLASS_REGISTRATION(CSSStandInTask);
