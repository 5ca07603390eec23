// The console's scheduler clients against a real oskarn in a data root of
// the test's own, across the call layer: two libraries' jobs on one
// service, the account store's blanket and the running-task query.
#include <gtest/gtest.h>

#include "console/dialogs/scheduler/runnow.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/dialogs/scheduler/session.h"
#include "console/tests/scheduler/libraryindex.h"
#include "console/tests/scheduler/servicejobs.h"
#include "platform/com/combstr.h"
#include "scheduler/client/libraryclient.h"
#include "scheduler/tests/servicefixture.h"

namespace {

const std::u16string kLibraryA = u"\\\\SRV\\LibraryA";
const std::u16string kLibraryB = u"\\\\SRV\\LibraryB";

std::string Ansi(const std::u16string& text) { return Utf16ToCodePage(CP_ACP, text); }

// A library with n schedules of its own and one CID with one.
Library LibraryWith(int schedules) {
  Library library;
  library.LibrarySet(schedules);
  library.Cid(1, 1);
  return library;
}

class LocalSession final : public CLibrarySessionBase {
 public:
  explicit LocalSession(std::u16string library) : library_(std::move(library)) {}
  HRESULT GetLibraryPath(std::u16string* path) override { return *path = library_, S_OK; }
  HRESULT GetServicesComputer(std::u16string* computer) override { return computer->clear(), S_OK; }

 private:
  std::u16string library_;
};

class SchedulerClientService : public servicetest::ServiceTest {
 protected:
  std::vector<LONG> JobsOf(const std::u16string& library) { return LibraryJobIds(Connect().Get(), library); }
};

TEST_F(SchedulerClientService, ACommitOfOneLibraryLeavesTheJobsOfAnother_Departure) {
  StartService();
  Library libraryA = LibraryWith(2), libraryB = LibraryWith(1);
  IMCIndex* a = libraryA.index.Get();
  IMCIndex* b = libraryB.index.Get();
  {
    CJobClient client(u"", kLibraryA);
    ASSERT_TRUE(client.Connected());
    EXPECT_TRUE(SUCCEEDED(client.AddLibraryJobs(a, Ansi(kLibraryA), 0)));
  }
  {
    CJobClient client(u"", kLibraryB);
    EXPECT_TRUE(SUCCEEDED(client.AddLibraryJobs(b, Ansi(kLibraryB), 0)));
  }
  const std::vector<LONG> ofB = JobsOf(kLibraryB);
  EXPECT_EQ(JobsOf(kLibraryA).size(), 3u);
  EXPECT_EQ(ofB.size(), 2u);
  {
    // A's commit: its jobs are replaced, B's stay as they were.
    CJobClient client(u"", kLibraryA);
    EXPECT_TRUE(SUCCEEDED(client.AddLibraryJobs(a, Ansi(kLibraryA), 0)));
  }
  const std::vector<LONG> ofA = JobsOf(kLibraryA);
  EXPECT_EQ(ofA.size(), 3u);
  EXPECT_EQ(JobsOf(kLibraryB), ofB);
  // The library's set holds the ids of its new jobs.
  EXPECT_EQ(LibrarySetJobIds(a), std::vector<LONG>(ofA.begin(), ofA.begin() + 2));
  {
    CJobClient client(u"", kLibraryA);
    EXPECT_EQ(client.RemoveAllJobs(), S_OK);
  }
  EXPECT_TRUE(JobsOf(kLibraryA).empty());
  EXPECT_EQ(JobsOf(kLibraryB), ofB);
}

TEST_F(SchedulerClientService, TheAccountStoreAnswersThePrivacyBlanketOnlyAndKeepsItsPasswords_Departure) {
  StartService();
  CAccountManagerClient client(u"", kLibraryA);
  ASSERT_EQ(client.ConnectionResult(), S_OK);
  LONG id = 0;
  ASSERT_EQ(client.AddAccount("vesk", "typed", &id), S_OK);
  EXPECT_EQ(client.SetAccount("vesk2", nullptr, id), S_OK);
  std::string user;
  EXPECT_EQ(client.GetAccount(id, &user), S_OK);
  EXPECT_EQ(user, "vesk2");
  // The password is neither handed out nor lost: the raw call gives a null
  // password.
  ComPtr<ISSHost> host = Connect();
  ComPtr<ISSClientSession2> session;
  ASSERT_EQ(host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), MakeLibraryClientId(kLibraryA)), S_OK);
  ComPtr<ISSAccountManager> bare;
  ASSERT_EQ(session->GetAccountManager(IID_ISSAccountManager, bare.PutVoid()), S_OK);
  ComBstr name, password;
  EXPECT_EQ(bare->GetAccount(id, name.Put(), password.Put()), E_ACCESSDENIED);
  ComPtr<IUnknown> copy;
  ASSERT_EQ(CoCopyProxy(bare.Get(), copy.Put()), S_OK);
  ASSERT_EQ(CoSetProxyBlanket(copy.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, COLE_DEFAULT_PRINCIPAL,
                              RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, COLE_DEFAULT_AUTHINFO,
                              EOAC_NONE),
            S_OK);
  ComPtr<ISSAccountManager> private_;
  ASSERT_EQ(copy.As(&private_), S_OK);
  EXPECT_EQ(private_->GetAccount(id, name.Put(), password.Put()), S_OK);
  EXPECT_EQ(password.Get(), nullptr);
  EXPECT_EQ(client.RemoveAccount(id), S_OK);
}

TEST_F(SchedulerClientService, NothingRunsForTheLibrary) {
  StartService();
  LocalSession session(kLibraryA);
  std::string text = "stale";
  float percent = -1;
  EXPECT_EQ(GetLibraryTaskProgress(&session, Ansi(kLibraryA), &text, &percent), S_FALSE);
  EXPECT_EQ(text, "");
  EXPECT_EQ(percent, 0.0f);
  EXPECT_EQ(GetLibraryTaskProgress(&session, Ansi(kLibraryA), nullptr, nullptr), S_FALSE);
}

}  // namespace
