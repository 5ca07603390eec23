// What the scheduler's console clients ask of the library session: the path
// of the open library, the computer that runs its scheduler service, and
// objects created on that computer. The console core's session controller
// derives from it; tests derive small sessions of their own.
#pragma once

#include <mutex>
#include <string>

#include "platform/com/com.h"

class CLibrarySessionBase {
 public:
  CLibrarySessionBase() = default;
  virtual ~CLibrarySessionBase() = default;
  CLibrarySessionBase(const CLibrarySessionBase&) = delete;
  CLibrarySessionBase& operator=(const CLibrarySessionBase&) = delete;

  // The UNC path of the open library.
  virtual HRESULT GetLibraryPath(std::u16string* path) = 0;
  // The computer of the library's scheduler service (empty: this one);
  // E_FAIL when no library is open.
  virtual HRESULT GetServicesComputer(std::u16string* computer) = 0;

  // An object of the class on the services computer (CoCreateInstanceEx,
  // in process, local or remote server). The result is remembered: while a
  // failure is remembered it is answered at once, without a new attempt,
  // until a caller passes reset. Safe on any thread.
  HRESULT CreateOnServicesComputer(REFCLSID clsid, REFIID riid, void** object, bool reset);
  // Forgets a remembered failure without a new attempt.
  void ForgetConnectionFailure();

 private:
  std::mutex lock_;
  HRESULT remembered_ = S_OK;
};
