// The task library's classes in the scheduler: the five engine tasks come
// from a client's stream and are kept with their schedules, also across a
// restart; a CheckConn, whose stream carries passwords, is refused with a
// schedule and never reaches the store file.
#include <filesystem>

#include "platform/testing/files.h"
#include "scheduler/tests/hosttest.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringholders.h"
#include "tasks/carriers.h"

namespace {

using namespace schedtest;

using TaskClassJobs = HostTest;

ComPtr<IUnknown> Carrier(REFCLSID clsid) {
  ComPtr<IUnknown> task;
  EXPECT_EQ(CreateRegisteredInstance(clsid, IID_IUnknown, task.PutVoid()), S_OK);
  ComPtr<IMiniTask> mini;
  if (task && SUCCEEDED(task->QueryInterface(IID_IMiniTask, mini.PutVoid()))) {
    IRNativeString08Ptr library("\\\\SERVER\\Lib");
    EXPECT_EQ(mini->SetLibrary(library.Get()), S_OK);
  }
  return task;
}

ComPtr<IUnknown> CheckWithPasswords() {
  ComPtr<IUnknown> task = Carrier(CLSID_CheckConnTask);
  ComPtr<ICheckConnTask> check;
  ComPtr<ICheckConnSettings> settings;
  EXPECT_EQ(task->QueryInterface(IID_ICheckConnTask, check.PutVoid()), S_OK);
  EXPECT_EQ(task->QueryInterface(IID_ICheckConnSettings, settings.PutVoid()), S_OK);
  check->SetCheck(kCheckParentLogin);
  settings->SetAddress("http://parent.example/lib");
  settings->SetUserName("lib");
  settings->SetPassword("Sentinel-Pa55-of-the-check");
  settings->SetProxyPassword("Sentinel-Pa55-of-the-proxy");
  return task;
}

TEST_F(TaskClassJobs, TheEngineTasksAreKeptWithTheirSchedulesAcrossARestart) {
  Host();
  ComPtr<ISSClientSession2> session = Session();
  const CLSID classes[] = {CLSID_UpdateTask, CLSID_DeployAll, CLSID_DeployOneTask, CLSID_UpdateDeployAllTask,
                           CLSID_GetFilesForPackageTask};
  for (REFCLSID clsid : classes)
    EXPECT_EQ(AddFromStreams(session.Get(), Carrier(clsid).Get(), Daily().Get()), S_OK) << GuidToString(clsid);
  EXPECT_EQ(JobIds(session.Get()), (std::vector<LONG>{1, 2, 3, 4, 5}));
  session.Reset();
  host_->Stop();
  host_.Reset();
  // Read back from the file, each of its class.
  Host();
  EXPECT_EQ(JobIds(Session().Get()), (std::vector<LONG>{1, 2, 3, 4, 5}));
  for (DWORD id = 1; id <= 5; ++id) {
    ComPtr<IRHSNode> stored;
    ASSERT_EQ(host_->Store().CopyStoredTask(id, IID_IRHSNode, stored.PutVoid()), S_OK);
    CLSID clsid{};
    ASSERT_EQ(ReadNodeClassId(stored.Get(), &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, classes[id - 1])) << id;
  }
}

TEST_F(TaskClassJobs, ACheckConnRunsOnlyAtOnceAndItsPasswordsNeverReachTheStore) {
  Host();
  ComPtr<ISSClientSession2> session = Session();
  // One stored job, so that the file is there to look at.
  ASSERT_EQ(AddFromStreams(session.Get(), Carrier(CLSID_DeployAll).Get(), Daily().Get()), S_OK);
  EXPECT_EQ(AddFromStreams(session.Get(), CheckWithPasswords().Get(), Daily().Get()), E_INVALIDARG);
  ComPtr<ISSTask> check;
  ASSERT_EQ(CheckWithPasswords().As(&check), S_OK);
  JobRecord record;
  EXPECT_EQ(host_->AddJob(kOwner, check.Get(), Daily().Get(), &record, nullptr), E_INVALIDARG);
  // The store itself does not take its class.
  EXPECT_EQ(host_->Store().StoreJobObjects(kOwner, kMonday0830, check.Get(), Daily().Get(), &record),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(JobIds(session.Get()), (std::vector<LONG>{1}));
  const std::string file = testsupport::ReadWholeFile(StoreDir() + "/" + kJobStoreFileName);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.find("Sentinel-Pa55"), std::string::npos);
  EXPECT_FALSE(FindAllowedClass(SchedulerClassAllowList(), CLSID_CheckConnTask));
  const AllowedClass* entry = FindAllowedClass(SchedulerTaskClassAllowList(), CLSID_CheckConnTask);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->scheduled);
}

}  // namespace
