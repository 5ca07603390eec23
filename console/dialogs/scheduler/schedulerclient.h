// The console's two clients of a library's scheduler service: the account
// store (CAccountManagerClient) and the library's scheduled jobs
// (CJobClient), each connected for one command and released after it.
// Every session is one of the library's own client id, so a library's
// clients see only that library's jobs. Texts are 8-bit texts in the ANSI
// code page.
#pragma once

#include <string>

#include "console/dialogs/items/schedulessetid.h"
#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"
#include "scheduler/interfaces.h"

// The scheduler's host on a computer: CoCreateInstanceEx in process, local
// or remote server with the computer named, or, without a name,
// CoCreateInstance in process or local server.
HRESULT CreateSchedulerHost(const std::u16string& computer, ISSHost** host);

// The index's object with that id as a schedules set, created with that id
// when there is none; asked for riid.
HRESULT FindOrCreateSchedulesSet(IMCIndex* index, const GUID& id, REFIID riid, void** ppv);


class CAccountManagerClient {
 public:
  // Connects at once: the host, a session of the library's client id, its
  // account manager, a copy of that proxy at packet privacy. A failure
  // is kept as the connection result.
  CAccountManagerClient(const std::u16string& computer, const std::u16string& libraryPath);
  CAccountManagerClient(const CAccountManagerClient&) = delete;
  CAccountManagerClient& operator=(const CAccountManagerClient&) = delete;

  HRESULT ConnectionResult() const { return connection_; }

  // Every operation answers the connection result, calling nothing, when
  // there is no account manager.
  HRESULT AddAccount(const std::string& userName, const std::string& password, LONG* id);
  // A null password keeps the stored one: only a password the user typed
  // is ever sent.
  HRESULT SetAccount(const std::string& userName, const char* password, LONG id);
  // The user name; the service never hands out a password. Written only on
  // S_OK.
  HRESULT GetAccount(LONG id, std::string* userName);
  HRESULT RemoveAccount(LONG id);
  // The share path gets two leading backslashes unless it begins with one;
  // the message is written on S_OK and S_FALSE.
  HRESULT TestShareAccess(const std::string& userName, const std::string& password, const std::string& sharePath,
                          std::string* message);
  // A typed parent password (slot 1 or 2, kSSParentWebPassword or
  // kSSParentProxyPassword) into the services computer's secrets store,
  // at packet privacy; an empty one deletes the secret there.
  HRESULT SetParentPassword(const std::string& libraryPath, LONG slot, LONG kind, const std::string& password);

 private:
  ComPtr<ISSAccountManager> manager_;
  HRESULT connection_ = S_OK;
};

class CJobClient {
 public:
  CJobClient(const std::u16string& computer, const std::u16string& libraryPath);
  CJobClient(const CJobClient&) = delete;
  CJobClient& operator=(const CJobClient&) = delete;

  bool Connected() const { return session_.Get() != nullptr; }

  // Removes every job of the library's client id. E_UNEXPECTED without a
  // session.
  HRESULT RemoveAllJobs();
  // Replaces the library's jobs: one UpdateDeployAll job for each schedule
  // of the library's schedules set, then one DeployOne job for each
  // schedule of every CID that is not in the waste bin, not updated
  // automatically and has schedules; each set's job-id list becomes the
  // ids of its new jobs. S_OK or S_FALSE on success.
  HRESULT AddLibraryJobs(IMCIndex* index, const std::string& libraryPath, LONG updateFlag);
  HRESULT AddUpdateDeployAllJobs(const std::string& libraryPath, LONG updateFlag, IIndexSchedulesSet* set);
  HRESULT AddDeployOneJobs(IDistribution* cid, const std::string& libraryPath, IIndexSchedulesSet* set);
  HRESULT AddJobsForSchedulesSet(IUnknown* task, IIndexSchedulesSet* set);

 private:
  ComPtr<ISSClientSession> session_;
};
