// The scheduler a console session really calls: the scheduler service on
// the library's services computer, reached through the session's own
// remembered connection, with the job client for publishing and the
// run-now operations for an update now and the deployment of one CID.
#pragma once

#include "console/core/sessionservices.h"

class CLibrarySessionBase;

class CSessionScheduler final : public ILibraryScheduler {
 public:
  // The session whose services computer is called, and whose remembered
  // connection failure Connect and ResetConnectionFailure look after.
  explicit CSessionScheduler(CLibrarySessionBase* session) : session_(session) {}

  // The computer is the session's services computer; the host is created
  // there (a failure is remembered by the session) and started.
  HRESULT Connect(const std::u16string& computer, BOOL reset) override;
  HRESULT GetLibraryTaskProgress(const std::u16string& library, std::string* name, float* percent) override;
  void ResetConnectionFailure() override;
  HRESULT AddLibraryJobs(const std::u16string& library, IMCIndex* index, BOOL update) override;
  HRESULT RemoveAllJobs(const std::u16string& library) override;
  // "Update library" first; the update runs only when its package-list
  // flag is set (S_FALSE otherwise, and on Cancel).
  HRESULT RunUpdate(CLibrarySession* session, LONG* cancelled) override;
  // The commands that call it have asked already: no dialog.
  HRESULT Download(CLibrarySession* session, const std::u16string& parentOverride, LONG* cancelled) override;
  HRESULT DeployOne(CLibrarySession* session, IDistribution* cid, WORD integrityLevel) override;

 private:
  HRESULT RunUpdateOperation(CLibrarySession* session, const std::u16string& parentOverride, LONG* cancelled);
  std::u16string ServicesComputer() const;

  CLibrarySessionBase* const session_;
};
