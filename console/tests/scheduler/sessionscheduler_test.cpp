// The library session on the real scheduler against a real oskarn: a
// commit publishes the library's jobs on the service, nothing runs for the
// library, and a connection failure is remembered until it is reset.
#include <gtest/gtest.h>

#include "console/core/sessionscheduler.h"
#include "console/tests/recordinghost.h"
#include "console/tests/scheduler/libraryindex.h"
#include "console/tests/scheduler/servicesession.h"
#include "console/tests/scheduler/servicejobs.h"
#include "console/tests/session/sessionfakes.h"
#include "scheduler/tests/servicefixture.h"

namespace {

constexpr CLSID kTestSnapin = MakeGuid("{6E2F0A41-93B7-4C1D-A5E8-2B7C9D0E1F32}");
const std::u16string kLibrary = u"\\\\SRV\\Lib";
const int kAnchor = 0;

class SessionSchedulerService : public servicetest::ServiceTest {
 protected:
  void TearDown() override {
    if (session_) {
      session_->Destroy();
      static_cast<ISnapinComponentData*>(session_)->Release();
    }
    servicetest::ServiceTest::TearDown();
  }

  ServiceSession* NewSession() {
    session_ = new ServiceSession(kTestSnapin, UiModuleOf(&kAnchor), &database);
    EXPECT_EQ(session_->Initialize(host.Get()), S_OK);
    session_->SetLibrary(kLibrary, u"");
    return session_;
  }

  std::vector<LONG> JobsOf(const std::u16string& library) { return LibraryJobIds(Connect().Get(), library); }

  CallLog log;
  FakeDatabase database{&log};
  ComPtr<RecordingHost> host = ComPtr<RecordingHost>::Adopt(new RecordingHost);

 private:
  ServiceSession* session_ = nullptr;
};

TEST_F(SessionSchedulerService, ACommitPublishesTheLibrarysJobsAndNothingRuns) {
  StartService();
  // Two schedules of the library's own and a CID with one: three jobs.
  Library library;
  library.LibrarySet(2);
  library.Cid(1, 1);
  database.Store(library.index.Get());
  ServiceSession* session = NewSession();
  ASSERT_EQ(session->OpenLibrary(false), S_OK);
  EXPECT_TRUE(host->messages.empty());
  EXPECT_TRUE(JobsOf(kLibrary).empty());

  std::string name = "stale";
  float percent = -1;
  EXPECT_EQ(session->scheduler.GetLibraryTaskProgress(kLibrary, &name, &percent), S_FALSE);
  EXPECT_EQ(name, "");

  ASSERT_EQ(session->EnterEditMode(), S_OK);
  const size_t shown = host->messages.size();  // the notice that the library is locked
  ASSERT_EQ(session->OnLibraryChanged(FALSE), S_OK);
  EXPECT_EQ(session->GetEditState(), kStateEditing);
  EXPECT_EQ(host->messages.size(), shown);  // no warning: the jobs were published
  const std::vector<LONG> jobs = JobsOf(kLibrary);
  ASSERT_EQ(jobs.size(), 3u);
  // The stored library holds the ids of the jobs it published.
  ComPtr<IMCIndex> stored;
  ASSERT_EQ(CreateObjectAtPath(database.Stored().Get(), IID_IMCIndex, stored.PutVoid(), {kLibraryIndexKey}), S_OK);
  EXPECT_EQ(LibrarySetJobIds(stored.Get()), std::vector<LONG>(jobs.begin(), jobs.begin() + 2));

  // A second commit replaces them, and adds none.
  ASSERT_EQ(session->OnLibraryChanged(FALSE), S_OK);
  EXPECT_EQ(JobsOf(kLibrary).size(), 3u);
}

TEST_F(SessionSchedulerService, AConnectionFailureIsRememberedUntilItIsReset) {
  ServiceSession* session = NewSession();
  // No service yet: the connection fails, and the failure is kept.
  const HRESULT failed = session->scheduler.Connect(u"", TRUE);
  ASSERT_TRUE(FAILED(failed));
  StartService();
  EXPECT_EQ(session->scheduler.GetLibraryTaskProgress(kLibrary, nullptr, nullptr), failed);
  session->scheduler.ResetConnectionFailure();
  EXPECT_EQ(session->scheduler.GetLibraryTaskProgress(kLibrary, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(session->scheduler.Connect(u"", FALSE), S_OK);
}

}  // namespace
