// The running task's callback interface, as the engine calls it.
#pragma once

#include "platform/com/com.h"

COM_INTERFACE(ISSTaskEx) : IUnknown {
  virtual HRESULT Reserved(LONG value) = 0;  // E_NOTIMPL
  virtual HRESULT GetRunOption(SHORT* option) = 0;
  virtual HRESULT GetStopRequest(LONG* stop) = 0;
  // Stores the percentage; then a null text answers E_INVALIDARG, an empty
  // one keeps the task's status text and any other replaces it.
  virtual HRESULT SetProgress(BSTR text, float percent) = 0;
  virtual HRESULT SetTaskOption(LONG option) = 0;

 protected:
  ~ISSTaskEx() = default;
};
DECLARE_IID(ISSTaskEx, "{1BA2F6D2-5AF6-46B2-BFFA-DB4B6779A5E8}");

// What a caller of the engine's reporting operations may offer beside
// ISSTaskEx to hear how the task ended: the type (1 error, 2 warning,
// 4 information) and text of the task's final record, and how many of the
// task's other records were errors (type 1) and warnings (type 2). The
// engine asks the running task for it once, when the task reports; a task
// that does not offer it is told nothing.
COM_INTERFACE(ITaskOutcome) : IUnknown {
  virtual HRESULT TaskEnded(WORD finalType, BSTR finalText, LONG errors, LONG warnings) = 0;

 protected:
  ~ITaskOutcome() = default;
};
DECLARE_IID(ITaskOutcome, "{9A6F2CE2-562A-459F-B065-38032B2EA482}");
