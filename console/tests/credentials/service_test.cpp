// The credentials pages against a real oskarn in a data root of the test's
// own: the CID page's Test leaves the account store as it was, and a new
// user name without a typed password keeps the stored password.
#include <gtest/gtest.h>

#include "console/dialogs/credentials/credentialspages.h"
#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/scheduler/session.h"
#include "console/tests/scheduler/libraryindex.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "scheduler/tests/servicefixture.h"
#include "storage/nodes/nodehelpers.h"

namespace {

class LocalSession final : public CLibrarySessionBase {
 public:
  HRESULT GetLibraryPath(std::u16string* path) override { return *path = u"\\\\SRV\\Library", S_OK; }
  HRESULT GetServicesComputer(std::u16string* computer) override { return computer->clear(), S_OK; }
};

class CredentialsService : public servicetest::ServiceTest {
 protected:
  void TearDown() override {
    UiProcessEvents(0);
    servicetest::ServiceTest::TearDown();
  }
  std::string Dump() {
    const ToolRun run =
        RunTool(std::string("'") + REGTOOL_PATH + "' dump 'HKLM\\SOFTWARE\\Veltra\\Tarnhold\\Scheduler Service\\Secure'");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    return run.out;
  }
  LocalSession session;
  ScriptedMessageBoxes boxes;
};

TEST_F(CredentialsService, TheCidTestLeavesTheSecureKeyAsItWas) {
  StartService();
  LONG kept = 0;
  {
    CAccountManagerClient store(u"", u"\\\\SRV\\Library");
    ASSERT_EQ(store.AddAccount("kept", "kept-pass", &kept), S_OK);
  }
  const std::string before = Dump();
  ASSERT_NE(before.find("kept"), std::string::npos) << before;
  Library library;
  auto cid = library.Cid(1, -1);
  HRESULT made = S_OK;
  CCidItem item(&made, cid.Get(), nullptr, nullptr, nullptr);
  CWizardSheet sheet(u"Properties", 0, 0);
  CCidCredentialsPage page(&sheet, &session, &item, nullptr);
  sheet.AddPage(&page);
  page.UpdateData(FALSE);
  page.SetLocation("\\\\SRV\\Cids\\One");
  page.Controls().SetText(CCidCredentialsPage::kUserControl, u"temporary");
  page.Controls().SetText(CCidCredentialsPage::kPasswordControl, u"temporary-pass");
  page.OnTest();
  // The check could not reach the folder here; the result was shown and
  // the temporary account is gone again.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find(u"has failed to access"), std::u16string::npos);
  EXPECT_EQ(Dump(), before);
}

TEST_F(CredentialsService, ANewUserNameWithoutATypedPasswordKeepsTheStoredCiphertext) {
  StartService();
  LONG id = 0;
  {
    CAccountManagerClient store(u"", u"\\\\SRV\\Library");
    ASSERT_EQ(store.AddAccount("global", "global-pass", &id), S_OK);
  }
  const std::string before = Dump();
  auto settings = NewNode();
  ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU32(DWORD(id)), {kGlobalCidAccountKey}), S_OK);
  CWizardSheet sheet(u"Properties", 0, 0);
  CLibraryCredentialsPage page(&sheet, &session, settings.Get());
  sheet.AddPage(&page);
  page.UpdateData(FALSE);
  EXPECT_EQ(page.GlobalUser(), "global");
  page.Controls().SetText(CLibraryCredentialsPage::kGlobalUserControl, u"global2");
  EXPECT_TRUE(page.ApplyChanges());
  const std::string after = Dump();
  // Only the user name changed: the password's ciphertext is the same.
  std::string expected = before;
  const size_t at = expected.find("global");
  ASSERT_NE(at, std::string::npos) << before;
  expected.replace(at, 6, "global2");
  EXPECT_EQ(after, expected);
  std::string user;
  CAccountManagerClient store(u"", u"\\\\SRV\\Library");
  EXPECT_EQ(store.GetAccount(id, &user), S_OK);
  EXPECT_EQ(user, "global2");
}

}  // namespace
