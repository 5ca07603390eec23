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
