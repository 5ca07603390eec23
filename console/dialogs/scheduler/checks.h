// The questions only the library's services computer can answer, each run
// there as a CheckConn task with the run-now procedure, its outcome read
// from the job: a parent's log-in, a CID folder reached with a stored
// account, a test mail; and the set-up of the library account. Each is a
// threaded console operation whose result is Run's.
#pragma once

#include <string>

#include "tasks/taskclasses.h"
#include "tasks/workerthread.h"

class CLibrarySessionBase;

// The test file a parent's log-in fetches, and the port it uses.
inline constexpr char kParentTestFile[] = "/index/db.inf";
constexpr WORD kParentPort = 80;

// What the three checks share: the host on the services computer, the
// task with its check selected and filled by ApplySettings, the run.
class CConnectionCheckOperation : public CWorkerThread {
 public:
  ~CConnectionCheckOperation() override;
  HRESULT Run() override;
  // Fills the check's settings, setter by setter in slot order.
  virtual HRESULT ApplySettings(ICheckConnSettings* settings) = 0;

 protected:
  CConnectionCheckOperation(CLibrarySessionBase* session, const GUID& check);
  CLibrarySessionBase* Session() const { return session_; }

 private:
  CLibrarySessionBase* const session_;
  const GUID check_;
};

// A web parent's connection settings as the parent page holds them.
struct ParentConnection {
  std::string address;
  WORD useAccount = 0;  // on when 1
  std::string userName, password;
  WORD useProxy = 0;  // on when not 0
  std::string proxyAddress;
  WORD proxyPort = 0;
  WORD proxyAccount = 0;  // on when 1
  std::string proxyUserName, proxyPassword;
  WORD autoDetect = 0;    // on when not 0
  WORD configScript = 0;  // on when not 0
  std::string configScriptAddress;
};

class CCheckParentOperation final : public CConnectionCheckOperation {
 public:
  CCheckParentOperation(CLibrarySessionBase* session, ParentConnection settings);
  ~CCheckParentOperation() override;
  HRESULT ApplySettings(ICheckConnSettings* settings) override;

 private:
  ParentConnection settings_;
};

// A CID folder and the stored accounts that reach it.
struct ShareCheck {
  DWORD accountId = 0;
  DWORD fallbackAccountId = 0;
  std::string location;
  DWORD create = 0;  // not 0: create the folder, else verify it
};

class CCheckShareOperation final : public CConnectionCheckOperation {
 public:
  CCheckShareOperation(CLibrarySessionBase* session, ShareCheck settings);
  ~CCheckShareOperation() override;
  HRESULT ApplySettings(ICheckConnSettings* settings) override;

 private:
  ShareCheck settings_;
};

class CTestMailOperation final : public CConnectionCheckOperation {
 public:
  CTestMailOperation(CLibrarySessionBase* session, std::string sender, std::string recipient, std::string server);
  ~CTestMailOperation() override;
  HRESULT ApplySettings(ICheckConnSettings* settings) override;

 private:
  const std::string sender_, recipient_, server_;
};

// Makes a stored account the account of the library's tasks on the
// services computer, created there as a local account when asked.
class CSetLibraryAccountOperation final : public CWorkerThread {
 public:
  CSetLibraryAccountOperation(CLibrarySessionBase* session, LONG accountId, LONG createUser);
  ~CSetLibraryAccountOperation() override;
  HRESULT Run() override;

 private:
  CLibrarySessionBase* const session_;
  const LONG accountId_, createUser_;
};
