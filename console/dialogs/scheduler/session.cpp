/*
 * Creates COM objects on the computer that the derived session names and remembers the last result
 * under lock_, so that a remembered failure is answered without another attempt.
 */
#include "console/dialogs/scheduler/session.h"


HRESULT CLibrarySessionBase::CreateOnServicesComputer(REFCLSID clsid, REFIID riid, void** object, bool reset) {
  if (!object) return E_POINTER;
  *object = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (reset) remembered_ = S_OK;
    if (FAILED(remembered_)) return remembered_;
  }
  // The lock is released during the activation, so a slow remote computer does not hold up
  // ForgetConnectionFailure or callers that get the remembered failure.
  std::u16string computer;
  HRESULT hr = GetServicesComputer(&computer);
  if (SUCCEEDED(hr)) {
    COSERVERINFO server{0, computer.data(), nullptr, 0};
    MULTI_QI qi{&riid, nullptr, S_OK};
    hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                            computer.empty() ? nullptr : &server, 1, &qi);
    if (SUCCEEDED(hr) && FAILED(qi.hr)) hr = qi.hr;
    if (SUCCEEDED(hr)) *object = qi.pItf;
  }
  std::lock_guard<std::mutex> guard(lock_);
  remembered_ = hr;
  return hr;
}

void CLibrarySessionBase::ForgetConnectionFailure() {
  std::lock_guard<std::mutex> guard(lock_);
  remembered_ = S_OK;
}
