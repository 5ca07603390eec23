// The library's credentials page on computer A against the account store
// of the services computer B, and a CID folder on a share of B reached
// with the stored account afterwards: a new user name without a typed
// password keeps the stored password.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/dialogs/credentials/credentialspages.h"
#include "console/dialogs/scheduler/checks.h"
#include "console/dialogs/scheduler/session.h"
#include "console/tests/servicescomputer.h"
#include "platform/netapi/lmshare.h"
#include "platform/nls/nls.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/tests/fixtures.h"

namespace {

class OnB final : public CLibrarySessionBase {
 public:
  HRESULT GetLibraryPath(std::u16string* path) override { return *path = u"\\\\SRV\\Library", S_OK; }
  HRESULT GetServicesComputer(std::u16string* computer) override { return *computer = u"B", S_OK; }
};

class CredentialsOverTls : public ServicesComputerFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    MakeComputers(2);
    ASSERT_NO_FATAL_FAILURE(StartScheduler({ALDERON_PATH, PELLOW_PATH, PARDO_PATH}));
    ASSERT_NO_FATAL_FAILURE(AdmitConsoleRoot());
    On(A());
    // B shares a folder that two accounts of the same password reach.
    folder_ = Scratch() + "/B-cids";
    ASSERT_TRUE(std::filesystem::create_directories(folder_));
    std::u16string server = u"\\\\B", name = u"Cids", path = CodePageToUtf16(CP_ACP, folder_), remark;
    SHARE_INFO_2 info{name.data(), STYPE_DISKTREE, remark.data(), 127, SHI_USES_UNLIMITED, 0, path.data(), nullptr};
    ASSERT_EQ(NetShareAdd(server.data(), 2, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
    for (const char* user : {"vesk", "vesk2"}) {
      const ToolRun account = Tool(B(), std::string("'") + WNETTOOL_PATH + "' add B " + user + " Cids", "Vesk-pass-1\n");
      ASSERT_EQ(account.exitCode, 0) << account.out;
    }
    On(A());
  }
  std::string folder_;
};

TEST_F(CredentialsOverTls, ANewUserNameWithoutATypedPasswordStillOpensTheShare) {
  LONG id = 0;
  {
    CAccountManagerClient store(u"B", u"\\\\SRV\\Library");
    ASSERT_EQ(store.AddAccount("vesk", "Vesk-pass-1", &id), S_OK) << hosttest::ReadFile(B().log);
  }
  OnB session;
  auto settings = NewNode();
  ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU32(DWORD(id)), {kGlobalCidAccountKey}), S_OK);
  const struct {
    const char16_t* user;
    const char16_t* password;  // null: not typed
    HRESULT reached;
  } steps[] = {
      {u"vesk2", nullptr, CHECKCONN_S_WRITTEN},
      // A control: a typed wrong password does not reach it with the account.
      {u"vesk2", u"wrong-pass", CHECKCONN_S_WRITTEN_ACCOUNT_FAILED},
  };
  int n = 0;
  for (const auto& s : steps) {
    CWizardSheet sheet(u"Properties", 0, 0);
    CLibraryCredentialsPage page(&sheet, &session, settings.Get());
    sheet.AddPage(&page);
    page.UpdateData(FALSE);
    page.Controls().SetText(CLibraryCredentialsPage::kGlobalUserControl, s.user);
    if (s.password) {
      page.Controls().SetText(CLibraryCredentialsPage::kGlobalPasswordControl, s.password);
      page.Controls().SetText(CLibraryCredentialsPage::kGlobalConfirmControl, s.password);
    }
    ASSERT_TRUE(page.ApplyChanges()) << hosttest::ReadFile(B().log);
    EXPECT_EQ(page.GlobalId(), DWORD(id));
    const std::string made = "Made" + std::to_string(++n);
    CCheckShareOperation check(&session, ShareCheck{DWORD(id), 0, "\\\\B\\Cids\\" + made, 1});
    EXPECT_EQ(check.Run(), s.reached) << hosttest::ReadFile(B().log);
  }
  std::string user;
  CAccountManagerClient store(u"B", u"\\\\SRV\\Library");
  EXPECT_EQ(store.GetAccount(id, &user), S_OK);
  EXPECT_EQ(user, "vesk2");
}

}  // namespace
